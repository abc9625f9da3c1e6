/*
 * Checks how the names of the main, errors and excluded logs are built and how the factory
 * functions open the files. The errors and excluded names are derived from the main log's path, so
 * the main log has to be created first and is handed to the other two factories. If the main log
 * has no file, the others stay closed without a further question. The factories give null when the
 * user refuses to go on, when there is no main log, or when no excluded name can be formed.
 */
#include <gtest/gtest.h>
#include "TempFolder.h"
#include "TestFiles.h"
#include "util/FileUtil.h"
#include "util/LogFile.h"

TEST(LogNames, MainErrorsAndExcluded)
{
    // The first four fields are the input, the last three the expected names; an empty excluded
    // name means there is no such log.
    struct Case {
        const wchar_t* folder; const wchar_t* wif; const wchar_t* prefix; const wchar_t* suffix;
        const wchar_t* main; const wchar_t* errors; const wchar_t* excluded;
    } cases[] = {
        {L"C:\\Logs", L"Upgrade 6512A3F0 Batch 2.wrkins", L"P", L"S",
         L"C:\\Logs\\P_Upgrade 6512A3F0 Batch 2_S.log", L"C:\\Logs\\P_Upgrade 6512A3F0 Batch 2 Errors_S.log",
         L"C:\\Logs\\P_Upgrade 6512A3F0 Excluded.log"},
        {L"C:\\Logs\\\\", L"\\\\srv\\share\\Upgrade 6512A3F0 Batch 2.wrkins", L"", L"",
         L"C:\\Logs\\Upgrade 6512A3F0 Batch 2.log", L"C:\\Logs\\Upgrade 6512A3F0 Batch 2 Errors.log",
         L"C:\\Logs\\Upgrade 6512A3F0 Excluded.log"},
        // A suffix holding "_" is removed whole before " Errors".
        {L"C:\\Logs", L"Upgrade 1 Batch 1.wrkins", L"", L"night_run",
         L"C:\\Logs\\Upgrade 1 Batch 1_night_run.log", L"C:\\Logs\\Upgrade 1 Batch 1 Errors_night_run.log",
         L"C:\\Logs\\Upgrade 1 Excluded.log"},
        // "Batch" in the folder does not move the excluded log out of it.
        {L"D:\\Batch Logs", L"Upgrade 7 Batch 3.wrkins", L"", L"",
         L"D:\\Batch Logs\\Upgrade 7 Batch 3.log", L"D:\\Batch Logs\\Upgrade 7 Batch 3 Errors.log",
         L"D:\\Batch Logs\\Upgrade 7 Excluded.log"},
        // No "Batch" in the file name: no excluded log; "batch" does not count.
        {L"D:\\Batch", L"single batch.v2.wrkins", L"P", L"", L"D:\\Batch\\P_single batch.v2.log",
         L"D:\\Batch\\P_single batch.v2 Errors.log", L""},
    };
    // The second case also shows that trailing backslashes of the folder are reduced to one
    // separator and that the share path in front of the work instruction file is dropped.
    for (const Case& c : cases) {
        // Prefix and suffix are joined with "_" and left out with their underscore when empty.
        // Only the last extension goes: "single batch.v2.wrkins" keeps ".v2".
        std::wstring main = gsBatchLogName(c.folder, c.wif, c.prefix, c.suffix);
        EXPECT_EQ(std::wstring(c.main), main);
        // In the first case "_S" is taken off the main name, " Errors" added and "_S" put back,
        // giving "P_Upgrade 6512A3F0 Batch 2 Errors_S.log".
        EXPECT_EQ(std::wstring(c.errors), gsErrorsLogName(main, c.suffix)) << main;
        // The file name is cut at "Batch", so batch number and suffix vanish while the prefix
        // stays. Batches 1 and 2 of one upgrade thus get the same excluded log.
        EXPECT_EQ(std::wstring(c.excluded), gsExcludedLogName(main)) << main;
    }
}

class LogFactories : public ::testing::Test {
protected:
    void TearDown() override { LogFile::mvSetAskHook(nullptr); }
    TempFolder dir{L"trv-util"};
};

