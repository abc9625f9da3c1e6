// The real vault-side pieces behind the loop, without a vault: the progress
// pipe the loop starts, the exit code in the work instruction file.
#include "LoopFixture.h"
#include "manager/StationRunStepsImpl.h"
#include "progress/ProgressPipeClient.h"
#include "wif/WorkInstructionFile.h"

namespace {

// The vault-side pieces with the manager's own steps left out.
class VaultOnlySteps : public StationVaultSteps {
public:
    using StationVaultSteps::StationVaultSteps;
    bool mbAbortAncestors(upgrade::ConvFileInfo*) override { return true; }
    bool mbConvertFileVersion(bool&, BatchEntry&, upgrade::FileVersion&, FileStepContext&) override { return true; }
    bool mbRunArchiveStep(ProgressReporter*, upgrade::Batch&) override { return true; }
    bool mbIncreaseRevisionsStep(ProgressReporter*) override { return true; }
    bool mbMoveRevisionTags(ProgressReporter*) override { return true; }
    void mvWriteSummary() override {}
};

}  // namespace

// Without a vault the loop's first step fails, but the progress pipe it started
// keeps serving the run's snapshot under the work instruction file's name.
TEST_F(LoopTest, LoopServesItsProgressOverThePipe)
{
    wizard.m_workInstructionPath = folder + L"\\Upgrade 7 Batch " + std::to_wstring(::GetCurrentProcessId()) + L".wrkins";
    manager.mvSetRunSteps(std::make_unique<VaultOnlySteps>(manager));
    mvMakeBatches({{1, 2}, {3}});
    EXPECT_FALSE(manager.mbProcessBatches(&reporter));
    EXPECT_NE(mirror.find(L"Failed!"), std::wstring::npos);

    ProgressSnapshot received{};
    ProgressPipeClient client;
    const std::wstring pipe = L"\\\\.\\pipe\\Upgrade7Batch" + std::to_wstring(::GetCurrentProcessId()) + L".wrkins";
    ASSERT_TRUE(client.mbGetSnapshot(pipe, &received, 5000));
    EXPECT_EQ(received.uInternalBatches, 2u);
    EXPECT_EQ(received.uTotalFiles, 3u);
    EXPECT_EQ(received.meGetState(), UpgradeRunState::InProcess);
    EXPECT_GT(received.llStartTime, 0);

    // A second start on the same manager keeps the running server.
    EXPECT_TRUE(manager.mpoGetRunSteps()->mbStartProgressPipe(L"other"));
}

TEST_F(LoopTest, ExitCodeGoesIntoTheExistingWorkInstructionFile)
{
    VaultOnlySteps steps(manager);
    const std::wstring path = folder + L"\\Upgrade 8 Batch 1.wrkins";
    const char text[] = "[Progress]\r\r\nExit code=0\r\r\n";
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    ::WriteFile(h, text, sizeof text - 1, &written, nullptr);
    ::CloseHandle(h);
    steps.mvSetExitCode(path, WorkInstructionExitCode::Finished);
    EXPECT_EQ(WorkInstructionFile::miGetExitCode(path), 1);
    ::DeleteFileW(path.c_str());
}

TEST_F(LoopTest, VaultStepsFailWithoutAVault)
{
    VaultOnlySteps steps(manager);
    FileStepContext context;
    steps.mvPrepareContext(context);
    EXPECT_FALSE(context.vaultHelper);
    EXPECT_FALSE(steps.mbClearLocalCache(&reporter));
    EXPECT_FALSE(steps.mbCheckOutFile(context, 1, 10));
    EXPECT_FALSE(steps.mbGetFileCopy(context, 1, 10, 1));
}
