#include <stdexcept>
#include "ComError.h"
#include "Db.h"
#include "StubUser.h"
#include "OdbcConnection.h"
#include "RunUpgradeFixture.h"

namespace {

TEST_F(RunUpgradeTest, FinishedRunEndsWithExitCodeOneAndClosedLogs)
{
    ASSERT_TRUE(manager->mbRunUpgrade(nullptr, &mirror));

    EXPECT_EQ(titles, std::vector<std::wstring>{L"Upgrading Files"});
    EXPECT_EQ(manager->starts, std::vector<std::wstring>{L"start C:\\CAD\\VORTAPP.exe"});
    EXPECT_GE(manager->closes, 1);
    EXPECT_EQ(WorkInstructionFile::miGetExitCode(path), 1);
    EXPECT_EQ(goGetProgressSnapshot().meGetState(), UpgradeRunState::Finished);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"The upgrade completed successfully.");
    EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
    EXPECT_FALSE(manager->m_mainLog->mbIsOpen());

    // The main log: settings first, then the batches, then the summary.
    const std::wstring log = msReadNarrow(mainLogPath);
    const std::size_t started = muAt(log, L"Upgrade process started at ");
    const std::size_t settings = muAt(log, L"Traviso Tool Settings:");
    const std::size_t batch = muAt(log, L"Upgrading files in batch 1.");
    const std::size_t summary = muAt(log, L"Total of 2 files processed:");
    EXPECT_LT(started, settings);
    EXPECT_LT(settings, batch);
    EXPECT_LT(batch, summary);
    muAt(log, L"2 files successfully converted.");
    EXPECT_NE(mirror.find(L"Total of 2 files processed:"), std::wstring::npos);

    // The CSV log: closed, the setting rows then one result row per entry.
    EXPECT_FALSE(manager->m_csvLog->mbIsOpen());
    EXPECT_EQ(manager->msGetCsvLogPath(), csvPath);
    const std::wstring csv = msReadUtf16(csvPath);
    EXPECT_EQ(csv.rfind(L"1;Upgrade process started at ;", 0), 0u);
    const std::size_t rows = muAt(csv, L"\r2;1;1;C:\\v\\a.vtnprt;1;0;NULL;0;NULL;0;NULL;Completed\r");
    EXPECT_LT(csv.find(L"\r1;Activate all configurations before saving;0;"), rows);
    muAt(csv, L"\r2;2;2;C:\\v\\b.vtnprt;1;0;NULL;0;NULL;0;NULL;Completed\r");
    EXPECT_EQ(csv.find(L"\r\n"), std::wstring::npos);
}

TEST_F(RunUpgradeTest, CadThatDoesNotStartEndsAsFailedAndRetrySavesTheProgress)
{
    manager->cadStarts = false;
    boxAnswer = IDRETRY;
    ASSERT_TRUE(manager->mbRunUpgrade(nullptr, &mirror));
    EXPECT_EQ(WorkInstructionFile::miGetExitCode(path), 3);
    EXPECT_EQ(goGetProgressSnapshot().meGetState(), UpgradeRunState::Paused);
    ASSERT_EQ(boxes.size(), 2u);  // Retry or Cancel, then the end
    EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_RETRYCANCEL | MB_ICONWARNING));
    EXPECT_EQ(boxes[1].text, L"Upgrade process did not complete successfully.");
    EXPECT_EQ(boxes[1].flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
    std::wstring remembered;
    EXPECT_TRUE(WorkInstructionFile::mbGetRememberedPath(remembered));
    EXPECT_EQ(remembered, path);
    EXPECT_FALSE(WorkInstructionFile::mbIsLocked(path));
    EXPECT_EQ(titles, (std::vector<std::wstring>{L"Upgrading Files", L"Performing Cleanup"}));
    EXPECT_FALSE(manager->m_csvLog->mbIsOpen());
}

TEST_F(RunUpgradeTest, UserCancelEndsWithExitCodeTwoWithoutAQuestion)
{
    // The user cancels while the first file converts; the dialog ends with Cancel.
    steps->onConvert = [this] { cancel.SetEvent(); };
    runnerCode = IDCANCEL;
    ASSERT_TRUE(manager->mbRunUpgrade(nullptr, &mirror));
    EXPECT_EQ(WorkInstructionFile::miGetExitCode(path), 2);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"Upgrade process did not complete successfully.");
    EXPECT_LT(muAt(mirror, L"Total of"), muAt(mirror, L"Conversion aborted by user."));
}

