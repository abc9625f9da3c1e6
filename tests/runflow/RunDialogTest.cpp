#include "RunFixture.h"

namespace {

// The manager's progress runs in the real progress dialog under Xvfb.
class RunDialogTest : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        gvSetProgressRunner(nullptr);
        mpoAddRecord(1, L"a.vtnprt");
        mpoAddRecord(2, L"b.vtnprt");
        manager->m_internalBatches = {{moEntry(1), moEntry(2)}};
        manager->m_lots = {{{moEntry(1)}, {moEntry(2)}}};
    }
};

TEST_F(RunDialogTest, ValidationProbesTheCadInTheDialog)
{
    EXPECT_TRUE(manager->mbValidateWithProgress(nullptr));
    EXPECT_EQ(manager->starts, std::vector<std::wstring>{L"probe C:\\CAD\\VORTAPP.exe"});

    manager->cadStarts = false;
    EXPECT_FALSE(manager->mbValidateWithProgress(nullptr));

    // Nothing to run here: no CAD start.
    manager->starts.clear();
    manager->m_internalBatches.clear();
    EXPECT_TRUE(manager->mbValidateWithProgress(nullptr));
    EXPECT_TRUE(manager->starts.empty());
}

// Without the wizard's manager the worker posts nothing: the dialog ends
// with Cancel and the run's result is false.
TEST_F(RunDialogTest, WorkerWithoutManagerPostsNoResult)
{
    std::unique_ptr<CUpgradeMgr> held = std::move(wizard.m_manager);
    const bool result = manager->mbValidateWithProgress(nullptr);
    wizard.m_manager = std::move(held);
    EXPECT_FALSE(result);
    EXPECT_TRUE(manager->starts.empty());
}

TEST_F(RunDialogTest, CleanupUndoesOnlyThisRunsCheckOutsAndStopsAtAFailure)
{
    // Nothing checked out here: nothing to undo.
    EXPECT_TRUE(manager->mbCleanupWithProgress(nullptr));

    // A check-out that cannot be undone (no vault): no result, the record stays checked out.
    manager->mpoFindFile(2)->checkedOutHere = true;
    EXPECT_FALSE(manager->mbCleanupWithProgress(nullptr));
    EXPECT_TRUE(manager->mpoFindFile(2)->checkedOutHere);

    // The overwrite modes check nothing out: nothing is undone.
    manager->mvSetVersionOptions(UpgradeMode::OverwriteAllVersions, false, false, false, false, false);
    EXPECT_TRUE(manager->mbCleanupWithProgress(nullptr));
}

}  // namespace