TEST_F(LogFactories, CreateAndOpenTheThreeLogs)
{
    std::wstring mirror;
    // The folder is passed with a trailing backslash, which must not be doubled in the path.
    auto main = gpoCreateBatchLog(dir.Path() + L"\\", L"Upgrade 1A Batch 1.wrkins", true, &mirror, L"", L"S_1");
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->mbIsOpen());
    EXPECT_TRUE(main->mbIsVerbose());
    EXPECT_EQ(dir.File(L"Upgrade 1A Batch 1_S_1.log"), main->msGetPath());
    main->mvWriteLine(true, L"line");
    EXPECT_FALSE(mirror.empty());

    // The suffix is passed again because the main name alone does not tell where "S_1" begins.
    auto errors = gpoCreateErrorsLog(main.get(), L"S_1");
    ASSERT_TRUE(errors);
    EXPECT_TRUE(errors->mbIsOpen());
    // The errors log does not take over the verbose setting of the main log.
    EXPECT_FALSE(errors->mbIsVerbose());
    EXPECT_EQ(dir.File(L"Upgrade 1A Batch 1 Errors_S_1.log"), errors->msGetPath());

    // The excluded log is appended to, not replaced.
    gbWriteFileBytes(dir.File(L"Upgrade 1A Excluded.log"), "from another station\r\r\n");
    auto excluded = gpoCreateExcludedLog(main.get());
    ASSERT_TRUE(excluded);
    EXPECT_TRUE(excluded->mbIsOpen());
    excluded->mvWriteLine(false, L"excluded file");
    excluded->mvClose();
    std::string bytes = gsReadFileBytes(dir.File(L"Upgrade 1A Excluded.log"));
    // The old line still starts at byte 0 and the new stamp follows it directly.
    EXPECT_EQ(0u, bytes.find("from another station\r\r\n["));
    EXPECT_NE(std::string::npos, bytes.find("] excluded file\r\r\n"));

    EXPECT_FALSE(gpoCreateErrorsLog(nullptr, L""));
    EXPECT_FALSE(gpoCreateExcludedLog(nullptr));
    // "Single" holds no "Batch", so the main log is created as usual but no excluded name follows
    // from it.
    auto noBatch = gpoCreateBatchLog(dir.Path(), L"Single.wrkins", false, nullptr, L"", L"");
    ASSERT_TRUE(noBatch);
    EXPECT_FALSE(gpoCreateExcludedLog(noBatch.get()));
}

// A restart runs the same work instruction file again: its main and errors
// logs keep the lines of the run before, and no other writer may write them.
TEST_F(LogFactories, ASecondRunOfTheFileKeepsTheLinesOfTheFirst)
{
    // Each round is one run. Both logs are released at the end of the round, so the next run can
    // open the same files again.
    for (const wchar_t* line : {L"Conversion aborted by user.", L"Finished upgrading files."}) {
        auto main = gpoCreateBatchLog(dir.Path(), L"Upgrade 3 Batch 1.wrkins", false, nullptr, L"", L"");
        ASSERT_TRUE(main);
        auto errors = gpoCreateErrorsLog(main.get(), L"");
        ASSERT_TRUE(errors);
        main->mvWriteLine(false, L"%s", line);
        errors->mvWriteLine(false, L"%s", line);
        for (const LogFile* log : {main.get(), errors.get()}) {
            // Tried while both logs are open; as this handle would share writing, a refusal is due
            // to the logs' own sharing mode.
            HANDLE w = ::CreateFileW(log->msGetPath().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
            EXPECT_EQ(INVALID_HANDLE_VALUE, w);
            if (w != INVALID_HANDLE_VALUE)
                ::CloseHandle(w);
        }
    }
    for (const wchar_t* name : {L"Upgrade 3 Batch 1.log", L"Upgrade 3 Batch 1 Errors.log"}) {
        const std::string bytes = gsReadFileBytes(dir.File(name));
        // The bracket after the line end is the stamp of the second run, which therefore began
        // right behind the first.
        const size_t first = bytes.find("] Conversion aborted by user.\r\r\n[");
        EXPECT_NE(std::string::npos, first) << bytes;
        EXPECT_LT(first, bytes.find("] Finished upgrading files.\r\r\n")) << bytes;
    }
}

TEST_F(LogFactories, WithoutMainFileTheOthersStayUnopened)
{
    int asked = 0;
    // Counts the questions and answers yes, so work goes on without a log file.
    LogFile::mvSetAskHook([&](const std::wstring&) { ++asked; return true; });
    std::wstring folder = dir.File(L"no such folder");
    auto main = gpoCreateBatchLog(folder, L"Upgrade 1A Batch 1.wrkins", false, nullptr, L"", L"");
    ASSERT_TRUE(main);
    EXPECT_FALSE(main->mbIsOpen());
    auto errors = gpoCreateErrorsLog(main.get(), L"");
    auto excluded = gpoCreateExcludedLog(main.get());
    // The objects exist although they have no file, so callers can write to them without testing
    // for one.
    ASSERT_TRUE(errors);
    ASSERT_TRUE(excluded);
    EXPECT_FALSE(errors->mbIsOpen());
    EXPECT_FALSE(excluded->mbIsOpen());
    EXPECT_EQ(1, asked);  // only the main log asked
    errors->mvWriteLine(false, L"goes nowhere");

    LogFile::mvSetAskHook([](const std::wstring&) { return false; });
    // After a no the result is null, unlike the unopened log that a yes gives.
    EXPECT_FALSE(gpoCreateBatchLog(folder, L"Upgrade 1A Batch 1.wrkins", false, nullptr, L"", L""));
}

TEST_F(LogFactories, RefusedErrorsLogGivesNull)
{
    auto main = gpoCreateBatchLog(dir.Path(), L"Upgrade 2 Batch 1.wrkins", false, nullptr, L"", L"");
    ASSERT_TRUE(main);
    // A folder in place of the errors log makes its creation fail.
    ::CreateDirectoryW(dir.File(L"Upgrade 2 Batch 1 Errors.log").c_str(), nullptr);
    LogFile::mvSetAskHook([](const std::wstring&) { return false; });
    // The main log is open here, so the errors log does try its own file, asks, and passes the
    // refusal on as null.
    EXPECT_FALSE(gpoCreateErrorsLog(main.get(), L""));
}
