// The Finish page of a station (agent or restart) that has loaded and locked a
// work instruction file: its ready mode, Back, and the lock while Continue is
// refused, up to the run and the exit mode.
#include "FinishPageFixture.h"
#include <prsht.h>
#include <atomic>
#include "GuiTestUtil.h"
#include "NoCadUpgradeMgr.h"
#include "Screenshot.h"
#include "UpgradeWizard.h"
#include "WizardResource.h"
#include "csv/CsvFileWriterTRVT.h"
#include "wif/WorkInstructionFile.h"

namespace {

constexpr int kBack = 0x3023;
constexpr int kNext = 0x3024;
constexpr int kFinish = 0x3025;

bool Visible(HWND wnd) { return ::IsWindowVisible(wnd) != FALSE; }

// A station's manager whose CAD start before the run can be made to fail.
class StationMgr : public NoCadUpgradeMgr {
public:
    explicit StationMgr(std::shared_ptr<std::atomic<bool>> probeFails)
        : NoCadUpgradeMgr(2026), m_probeFails(std::move(probeFails))
    {
        m_handledExtensions = {L"vtnprt", L"prt", L"vtnasm", L"asm", L"vtndrw", L"drw"};
    }
    bool mbStartCadApp(const wchar_t*, bool probeOnly, bool) override { return !(probeOnly && m_probeFails->load()); }

private:
    std::shared_ptr<std::atomic<bool>> m_probeFails;
};

class FinishStationTest : public FinishPageTest {
protected:
    // The coordinator's set in the shared folder; then, as the agent or
    // Continue page and the summary page leave it: the first file locked and
    // loaded into a fresh manager, analysed, its internal batches made.
    void PrepareStation(WizardDriver& d, bool restart)
    {
        PrepareCoordinator(d, {2, 0, false});
        bool ready = false;
        ui->Run([&] {
            UpgradeWizardState& wizard = Wizard();
            ASSERT_TRUE(wizard.m_manager->mbCreateWorkInstructionFiles());
            m_written = wizard.m_manager->m_newWorkInstructionFiles;
            m_file = m_written.at(0);
            ASSERT_TRUE(WorkInstructionFile::mbLock(m_file));
            wizard.m_manager = std::make_unique<StationMgr>(probeFails);
            CUpgradeMgr& manager = *wizard.m_manager;
            manager.mvSetCoordinator(false);
            ASSERT_EQ(WorkInstructionFile(&manager, m_file).mbLoad(), 1);
            wizard.m_workInstructionPath = m_file;
            manager.mvSetContinuedUpgrade(restart);
            ASSERT_TRUE(manager.mbResolveVaultPath());
            manager.m_csvLog = std::make_shared<CsvFileWriterTRVT>();
            manager.m_csvLog->mvSetSwitchKey(CsvLogSwitchKey{HKEY_CURRENT_USER, m_csvSwitches.Path()});
            ASSERT_TRUE(manager.mbAnalyzeWithProgress(nullptr));
            ASSERT_TRUE(manager.mbPrepareAgentBatches());
            ready = true;
        });
        ASSERT_TRUE(ready);
        ShowFinishPage(d);
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_FINISH));
    }
    bool LockedHere() const { return Owner(m_file) == WorkInstructionFile::msGetComputerName(); }

    std::shared_ptr<std::atomic<bool>> probeFails = std::make_shared<std::atomic<bool>>(false);
    std::wstring m_file;
};

struct BackCase {
    bool restart;
    int page;         // where Back leads
    bool lockKept;
};

class FinishStationBackTest : public FinishStationTest, public ::testing::WithParamInterface<BackCase> {};

TEST_P(FinishStationBackTest, ReadyModeAndBack)
{
    const BackCase k = GetParam();
    MakeVault(8);
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        PrepareStation(d, k.restart);
        HWND proceed = d.SheetButton(IDC_FINISH_CONTINUE);
        EXPECT_TRUE(gbWaitUntil([&] { return Visible(proceed); }));
        EXPECT_FALSE(Visible(d.SheetButton(kNext)));  // no Monitor for a station
        EXPECT_FALSE(Visible(d.Control(IDC_FINISH_STATISTICS)));
        EXPECT_FALSE(Visible(d.Control(IDC_FINISH_STATISTICS_TITLE)));
        EXPECT_FALSE(Visible(d.Control(IDC_FINISH_BACKUP_NOTE)));
        EXPECT_TRUE(Visible(d.Control(IDC_FINISH_VIEW_FILES)));
        EXPECT_TRUE(LockedHere());
        gsSaveScreenshot(d.Sheet(), k.restart ? L"restart" : L"agent");

        ASSERT_TRUE(d.ClickToPage(kBack, k.page));
        EXPECT_EQ(LockedHere(), k.lockKept);
        EXPECT_EQ(WorkInstructionFile::mbIsLocked(m_file), k.lockKept);
        EXPECT_FALSE(Visible(proceed));
    });
}

