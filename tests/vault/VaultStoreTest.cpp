// The vault's helpers and the generated vault's contents, straight through the
// vault database.
#include <map>
#include <set>
#include "CadDocument.h"
#include "KvdStore.h"
#include "VaultTestSupport.h"

// Matching ignores case, a semicolon separates alternatives, and an empty pattern accepts the
// name. A star may stand for nothing, as the last one in "a*b*c*" does on "abc", while "?" takes
// exactly one character, so "drw?.drw" accepts drw1.drw but not drw12.drw.
TEST(VaultHelpers, WildcardPatterns)
{
    struct Case {
        const wchar_t* name;
        const wchar_t* pattern;
        bool match;
    } cases[] = {
        {L"part000001.vtnprt", L"*.vtnprt", true},
        {L"PART000001.VTNPRT", L"*.vtnprt", true},
        {L"asm000002.vtnasm", L"*.vtnprt;*.vtnasm", true},
        {L"asm000002.asm", L"*.vtnprt; *.vtnasm", false},
        {L"drw1.drw", L"drw?.drw", true},
        {L"drw12.drw", L"drw?.drw", false},
        {L"anything", L"", true},
        {L"anything", L"*", true},
        {L"a.b.c", L"*.c", true},
        {L"abc", L"a*b*c*", true},
        {L"ab", L"a*b*c", false},
        // "%" is the vault search's own run wildcard; "_" is an ordinary character.
        {L"asm000002.vtnasm", L"%.vtnasm", true},
        {L"asm000002.vtnprt", L"%.vtnasm", false},
        {L"a_b.vtnprt", L"a_b%", true},
        {L"axb.vtnprt", L"a_b%", false},
        {L"o'brien.vtnprt", L"o'brien%", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.match, gbKvdMatch(c.name, c.pattern)) << gsNarrow(c.name) << " ~ " << gsNarrow(c.pattern);
}

// Letters count like a number without a zero digit: Z turns into A and carries to the left, so AZ
// becomes BA and ZZ grows to AAA. Numeric revisions step as decimals, 09 to 10, and an empty
// revision starts at A.
TEST(VaultHelpers, RevisionSequence)
{
    std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"", L"A"}, {L"A", L"B"}, {L"Y", L"Z"}, {L"Z", L"AA"}, {L"AZ", L"BA"}, {L"ZZ", L"AAA"}, {L"1", L"2"}, {L"09", L"10"},
    };
    for (const auto& [from, to] : cases)
        EXPECT_EQ(std::wstring(to), gsKvdNextRevision(from)) << gsNarrow(from);
}

// A code counts as having its own text when the result is not empty and does not contain
// "Unknown", compared with case.
TEST(VaultHelpers, ErrorTextsOfTheVaultCodes)
{
    for (HRESULT hr : {KVD_E_LOCKEDELSEWHERE, KVD_E_NOTLOGGEDIN, KVD_E_LOCKEDBYOTHER, KVD_E_NOTLOCKED, KVD_E_OLDCLIENT}) {
        std::wstring text = gsKvdErrorText(hr);
        EXPECT_FALSE(text.empty());
        EXPECT_EQ(std::wstring::npos, text.find(L"Unknown")) << std::hex << hr;
    }
    EXPECT_NE(std::wstring::npos, gsKvdErrorText(static_cast<HRESULT>(0x8004FFF1)).find(L"0x8004FFF1"));
}

