// What the Search page makes of typed paths and file types, and the order and
// warning rules of the Files page's list.
#include <gtest/gtest.h>
#include <algorithm>
#include <cwctype>
#include <memory>
#include <random>
#include "TempFolder.h"
#include "TestFiles.h"
#include "state/FileList.h"
#include "state/SearchInput.h"
#include "state/WizardState.h"

namespace {

using Record = CUpgradeMgr::_CONVFILEINFO;

// Slashes become backslashes, runs of them shrink to one and a trailing one goes, so
// "C:/Data//Parts/" ends as "C:\Data\Parts". A drive root keeps its backslash, and a bare "C:"
// gets one, since alone it would mean the drive's current folder. Two leading backslashes stay, as
// they start a server path; a single one is dropped.
TEST(SearchInput, NormalizesPaths)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"C:/Data//Parts/", L"C:\\Data\\Parts"},
        {L"C:\\", L"C:\\"},
        {L"C:", L"C:\\"},
        {L"C:/", L"C:\\"},
        {L"\\Data\\Parts", L"Data\\Parts"},
        {L"\\\\server\\share\\\\x\\", L"\\\\server\\share\\x"},
        {L"\\\\server", L"\\\\server"},
        {L"D:\\a\\/\\b.csv", L"D:\\a\\b.csv"},
        {L"list.csv", L"list.csv"},
        {L"", L""},
        {L"\\", L""},
    };
    for (const auto& [typed, normal] : cases)
        EXPECT_EQ(gsNormalizePath(typed), normal) << testing::PrintToString(std::wstring(typed));
}

// Each star becomes the percent sign of an SQL LIKE pattern, so "bracket*2*.vtn*" gives
// "bracket%2%.vtn%". The label for all types, matched without regard to case, gives an empty
// pattern.
TEST(SearchInput, FileNamePatternOfTheTypeText)
{
    const std::wstring all = L"<All VN file types>";
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"*.vtnasm", L"%.vtnasm"},
        {L"*.vtnprt", L"%.vtnprt"},
        {L"<All VN file types>", L""},
        {L"<all vn FILE types>", L""},
        {L"bracket*2*.vtn*", L"bracket%2%.vtn%"},
        {L"o'neil%", L"o'neil%"},  // kept as typed: the search gets it as a value
        {L"", L""},
    };
    for (const auto& [typed, pattern] : cases)
        EXPECT_EQ(gsFileNamePattern(typed, all), pattern) << testing::PrintToString(std::wstring(typed));
}

// The extension counts only at the very end of the path and in either case: a folder named
// "folder.csv" does not make the file "ids" in it a CSV file, nor does a name "csv" without a dot.
TEST(SearchInput, CsvExtensionAndReadablePaths)
{
    EXPECT_TRUE(gbHasCsvExtension(L"C:\\ids.csv"));
    EXPECT_TRUE(gbHasCsvExtension(L"C:\\IDS.CSV"));
    EXPECT_FALSE(gbHasCsvExtension(L"C:\\ids.csv.txt"));
    EXPECT_FALSE(gbHasCsvExtension(L"C:\\folder.csv\\ids"));
    EXPECT_FALSE(gbHasCsvExtension(L"C:\\csv"));

    TempFolder temp(L"trv-searchinput");
    const std::wstring file = temp.Path() + L"\\ids.csv";
    ASSERT_TRUE(gbWriteFileBytes(file, "1;2\n"));
    EXPECT_TRUE(gbIsReadablePath(file));
    // A folder passes too, so this check alone does not tell that a path names a file.
    EXPECT_TRUE(gbIsReadablePath(temp.Path()));
    EXPECT_FALSE(gbIsReadablePath(temp.Path() + L"\\missing.csv"));
    // Open for writing elsewhere: others may not be denied writing, so it is not readable here.
    HANDLE writer = ::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    // The writer itself lets others read and write, so the refusal below can only come from the
    // sharing that gbIsReadablePath asks for.
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(gbIsReadablePath(file));
    ::CloseHandle(writer);
}

TEST(SearchInput, CriteriaStartWithoutStateOrVariables)
{
    const SearchCriteria criteria;
    // The ids start at -1 and not at 0, so a test for an unset one has to compare with -1.
    EXPECT_EQ(criteria.workflowStateId, -1);
    for (const VariableCriterion& variable : criteria.variables) {
        EXPECT_EQ(variable.variableId, -1);
        EXPECT_TRUE(variable.value.empty());
    }
    EXPECT_TRUE(criteria.fileNamePattern.empty());
    EXPECT_FALSE(criteria.csvMode);
}

// The list being sorted holds bare pointers, while m_owned keeps the records alive. Each record
// has its own allocation, so the pointers stay valid while m_owned grows and the sorts move no
// record.
class FileListOrder : public ::testing::Test {
protected:
    Record* Add(const wchar_t* name, const wchar_t* folder, bool upgrade)
    {
        m_owned.push_back(std::make_unique<Record>());
        Record* r = m_owned.back().get();
        r->name = name;
        r->folder = folder;
        r->upgrade = upgrade;
        m_records.push_back(r);
        return r;
    }
    std::vector<std::wstring> Names() const
    {
        std::vector<std::wstring> names;
        for (const Record* r : m_records)
            names.push_back(r->name);
        return names;
    }

    std::vector<std::unique_ptr<Record>> m_owned;
    std::vector<Record*> m_records;
};