// A cancel inside the last internal batch is a cancelled run, not a finished
// one: check-outs undone, the cut batch saved as not done, exit code 2.
TEST_F(RunUpgradeTest, CancelInTheLastBatchEndsAsCancelled)
{
    mpoAddRecord(3, L"c.vtnprt");
    manager->m_internalBatches[1].push_back(moEntry(3));
    steps->onConvert = [this] {
        if (manager->m_currentBatch == 2)
            cancel.SetEvent();
    };
    runnerCode = IDCANCEL;
    ASSERT_TRUE(manager->mbRunUpgrade(nullptr, &mirror));
    EXPECT_EQ(WorkInstructionFile::miGetExitCode(path), 2);
    EXPECT_EQ(titles, (std::vector<std::wstring>{L"Upgrading Files", L"Performing Cleanup"}));
    EXPECT_EQ(mirror.find(L"Finished upgrading files."), std::wstring::npos);
    muAt(mirror, L"Conversion aborted by user.");
    EXPECT_EQ(goGetProgressSnapshot().meGetState(), UpgradeRunState::Paused);
    // The first batch is done; the cut one runs again on a restart, also its
    // file that was converted but never checked in.
    const std::wstring saved = msReadNarrow(path);
    muAt(saved, L"\n1 10 1 1=2");
    muAt(saved, L"\n2 10 1 0=0");
    muAt(saved, L"\n3 10 1 0=0");
    EXPECT_TRUE(manager->mpoFindFile(2)->versions[0].converted);
    std::wstring remembered;
    EXPECT_TRUE(WorkInstructionFile::mbGetRememberedPath(remembered));
    EXPECT_EQ(remembered, path);
}

// Any other failure out of the batch loop is written to the main log and the
// run ends as one that did not complete.
TEST_F(RunUpgradeTest, UnexpectedFailureInTheLoopEndsAsFailed)
{
    steps->onConvert = [] { throw std::runtime_error("broken"); };
    boxAnswer = IDCANCEL;
    ASSERT_TRUE(manager->mbRunUpgrade(nullptr, &mirror));
    EXPECT_EQ(WorkInstructionFile::miGetExitCode(path), 4);
    muAt(msReadNarrow(mainLogPath), L"ERROR: The batch loop stopped unexpectedly.");
    EXPECT_FALSE(WorkInstructionFile::mbIsLocked(path));
}

// A failure raised by the CAD's start or close is a failed run with its
// message, not a cancel by the user.
TEST_F(RunUpgradeTest, CadStartOrCloseThatRaisesEndsAsFailed)
{
    for (bool atStart : {true, false}) {
        SCOPED_TRACE(atStart ? "start" : "close");
        if (!WorkInstructionFile::mbIsLocked(path)) {
            ASSERT_TRUE(WorkInstructionFile::mbLock(path));
        }
        manager->m_mainLog.reset();  // the earlier run's logs
        manager->m_errorsLog.reset();
        boxes.clear();
        mirror.clear();
        manager->onStart = manager->onClose = nullptr;
        (atStart ? manager->onStart : manager->onClose) = [] { throw ComError(0x800706BE, L"Create()"); };
        boxAnswer = IDCANCEL;
        ASSERT_TRUE(manager->mbRunUpgrade(nullptr, &mirror));
        EXPECT_EQ(WorkInstructionFile::miGetExitCode(path), 4);
        ASSERT_EQ(boxes.size(), 2u);  // Retry or Cancel, then the end
        EXPECT_EQ(boxes[0].flags, static_cast<UINT>(MB_RETRYCANCEL | MB_ICONWARNING));
        EXPECT_EQ(mirror.find(L"Conversion aborted by user."), std::wstring::npos);
        muAt(mirror, L"Create() failed with error code 0x800706BE.");
    }
}

// The completed run's notification is sent while the main log is open, so a
// failure to send it is written there.
TEST_F(RunUpgradeTest, CompletedNotificationFailureIsLogged)
{
    manager->mvSetWorkInstructionSettings(std::wstring(), 0, true);  // users are notified
    ASSERT_TRUE(manager->mbRunUpgrade(nullptr, &mirror));
    // Without a vault database no notification can be sent: Started, then Completed.
    EXPECT_EQ(miOccurrences(msReadNarrow(mainLogPath), L"WARNING: The notification could not be sent: "), 2);
}

