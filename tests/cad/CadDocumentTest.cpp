/*
 * Checks the text format that stores a CAD document, from memory to disk and back. One test fills
 * a document, writes it, reads it into a fresh object and compares the two; others feed the parser
 * bad text or try to write over a read-only file. The last tests cover the helpers around the
 * format: release numbers, document types by extension and reference paths. Tests that write use
 * fixed file names in the user's temp folder and delete the file on their last line, so a failed
 * ASSERT leaves it behind.
 */
#include <gtest/gtest.h>
#include <CadDocument.h>
#include <filesystem>

namespace {

// GetTempPathW returns a path that already ends in a backslash, so the name is appended without a
// separator.
std::wstring gsTempPath(const wchar_t* name)
{
    wchar_t dir[MAX_PATH];
    ::GetTempPathW(MAX_PATH, dir);
    return std::wstring(dir) + name;
}

TEST(CadDocument, RoundTripKeepsEveryField)
{
    CadDocument doc;
    doc.meType = CadDocType::Drawing;
    doc.mvHistory = {L"16000", L"17000"};
    doc.mvReferences = {L"sub\\bolt.vtnprt", L"C:\\lib\\nut.prt"};
    // The two flags are set the opposite way round in each entry, so a reader that swaps them is
    // caught.
    doc.mvConfigurations = {{L"Default", true, false}, {L"Long", false, true}};
    doc.msActiveConfiguration = L"Long";
    doc.mvSheets = {L"Sheet1", L"Sheet2"};
    doc.msActiveSheet = L"Sheet2";
    // One value holds a bar with spaces around it, the other letters outside ASCII. Both must
    // survive as plain data and not be taken for syntax or lost in the encoding.
    doc.mvProperties = {{L"Material", L"Steel | cast"}, {L"Nummer", L"\u00e4\u00f6\u00fc"}};
    doc.mmToggles = {{209, true}, {15, false}};
    doc.mbBomDataMissing = true;
    doc.mbCosmeticThreadsUpgraded = true;
    doc.msLastRebuild = L"Forced";
    doc.mvDirectives = {{L"open.errors", L"0x2"}, {L"fail", L"Save3:0x80004005:1"}};

    std::wstring path = gsTempPath(L"cad-roundtrip.vtndrw");
    ASSERT_TRUE(gbWriteCadDocument(path, doc));
    CadDocument back;
    std::wstring error;
    ASSERT_TRUE(gbReadCadDocument(path, back, &error)) << error;
    EXPECT_EQ(back.meType, CadDocType::Drawing);
    EXPECT_EQ(back.mvHistory, doc.mvHistory);
    EXPECT_EQ(back.mvReferences, doc.mvReferences);
    ASSERT_EQ(back.mvConfigurations.size(), 2u);
    EXPECT_TRUE(back.mvConfigurations[0].mbRebuildMark);
    EXPECT_TRUE(back.mvConfigurations[1].mbDisplayDataMark);
    EXPECT_EQ(back.msActiveConfiguration, L"Long");
    EXPECT_EQ(back.mvSheets, doc.mvSheets);
    EXPECT_EQ(back.msActiveSheet, L"Sheet2");
    EXPECT_EQ(back.mvProperties, doc.mvProperties);
    EXPECT_EQ(back.mmToggles, doc.mmToggles);
    EXPECT_TRUE(back.mbBomDataMissing);
    EXPECT_TRUE(back.mbCosmeticThreadsUpgraded);
    // The one upgrade flag the test never sets must come back false, which shows the flags are
    // stored separately.
    EXPECT_FALSE(back.mbCustomPropertiesUpgraded);
    EXPECT_EQ(back.msLastRebuild, L"Forced");
    // Directive names are looked up without regard to case: stored as "fail", asked for as "FAIL".
    EXPECT_EQ(back.moGetDirective(L"FAIL").value_or(L""), L"Save3:0x80004005:1");
    // No temporary file with this suffix may stay beside the target after a successful write.
    EXPECT_FALSE(std::filesystem::exists(path + L".~tmp"));
    ::DeleteFileW(path.c_str());
}

TEST(CadDocument, RejectsForeignOrBrokenFiles)
{
    CadDocument doc;
    std::wstring error;
    EXPECT_FALSE(gbParseCadDocument("", doc, &error));
    EXPECT_FALSE(gbParseCadDocument("PK\x03\x04 binary", doc, &error));
    EXPECT_FALSE(gbParseCadDocument("VORTAN DOCUMENT 1\nType=Sketch\n", doc, &error));
    // The message must quote the rejected value, so a user can find it in the file.
    EXPECT_NE(error.find(L"Sketch"), std::wstring::npos);
    EXPECT_FALSE(gbParseCadDocument("VORTAN DOCUMENT 1\nno equals sign\n", doc, &error));
    EXPECT_FALSE(gbReadCadDocument(gsTempPath(L"cad-missing-file.vtnprt"), doc, &error));
    // Comments, blank lines, CR LF and unknown keys are tolerated.
    ASSERT_TRUE(gbParseCadDocument("\xEF\xBB\xBFVORTAN DOCUMENT 1\r\n# made by hand\r\n\r\nType=Assembly\r\nFuture=1\r\n", doc, &error)) << error;
    // The type is still found after a byte order mark and with CR LF endings, so neither may end
    // up in the header or the value.
    EXPECT_EQ(doc.meType, CadDocType::Assembly);
}

TEST(CadDocument, WriteToReadOnlyFileFailsAndKeepsIt)
{
    std::wstring path = gsTempPath(L"cad-readonly.vtnprt");
    CadDocument doc;
    doc.mvHistory = {L"16000"};
    ASSERT_TRUE(gbWriteCadDocument(path, doc));
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY);
    doc.mvHistory.push_back(L"19000");
    EXPECT_FALSE(gbWriteCadDocument(path, doc));
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    CadDocument back;
    ASSERT_TRUE(gbReadCadDocument(path, back));
    // The object in memory has two history entries by now; one entry on disk proves the refused
    // write left the old content whole.
    EXPECT_EQ(back.mvHistory.size(), 1u);
    ::DeleteFileW(path.c_str());
}

