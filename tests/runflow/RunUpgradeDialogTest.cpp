// A whole run in the real "Upgrading Files" dialog, driven by a user thread.
#include <thread>
#include "GuiTestUtil.h"
#include "Screenshot.h"
#include "RunUpgradeFixture.h"

namespace {

class RunUpgradeDialogTest : public RunUpgradeTest {
protected:
    void SetUp() override
    {
        RunUpgradeTest::SetUp();
        gvInitTestControls();
        gvSetProgressRunner(nullptr);  // the real dialogs
        uiThread = ::GetCurrentThreadId();
    }

    DWORD uiThread = 0;
};

TEST_F(RunUpgradeDialogTest, FinishedRunInTheDialog)
{
    ASSERT_TRUE(manager->mbRunUpgrade(nullptr, &mirror));
    EXPECT_EQ(WorkInstructionFile::miGetExitCode(path), 1);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, L"The upgrade completed successfully.");
}

// Cancel answered Yes while a file converts: the loop stops at its next test,
// the dialog ends with Cancel and the run ends as cancelled by the user.
TEST_F(RunUpgradeDialogTest, CancelAnsweredYesEndsTheRunAsCancelled)
{
    steps->onConvertWithReporter = [](ProgressReporter* reporter) {
        gbWaitUntil([reporter] { return reporter && reporter->mbIsCancelled(); }, 10000);
    };
    bool questionShown = false;
    std::thread user([&] {
        HWND dialog = ghWaitThreadDialog(uiThread, [](HWND w) { return gsWindowText(w) == L"Upgrading Files"; });
        if (!dialog)
            return;
        gsSaveScreenshot(dialog, L"runflow-upgrading-files");
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        HWND box = ghWaitThreadDialog(uiThread, [dialog](HWND w) { return w != dialog && ::GetWindow(w, GW_OWNER) == dialog; });
        questionShown = box != nullptr;
        if (box)
            ::PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
    });
    const bool ran = manager->mbRunUpgrade(nullptr, &mirror);
    user.join();
    ASSERT_TRUE(ran);
    EXPECT_TRUE(questionShown);
    EXPECT_EQ(WorkInstructionFile::miGetExitCode(path), 2);
    EXPECT_EQ(goGetProgressSnapshot().meGetState(), UpgradeRunState::Paused);
    muAt(mirror, L"Conversion aborted by user.");
    std::wstring remembered;
    EXPECT_TRUE(WorkInstructionFile::mbGetRememberedPath(remembered));
    EXPECT_EQ(remembered, path);
    ASSERT_EQ(boxes.size(), 1u);  // no Retry/Cancel question for a user's cancel
    EXPECT_EQ(boxes[0].text, L"Upgrade process did not complete successfully.");
}

}  // namespace
