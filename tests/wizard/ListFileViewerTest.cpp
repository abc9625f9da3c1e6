/*
 * Drives gbShowListFile through a fake host, so no real spreadsheet or associated program is
 * started. The host says who owns ".csv", hands out a fake spreadsheet or none, and records the
 * files passed to the association; the prompt hook records the messages. The tests follow the
 * choice between the spreadsheet and the association, and then what becomes of the file under the
 * delete flag. The arguments of the import call, the version parsing and the two deletion
 * functions are also tested directly. Deletion may finish after the call has returned, so those
 * tests wait for the file to vanish.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <vector>
#include "FakeSpreadsheet.h"
#include "GuiTestUtil.h"
#include "ListFileViewer.h"
#include "SpreadsheetAutomation.h"
#include "TempFolder.h"
#include "TestFiles.h"
#include "UniqueHandle.h"
#include "util/FileUtil.h"
#include "util/Prompt.h"

namespace {

// A host whose spreadsheet, association and separator the test sets.
class TestViewer : public ListFileViewerHost {
public:
    std::wstring m_csvClass;               // "" : the spreadsheet does not own ".csv"
    FakeSpreadsheet* m_spreadsheet = nullptr;  // null: it cannot be started
    bool m_associationWorks = true;
    std::vector<std::wstring> m_opened;    // files handed to the association
    wchar_t m_separator = L';';

    std::wstring msGetCsvFileClass() override { return m_csvClass; }
    ComPtr<IDispatch> mpoCreateSpreadsheet() override
    {
        // The fake lives on the test's stack and is only lent here. The tests therefore check that
        // its reference count is back at 1 once the viewer has finished with it.
        return m_spreadsheet ? ComPtr<IDispatch>(m_spreadsheet) : ComPtr<IDispatch>();
    }
    // The process handle is left unset, which is how the tests reach the case without a process to
    // wait for.
    bool mbOpenWithAssociation(HWND, const std::wstring& path, UniqueHandle&) override
    {
        m_opened.push_back(path);
        return m_associationWorks;
    }
    void mvGetListSeparator(wchar_t& separator, wchar_t& replacement) override
    {
        separator = m_separator;
        replacement = L':';
    }
    // Both waits are far shorter than the 200 and 300 ms the tests sleep, so a file still there
    // after such a sleep was kept on purpose and is not merely waiting its turn.
    DWORD muHandOverDelayMs() override { return 50; }
    DWORD muRetryDeleteMs() override { return 20; }
};

// A value of another type gives -999, which no test expects, so a wrong type fails the comparison.
long Long(const Variant& v) { return v.Type() == VT_I4 ? v.Ref().lVal : -999; }
// A value that is not a boolean also gives false. Where false is expected, the type has to be
// checked separately to tell the two apart.
bool Bool(const Variant& v) { return v.Type() == VT_BOOL && v.Ref().boolVal == VARIANT_TRUE; }
// Automation marks an omitted optional argument with this error code instead of leaving a gap in
// the list.
bool IsMissing(const Variant& v) { return v.Type() == VT_ERROR && v.Ref().scode == DISP_E_PARAMNOTFOUND; }

// The field formats argument as (column, format) rows.
std::vector<std::pair<long, long>> FieldFormats(const Variant& v)
{
    std::vector<std::pair<long, long>> rows;
    // Anything but a two-dimensional array of 32-bit integers yields no rows, so a wrong shape
    // shows up as a failed comparison.
    if (v.Type() != (VT_ARRAY | VT_I4) || ::SafeArrayGetDim(v.Ref().parray) != 2)
        return rows;
    SAFEARRAY* array = v.Ref().parray;
    // SafeArray dimensions are counted from 1: the first holds the rows, the second the pair. The
    // bounds are the last valid index, not a count.
    LONG upperRows = -1, upperColumns = -1;
    ::SafeArrayGetUBound(array, 1, &upperRows);
    ::SafeArrayGetUBound(array, 2, &upperColumns);
    // An upper bound of 1 means the two columns 0 and 1, as the loop below reads from index 0.
    if (upperColumns != 1)
        return rows;
    for (LONG row = 0; row <= upperRows; ++row) {
        // A VT_I4 element has four bytes, as has a long on Windows, so it can be copied straight
        // into the pair.
        long pair[2] = {};
        for (LONG at = 0; at < 2; ++at) {
            LONG index[2] = {row, at};
            ::SafeArrayGetElement(array, index, &pair[at]);
        }
        rows.emplace_back(pair[0], pair[1]);
    }
    return rows;
}

// Gives each test a fresh folder, a small list file, a viewer host and an empty message log.
class ListFileViewerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stands in for the message box: the text is logged and OK is answered, so no test stops
        // at a prompt. The hook refers to this fixture and must be taken out in TearDown before
        // the fixture is destroyed.
        gvSetPromptHook([this](HWND, const std::wstring& text, const std::wstring&, UINT) {
            m_messages.push_back(text);
            return IDOK;
        });
        m_path = m_folder.File(L"tmp.txt");
        ASSERT_TRUE(gbWriteFileBytes(m_path, "a;b\r"));
    }
    void TearDown() override { gvSetPromptHook(nullptr); }

    TempFolder m_folder{L"listview"};
    std::wstring m_path;
    std::vector<std::wstring> m_messages;
    TestViewer m_viewer;
};

// In each case one of the five switches is true. When it is "other", the separator itself must
// appear as the following argument.
struct SeparatorCase {
    wchar_t separator;
    bool tab, semicolon, comma, space, other;
};

class OpenTextArgumentsTest : public ::testing::TestWithParam<SeparatorCase> {};

// Exactly one switch is on: the separator's own, else "other" with the
// separator as its character.
TEST_P(OpenTextArgumentsTest, TheSeparatorPicksOneSwitch)
{
    const SeparatorCase& k = GetParam();
    const std::vector<Variant> args = gvBuildOpenTextArguments({L"C:\\Temp\\tmp.txt", k.separator, nullptr});
    // The arguments go by position, so their number and order are part of what is tested. Index 11
    // is the character for "other", index 12 the column formats.
    ASSERT_EQ(args.size(), 13u);
    EXPECT_EQ(args[0].AsString(), L"C:\\Temp\\tmp.txt");
    EXPECT_EQ(Long(args[1]), 2);  // origin: Windows
    EXPECT_EQ(Long(args[2]), 1);  // start row
    EXPECT_EQ(Long(args[3]), 1);  // delimited
    EXPECT_EQ(Long(args[4]), 1);  // double quote
    // Bool() would also return false for a missing argument, so the type is checked first.
    EXPECT_EQ(args[5].Type(), VT_BOOL);
    EXPECT_FALSE(Bool(args[5]));  // consecutive delimiters
    EXPECT_EQ(Bool(args[6]), k.tab);
    EXPECT_EQ(Bool(args[7]), k.semicolon);
    EXPECT_EQ(Bool(args[8]), k.comma);
    EXPECT_EQ(Bool(args[9]), k.space);
    EXPECT_EQ(Bool(args[10]), k.other);
    if (k.other)
        EXPECT_EQ(args[11].AsString(), std::wstring(1, k.separator));
    else
        EXPECT_TRUE(IsMissing(args[11]));
    // Without a column list there is still one entry: column 1 with format 1.
    EXPECT_EQ(FieldFormats(args[12]), (std::vector<std::pair<long, long>>{{1, 1}}));
}

INSTANTIATE_TEST_SUITE_P(Separators, OpenTextArgumentsTest,
                         ::testing::Values(SeparatorCase{L'\t', true, false, false, false, false},
                                           SeparatorCase{L';', false, true, false, false, false},
                                           SeparatorCase{L',', false, false, true, false, false},
                                           SeparatorCase{L' ', false, false, false, true, false},
                                           SeparatorCase{L'|', false, false, false, false, true},
                                           SeparatorCase{L':', false, false, false, false, true}));

// The largest listed column is 4, so four entries are made: 2 and 4 get format 2 (text), the gaps
// 1 and 3 get format 1. The order in the list does not matter, and an empty list gives the same
// single entry as a null one.
TEST(OpenTextArgumentsTest, ListedColumnsAreTextUpToTheLargest)
{
    const ListFileTextColumns columns = {4, 2};
    const std::vector<Variant> args = gvBuildOpenTextArguments({L"x.txt", L';', &columns});
    EXPECT_EQ(FieldFormats(args[12]), (std::vector<std::pair<long, long>>{{1, 1}, {2, 2}, {3, 1}, {4, 2}}));
    const ListFileTextColumns none;
    EXPECT_EQ(FieldFormats(gvBuildOpenTextArguments({L"x.txt", L';', &none})[12]),
              (std::vector<std::pair<long, long>>{{1, 1}}));
}

TEST(SpreadsheetAutomationTest, MajorVersion)
{
    // The number before the dot counts, "16.0" giving 16 and "10" giving 10. Text that doesn't
    // start with a digit, or is empty, gives 0.
    for (auto [text, major] : {std::pair{L"16.0", 16}, std::pair{L"9.0", 9}, std::pair{L"10", 10},
                               std::pair{L"", 0}, std::pair{L"x1", 0}})
        EXPECT_EQ(SpreadsheetAutomation::miMajorVersion(text), major) << text;
}

// The spreadsheet owns ".csv" (the class compared without regard to case):
// the file is imported through its automation with the regional separator,
// the application is shown, and the file is deleted at once.
TEST_F(ListFileViewerTest, SpreadsheetImportsTheFileWithTheRegionalSeparator)
{
    FakeSpreadsheet spreadsheet;
    m_viewer.m_csvClass = L"excel.csv";
    m_viewer.m_spreadsheet = &spreadsheet;
    m_viewer.m_separator = L'|';
    EXPECT_TRUE(gbShowListFile(nullptr, m_path, kListFileMessageOnFailure | kListFileDeleteAfterwards, nullptr,
                               m_viewer));
    EXPECT_TRUE(m_viewer.m_opened.empty());
    EXPECT_TRUE(m_messages.empty());
    // The order matters: the version is asked before the import is tried, and the application
    // becomes visible only after the file has been opened.
    ASSERT_EQ(spreadsheet.m_calls.size(), 4u);
    EXPECT_EQ(spreadsheet.m_calls[0].name, L"Version");
    EXPECT_EQ(spreadsheet.m_calls[1].name, L"Workbooks");
    const FakeCall& open = spreadsheet.m_calls[2];
    EXPECT_EQ(open.name, L"OpenText");
    EXPECT_EQ(open.flags, DISPATCH_METHOD);
    ASSERT_EQ(open.arguments.size(), 13u);
    EXPECT_EQ(open.arguments[0].AsString(), m_path);
    // The separator "|" has no switch of its own, so it must travel as "other" with its character.
    EXPECT_FALSE(Bool(open.arguments[7]));  // semicolon
    EXPECT_TRUE(Bool(open.arguments[10]));  // other
    EXPECT_EQ(open.arguments[11].AsString(), L"|");
    const FakeCall& visible = spreadsheet.m_calls[3];
    EXPECT_EQ(visible.name, L"Visible");
    EXPECT_EQ(visible.flags, DISPATCH_PROPERTYPUT);
    ASSERT_EQ(visible.arguments.size(), 1u);
    EXPECT_TRUE(Bool(visible.arguments[0]));
    EXPECT_FALSE(gbFileExists(m_path));
    EXPECT_EQ(spreadsheet.miRefs(), 1u);  // released on the way out
}

// A workbook that holds the file keeps it until it lets go; then it goes.
TEST_F(ListFileViewerTest, AFileTheSpreadsheetHoldsGoesOnceItIsLetGo)
{
    FakeSpreadsheet spreadsheet;
    m_viewer.m_csvClass = L"Excel.CSV";
    m_viewer.m_spreadsheet = &spreadsheet;
    // The handle shares reading but not deleting, so Windows refuses to delete the file for as
    // long as it is open.
    UniqueFileHandle held(::CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                        nullptr));
    ASSERT_TRUE(held);
    // Showing succeeds although the file can't be deleted yet; the attempts go on after the call
    // has returned.
    EXPECT_TRUE(gbShowListFile(nullptr, m_path, kListFileDeleteAfterwards, nullptr, m_viewer));
    ::Sleep(200);
    // 200 ms leave room for several retries at 20 ms, none of which may remove the held file.
    EXPECT_TRUE(gbFileExists(m_path));
    held.Reset();
    EXPECT_TRUE(gbWaitUntil([&] { return !gbFileExists(m_path); }, 5000));
}

struct FallbackCase {
    const char* name;
    std::wstring version;
    HRESULT openTextError;
    unsigned flags;
    bool message;  // text 175
};

// The base fixture is already a Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class SpreadsheetFallbackTest : public ListFileViewerTest, public ::testing::WithParamInterface<FallbackCase> {};

// An old or failing spreadsheet leaves the file to the associated program.
TEST_P(SpreadsheetFallbackTest, FallsBackToTheAssociation)
{
    const FallbackCase& k = GetParam();
    FakeSpreadsheet spreadsheet;
    spreadsheet.m_version = k.version;
    spreadsheet.m_workbooks->m_openTextError = k.openTextError;
    m_viewer.m_csvClass = L"Excel.CSV";
    m_viewer.m_spreadsheet = &spreadsheet;
    EXPECT_TRUE(gbShowListFile(nullptr, m_path, k.flags, nullptr, m_viewer));
    EXPECT_EQ(m_viewer.m_opened, std::vector<std::wstring>{m_path});
    // A spreadsheet that was given up must never have been shown to the user.
    EXPECT_EQ(spreadsheet.Find(L"Visible"), nullptr);
    if (k.message)
        EXPECT_EQ(m_messages, std::vector<std::wstring>{
                                  L"The currently installed version of Microsoft Excel is not supported."});
    else
        EXPECT_TRUE(m_messages.empty());
    EXPECT_EQ(spreadsheet.miRefs(), 1u);
}

// Version 9.0 is refused and 16.0 accepted. The message concerns the version alone: a failing
// import stays silent even with the message flag, and the old version is reported only with it.
INSTANTIATE_TEST_SUITE_P(Cases, SpreadsheetFallbackTest,
                         ::testing::Values(FallbackCase{"TooOld", L"9.0", 0, kListFileMessageOnFailure, true},
                                           FallbackCase{"TooOldQuiet", L"9.0", 0, 0, false},
                                           FallbackCase{"OpenTextFails", L"16.0", E_ACCESSDENIED,
                                                        kListFileMessageOnFailure, false}),
                         [](const ::testing::TestParamInfo<FallbackCase>& info) { return info.param.name; });

TEST_F(ListFileViewerTest, NoSpreadsheetMeansTheAssociation)
{
    m_viewer.m_csvClass = L"Excel.CSV";
    EXPECT_TRUE(gbShowListFile(nullptr, m_path, 0, nullptr, m_viewer));
    EXPECT_EQ(m_viewer.m_opened, std::vector<std::wstring>{m_path});
    // Cleared so that the second comparison sees only the second call's file.
    m_viewer.m_opened.clear();
    m_viewer.m_csvClass = L"Other.CSV";
    EXPECT_TRUE(gbShowListFile(nullptr, m_path, 0, nullptr, m_viewer));
    EXPECT_EQ(m_viewer.m_opened, std::vector<std::wstring>{m_path});
    // Neither call carried the delete flag, so the file outlives both.
    EXPECT_TRUE(gbFileExists(m_path));
}

// Handed to a program that was running already (no process to wait for):
// the file goes after the hand-over delay, and only with the delete flag.
TEST_F(ListFileViewerTest, AFileHandedToARunningProgramGoesAfterTheDelay)
{
    EXPECT_TRUE(gbShowListFile(nullptr, m_path, 0, nullptr, m_viewer));
    ::Sleep(300);
    EXPECT_TRUE(gbFileExists(m_path));
    EXPECT_TRUE(gbShowListFile(nullptr, m_path, kListFileDeleteAfterwards, nullptr, m_viewer));
    EXPECT_TRUE(gbWaitUntil([&] { return !gbFileExists(m_path); }, 5000));
}

// The three calls share one file, so the deleting one must come last. Without a program there is
// nobody to wait for, and the file has to be gone as soon as that call returns.
TEST_F(ListFileViewerTest, NoProgramTellsTheUserWhenAskedAndDeletesWhenAsked)
{
    m_viewer.m_associationWorks = false;
    EXPECT_FALSE(gbShowListFile(nullptr, m_path, 0, nullptr, m_viewer));
    EXPECT_TRUE(m_messages.empty());
    EXPECT_TRUE(gbFileExists(m_path));
    EXPECT_FALSE(gbShowListFile(nullptr, m_path, kListFileMessageOnFailure, nullptr, m_viewer));
    EXPECT_EQ(m_messages, std::vector<std::wstring>{L"Could not open the program associated with the temporary file '" +
                                                    m_path + L"'."});
    EXPECT_TRUE(gbFileExists(m_path));
    EXPECT_FALSE(gbShowListFile(nullptr, m_path, kListFileDeleteAfterwards, nullptr, m_viewer));
    EXPECT_FALSE(gbFileExists(m_path));
}

// The deleting thread of a viewer with a process: the file stays while the
// program runs and goes when it ends.
TEST_F(ListFileViewerTest, AShownFileGoesWhenItsViewerEnds)
{
    // A manual-reset event, not signalled at first, can be waited on just like a process, which
    // becomes signalled when it ends.
    UniqueHandle viewer(::CreateEventW(nullptr, TRUE, FALSE, nullptr));  // stands for the process
    ASSERT_TRUE(viewer);
    // The handle's value is kept because the job takes over ownership below. It stays usable for
    // SetEvent while the deletion is still waiting on it.
    HANDLE signal = viewer.Get();
    ListFileDeletionJob job;
    job.process = std::move(viewer);
    job.path = m_path;
    gvStartDeletion(std::move(job));
    ::Sleep(300);
    EXPECT_TRUE(gbFileExists(m_path));
    ::SetEvent(signal);
    EXPECT_TRUE(gbWaitUntil([&] { return !gbFileExists(m_path); }, 5000));
}

TEST(DeleteFileNowOrAtRebootTest, GoneAtOnceUnlessHeld)
{
    TempFolder folder(L"listdelete");
    const std::wstring path = folder.File(L"held.txt");
    // Deleting is not shared, so the first attempt must fail and leave the file in place.
    UniqueFileHandle held(::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(held);
    EXPECT_FALSE(gbDeleteFileNowOrAtReboot(path));
    EXPECT_TRUE(gbFileExists(path));
    held.Reset();
    EXPECT_TRUE(gbDeleteFileNowOrAtReboot(path));
    EXPECT_FALSE(gbFileExists(path));
    // A file that is already gone counts as deleted, so a repeated call does no harm.
    EXPECT_TRUE(gbDeleteFileNowOrAtReboot(path));  // nothing left to delete
}

}  // namespace
