// The monitor pages as a user sees them: the folder page, the progress page's
// rows from saved progress and from a station's progress pipe, Close.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include "GuiTestUtil.h"
#include "ListCtrlEx.h"
#include "MonitorFiles.h"
#include "MonitorView.h"
#include "Screenshot.h"
#include "TempFolder.h"
#include "TestKey.h"
#include "UpgradeWizard.h"
#include "WizardDriver.h"
#include "WizardResource.h"
#include "progress/ProgressPipeServer.h"
#include "ui/Controls.h"
#include "wif/WifSeams.h"
#include "wif/WorkInstructionFile.h"

namespace {

// Control ids of the sheet's Back and Next buttons, used to look the buttons up and to click them.
constexpr int kBack = 0x3023;
constexpr int kNext = 0x3024;

// Points the remembered settings at a registry key of the test's own for its duration, so runs
// don't read or change the user's. The key object is a member and so exists before SetUp and until
// after TearDown.
class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override { gvSetWifRememberKey(m_remember.Path()); }
    void TearDown() override { gvSetWifRememberKey(L""); }

    // Welcome, the monitor task, the Monitor page.
    static void GoToMonitorPage(WizardDriver& d)
    {
        // ASSERT_ macros need a function returning void and leave only that function: after a
        // failure here the calling test carries on with its next line.
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_WELCOME));
        ASSERT_TRUE(d.ChooseRadio(IDC_TASK_MONITOR));
        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_MONITOR));
    }
    static void TypeFolder(WizardDriver& d, const std::wstring& folder)
    {
        ::SendMessageW(d.Control(IDC_MONITOR_FOLDER), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
    }

    TestKey m_remember{L"MonitorRemembered"};
};

TEST_F(MonitorTest, AFolderWithoutWorkInstructionFilesIsRefused)
{
    TempFolder empty(L"monitor-empty");
    // The folder does hold a file, only not of the right kind, so the refusal depends on what is
    // found and not on the folder being empty.
    gbWriteFileBytes(empty.File(L"notes.txt"), "not a work instruction file");
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        GoToMonitorPage(d);
        EXPECT_EQ(gsWindowText(d.Control(IDC_MONITOR_FOLDER_TEXT)), L"Shared location for work instruction files:");
        EXPECT_EQ(gsWindowText(d.Control(IDC_MONITOR_BROWSE)), L"...");
        EXPECT_TRUE(gbWaitUntil([&] { return ::IsWindowEnabled(d.SheetButton(kBack)) && ::IsWindowEnabled(d.SheetButton(kNext)); }));
        // No text, a folder without matching files and a folder that doesn't exist all get the
        // same message, and each time the page stays where it is.
        for (const std::wstring& folder : {std::wstring(), empty.Path(), empty.Path() + L"\\no such folder"}) {
            TypeFolder(d, folder);
            ASSERT_EQ(d.ClickToBox(kNext, folder == empty.Path() ? L"no-files" : L""),
                      L"Couldn't find work instruction files from the specified location.");
            EXPECT_EQ(d.PageId(), IDD_WIZARD_MONITOR);
        }
        TypeFolder(d, empty.Path());
        gsSaveScreenshot(d.Sheet());
        EXPECT_TRUE(gpoGetWizard()->m_monitorFolder.empty()) << "a refused folder is not taken";
        EXPECT_TRUE(d.ClickToPage(kBack, IDD_WIZARD_WELCOME));
    });
}

