// The analysis against the stand-in vault: the vault client DLL, the vault
// database through ODBC and generated documents.
#include <algorithm>
#include "Bstr.h"
#include "FakeVaultObjects.h"
#include "KvdStore.h"
#include "SpMgr.h"
#include "VaultFixture.h"
#include "util/LogFile.h"
#include "util/Str.h"

namespace {

using Record = CUpgradeMgr::_CONVFILEINFO;

// Sets the locked and older-reference shares to 0, so a test that wants either raises it itself.
// The folder count follows the document count: 3000 documents give 3000 / 100 + 2 = 32 folders,
// while 20 documents give 2.
VaultGenOptions Options(int documents, uint32_t seed)
{
    VaultGenOptions o;
    o.muSeed = seed;
    o.miDocuments = documents;
    o.miFolders = documents / 100 + 2;
    o.miMaxVersions = 4;
    o.mdLockedByOtherShare = 0;
    o.mdOlderReferenceShare = 0;
    return o;
}

std::int64_t Scalar(KvdDatabase& db, const std::wstring& sql, const std::vector<KvdValue>& params = {})
{
    return giKvdInt(db.mvScalar(sql, params));
}

}  // namespace

// Runs the same vault through two managers, one with eight workers and one with a single worker,
// and compares them record by record: the result must not depend on how the work is split.
TEST_F(VaultAnalysisTest, ParallelAnalysisGivesTheRecordsOfOneWorker)
{
    VaultGenOptions o = Options(3000, 7);
    // Cycles, shared documents, locks and older references are all switched on, so that the lists
    // compared below have something to differ in. The assertion on mvCycles stops the test if the
    // vault came out without a cycle.
    o.miCycles = 6;
    o.mdSharedShare = 0.05;
    o.mdLockedByOtherShare = 0.01;
    o.mdOlderReferenceShare = 0.05;
    mvMakeVault(&o);
    ASSERT_FALSE(m_generated.mvCycles.empty());

    auto single = mpoNewManager();
    m_manager->m_workerCount = 8;
    single->m_workerCount = 1;
    mvSelectAll(*m_manager);
    mvSelectAll(*single);
    ASSERT_TRUE(m_manager->PreAnalyze(nullptr));
    ASSERT_TRUE(single->PreAnalyze(nullptr));

    ASSERT_EQ(single->m_files.size(), m_manager->m_files.size());
    EXPECT_GT(m_manager->m_files.size(), 1000u);
    // Both maps are walked in step. The equal sizes asserted above let b go without an end check
    // of its own, and the ids are compared first, so a missing record shows up as an id mismatch
    // rather than as a long text difference.
    for (auto a = m_manager->m_files.begin(), b = single->m_files.begin(); a != m_manager->m_files.end(); ++a, ++b) {
        ASSERT_EQ(b->first, a->first);
        ASSERT_EQ(gsDescribeRecord(*b->second), gsDescribeRecord(*a->second));
    }
    EXPECT_EQ(single->m_excludedFiles, m_manager->m_excludedFiles);
    EXPECT_EQ(single->m_cyclicFiles, m_manager->m_cyclicFiles);
    EXPECT_FALSE(m_manager->m_cyclicFiles.empty());
    EXPECT_EQ(single->m_lockedFiles.size(), m_manager->m_lockedFiles.size());
    EXPECT_EQ(single->m_nonLatestReferences.size(), m_manager->m_nonLatestReferences.size());

    // What the analysis leaves: no reference into a record's own ancestors, a
    // referencing-parents count for every followed reference, texts read.
    std::map<std::int32_t, int> followed;
    for (const auto& item : m_manager->m_files) {
        const Record* record = item.second;
        // A record with a folder has one entry for every version up to the latest. A record with
        // folder id 0 stops at its selected version, so the expected length depends on which kind
        // it is.
        EXPECT_EQ(record->folderId != 0 ? record->latestVersion : record->selectedVersion,
                  static_cast<std::int16_t>(record->versions.size()));
        for (const auto& version : record->versions)
            for (const BatchEntry& ref : version.references) {
                // Searching with the smallest 16-bit version lands on the first link whose id is
                // at least ref.first, whatever version that link has. With links (10, 1) and (12,
                // 3), a reference to 12 finds (12, 3), which would mean that the record still
                // references its own ancestor.
                auto it = record->parentLinks.lower_bound({ref.first, INT16_MIN});
                EXPECT_FALSE(it != record->parentLinks.end() && it->first == ref.first)
                    << record->documentId << " -> " << ref.first;
                // References to documents outside the map are not counted, because there is no
                // record whose parent count they could raise.
                if (m_manager->mpoFindFile(ref.first))
                    ++followed[ref.first];
            }
    }
    // This is an upper bound: a record may count fewer referencing parents than the references
    // found above, but not more. A record that nothing references gets 0 from followed, as
    // operator[] creates the missing entry with that value.
    for (const auto& item : m_manager->m_files)
        EXPECT_LE(item.second->referencingParents, followed[item.first]) << item.first;
    EXPECT_EQ(std::vector<std::wstring>{L"Retrieving file information..."},
              std::vector<std::wstring>(m_events.begin(), m_events.begin() + 1));
    EXPECT_NE(m_events.end(), std::find(m_events.begin(), m_events.end(), L"Got to the end"));
}