TEST_F(RunUpgradeTest, FailedCancelledByTheUserLeavesCodeFour)
{
    manager->cadStarts = false;
    boxAnswer = IDCANCEL;
    ASSERT_TRUE(manager->mbRunUpgrade(nullptr, &mirror));
    EXPECT_EQ(WorkInstructionFile::miGetExitCode(path), 4);
    EXPECT_EQ(titles, std::vector<std::wstring>{L"Upgrading Files"});  // no clean-up
    std::wstring remembered;
    EXPECT_FALSE(WorkInstructionFile::mbGetRememberedPath(remembered) && !remembered.empty());
    EXPECT_FALSE(WorkInstructionFile::mbIsLocked(path));
}

// A station without internal batches keeps the settings rows of its CSV log.
TEST_F(RunUpgradeTest, RunWithoutInternalBatchesClosesItsCsvLog)
{
    manager->m_internalBatches.clear();
    ASSERT_TRUE(manager->mbRunUpgrade(nullptr, &mirror));
    EXPECT_FALSE(manager->m_csvLog->mbIsOpen());
    const std::wstring csv = msReadUtf16(csvPath);
    EXPECT_EQ(csv.rfind(L"1;Upgrade process started at ;", 0), 0u);
    EXPECT_NE(csv.find(L"\r1;Korvid Build No;5069;"), std::wstring::npos);
    manager->m_csvLog.reset();  // the writer's end keeps a closed file
    EXPECT_FALSE(msReadUtf16(csvPath).empty());
}

// A CSV log that cannot be created is reported in the main log; the run goes
// on and its database rows are still collected.
TEST_F(RunUpgradeTest, CsvLogThatCannotBeCreatedDoesNotStopTheRun)
{
    mvSetCsvSwitches(1, 1);
    ASSERT_TRUE(::CreateDirectoryW(csvPath.c_str(), nullptr));  // a folder in the file's place
    ASSERT_TRUE(manager->mbRunUpgrade(nullptr, &mirror));
    ::RemoveDirectoryW(csvPath.c_str());
    EXPECT_EQ(WorkInstructionFile::miGetExitCode(path), 1);
    muAt(msReadNarrow(mainLogPath), L"ERROR: Failed to create the CSV log file '" + csvPath + L"'");
    EXPECT_EQ(manager->msGetCsvLogPath(), std::wstring());
    const std::vector<TRVTLogRow>& rows = manager->m_csvLog->mvGetCollectedRows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front().sCol2, L"Upgrade process started at ");
    EXPECT_EQ(rows.back().iCol1, 2);
}

TEST_F(RunUpgradeTest, RefusedMainLogRunsNothing)
{
    manager->m_logFolder = dir.Path() + L"\\missing\\folder";
    LogFile::mvSetAskHook([](const std::wstring&) { return false; });
    EXPECT_FALSE(manager->mbRunUpgrade(nullptr, &mirror));
    EXPECT_TRUE(titles.empty());
    EXPECT_TRUE(boxes.empty());
    EXPECT_EQ(WorkInstructionFile::miGetExitCode(path), 0);
}

TEST_F(RunUpgradeTest, ExclusionSetsGoToTheExcludedFilesLog)
{
    manager->m_cyclicFiles = {L"C:\\v\\loop.vtnasm"};
    manager->m_notReferencedByLatestParent = {L"C:\\v\\old.vtnprt", L"C:\\v\\older.vtnprt"};
    ASSERT_TRUE(manager->mbRunUpgrade(nullptr, &mirror));
    const std::wstring excluded = msReadNarrow(dir.Path() + L"\\Upgrade 1A2B Excluded.log");
    const std::size_t user = muAt(excluded, L"will have to be converted manually:\r\r\n\r\r\n");
    const std::size_t cyclic = muAt(excluded, L"because they contained cyclic references:\r\r\n\r\r\n");
    const std::size_t loop = muAt(excluded, L"C:\\v\\loop.vtnasm\r\r\n");
    const std::size_t third = muAt(excluded, L"not referenced by latest version of parent:");
    EXPECT_LT(user, cyclic);
    EXPECT_LT(cyclic, loop);
    EXPECT_LT(loop, third);
    muAt(excluded.substr(third), L"C:\\v\\old.vtnprt");
    muAt(excluded.substr(third), L"C:\\v\\older.vtnprt");
}

}  // namespace