TEST_F(MonitorTest, EveryFileGetsARowWithItsSavedProgress)
{
    TempFolder shared(L"monitor-rows");
    // After the name come the exit code, the last batch, the last file, the number of batches, the
    // number of files and the comment.
    const MonitorFile files[] = {
        {L"Upgrade 65A1 Batch 1.wrkins", 1, 4, 40, 4, 40, "Release 2026"},
        {L"Upgrade 65A1 Batch 2.wrkins", 0, 0, 0, 3, 30, "Release 2026"},
        {L"Upgrade 65A1 Batch 3.wrkins", 2, 1, 12, 5, 48, "Release 2026"},
        {L"Upgrade 65A1 Batch 4.wrkins", 3, 2, 30, 5, 50, "Release 2026"},
        {L"Upgrade 65A1 Batch 5.wrkins", 4, 0, 0, 5, 50, "Release 2026"},
    };
    for (const MonitorFile& f : files)
        ASSERT_TRUE(gbWriteMonitorFile(shared.Path(), f));
    // Only the third file gets a lock, so its row must show the lock's owner, STATION7, where the
    // other started ones show LASTPC from the saved progress.
    ASSERT_TRUE(gbWriteMonitorLock(shared.Path(), files[2].name, L"STATION7"));

    WizardDriver::Run(L"", [&](WizardDriver& d) {
        GoToMonitorPage(d);
        TypeFolder(d, shared.Path());
        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_MONITOR_PROGRESS));
        EXPECT_EQ(gpoGetWizard()->m_monitorFolder, shared.Path());
        MonitorView view(d.Control(IDC_MONITOR_LIST));
        // Rows can appear after the page does, so their number is waited for before any cell is
        // read.
        ASSERT_TRUE(gbWaitUntil([&] { return view.Shows(5); })) << "a row for every file, " << view.Rows() << " shown";
        EXPECT_TRUE(gbWaitUntil([&] { return !::IsWindowVisible(d.SheetButton(kBack)) && !::IsWindowVisible(d.SheetButton(kNext)); }));
        EXPECT_EQ(gsWindowText(d.SheetButton(IDCANCEL)), L"Close");

        const std::vector<std::wstring> header = view.Header();
        EXPECT_EQ(header, (std::vector<std::wstring>{L"Host Name", L"Instruction file Name", L"Comment", L"Progress",
                                                     L"Processed Batches", L"Processed Files", L"Start time",
                                                     L"Elapsed time", L"Status"}));
        struct Shown {
            const wchar_t* host;
            const wchar_t* percent;
            const wchar_t* batches;
            const wchar_t* filesDone;
            const wchar_t* status;
        };
        // Keyed by file name, as the test doesn't rely on the order of the rows. Exit code 1 shows
        // as Finished, 0 as Not Started, and 2, 3 and 4 as Paused. The percentage comes from the
        // files: 12 of 48 gives 25, 30 of 50 gives 60. The file not started shows 0/0 and no host,
        // although 3 batches and 30 files are saved in it.
        const std::map<std::wstring, Shown> expected = {
            {files[0].name, {L"LASTPC", L"100", L"4/4", L"40/40", L"Finished"}},
            {files[1].name, {L"-", L"0", L"0/0", L"0/0", L"Not Started"}},
            {files[2].name, {L"STATION7", L"25", L"1/5", L"12/48", L"Paused"}},
            {files[3].name, {L"LASTPC", L"60", L"2/5", L"30/50", L"Paused"}},
            {files[4].name, {L"LASTPC", L"0", L"0/5", L"0/50", L"Paused"}},
        };
        for (int row = 0; row < 5; ++row) {
            const std::wstring name = view.Text(row, 1);
            ASSERT_TRUE(expected.count(name)) << row;
            const Shown& e = expected.at(name);
            EXPECT_EQ(view.Text(row, 0), e.host) << row;
            EXPECT_EQ(view.Text(row, 2), L"Release 2026") << row;
            EXPECT_EQ(view.Text(row, 3), e.percent) << row;
            EXPECT_EQ(view.Text(row, 4), e.batches) << row;
            EXPECT_EQ(view.Text(row, 5), e.filesDone) << row;
            // No station answers on a pipe here, so the start and elapsed times stay empty.
            EXPECT_EQ(view.Text(row, 6), L"") << row;
            EXPECT_EQ(view.Text(row, 7), L"") << row;
            EXPECT_EQ(view.Text(row, 8), e.status) << row;
        }
        // (40 + 12 + 30) of (40 + 48 + 50 + 50) files.
        EXPECT_TRUE(gbWaitUntil([&] { return gsWindowText(d.Control(IDC_MONITOR_OVERALL_TEXT)) == L"Monitor upgrade overall progress - 43% "; }))
            << gsWindowText(d.Control(IDC_MONITOR_OVERALL_TEXT)).size();
        // 82 of 188 is 43.6 percent, cut to 43 and not rounded. The 30 files of the one not
        // started are left out; with them it would be 82 of 218, or 37.
        EXPECT_EQ(CProgressBar(d.Control(IDC_MONITOR_OVERALL_BAR)).GetPos(), 43);
        // Every visible row carries its bar at its percent.
        ::RedrawWindow(view.Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        EXPECT_TRUE(gbWaitUntil([&] { return view.BarsMatchPercents(); }));
        gsSaveScreenshot(d.Sheet());

        // Close asks; No keeps the monitor running, Yes ends the polling
        // thread before the page goes.
        HANDLE poll = static_cast<CUpgradeWizard*>(gpoGetWizard())->mroGetMonitorProgressPage().mhGetPollThread();
        HANDLE thread = nullptr;
        // The page owns its thread handle, so the test takes a duplicate that stays valid after
        // the page is gone. The right to wait is all it needs.
        ASSERT_TRUE(::DuplicateHandle(::GetCurrentProcess(), poll, ::GetCurrentProcess(), &thread, SYNCHRONIZE, FALSE, 0));
        ASSERT_EQ(d.ClickToBox(IDCANCEL, L"close-question", IDNO),
                  L"Are you sure you want to close the monitor upgrade window?");
        EXPECT_FALSE(d.WaitClosed(500));
        // A wait of zero only looks: a timeout means that the thread is still running.
        EXPECT_EQ(::WaitForSingleObject(thread, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "still polling";
        ASSERT_EQ(d.ClickToBox(IDCANCEL, L"", IDYES), L"Are you sure you want to close the monitor upgrade window?");
        EXPECT_TRUE(d.WaitClosed());
        // Again no waiting time is allowed: the thread must already have ended when the window is
        // closed, not some time later.
        EXPECT_EQ(::WaitForSingleObject(thread, 0), WAIT_OBJECT_0) << "the polling thread ended with the page";
        ::CloseHandle(thread);
    });
}

// A station's progress pipe in this process: this computer holds the file's
// lock and its server answers with what the test sets.
class PipeStation {
public:
    PipeStation(const std::wstring& folder, const std::wstring& file)
    {
        // The pipe is named after the file with the blanks taken out: "Upgrade 1 Batch 1.wrkins"
        // becomes "Upgrade1Batch1.wrkins". The monitor has to arrive at the same name to find the
        // station.
        std::wstring pipe = file;
        pipe.erase(std::remove(pipe.begin(), pipe.end(), L' '), pipe.end());
        m_server.mvSetReplyDelay(50);
        m_started = m_server.mbStart(pipe, [this](void* buffer, void*) {
            // The same lock guards Set, so a reply never carries half of one state and half of the
            // next.
            std::lock_guard<std::mutex> guard(m_lock);
            std::memcpy(buffer, &m_snapshot, sizeof(m_snapshot));
        });
        // The lock names this computer, which makes it the host shown in the row and the place
        // where the pipe is found.
        gbWriteMonitorLock(folder, file, WorkInstructionFile::msGetComputerName());
    }
    bool Started() const { return m_started; }
    // Sets what the next replies will carry. The totals of 80 files and 4 batches are fixed and
    // match those the test saves in the file; the start time is in seconds, on the clock of
    // giMonitorNow.
    void Set(UpgradeRunState state, std::uint32_t filesDone, std::uint32_t batchesDone, std::int64_t start)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_snapshot.uTotalFiles = 80;
        m_snapshot.uInternalBatches = 4;
        m_snapshot.uInternalBatchesDone = batchesDone;
        m_snapshot.uFilesDone = filesDone;
        m_snapshot.llStartTime = start;
        m_snapshot.mvSetState(state);
    }

private:
    std::mutex m_lock;
    ProgressSnapshot m_snapshot = {};
    // Declared after the lock and the snapshot, so it is destroyed before them: its callback uses
    // both.
    ProgressPipeServer m_server;
    bool m_started = false;
};