// The records of the analysis read their project paths a page at a time: each
// record gets the paths its own read gives, across pages, for shared documents
// selected in both folders too.
TEST_F(VaultAnalysisTest, RecordsGetTheProjectPathsOfTheirOwnRead)
{
    VaultGenOptions o = Options(1300, 11);
    o.mdSharedShare = 0.1;
    mvMakeVault(&o);
    mvSelectAll(*m_manager);
    // Picks the folder entries that differ from the document's own FolderID. Adding them as
    // further search results selects each such document a second time, through its other folder.
    const auto shared = m_db->mvQuery(L"SELECT i.DocumentID, i.FolderID FROM DocumentsInFolders i JOIN Documents d ON "
                                      L"d.DocumentID = i.DocumentID WHERE i.FolderID <> d.FolderID");
    ASSERT_GT(shared.size(), 50u);
    for (const KvdRow& row : shared) {
        auto* record = new Record();
        record->documentId = static_cast<std::int32_t>(giKvdInt(row[0]));
        record->folderId = static_cast<std::int32_t>(giKvdInt(row[1]));
        m_manager->m_searchResults.push_back(record);
    }
    ASSERT_TRUE(m_manager->PreAnalyze(nullptr));
    ASSERT_GE(m_manager->m_files.size(), m_generated.mvDocuments.size());

    const std::wstring root = msRootPath();
    for (const auto& item : m_manager->m_files) {
        // This record gets just an id and a name before its own path read. The outcome is the
        // reference value for the paths that PreAnalyze read in pages.
        Record alone;
        alone.documentId = item.second->documentId;
        alone.name = item.second->name;
        m_manager->mvReadProjectPaths(&alone, m_wizard.m_database);
        ASSERT_FALSE(alone.folderPaths.empty()) << item.first;
        ASSERT_EQ(alone.folderPaths, item.second->folderPaths) << item.first;
        // With a start position of 0, rfind can match at index 0 only, so this is a starts-with
        // test: the path must begin with the vault root.
        EXPECT_EQ(0u, alone.folderPaths.begin()->second.rfind(root, 0));
    }
    std::size_t twoFolders = 0;
    // Each comparison adds 1 or 0, so the sum counts the rows whose document has at least two
    // paths. It must equal the number of rows, since the second folder of each one must have been
    // read.
    for (const KvdRow& row : shared)
        twoFolders += m_manager->mpoFindFile(static_cast<std::int32_t>(giKvdInt(row[0])))->folderPaths.size() >= 2;
    EXPECT_EQ(shared.size(), twoFolders);
}

// A record whose project paths cannot be read is left out, as when it read them
// on its own.
TEST_F(VaultAnalysisTest, RecordsWhoseProjectPathsCannotBeReadAreLeftOut)
{
    VaultGenOptions o = Options(20, 5);
    mvMakeVault(&o);
    // Once the table is renamed, a statement that names DocumentsInFolders fails, while Documents
    // and Versions can still be read. The analysis must then return false with an empty map
    // instead of keeping records without paths.
    mvSql(L"ALTER TABLE DocumentsInFolders RENAME TO DocumentsInFoldersGone");
    mvSelectAll(*m_manager);
    // Keeps the debug lines in m_buffer, where the loop below looks for one line per generated
    // document.
    m_manager->m_debugLog.m_buffered = true;
    EXPECT_FALSE(m_manager->PreAnalyze(nullptr));
    EXPECT_TRUE(m_manager->m_files.empty());
    for (const auto& d : m_generated.mvDocuments)
        EXPECT_NE(std::wstring::npos, m_manager->m_debugLog.m_buffer.find(gsFormat(
                                          L"::Project paths of document %d (%s) could not be read",
                                          static_cast<int>(d.mlID), d.msName.c_str())))
            << d.mlID;
}

TEST_F(VaultAnalysisTest, VersionsReferencesReleasesAndProjectPathsFromTheDatabase)
{
    mvMakeVault(nullptr);
    mvSql(L"INSERT INTO Folders(FolderID, ParentFolderID, Name, Path) VALUES(2, 1, 'A', '\\A\\'), (3, 1, 'B', '\\B\\')");
    mvSql(L"INSERT INTO Documents(DocumentID, Name, FolderID, LatestVersion) VALUES(100, 'frame.vtnasm', 2, 5)");
    mvSql(L"INSERT INTO DocumentsInFolders(DocumentID, FolderID) VALUES(100, 2), (100, 3)");
    // These are the release texts of versions 1 to 5, compared below with the build name "build
    // 12000". Versions 2 and 3 match, so case does not matter; version 4 has "12000 SP1" and does
    // not, so the whole text has to agree and not just a part of it.
    const wchar_t* releases[] = {L"4400", L"Build 12000", L"BUILD 12000", L"12000 SP1", L""};
    for (int v = 1; v <= 5; ++v)
        mvSql(L"INSERT INTO Versions(DocumentID, Version, LastSavedWith, ArchiveFile) VALUES(100, ?, ?, 'x')",
              {std::int64_t{v}, std::wstring(releases[v - 1])});
    // Versions count from 1, so the two rows of version 2 end up in versions[1]. Document 100 has
    // 5 as its latest version, which puts the row of version 7 outside the range that the record
    // covers.
    mvSql(L"INSERT INTO XRefs(DocumentID, Version, RefDocumentID, RefFolderID, RefVersion) VALUES"
          L"(100, 2, 200, 2, 1), (100, 2, 201, 3, 3), (100, 7, 300, 2, 1)");

    Record record;
    record.documentId = 100;
    record.folderId = 2;
    record.name = L"frame.vtnasm";
    // The latest and the selected version differ so that the two bounds can be told apart: with
    // folder id 2 the read gives five entries, and with folder id 0 further down it gives three.
    record.latestVersion = 5;
    record.selectedVersion = 3;
    m_manager->m_cadBuildName = L"build 12000";
    ASSERT_TRUE(m_manager->mbReadVersionsAndReferences(&record, m_wizard.m_database));
    ASSERT_EQ(5u, record.versions.size()) << "version 7's rows are dropped";
    ASSERT_EQ(2u, record.versions[1].references.size());
    EXPECT_EQ(200, record.versions[1].references[0].first);
    EXPECT_EQ(2, record.versions[1].references[0].second.folderId);
    EXPECT_EQ(201, record.versions[1].references[1].first);
    EXPECT_EQ(3, record.versions[1].references[1].second.folderId);
    EXPECT_EQ(3, record.versions[1].references[1].second.version);
    for (int v : {1, 3, 4, 5})
        EXPECT_TRUE(record.versions[v - 1].references.empty()) << v;
    const bool converted[] = {false, true, true, false, false};
    for (int v = 1; v <= 5; ++v)
        EXPECT_EQ(converted[v - 1], record.versions[v - 1].converted) << v;

    // With this switch on, even versions 2 and 3, whose release text matches the build, come back
    // as not converted. The same record is read again, so the read must also replace the flags
    // that the first one set.
    m_manager->m_processTargetFormat = true;
    ASSERT_TRUE(m_manager->mbReadVersionsAndReferences(&record, m_wizard.m_database));
    for (const auto& version : record.versions)
        EXPECT_FALSE(version.converted);

    record.folderId = 0;  // the selected version bounds the entries
    m_manager->mvQueryVersionsAndReferences(&record, m_wizard.m_database);
    EXPECT_EQ(3u, record.versions.size());

    m_manager->m_cadBuildName.clear();
    m_manager->m_processTargetFormat = false;
    // Folder id 2 goes back in so that the latest version is the bound again. With folder id 0
    // there would be three entries, and versions[4] below would not exist.
    record.folderId = 2;
    m_manager->mvQueryVersionsAndReferences(&record, m_wizard.m_database);
    EXPECT_FALSE(record.versions[4].converted) << "an empty release text never matches an unknown build";

    EXPECT_FALSE(m_manager->mbReadVersionsAndReferences(&record, RefPtr<Db>())) << "no connection";

    // Document 100 lies in folders 2 and 3, so it gets two paths, keyed by folder id. Each one
    // joins the root, the folder's Path and the document name.
    m_manager->mvReadProjectPaths(&record, m_wizard.m_database);
    std::wstring root = msRootPath();
    ASSERT_EQ(2u, record.folderPaths.size());
    EXPECT_EQ(root + L"\\A\\frame.vtnasm", record.folderPaths.at(2));
    EXPECT_EQ(root + L"\\B\\frame.vtnasm", record.folderPaths.at(3));

    // A folder id named twice keeps its first path (a folder table without keys
    // lets the procedure give one id twice).
    mvSql(L"ALTER TABLE Folders RENAME TO FoldersKept");
    mvSql(L"CREATE TABLE Folders(FolderID INTEGER, ParentFolderID INTEGER, Name TEXT, Path TEXT)");
    mvSql(L"INSERT INTO Folders VALUES(2, 1, 'A', '\\First\\'), (2, 1, 'A', '\\Second\\'), (3, 1, 'B', '\\B\\')");
    m_manager->mvReadProjectPaths(&record, m_wizard.m_database);
    ASSERT_EQ(2u, record.folderPaths.size());
    EXPECT_EQ(root + L"\\First\\frame.vtnasm", record.folderPaths.at(2));
}