INSTANTIATE_TEST_SUITE_P(Roles, FinishStationBackTest,
                         ::testing::Values(BackCase{false, IDD_WIZARD_SLAVE_SUMMARY, true},
                                           BackCase{true, IDD_WIZARD_CONTINUE, false}));

// Each refused Continue keeps the page and the lock; a lost lock is taken
// again before the run, one another station took stops with its message.
TEST_F(FinishStationTest, RefusedContinueKeepsTheLockAndTakesItAgain)
{
    MakeVault(8);
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        PrepareStation(d, false);
        auto still = [&] {
            ui->Flush(d.Sheet());
            EXPECT_EQ(d.PageId(), IDD_WIZARD_FINISH);
            EXPECT_FALSE(FinishPage().mbIsFinished());
            EXPECT_TRUE(Visible(d.SheetButton(IDC_FINISH_CONTINUE)));
        };

        // A CAD application runs.
        {
            std::lock_guard<std::mutex> hold(host->lock);
            host->cadClosed = false;
        }
        d.Click(IDC_FINISH_CONTINUE);
        still();
        EXPECT_TRUE(LockedHere());

        // The lock file went away meanwhile: Continue takes it again.
        ASSERT_TRUE(::DeleteFileW(WorkInstructionFile::msGetLockFilePath(m_file).c_str()));
        d.Click(IDC_FINISH_CONTINUE);
        still();
        EXPECT_TRUE(LockedHere());

        // Another station holds it now: text 29, nothing runs.
        ASSERT_TRUE(::DeleteFileW(WorkInstructionFile::msGetLockFilePath(m_file).c_str()));
        WriteLock(m_file, L"STATION7");
        {
            std::lock_guard<std::mutex> hold(host->lock);
            host->cadClosed = true;
        }
        ASSERT_EQ(d.ClickToBox(IDC_FINISH_CONTINUE, L"taken"),
                  L"Work instruction file is locked by other user. Select another work instruction file before "
                  L"continuing.");
        still();
        EXPECT_EQ(Owner(m_file), L"STATION7");
        ASSERT_TRUE(::DeleteFileW(WorkInstructionFile::msGetLockFilePath(m_file).c_str()));

        // The validations fail (the CAD application does not start).
        probeFails->store(true);
        d.Click(IDC_FINISH_CONTINUE);
        still();
        EXPECT_TRUE(LockedHere());
        probeFails->store(false);

        // The run cannot start: its main log is refused.
        std::wstring logFolder;
        ui->Run([&] {
            Wizard().m_manager->mvGetLogFolder(logFolder);
            Wizard().m_manager->mvSetLogFolder(m_temp.File(L"missing\\logs"));
        });
        const std::wstring failed = d.ClickToBox(IDC_FINISH_CONTINUE, L"", IDNO);
        ASSERT_EQ(failed.find(L"Failed to create the log file '"), 0u) << failed;
        still();
        EXPECT_TRUE(LockedHere());

        // Now it runs; afterwards the lock is gone and only "Exit" is left.
        ui->Run([&] { Wizard().m_manager->mvSetLogFolder(logFolder); });
        d.Click(IDC_FINISH_CONTINUE);
        HWND box = d.WaitMessageBox(120000);
        ASSERT_TRUE(box);
        EXPECT_EQ(WizardDriver::MessageText(box), L"The upgrade completed successfully.");
        WizardDriver::Answer(box, IDOK);
        EXPECT_TRUE(gbWaitUntil([&] { return FinishPage().mbIsFinished(); }));
        EXPECT_FALSE(WorkInstructionFile::mbIsLocked(m_file));
        EXPECT_EQ(WorkInstructionFile::miGetExitCode(m_file), 1);
        EXPECT_TRUE(gbWaitUntil([&] { return Visible(d.SheetButton(kFinish)); }));
        // Without "CsvTxtFileSave" only the main log is linked.
        ASSERT_EQ(FinishPage().moGetLinks().size(), 1u);
        EXPECT_EQ(FinishPage().moGetLinks()[0].folder, false);
        gsSaveScreenshot(d.Sheet(), L"exit");
    });
}

// Without a current work instruction file Continue goes to the exit mode at once.
TEST_F(FinishStationTest, ContinueWithoutAFileEndsAtOnce)
{
    MakeVault(6);
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        PrepareStation(d, false);
        ui->Run([&] { Wizard().m_workInstructionPath.clear(); });
        d.Click(IDC_FINISH_CONTINUE);
        EXPECT_TRUE(gbWaitUntil([&] { return FinishPage().mbIsFinished(); }));
        EXPECT_TRUE(FinishPage().moGetLinks().empty());
        EXPECT_FALSE(::IsWindowEnabled(d.SheetButton(IDCANCEL)));
        EXPECT_TRUE(LockedHere());  // nothing ran on it
        gsSaveScreenshot(d.Sheet(), L"exit");
        WorkInstructionFile::mbUnlock(m_file);
        d.Click(kFinish);
        EXPECT_TRUE(d.WaitClosed());
    });
}

}  // namespace