TEST_F(MonitorTest, AStationsPipeMovesItsRowOn)
{
    TempFolder shared(L"monitor-pipe");
    // The pipe's name comes from the file's: one of its own for each test process.
    const std::wstring set = L"Upgrade 77B" + std::to_wstring(::GetCurrentProcessId());
    const std::wstring running = set + L" Batch 1.wrkins";
    const std::wstring waiting = set + L" Batch 2.wrkins";
    ASSERT_TRUE(gbWriteMonitorFile(shared.Path(), {running, 0, 0, 0, 4, 80}));
    ASSERT_TRUE(gbWriteMonitorFile(shared.Path(), {waiting, 0, 0, 0, 4, 80}));
    PipeStation station(shared.Path(), running);
    ASSERT_TRUE(station.Started());
    // Started 27 hours ago, no file done yet.
    const std::int64_t start = giMonitorNow() - 27 * 3600;
    // Set before the wizard starts, so the monitor doesn't meet the zeroed snapshot first.
    station.Set(UpgradeRunState::InProcess, 0, 0, start);

    // The switch leads straight to the progress page, without the Welcome and Monitor pages.
    WizardDriver::Run(L"/monitor <" + shared.Path(), [&](WizardDriver& d) {
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_MONITOR_PROGRESS));
        MonitorView view(d.Control(IDC_MONITOR_LIST));
        ASSERT_TRUE(gbWaitUntil([&] { return view.Shows(2); }));
        // Both rows are looked up once and used to the end, so the test also counts on rows
        // keeping their places while they are updated.
        const int row = view.Find(running);
        const int other = view.Find(waiting);
        ASSERT_GE(row, 0);
        ASSERT_GE(other, 0);
        // The status is waited for first; the cells below are then read at once, as parts of the
        // same update.
        ASSERT_TRUE(gbWaitUntil([&] { return view.Text(row, 8) == L"In Process"; }, 20000));
        EXPECT_EQ(view.Text(row, 0), WorkInstructionFile::msGetComputerName());
        // 0 of 80 files would be 0 percent, but a running upgrade shows at least 1.
        EXPECT_EQ(view.Text(row, 3), L"1") << "in process with no file done yet";
        EXPECT_EQ(view.Text(row, 4), L"0/4");
        EXPECT_EQ(view.Text(row, 5), L"0/80");
        EXPECT_EQ(view.Text(row, 6), gsFormatMonitorClock(start));
        // Hours are not wrapped at 24, which would give 03. Only the hours are compared, since the
        // minutes and seconds keep moving.
        EXPECT_EQ(view.Text(row, 7).substr(0, 3), L"27:") << "the whole hours of a run longer than a day";
        EXPECT_EQ(view.Text(other, 0), L"-");
        EXPECT_EQ(view.Text(other, 8), L"Not Started");

        station.Set(UpgradeRunState::InProcess, 30, 1, start);
        EXPECT_TRUE(gbWaitUntil([&] { return view.Text(row, 5) == L"30/80"; }, 20000));
        // 30 of 80 is 37.5 percent, cut to 37.
        EXPECT_EQ(view.Text(row, 3), L"37");
        EXPECT_EQ(view.Text(row, 4), L"1/4");
        ::RedrawWindow(view.Hwnd(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        EXPECT_TRUE(gbWaitUntil([&] { return view.BarsMatchPercents(); }));
        // The overall figure equals the running file's own, because the waiting file is left out;
        // with its 80 files it would be 30 of 160, or 18.
        EXPECT_TRUE(gbWaitUntil([&] { return gsWindowText(d.Control(IDC_MONITOR_OVERALL_TEXT)) == L"Monitor upgrade overall progress - 37% "; }));
        gsSaveScreenshot(d.Sheet(), L"in-process");

        station.Set(UpgradeRunState::Finished, 80, 4, start);
        EXPECT_TRUE(gbWaitUntil([&] { return view.Text(row, 8) == L"Finished"; }, 20000));
        EXPECT_EQ(view.Text(row, 3), L"100");
        EXPECT_TRUE(gbWaitUntil([&] { return view.BarsMatchPercents(); }));
        gsSaveScreenshot(d.Sheet(), L"finished");
    });
}