TEST_F(VaultAnalysisTest, AnalysisRecordOfOneDocument)
{
    VaultGenOptions o = Options(40, 3);
    mvMakeVault(&o);
    // The conditions match the checks below: a name ending in asm goes with file type 2, and two
    // or more versions make the latest differ from version 1. LIMIT 1 takes one document, and the
    // next line stops the test if there is none.
    std::int64_t id = Scalar(*m_db, L"SELECT DocumentID FROM Documents WHERE LatestVersion >= 2 AND Name LIKE '%asm' "
                                    L"AND EXISTS(SELECT 1 FROM XRefs x WHERE x.DocumentID = Documents.DocumentID) LIMIT 1");
    ASSERT_NE(0, id);
    std::int64_t folder = Scalar(*m_db, L"SELECT FolderID FROM Documents WHERE DocumentID = ?", {id});
    std::int64_t latest = Scalar(*m_db, L"SELECT LatestVersion FROM Documents WHERE DocumentID = ?", {id});

    Record source;
    source.documentId = static_cast<std::int32_t>(id);
    source.folderId = static_cast<std::int32_t>(folder);
    Record* record = m_manager->mpoAddFileWithVersions(&source, false, true);
    ASSERT_NE(nullptr, record);
    EXPECT_TRUE(record->versions.empty()) << "skip database: the parallel read adds them";
    EXPECT_FALSE(record->folderPaths.empty()) << "project paths are read anyway";
    EXPECT_EQ(latest, record->latestVersion);
    EXPECT_EQ(latest, record->selectedVersion);
    EXPECT_EQ(latest, record->checkedInVersion);
    EXPECT_EQ(2u, record->fileType);
    EXPECT_EQ(Scalar(*m_db, L"SELECT Size FROM Versions WHERE DocumentID = ? AND Version = ?", {id, latest}),
              record->size);
    // A later call for the same id returns the record that is already in the map. With true as the
    // second argument it leaves shared alone; with false it marks the record as shared.
    EXPECT_EQ(record, m_manager->mpoAddFileWithVersions(&source, true, false)) << "one record per document";
    EXPECT_FALSE(record->shared);
    EXPECT_EQ(record, m_manager->mpoAddFileWithVersions(&source, false, false));
    EXPECT_TRUE(record->shared);

    // The map holds plain pointers, so clearing it frees nothing and the test deletes the record
    // itself. The next call then finds no entry for the id and has to build a new record.
    m_manager->m_files.clear();
    delete record;
    // The third argument is false this time, so the versions are read within the call: one entry
    // for each version up to the latest, with the comment of version 1 in versions[0].
    Record* full = m_manager->mpoAddFileWithVersions(&source, false, false);
    ASSERT_NE(nullptr, full);
    ASSERT_EQ(static_cast<std::size_t>(latest), full->versions.size());
    EXPECT_EQ(gsKvdText(m_db->mvScalar(L"SELECT Comment FROM Versions WHERE DocumentID = ? AND Version = 1", {id})),
              full->versions[0].versionText);

    Record missing;
    // An id without a row in Documents must give null and must not leave an entry behind in the
    // map.
    missing.documentId = 999999;
    EXPECT_EQ(nullptr, m_manager->mpoAddFileWithVersions(&missing, false, false));
    EXPECT_EQ(nullptr, m_manager->mpoFindFile(999999));

    // A failed project-path batch is a failure, not a document in no folder.
    m_manager->m_files.clear();
    delete full;
    mvSql(L"ALTER TABLE DocumentsInFolders RENAME TO DocumentsInFoldersGone");
    source.folderId = 0;
    EXPECT_EQ(nullptr, m_manager->mpoAddFileWithVersions(&source, false, true));
    EXPECT_TRUE(m_manager->m_files.empty());
}