// The versions the batch lookup reads as one JSON text per file.
TEST(VaultHelpers, VersionListsReadWithTheFiles)
{
    struct Case {
        const wchar_t* json;
        const wchar_t* rows;  // "number|comment|size|release;" each, in order
    } cases[] = {
        {L"[]", L""},
        {L" [ ] ", L""},
        {L"[[1,\"Version 1\",317,\"10000\"]]", L"1|Version 1|317|10000;"},
        {L"[[1,\"\",0,\"\"],[2,\"b\",-5,\"12000\"]]", L"1||0|;2|b|-5|12000;"},
        // Texts with every escape SQLite writes, and characters it leaves as they are.
        {L"[[1,\"say \\\"hi\\\" \\\\ \\/ \\b\\f\\n\\r\\t\\u0001\",1,\"\u00e9\u65e5\"]]",
         L"1|say \"hi\" \\ / \b\f\n\r\t\x01|1|\u00e9\u65e5;"},
        {L"[[1,\"\\ud83d\\ude00 \\u00E9\",1,\"\"]]", L"1|\U0001F600 \u00e9|1|;"},
        // In version order whatever order they come in.
        {L"[[3,\"c\",3,\"\"],[1,\"a\",1,\"\"],[2,\"b\",2,\"\"]]", L"1|a|1|;2|b|2|;3|c|3|;"},
    };
    for (const auto& c : cases) {
        KvdVersionList list;
        ASSERT_NO_THROW(gvParseVersionList(c.json, list)) << gsNarrow(c.json);
        // Joining the fields into one string checks count, order and content at once: the second
        // entry of the fourth row becomes 2|b|-5|12000; and the text listing versions 3, 1, 2
        // passes only if the list comes out sorted.
        std::wstring rows;
        for (const auto& v : list)
            rows += std::to_wstring(v.mlVersion) + L"|" + v.msComment + L"|" + std::to_wstring(v.mlSize) + L"|" +
                    v.msLastSavedWith + L";";
        EXPECT_EQ(std::wstring(c.rows), rows) << gsNarrow(c.json);
    }
    // Malformed texts must throw instead of giving a partial list: empty or unclosed input, an
    // entry with three fields, text after the end, a version that is no number, an unknown or
    // cut-off escape, an unterminated string, and numbers where texts belong.
    for (const wchar_t* bad : {L"", L"[", L"[[1,\"a\",1]]", L"[[1,\"a\",1,\"b\"]", L"[[1,\"a\",1,\"b\"]] x",
                               L"[[x,\"a\",1,\"b\"]]", L"[[1,\"a\\q\",1,\"b\"]]", L"[[1,\"a\\u12\",1,\"b\"]]",
                               L"[[1,\"a,1,\"b\"]]", L"[[1,2,3,4]]"}) {
        KvdVersionList list;
        EXPECT_THROW(gvParseVersionList(bad, list), KvdDbError) << gsNarrow(bad);
    }
}

// Refusal shows as an empty optional, not as an exception. A backslash in the name would add a
// level to a key path.
TEST(VaultHelpers, VaultNamesThatWouldReachAnotherKeyAreRefused)
{
    for (const wchar_t* bad : {L"", L"..", L".", L"A\\B", L"_-Global"})
        EXPECT_FALSE(goReadVaultView(bad).has_value()) << gsNarrow(bad);
}

// The base SetUp calls Configure before it creates the vault, so each test here gets a newly
// generated vault with these options. The tests count on the non-zero shares; with zero they might
// find no older references, locks or shared documents.
class GeneratedVault : public VaultTest {
protected:
    void Configure(VaultGenOptions& o) override
    {
        o.miDocuments = 300;
        o.miFolders = 6;
        // The shape test expects exactly two pairs in mvCycles, so both numbers have to change
        // together.
        o.miCycles = 2;
        o.mdOlderReferenceShare = 0.2;
        o.mdLockedByOtherShare = 0.05;
        o.mdOlderExtensionShare = 0.2;
        o.mdSharedShare = 0.1;
    }
};

TEST_F(GeneratedVault, ReferencesPointAtExistingVersionsThroughFoldersHoldingTheDocument)
{
    // Outer joins keep a reference whose version or folder entry is missing, with NULLs in its
    // place, so that it is counted. Inner joins would drop just the rows the test looks for.
    auto bad = Db().mvQuery(
        L"SELECT COUNT(*) FROM XRefs x LEFT JOIN Versions v ON v.DocumentID = x.RefDocumentID AND v.Version = x.RefVersion "
        L"LEFT JOIN DocumentsInFolders df ON df.DocumentID = x.RefDocumentID AND df.FolderID = x.RefFolderID "
        L"WHERE v.DocumentID IS NULL OR df.DocumentID IS NULL");
    EXPECT_EQ(0, giKvdInt(bad[0][0]));
    EXPECT_EQ(static_cast<int64_t>(m_generated.mvDocuments.size()),
              giKvdInt(Db().mvScalar(L"SELECT COUNT(*) FROM Documents")));
    EXPECT_EQ(m_generated.mlVersions, giKvdInt(Db().mvScalar(L"SELECT COUNT(*) FROM Versions")));
}