TEST(CadDocument, ReleaseValuesAndHistoryNumbers)
{
    // From 2012 on, the listed values are (year - 2007) * 1000, so 2024 gives 17000. 2008 is off
    // that line with 3800, so the formula alone does not serve for early years.
    const std::pair<int, int> table[] = {{2007, 0}, {2008, 3800}, {2012, 5000}, {2013, 6000},
                                         {2024, 17000}, {2025, 18000}, {2026, 19000}};
    for (auto [year, value] : table) EXPECT_EQ(giCadReleaseValue(year), value) << year;
    EXPECT_EQ(giLeadingNumber(L"16999 [2023]"), 16999);
    EXPECT_EQ(giLeadingNumber(L"x1"), 0);
    CadDocument doc;
    EXPECT_EQ(doc.miHighestRelease(), 0);
    doc.mvHistory = {L"17000", L"16999"};
    // The highest entry and the last one differ on purpose: 17000 is the maximum, 16999 merely
    // comes last in the list.
    EXPECT_EQ(doc.miHighestRelease(), 17000);
    EXPECT_EQ(doc.miLastRelease(), 16999);
}

TEST(CadDocument, TypeFromExtensionAndReferences)
{
    EXPECT_EQ(geCadDocTypeFromPath(L"C:\\a\\b.VTNPRT"), CadDocType::Part);
    EXPECT_EQ(geCadDocTypeFromPath(L"C:\\a\\b.asm"), CadDocType::Assembly);
    EXPECT_EQ(geCadDocTypeFromPath(L"C:\\a\\b.Drw"), CadDocType::Drawing);
    // Only the last path component counts. The dot here belongs to a folder name, so the file has
    // no extension.
    EXPECT_EQ(geCadDocTypeFromPath(L"C:\\a.prt\\b"), CadDocType::None);
    EXPECT_EQ(geCadDocTypeFromPath(L"C:\\a\\b.txt"), CadDocType::None);
    // A relative reference is resolved against the folder of the document that holds it; an
    // absolute one, as in the next check, is returned unchanged.
    EXPECT_EQ(gsResolveReference(L"C:\\v\\top.vtnasm", L"sub\\p.vtnprt"), L"C:\\v\\sub\\p.vtnprt");
    EXPECT_EQ(gsResolveReference(L"C:\\v\\top.vtnasm", L"D:\\p.vtnprt"), L"D:\\p.vtnprt");
}

} // namespace