TEST_F(VaultAnalysisTest, CheckedOutFilesInTheNewVersionAndOverwriteModes)
{
    VaultGenOptions o = Options(60, 11);
    mvMakeVault(&o);
    mvSql(L"INSERT INTO Users(Login, FullName) VALUES('other', 'Other User')");
    std::int64_t other = Scalar(*m_db, L"SELECT UserID FROM Users WHERE Login = 'other'");
    std::int64_t coord = Scalar(*m_db, L"SELECT UserID FROM Users WHERE Login = 'coord'");
    // Two top-level assemblies that reference something.
    auto tops = m_db->mvQuery(L"SELECT d.DocumentID, d.FolderID, d.LatestVersion FROM Documents d WHERE EXISTS(SELECT 1 "
                              L"FROM XRefs x WHERE x.DocumentID = d.DocumentID AND x.Version = d.LatestVersion) AND NOT "
                              L"EXISTS(SELECT 1 FROM XRefs y WHERE y.RefDocumentID = d.DocumentID) ORDER BY d.DocumentID "
                              L"LIMIT 2");
    // The two EXISTS clauses pick documents that reference something in their latest version and
    // that nothing references, so each is its own top-level ancestor. The first will be locked on
    // another computer, the second on this one.
    ASSERT_EQ(2u, tops.size());
    std::int32_t elsewhere = static_cast<std::int32_t>(giKvdInt(tops[0][0]));
    std::int32_t here = static_cast<std::int32_t>(giKvdInt(tops[1][0]));

    // The analysis without locks, for the children's counts.
    auto unlocked = mpoNewManager();
    mvSelectAll(*unlocked);
    ASSERT_TRUE(unlocked->PreAnalyze(nullptr));
    std::map<std::int32_t, int> references;  // child -> references from the file held elsewhere
    // Adds one for every reference in every version. A child that two versions of this file
    // reference therefore counts 2, not 1.
    for (const auto& v : unlocked->m_files.at(elsewhere)->versions)
        for (const BatchEntry& ref : v.references)
            ++references[ref.first];
    ASSERT_FALSE(references.empty());

    // New-version mode, held elsewhere: listed with one line per version and
    // removed alone; each child loses one referencing parent per reference.
    mvSql(L"INSERT INTO Locks(DocumentID, UserID, Computer, FolderID, LocalPath) VALUES(?, ?, 'OTHERPC', ?, 'C:\\o.vtnasm')",
          {std::int64_t{elsewhere}, other, tops[0][1]});
    mvSelectAll(*m_manager);
    ASSERT_TRUE(m_manager->PreAnalyze(nullptr));
    EXPECT_EQ(nullptr, m_manager->mpoFindFile(elsewhere));
    ASSERT_EQ(1u, m_shown.size());
    EXPECT_FALSE(m_shown[0].yesNo);
    EXPECT_EQ(L"Warning", m_shown[0].title);
    EXPECT_EQ(L"Some files that you are trying to upgrade are checked out. They will be ignored during the upgrade.",
              m_shown[0].message);
    // The expected text has one entry per version, in rising order. A document whose latest
    // version is 2 gives the path and lock line twice, ending in " - 1" and then in " - 2".
    std::wstring expected;
    for (std::int64_t v = 1; v <= giKvdInt(tops[0][2]); ++v)
        expected += L"C:\\o.vtnasm\r\n\tLocked by 'other' on 'OTHERPC'. - " + std::to_wstring(v) + L"\r\n";
    EXPECT_EQ(expected, m_shown[0].list);
    for (const auto& child : references) {
        Record* before = unlocked->mpoFindFile(child.first);
        Record* after = m_manager->mpoFindFile(child.first);
        ASSERT_TRUE(before && after) << child.first;
        // A child with 3 referencing parents that the removed file references twice must be left
        // with 1. The max keeps the expected value from falling below 0.
        EXPECT_EQ(std::max(0, before->referencingParents - child.second), after->referencingParents) << child.first;
    }
    // The map shrinks by exactly one, so the children of the locked file stay even though a file
    // that led to them is gone.
    EXPECT_EQ(unlocked->m_files.size() - 1, m_manager->m_files.size());

    // Overwrite mode: only the file held here counts; it is listed once,
    // without versions, and leaves with its top-level ancestors (itself).
    mvSql(L"INSERT INTO Locks(DocumentID, UserID, Computer, FolderID, LocalPath) VALUES(?, ?, ?, ?, 'C:\\h.vtnasm')",
          {std::int64_t{here}, coord, m_wizard.m_computerName, tops[1][1]});
    auto overwrite = mpoNewManager();
    overwrite->mvSetVersionOptions(UpgradeMode::OverwriteAllVersions, false, false, false, false, false);
    // Drops the dialog of the earlier run, so that the count below covers the overwrite run alone.
    m_shown.clear();
    mvSelectAll(*overwrite);
    ASSERT_TRUE(overwrite->PreAnalyze(nullptr));
    EXPECT_NE(nullptr, overwrite->mpoFindFile(elsewhere));
    EXPECT_EQ(nullptr, overwrite->mpoFindFile(here));
    ASSERT_EQ(1u, m_shown.size());
    EXPECT_EQ(L"C:\\h.vtnasm\r\n\tLocked by 'coord' on '" + m_wizard.m_computerName + L"'.\r\n", m_shown[0].list);
    // Both locks are collected although the dialog names just one of them. The mode therefore
    // decides what is shown and removed, not what goes into m_lockedFiles.
    EXPECT_EQ(2u, overwrite->m_lockedFiles.size());
}