// Apart from the number of cycles, the counts need only be above zero, so the generator's
// proportions can change without breaking the test as long as each shape still occurs.
TEST_F(GeneratedVault, HoldsTheShapesTheUpgradeMeetsInPractice)
{
    auto count = [&](const wchar_t* sql) { return giKvdInt(Db().mvScalar(sql)); };
    // Every kind and extension, old and new.
    for (const wchar_t* ext : {L"%.vtnprt", L"%.vtnasm", L"%.vtndrw", L"%.prt", L"%.asm", L"%.drw"})
        EXPECT_GT(giKvdInt(Db().mvScalar(L"SELECT COUNT(*) FROM Documents WHERE Name LIKE ?", {std::wstring(ext)})), 0)
            << gsNarrow(ext);
    // The inner query gives one row per document with several versions, so the outer count is a
    // number of documents, not of versions.
    EXPECT_GT(count(L"SELECT COUNT(*) FROM (SELECT DocumentID FROM Versions GROUP BY DocumentID HAVING COUNT(*) > 1)"), 0);
    // Subassemblies used by more than one assembly.
    EXPECT_GT(count(L"SELECT COUNT(*) FROM (SELECT x.RefDocumentID FROM XRefs x JOIN Documents d ON d.DocumentID = "
                    L"x.RefDocumentID JOIN Documents p ON p.DocumentID = x.DocumentID WHERE d.Name LIKE 'asm%' AND p.Name "
                    L"LIKE 'asm%' GROUP BY x.RefDocumentID HAVING COUNT(DISTINCT x.DocumentID) > 1)"),
              0);
    // Drawings of parts and of assemblies.
    EXPECT_GT(count(L"SELECT COUNT(*) FROM XRefs x JOIN Documents p ON p.DocumentID = x.DocumentID JOIN Documents d ON "
                    L"d.DocumentID = x.RefDocumentID WHERE p.Name LIKE 'drw%' AND d.Name LIKE 'part%'"),
              0);
    EXPECT_GT(count(L"SELECT COUNT(*) FROM XRefs x JOIN Documents p ON p.DocumentID = x.DocumentID JOIN Documents d ON "
                    L"d.DocumentID = x.RefDocumentID WHERE p.Name LIKE 'drw%' AND d.Name LIKE 'asm%'"),
              0);
    EXPECT_GT(count(L"SELECT COUNT(*) FROM XRefs x JOIN Documents d ON d.DocumentID = x.RefDocumentID WHERE x.RefVersion < "
                    L"d.LatestVersion"),
              0);
    EXPECT_GT(count(L"SELECT COUNT(*) FROM Locks"), 0);
    EXPECT_GT(count(L"SELECT COUNT(*) FROM RevisionTags"), 0);
    EXPECT_GT(count(L"SELECT COUNT(*) FROM (SELECT DocumentID FROM DocumentsInFolders GROUP BY DocumentID HAVING COUNT(*) > 1)"), 0);
    ASSERT_EQ(2u, m_generated.mvCycles.size());
    // A cycle needs both directions, a to b and b to a; one alone would be an ordinary reference.
    for (const auto& [a, b] : m_generated.mvCycles) {
        EXPECT_GT(giKvdInt(Db().mvScalar(L"SELECT COUNT(*) FROM XRefs WHERE DocumentID = ? AND RefDocumentID = ?", {a, b})), 0);
        EXPECT_GT(giKvdInt(Db().mvScalar(L"SELECT COUNT(*) FROM XRefs WHERE DocumentID = ? AND RefDocumentID = ?", {b, a})), 0);
    }
}