namespace {

// The run's notifications as the vault database receives them.
class RunNotificationTest : public RunUpgradeTest {
protected:
    void SetUp() override
    {
        RunUpgradeTest::SetUp();
        const std::wstring schema = gsReadVaultSchema();
        if (schema.empty())
            GTEST_SKIP() << "the vault schema is not in the source tree";
        connection = gsSqliteConnection(dir.Path() + L"\\vault.db");
        gvRunSqlScript(connection, schema);
        OdbcConnection(connection, true).mlExecute(L"INSERT INTO Users(UserID, Login, FullName) VALUES(5, 'ann', 'Ann')",
                                                   {});
        wizard.m_database = new Db(connection.c_str(), false);
        ASSERT_EQ(S_OK, wizard.m_database->mhOpen(DbAccessAll, L"", nullptr, nullptr, false));
        WizardUser user;
        StubUser* ann = new StubUser(5, L"ann", L"ann");
        user.user = ComRef<IKvdUser>(ann);
        ann->Release();
        user.chosen = true;
        wizard.m_users.push_back(user);
        wizard.m_userName = L"Ann";
        manager->mvSetWorkInstructionSettings(std::wstring(), 0, true);
    }

    void TearDown() override
    {
        wizard.m_users.clear();
        wizard.m_database = nullptr;
        RunUpgradeTest::TearDown();
    }

    // (event text, code, detail) of every notification, in order.
    std::vector<std::vector<std::wstring>> mvNotifications()
    {
        std::vector<std::vector<std::wstring>> out;
        OdbcConnection db(connection);
        for (const auto& row : db.mvQuery(L"SELECT EventText, Code, Detail, WorkInstruction FROM Notifications "
                                          L"ORDER BY NotificationID",
                                          {}, {SqlColumn::Text, SqlColumn::Int, SqlColumn::Text, SqlColumn::Text})) {
            EXPECT_EQ(std::get<std::wstring>(row[3]), L"Upgrade 1A2B Batch 1.wrkins");
            out.push_back({std::get<std::wstring>(row[0]), std::to_wstring(std::get<std::int64_t>(row[1])),
                           std::get<std::wstring>(row[2])});
        }
        return out;
    }

    std::wstring connection;
};

TEST_F(RunNotificationTest, StartedThenCompleted)
{
    ASSERT_TRUE(manager->mbRunUpgrade(nullptr, &mirror));
    EXPECT_EQ(mvNotifications(), (std::vector<std::vector<std::wstring>>{
                                     {L"File version upgrade process started", L"-1", L" "},
                                     {L"File version upgrade process completed ", L"-1", L" "}}));
}

TEST_F(RunNotificationTest, ResumedThenPausedWhenTheUserCancels)
{
    manager->mvSetContinuedUpgrade(true);
    steps->onConvert = [this] { cancel.SetEvent(); };
    runnerCode = IDCANCEL;
    ASSERT_TRUE(manager->mbRunUpgrade(nullptr, &mirror));
    EXPECT_EQ(mvNotifications(), (std::vector<std::vector<std::wstring>>{
                                     {L"File version upgrade process resumed ", L"-1", L" "},
                                     {L"File version upgrade process paused ", L"-1", L" "}}));
}

// A failure carries the batch and the file the run stopped at.
TEST_F(RunNotificationTest, FailedCarriesTheBatchAndFile)
{
    steps->onConvert = [this] {
        if (manager->m_currentBatch == 2)
            throw ComError(E_FAIL, L"Convert()");
    };
    boxAnswer = IDCANCEL;
    ASSERT_TRUE(manager->mbRunUpgrade(nullptr, &mirror));
    EXPECT_EQ(WorkInstructionFile::miGetExitCode(path), 4);
    const auto sent = mvNotifications();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1], (std::vector<std::wstring>{L"File version upgrade process failed ", L"2", L"b.vtnprt"}));
    muAt(msReadNarrow(mainLogPath), L"Convert() failed with error code 0x80004005.");
}

}  // namespace