TEST_F(VaultAnalysisTest, ReferenceValidationByApiVersion)
{
    // Both passes generate the vault with the same options and seed, so the API version is what
    // differs between them. SCOPED_TRACE adds that number to the failure messages of its pass.
    for (int api : {8, 9}) {
        SCOPED_TRACE(api);
        VaultGenOptions o = Options(80, 5);
        o.mdOlderReferenceShare = 0.3;
        mvMakeVault(&o, api);
        // Makes sure that the vault has references to versions below the latest. Without them the
        // validation would have nothing to report and the dialog checks below would not be
        // meaningful.
        std::int64_t older = Scalar(*m_db, L"SELECT COUNT(*) FROM XRefs x JOIN Documents d ON d.DocumentID = "
                                           L"x.RefDocumentID WHERE x.RefVersion < d.LatestVersion");
        ASSERT_GT(older, 0);

        // Declined in a new-version mode: the analysis ends with false.
        m_showFilesAnswer = IDNO;
        // The file list hook returns m_showFilesAnswer, so the value set above acts as the user's
        // reply to the question that PreAnalyze asks.
        m_shown.clear();
        mvSelectAll(*m_manager);
        EXPECT_FALSE(m_manager->PreAnalyze(nullptr));
        ASSERT_EQ(1u, m_shown.size());
        EXPECT_TRUE(m_shown[0].yesNo);
        EXPECT_EQ(L"Warning", m_shown[0].title);
        // Comparing the found position with 0 checks that the message starts with this text and
        // leaves the rest of it open.
        EXPECT_EQ(0u, m_shown[0].message.find(L"Some files have external references that are not of the latest"));
        // The findings are still in the list after the declined run, so a caller can look at them
        // even though PreAnalyze returned false.
        EXPECT_FALSE(m_manager->m_nonLatestReferences.empty());
        for (const auto& finding : m_manager->m_nonLatestReferences) {
            EXPECT_GT(finding.referencedVersion, 0);
            EXPECT_NE(0, finding.referencingId);
        }
        if (api == 9)
            EXPECT_NE(std::wstring::npos, m_shown[0].list.find(L"\r\n\t")) << "grouped by referencing document";

        // Accepted: the top-level ancestors of the referencing documents leave
        // the map (an agent's analysis, which does not validate, shows them).
        m_showFilesAnswer = IDYES;
        auto accepted = mpoNewManager();
        mvSelectAll(*accepted);
        ASSERT_TRUE(accepted->PreAnalyze(nullptr));
        auto whole = mpoNewManager();
        whole->mvSetCoordinator(false);
        mvSelectAll(*whole);
        ASSERT_TRUE(whole->PreAnalyze(nullptr));
        EXPECT_LT(accepted->m_files.size(), whole->m_files.size());
        int tops = 0;
        for (const auto& finding : accepted->m_nonLatestReferences) {
            const Record* referencing = whole->mpoFindFile(finding.referencingId);
            ASSERT_NE(nullptr, referencing) << finding.referencingId;
            // The set starts with the referencing document itself, because a document without
            // parents is its own top-level ancestor. parentLinks adds the others, and the set
            // merges an ancestor that is linked through several versions.
            std::set<std::int32_t> ancestors{referencing->documentId};
            for (const auto& link : referencing->parentLinks)
                ancestors.insert(link.first);
            for (std::int32_t id : ancestors) {
                const Record* ancestor = whole->mpoFindFile(id);
                // A count of 0 referencing parents marks a top-level record, and those must be
                // gone from the accepted run. Nothing is checked for ancestors in the middle of a
                // tree.
                if (ancestor && ancestor->referencingParents == 0) {
                    ++tops;
                    EXPECT_EQ(nullptr, accepted->mpoFindFile(id)) << id;
                }
            }
        }
        // Stops the loop from passing without having tested a single top-level ancestor.
        EXPECT_GT(tops, 0);
        whole.reset();

        // Overwrite mode: the newer path does not ask, the older one does;
        // the referenced documents take the referenced version.
        m_shown.clear();
        auto overwrite = mpoNewManager();
        overwrite->mvSetVersionOptions(UpgradeMode::OverwriteAllVersions, false, false, false, false, false);
        mvSelectAll(*overwrite);
        ASSERT_TRUE(overwrite->PreAnalyze(nullptr));
        EXPECT_EQ(api == 8 ? 1u : 0u, m_shown.size());
        ASSERT_FALSE(overwrite->m_nonLatestReferences.empty());
        for (const auto& item : overwrite->m_files)
            EXPECT_GT(item.second->checkedInVersion, 0) << item.first;
        const auto& finding = overwrite->m_nonLatestReferences.front();
        // Several documents may reference this one in different older versions. It is enough that
        // checkedInVersion equals the version of one finding for the same document; if the
        // document is not in the map, there is nothing to compare.
        if (Record* referenced = overwrite->mpoFindFile(finding.referencedId)) {
            bool named = false;
            for (const auto& f : overwrite->m_nonLatestReferences)
                named = named || (f.referencedId == finding.referencedId && f.referencedVersion == referenced->checkedInVersion);
            EXPECT_TRUE(named);
        }

        // Agents skip the validation.
        m_shown.clear();
        auto agent = mpoNewManager();
        agent->mvSetCoordinator(false);
        mvSelectAll(*agent);
        ASSERT_TRUE(agent->PreAnalyze(nullptr));
        EXPECT_TRUE(m_shown.empty());
        EXPECT_TRUE(agent->m_nonLatestReferences.empty());

        // The managers must go before TearDown, which resets the vault and takes away the wizard
        // that they work with.
        accepted.reset();
        overwrite.reset();
        agent.reset();
        // GoogleTest calls SetUp and TearDown once per test, so the loop restarts the fixture by
        // hand. The qualified call runs the base class version, which makes a new manager and sets
        // the hooks again, and the fields below are emptied so that the next mvMakeVault starts
        // without leftovers.
        TearDown();
        AnalysisTest::SetUp();
        m_generated = {};
        m_view = {};
        m_folder.clear();
    }
}

TEST_F(VaultAnalysisTest, RecordsWithoutADatabaseConnectionAreExcludedNotKeptEmpty)
{
    VaultGenOptions o = Options(30, 9);
    mvMakeVault(&o);
    // The name changes after the vault has been made, so the documents exist and can be selected.
    // What fails is the database connection that the analysis needs for them.
    m_wizard.m_vaultName = L"NoSuchVaultView";
    mvSelectAll(*m_manager);
    m_manager->m_debugLog.m_buffered = true;  // collects the lines while the switch is off
    EXPECT_FALSE(m_manager->PreAnalyze(nullptr));
    EXPECT_TRUE(m_manager->m_files.empty());
    // Each dropped record must also be listed as excluded, so the two counts have to agree;
    // otherwise a document would vanish from the upgrade without a trace.
    EXPECT_EQ(m_generated.mvDocuments.size(), m_manager->m_excludedFiles.size());
    for (const auto& d : m_generated.mvDocuments)
        EXPECT_NE(std::wstring::npos, m_manager->m_debugLog.m_buffer.find(gsFormat(
                                          L"::Record of document %d (%s) dropped: no database connection",
                                          static_cast<int>(d.mlID), d.msName.c_str())))
            << d.mlID;
}