TEST_F(MonitorTest, MonitorSwitchNeedsAnExistingFolder)
{
    TempFolder parent(L"monitor-switch");
    const std::wstring missing = parent.Path() + L"\\Shared Work\\not there";
    // The path contains a blank, so the second "<" marks its end and "/v" is read as a switch of
    // its own. In the pipe test the path comes last and needs no end mark.
    WizardDriver::Run(L"/monitor <" + missing + L"< /v", [&](WizardDriver& d) {
        // The message comes up before the Monitor page is waited for, and has to be answered
        // first.
        ASSERT_EQ(d.AnswerBox(), L"Couldn't find work instruction files from the specified location.");
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_MONITOR));
        EXPECT_EQ(gsWindowText(d.Control(IDC_MONITOR_FOLDER)), missing) << "shown for the user to mend";
        EXPECT_TRUE(gpoGetWizard()->m_verbose);
        gsSaveScreenshot(d.Sheet());
        // The mended folder is followed.
        ::CreateDirectoryW((parent.Path() + L"\\Shared Work").c_str(), nullptr);
        // The name alone is enough: the other fields keep their defaults, and a file with no
        // progress still gets its row.
        ASSERT_TRUE(gbWriteMonitorFile(parent.Path() + L"\\Shared Work", {L"Upgrade 1 Batch 1.wrkins"}));
        ::SendMessageW(d.Control(IDC_MONITOR_FOLDER), WM_SETTEXT, 0,
                       reinterpret_cast<LPARAM>((parent.Path() + L"\\Shared Work").c_str()));
        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_MONITOR_PROGRESS));
        MonitorView view(d.Control(IDC_MONITOR_LIST));
        EXPECT_TRUE(gbWaitUntil([&] { return view.Shows(1); }));
    });
}

}  // namespace