// The expected order also shows that letters are compared in lower case: "_" is 0x5F, which lies
// before "a" (0x61) but after "A" (0x41).
TEST_F(FileListOrder, ByNameWithoutCaseAndPrefixesFirst)
{
    Add(L"bolt.vtnprt", L"C:\\V\\B", true);
    Add(L"Axle.vtnprt", L"C:\\V\\A", false);
    Add(L"axle.vtnprt", L"C:\\V\\C", true);  // equal key to "Axle": keeps its place after it
    Add(L"bo", L"C:\\V\\D", true);           // the beginning of "bolt..."
    Add(L"_frame.vtnasm", L"C:\\V\\E", true);

    ASSERT_TRUE(gbSortSearchResults(m_records, 0, true));
    // Character by character: "_" comes before the letters.
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"_frame.vtnasm", L"Axle.vtnprt", L"axle.vtnprt", L"bo", L"bolt.vtnprt"}));
    ASSERT_TRUE(gbSortSearchResults(m_records, 0, false));
    // The exact reverse, apart from the equal keys, which keep their order.
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"bolt.vtnprt", L"bo", L"Axle.vtnprt", L"axle.vtnprt", L"_frame.vtnasm"}));
}

// Each sort starts from the result of the one before, so the order of the steps matters. By folder
// the list is b, c, d, a; ticked first then gives c, a, b, d, with c still ahead of a; ticked last
// turns that into b, d, c, a.
TEST_F(FileListOrder, ByFolderAndByUpgradeFlag)
{
    Add(L"a", L"C:\\V\\zeta", true);
    Add(L"b", L"C:\\V\\Alpha", false);
    Add(L"c", L"C:\\V\\alpha\\sub", true);
    Add(L"d", L"C:\\V\\beta", false);

    ASSERT_TRUE(gbSortSearchResults(m_records, 2, true));
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"b", L"c", L"d", L"a"}));
    ASSERT_TRUE(gbSortSearchResults(m_records, 1, true));  // ticked first, stable
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"c", L"a", L"b", L"d"}));
    ASSERT_TRUE(gbSortSearchResults(m_records, 1, false));  // ticked last, stable
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"b", L"d", L"c", L"a"}));

    // Columns without a sort leave the order alone.
    EXPECT_FALSE(gbSortSearchResults(m_records, 3, true));
    EXPECT_EQ(Names(), (std::vector<std::wstring>{L"b", L"d", L"c", L"a"}));
    // An empty list counts as sorted, unlike a column that has no sort.
    std::vector<Record*> none;
    EXPECT_TRUE(gbSortSearchResults(none, 0, true));
}

// Many records sharing texts, texts differing only in letter case, and texts
// that begin others: the same order as a plain stable sort of the lowered
// texts, both ways, for both text columns.
TEST_F(FileListOrder, SameOrderAsAStableSortOfTheLoweredTexts)
{
    // So few short pieces make equal texts, case variants and prefixes frequent among 600 records,
    // and those are the cases where a sort can go wrong.
    const wchar_t* const pieces[] = {L"", L"a", L"A", L"b", L"B", L"_", L"\\", L"\u00e9", L"\u00c9", L"z9"};
    // The fixed seed gives the same records in each run, so a failure can be repeated.
    std::mt19937 random(7);
    auto text = [&] {
        std::wstring out = L"C:";
        // Appends 0 to 3 pieces.
        for (int n = static_cast<int>(random() % 4); n > 0; --n)
            out += pieces[random() % std::size(pieces)];
        return out;
    };
    for (int i = 0; i < 600; ++i) {
        // Drawn in separate declarations, because the two calls could run in either order as
        // arguments of Add.
        const std::wstring name = text(), folder = text();
        Add(name.c_str(), folder.c_str(), random() % 2 == 0);
    }
    auto lowered = [](std::wstring s) {
        for (wchar_t& c : s)
            c = static_cast<wchar_t>(std::towlower(c));
        return s;
    };
    for (int column : {0, 2})
        for (bool ascending : {true, false}) {
            // Copied afresh in each round: a stable sort depends on the order it starts from,
            // which here is the result of the round before.
            std::vector<Record*> expected = m_records;
            auto key = [&](const Record* r) { return lowered(column == 0 ? r->name : r->folder); };
            std::stable_sort(expected.begin(), expected.end(), [&](const Record* a, const Record* b) {
                // Descending swaps the operands instead of reversing the result, so records with
                // equal keys keep their order both ways.
                return ascending ? key(a) < key(b) : key(b) < key(a);
            });
            ASSERT_TRUE(gbSortSearchResults(m_records, column, ascending));
            // Compares pointers and not texts, so two records with equal texts in the wrong order
            // are noticed too.
            EXPECT_TRUE(m_records == expected) << "column " << column << (ascending ? " ascending" : " descending");
        }
}

TEST_F(FileListOrder, ParentWarningText)
{
    Record* part = Add(L"pin.vtnprt", L"C:\\Vault\\Parts", true);
    Record* assembly = Add(L"hinge.vtnasm", L"C:\\Vault\\Asm", true);
    Record* drawing = Add(L"hinge.vtndrw", L"C:\\Vault\\Drw", true);
    // This folder already ends in a backslash, and the warning must not add a second one.
    Record* lone = Add(L"washer.vtnprt", L"C:\\", true);

    // A file without parents adds nothing, so the first entry for the washer is left out and only
    // the later one, with the assembly, is listed. Parents follow their file in the order given,
    // each behind a tab.
    EXPECT_EQ(gsParentWarningText({{part, {assembly, drawing}}, {lone, {}}, {lone, {assembly}}}),
              L"C:\\Vault\\Parts\\pin.vtnprt\r\n"
              L"\tC:\\Vault\\Asm\\hinge.vtnasm\r\n"
              L"\tC:\\Vault\\Drw\\hinge.vtndrw\r\n"
              L"C:\\washer.vtnprt\r\n"
              L"\tC:\\Vault\\Asm\\hinge.vtnasm\r\n");
    EXPECT_EQ(gsParentWarningText({{part, {}}}), L"");
}

}  // namespace