TEST_F(VaultAnalysisTest, ValidationFailureEndsTheAnalysisWithAMessage)
{
    VaultGenOptions o = Options(30, 6);
    mvMakeVault(&o);
    // The fault is set once the vault is complete and before the analysis starts, so building the
    // vault is not affected. The reference check then fails with this code, which must end the
    // analysis with false and a single message box.
    gvKvdSetFault(*m_db, 0, L"CheckReferences", E_ACCESSDENIED, -1);
    mvSelectAll(*m_manager);
    EXPECT_FALSE(m_manager->PreAnalyze(nullptr));
    ASSERT_EQ(1u, m_boxes.size());
    // E_ACCESSDENIED is 0x80070005. The message shows it with one more leading zero, and the test
    // holds it to exactly that text.
    EXPECT_EQ(L"Call to check revisions failed.\nError code: 0x080070005", m_boxes[0]);
}

TEST_F(VaultAnalysisTest, NoCheckedSearchResultGivesFalse)
{
    VaultGenOptions o = Options(10, 2);
    mvMakeVault(&o);
    mvSelectAll(*m_manager);
    // The results stay in the list but none of them is marked for upgrade. That must count as
    // nothing to do: false, and no records in the map.
    for (Record* result : m_manager->m_searchResults)
        result->upgrade = false;
    EXPECT_FALSE(m_manager->PreAnalyze(nullptr));
    EXPECT_TRUE(m_manager->m_files.empty());
}

TEST_F(VaultAnalysisTest, WhereUsedKeepsTheHighestVersionWithRevisions)
{
    mvMakeVault(nullptr);
    mvSql(L"INSERT INTO Documents(DocumentID, Name, FolderID, LatestVersion) VALUES(10, 'a.vtnasm', 1, 5), "
          L"(11, 'b.vtnasm', 1, 1), (12, 'c.vtnprt', 1, 1)");
    mvSql(L"INSERT INTO DocumentsInFolders(DocumentID, FolderID) VALUES(10, 1), (11, 1), (12, 1)");
    for (int v = 1; v <= 5; ++v)
        mvSql(L"INSERT INTO Versions(DocumentID, Version, ArchiveFile) VALUES(10, ?, 'x')", {std::int64_t{v}});
    mvSql(L"INSERT INTO Versions(DocumentID, Version, ArchiveFile) VALUES(11, 1, 'x'), (12, 1, 'x')");
    // Versions 2 and 5 of document 10 use document 12, and so does version 1 of document 11.
    // Document 10 must appear once, with the higher version, so the expected pairs are (10, 5) and
    // (11, 1).
    mvSql(L"INSERT INTO XRefs(DocumentID, Version, RefDocumentID, RefFolderID, RefVersion) VALUES"
          L"(10, 2, 12, 1, 1), (10, 5, 12, 1, 1), (11, 1, 12, 1, 1)");
    // PreAnalyze does not run in this test, so the records are put into the map by hand before the
    // query. The one for document 10 is kept to check its whereUsedVersion.
    Record* a = mpoAdd(10, 5);
    mpoAdd(11, 1);
    mpoAdd(12, 1);
    m_manager->m_overwriteLatestWithRevision = true;
    m_manager->mvQueryWhereUsed(12);
    std::vector<upgrade::DocVersion> pairs = m_manager->m_whereUsedPairs;
    // Sorts a copy, so the test does not depend on the order in which the query finds the pairs.
    std::sort(pairs.begin(), pairs.end());
    EXPECT_EQ((std::vector<upgrade::DocVersion>{{10, 5}, {11, 1}}), pairs);
    EXPECT_EQ(5, a->whereUsedVersion);
}

TEST_F(VaultAnalysisTest, NotificationsReachTheDatabaseAndFailuresAreLogged)
{
    mvMakeVault(nullptr);
    // A quote inside an SQL text is written twice, so the stored login holds a single one. The
    // user name set below contains a quote too, and it must arrive in the Notifications table
    // unchanged.
    mvSql(L"INSERT INTO Users(Login, FullName) VALUES('o''neil', 'Pat O''Neil')");
    std::int64_t coord = Scalar(*m_db, L"SELECT UserID FROM Users WHERE Login = 'coord'");
    std::int64_t oneil = Scalar(*m_db, L"SELECT UserID FROM Users WHERE Login = 'o''neil'");
    for (std::int64_t id : {coord, oneil}) {
        WizardUser user;
        user.user.Attach(new StubUser(static_cast<long>(id)));
        // Just one of the two users is chosen, so each event must write one row, and that row must
        // belong to this user and not to coord.
        user.chosen = id == oneil;
        m_wizard.m_users.push_back(std::move(user));
    }
    m_wizard.m_workInstructionPath = L"\\\\server\\share\\Upgrade_1.wrkins";
    m_wizard.m_userName = L"Pat O'Neil";

    m_manager->mvSendNotification(NotificationEvent::Started);
    EXPECT_EQ(0, Scalar(*m_db, L"SELECT COUNT(*) FROM Notifications")) << "notifications off";

    m_manager->m_notifyUsers = true;
    m_manager->m_currentBatch = 3;
    m_manager->m_currentFileName = L"part1.vtnprt";
    // The index is the number that the loop casts to NotificationEvent, so this order has to
    // follow the enum. The blank at the end of four of the texts is part of the stored value.
    const wchar_t* texts[] = {L"File version upgrade process started", L"File version upgrade process completed ",
                              L"File version upgrade process failed ", L"File version upgrade process resumed ",
                              L"File version upgrade process paused "};
    for (int event = 0; event <= 4; ++event) {
        m_manager->mvSendNotification(static_cast<NotificationEvent>(event));
        auto rows = m_db->mvQuery(L"SELECT UserID, Product, EventText, WorkInstruction, Computer, UserName, Code, Detail "
                                  L"FROM Notifications ORDER BY NotificationID DESC LIMIT 1");
        ASSERT_EQ(1u, rows.size()) << event;
        EXPECT_EQ(oneil, giKvdInt(rows[0][0]));
        EXPECT_EQ(L"Vortan Korvid", gsKvdText(rows[0][1]));
        EXPECT_EQ(texts[event], gsKvdText(rows[0][2]));
        EXPECT_EQ(L"Upgrade_1.wrkins", gsKvdText(rows[0][3]));
        EXPECT_EQ(m_wizard.m_computerName, gsKvdText(rows[0][4]));
        EXPECT_EQ(L"Pat O'Neil", gsKvdText(rows[0][5]));
        // Event 2, the failure, stores the current batch number 3 and the current file name. The
        // other events store -1 and a single blank, although both fields of the manager are set
        // throughout.
        EXPECT_EQ(event == 2 ? 3 : -1, giKvdInt(rows[0][6])) << event;
        EXPECT_EQ(event == 2 ? L"part1.vtnprt" : L" ", gsKvdText(rows[0][7])) << event;
    }
    // Five events with one chosen user make five rows; the call made while notifications were off
    // added none.
    EXPECT_EQ(5, Scalar(*m_db, L"SELECT COUNT(*) FROM Notifications"));

    // A text with a NUL is refused; the failure goes to the main log.
    std::wstring logPath = m_folder + L"\\main.log";
    m_manager->m_mainLog = std::make_unique<LogFile>(logPath, nullptr, false);
    ASSERT_TRUE(m_manager->m_mainLog->mbOpen());
    // The length of 5 keeps the NUL and the X in the string. Built from the literal alone, it
    // would end at the NUL and hold just the three letters before it.
    m_wizard.m_userName = std::wstring(L"Pat\0X", 5);
    EXPECT_NO_THROW(m_manager->mvSendNotification(NotificationEvent::Completed));
    EXPECT_EQ(5, Scalar(*m_db, L"SELECT COUNT(*) FROM Notifications"));
    // The log is closed before the test reads the file, so that the warning has been written out
    // by then.
    m_manager->m_mainLog->mvClose();
    EXPECT_NE(std::string::npos, gsFileBytesOrMissing(logPath).find("WARNING: The notification could not be sent"));

    // A batch the database refuses is logged too, and nothing else happens.
    mvSql(L"ALTER TABLE Notifications RENAME TO NotificationsGone");
    // The user name is valid again, so the renamed table is what makes this call fail. A second
    // log file keeps the earlier warning from satisfying the search below.
    m_wizard.m_userName = L"Pat O'Neil";
    logPath = m_folder + L"\\main2.log";
    m_manager->m_mainLog = std::make_unique<LogFile>(logPath, nullptr, false);
    ASSERT_TRUE(m_manager->m_mainLog->mbOpen());
    EXPECT_NO_THROW(m_manager->mvSendNotification(NotificationEvent::Paused));
    m_manager->m_mainLog->mvClose();
    std::string text = gsFileBytesOrMissing(logPath);
    EXPECT_NE(std::string::npos, text.find("WARNING: The notification could not be sent: KAZ_GenerateToolNotifications"))
        << text;
}