// Each Versions row is compared with the file it names: the last history entry must equal
// LastSavedWith, and the file must hold as many references as XRefs has rows for that same
// version. References are compared by number, not by target.
TEST_F(GeneratedVault, ArchiveFilesAreCadDocumentsWithTheirReleaseHistoryAndReferences)
{
    auto rows = Db().mvQuery(L"SELECT v.DocumentID, v.Version, v.ArchiveFile, v.LastSavedWith, "
                             L"(SELECT COUNT(*) FROM XRefs x WHERE x.DocumentID = v.DocumentID AND x.Version = v.Version) "
                             L"FROM Versions v ORDER BY v.DocumentID, v.Version");
    ASSERT_FALSE(rows.empty());
    size_t olderHistory = 0;
    for (const auto& r : rows) {
        CadDocument doc;
        std::wstring path = m_view.msArchiveFolder + L"\\" + gsKvdText(r[2]);
        ASSERT_TRUE(gbReadCadDocument(path, doc)) << gsNarrow(path);
        // This has to stop the test, because calling back() on an empty history is undefined.
        ASSERT_FALSE(doc.mvHistory.empty());
        EXPECT_EQ(gsKvdText(r[3]), doc.mvHistory.back());
        EXPECT_EQ(static_cast<size_t>(giKvdInt(r[4])), doc.mvReferences.size()) << gsNarrow(path);
        // The comparison adds 0 or 1, so this counts files with more than one history entry. The
        // check after the loop makes sure that the vault contains some.
        olderHistory += doc.mvHistory.size() > 1;
    }
    EXPECT_GT(olderHistory, 0u);
}

// Round 0 writes its archive files at once and round 1 defers them. Both use seed 42 and 80
// documents, so their database rows must be equal, and a file from round 0 serves as the expected
// content for what round 1 creates on fetch.
TEST(VaultGenerator, SameSeedSameVaultAndDeferredArchiveFilesAppearOnFirstFetch)
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring root = std::wstring(temp) + L"GenSeed" + std::to_wstring(GetCurrentProcessId());
    gvRemoveTree(root);
    std::vector<std::vector<KvdRow>> dumps;
    for (int i = 0; i < 2; ++i) {
        KvdCreateOptions c;
        c.msVaultName = L"GenSeed" + std::to_wstring(GetCurrentProcessId()) + L"_" + std::to_wstring(i);
        c.msDataFolder = root + L"\\d" + std::to_wstring(i);
        c.msLocalViewFolder = root + L"\\v" + std::to_wstring(i);
        c.msLogin = L"tester";
        KvdViewSettings view = gvCreateVault(c);
        VaultGenOptions o;
        o.muSeed = 42;
        o.miDocuments = 80;
        o.meArchiveFiles = i == 0 ? VaultGenOptions::ArchiveFiles::Write : VaultGenOptions::ArchiveFiles::Deferred;
        VaultGenResult r = gvGenerateVault(view, o);
        KvdDatabase db(view.msDatabaseConnection);
        // Sorting by columns 1 and 4, document and version, gives both dumps the same row order
        // for the comparison after the loop.
        dumps.push_back(db.mvQuery(L"SELECT d.DocumentID, d.Name, d.FolderID, v.Version, v.LastSavedWith, v.Size FROM "
                                   L"Documents d JOIN Versions v ON v.DocumentID = d.DocumentID ORDER BY 1, 4"));
        if (i == 1) {
            // Deferred: nothing written yet; a fetch writes the same file the first vault has.
            auto row = db.mvQuery(L"SELECT DocumentID, Version, ArchiveFile FROM Versions ORDER BY DocumentID LIMIT 1")[0];
            std::wstring archive = view.msArchiveFolder + L"\\" + gsKvdText(row[2]);
            EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(archive.c_str()));
            KvdStore store(view, L"tester", L"HERE");
            store.mvGetCopy(giKvdInt(row[0]), giKvdInt(row[1]), 0, L"");
            EXPECT_EQ(gsReadTextFile(root + L"\\d0\\Archive\\" + gsKvdText(row[2])), gsReadTextFile(archive));
            EXPECT_EQ(gsReadTextFile(archive), gsReadTextFile(store.msFileLocalPath(giKvdInt(row[0]), 0)));
            // The fetch must also clear the version's pending entry, not just create the file.
            EXPECT_EQ(0, giKvdInt(db.mvScalar(L"SELECT COUNT(*) FROM ArchivePending WHERE DocumentID = ? AND Version = ?",
                                              {row[0], row[1]})));
        }
        gvDeleteVaultView(view.msVaultName);
    }
    EXPECT_EQ(dumps[0], dumps[1]);
    // The folders stay until both rounds are done, because round 1 still reads an archive file
    // under d0.
    gvRemoveTree(root);
}