TEST_F(VaultAnalysisTest, RecordsWhoseBatchFailsAreExcluded)
{
    VaultGenOptions o = Options(20, 4);
    mvMakeVault(&o);
    // Without XRefs the batch that reads versions and references fails. The records must then be
    // excluded, because a record kept without references would look like a document that uses
    // nothing.
    mvSql(L"ALTER TABLE XRefs RENAME TO XRefsGone");
    mvSelectAll(*m_manager);
    m_manager->m_debugLog.m_buffered = true;
    EXPECT_FALSE(m_manager->PreAnalyze(nullptr));
    EXPECT_TRUE(m_manager->m_files.empty());
    EXPECT_EQ(m_generated.mvDocuments.size(), m_manager->m_excludedFiles.size());
    EXPECT_NE(std::wstring::npos,
              m_manager->m_debugLog.m_buffer.find(L"dropped: the versions and references could not be read"));
}

TEST_F(VaultAnalysisTest, LockedFileVersionsOnAnAgentComeFromTheSharedFileDictionary)
{
    VaultGenOptions o = Options(20, 6);
    o.miMaxVersions = 3;
    mvMakeVault(&o);
    mvSql(L"INSERT INTO Users(Login, FullName) VALUES('other', 'Other User')");
    std::int64_t other = Scalar(*m_db, L"SELECT UserID FROM Users WHERE Login = 'other'");
    // Two versions are the least that lets one document have a version that is taken and another
    // that is still in work.
    auto docs = m_db->mvQuery(L"SELECT DocumentID, FolderID, LatestVersion FROM Documents WHERE LatestVersion >= 2 "
                              L"ORDER BY DocumentID LIMIT 2");
    ASSERT_EQ(2u, docs.size());
    m_manager->mvSetCoordinator(false);
    // This has to be the name that the test passes to GetDictionary below, because the manager
    // looks up the state of each locked version there.
    m_manager->m_sharedFileDictionary = L"TV_5EED";
    ComPtr<IKvdDictionary> dictionary;
    ASSERT_EQ(S_OK, m_vault->GetDictionary(Bstr(L"TV_5EED").Get(), VARIANT_TRUE, dictionary.Put()));
    for (int i = 0; i < 2; ++i) {
        std::int64_t id = giKvdInt(docs[i][0]), latest = giKvdInt(docs[i][2]);
        mvSql(L"INSERT INTO Locks(DocumentID, UserID, Computer, FolderID, LocalPath) VALUES(?, ?, 'OTHERPC', ?, 'C:\\x')",
              {id, other, docs[i][1]});
        for (std::int64_t v = 1; v <= latest; ++v) {
            // Keys have the form id-version. If the first document has id 12 and latest version 3,
            // then 12-1 and 12-2 hold 1 and 12-3 holds 2; for the second document all values are
            // 1.
            std::wstring key = std::to_wstring(id) + L"-" + std::to_wstring(v);
            // The first document has its latest version taken (2), the second every version in work (1).
            std::wstring value = (i == 0 && v == latest) ? L"2" : L"1";
            ASSERT_EQ(S_OK, dictionary->SetValue(Bstr(key).Get(), Bstr(value).Get()));
        }
    }
    // The documents are added in the order of docs, which is why front() and back() below stand
    // for the first and the second one.
    for (int i = 0; i < 2; ++i) {
        Record source;
        source.documentId = static_cast<std::int32_t>(giKvdInt(docs[i][0]));
        source.folderId = static_cast<std::int32_t>(giKvdInt(docs[i][1]));
        ASSERT_NE(nullptr, m_manager->mpoAddFileWithVersions(&source, false, true));
    }
    ASSERT_EQ(2u, m_manager->m_lockedFiles.size());
    const auto& first = m_manager->m_lockedFiles.front();
    const auto& second = m_manager->m_lockedFiles.back();
    EXPECT_FALSE(first.lockedHere);
    // Just the version stored with the value 2 is listed, which for the first document is its
    // latest one. Versions with the value 1 are left out.
    EXPECT_EQ(std::set<std::int16_t>{static_cast<std::int16_t>(giKvdInt(docs[0][2]))}, first.versions);
    EXPECT_TRUE(second.versions.empty()) << "the entry is kept with an empty version set";

    // The same document reached again adds a second entry.
    Record again;
    // The id is copied before the call, since first refers to an element of m_lockedFiles and the
    // call adds to that list.
    again.documentId = first.documentId;
    again.folderId = static_cast<std::int32_t>(giKvdInt(docs[0][1]));
    m_manager->mpoAddFileWithVersions(&again, false, true);
    EXPECT_EQ(3u, m_manager->m_lockedFiles.size());
}

TEST_F(VaultAnalysisTest, VaultSearchKeepsEveryTypeAndAddsPerSearch)
{
    VaultGenOptions o = Options(40, 8);
    // Without shared documents each one lies in a single folder and gives a single hit, so the
    // counts taken from Documents can be compared with what the searches return.
    o.mdSharedShare = 0;
    mvMakeVault(&o);
    m_wizard.m_searchCriteria.fileNamePattern = L"%.vtnasm";  // the search applies no type filter
    // Builds a separate recursive search for each call. The checks are EXPECT and not ASSERT,
    // because ASSERT returns without a value and this lambda has to return the search.
    auto search = [&](const wchar_t* pattern) {
        ComPtr<IKvdSearch> s;
        EXPECT_EQ(S_OK, m_vault->CreateSearch(s.Put()));
        EXPECT_EQ(S_OK, s->SetFileName(Bstr(pattern).Get()));
        EXPECT_EQ(S_OK, s->SetRecursive(VARIANT_TRUE));
        return s;
    };
    std::int64_t parts = Scalar(*m_db, L"SELECT COUNT(*) FROM Documents WHERE Name LIKE '%.vtnprt' OR Name LIKE '%.prt'");
    std::int64_t assemblies =
        Scalar(*m_db, L"SELECT COUNT(*) FROM Documents WHERE Name LIKE '%.vtnasm' OR Name LIKE '%.asm'");
    ASSERT_GT(parts, 0);
    // The second argument decides what happens to earlier results: true starts a new list, false
    // adds to it. Parts are searched first and assemblies added, so the total must be the sum of
    // both counts.
    EXPECT_EQ(parts, m_manager->miProcessSearchResults(search(L"*.vtnprt;*.prt").Get(), true));
    EXPECT_EQ(assemblies, m_manager->miProcessSearchResults(search(L"*.vtnasm;*.asm").Get(), false));
    EXPECT_EQ(parts + assemblies, m_manager->miGetSearchResultCount());
    EXPECT_EQ(0, m_manager->miProcessSearchResults(search(L"*.vtnasm;*.asm").Get(), false)) << "duplicates dropped";
    // Starting over empties the list first, so all parts are counted again instead of being
    // dropped as duplicates.
    EXPECT_EQ(parts, m_manager->miProcessSearchResults(search(L"*.vtnprt;*.prt").Get(), true));
    // The searches have also put every result into the files map, without PreAnalyze having run.
    for (const Record* result : m_manager->m_searchResults)
        EXPECT_EQ(1u, m_manager->m_files.count(result->documentId));
    m_manager->m_recordsOwned = false;
}

TEST_F(VaultAnalysisTest, TwoDocumentsThatReferenceEachOtherStayWithoutTheirReferences)
{
    mvMakeVault(nullptr);
    mvSql(L"INSERT INTO Documents(DocumentID, Name, FolderID, LatestVersion) VALUES(10, 'left.vtnasm', 1, 1), "
          L"(11, 'right.vtnasm', 1, 1), (12, 'pin.vtnprt', 1, 1)");
    mvSql(L"INSERT INTO DocumentsInFolders(DocumentID, FolderID) VALUES(10, 1), (11, 1), (12, 1)");
    mvSql(L"INSERT INTO Versions(DocumentID, Version, ArchiveFile) VALUES(10, 1, 'x'), (11, 1, 'x'), (12, 1, 'x')");
    // Document 10 uses 11, 11 uses 10 and 12, and 12 uses 99, which has no row in Documents. The
    // references between 10 and 11 must both go, while the one from 11 to 12 is outside the cycle
    // and stays.
    mvSql(L"INSERT INTO XRefs(DocumentID, Version, RefDocumentID, RefFolderID, RefVersion) VALUES"
          L"(10, 1, 11, 1, 1), (11, 1, 10, 1, 1), (11, 1, 12, 1, 1), (12, 1, 99, 1, 1)");
    // Document 10 is the one search result, and the walk reaches 11 and 12 through references.
    // That is why left ends up selected and right does not.
    auto* result = new Record();
    result->documentId = 10;
    result->folderId = 1;
    m_manager->m_searchResults.push_back(result);
    ASSERT_TRUE(m_manager->PreAnalyze(nullptr));
    Record* left = m_manager->mpoFindFile(10);
    Record* right = m_manager->mpoFindFile(11);
    Record* pin = m_manager->mpoFindFile(12);
    ASSERT_TRUE(left && right && pin) << "the walk adds the referenced documents";
    EXPECT_TRUE(left->versions[0].references.empty());
    ASSERT_EQ(1u, right->versions[0].references.size());
    EXPECT_EQ(12, right->versions[0].references[0].first);
    // The count comes from right alone, whose reference to pin survives the removal of the cycle.
    EXPECT_EQ(1, pin->referencingParents);
    // Both members of the cycle are reported, by their full paths in folder 1. The document that
    // one of them uses is not part of it and must not appear.
    EXPECT_EQ((std::set<std::wstring>{left->folderPaths.at(1), right->folderPaths.at(1)}), m_manager->m_cyclicFiles);
    EXPECT_TRUE(left->selected);
    EXPECT_FALSE(right->selected);
    EXPECT_EQ(L"left.vtnasm", left->name);
    EXPECT_EQ(2u, left->fileType);
    EXPECT_EQ(1u, pin->fileType);
    EXPECT_EQ(nullptr, m_manager->mpoFindFile(99)) << "a reference to a missing document is left out";
    EXPECT_NE(m_events.end(), std::find(m_events.begin(), m_events.end(), L"poXref == NULL (99, 1)"));
}
