// The Finish page's list of files to convert and its Monitor button.
#include "FinishPageFixture.h"
#include <prsht.h>
#include <commctrl.h>
#include <shellapi.h>
#include <set>
#include "ChildProcess.h"
#include "ProcessTracker.h"
#include "GuiTestUtil.h"
#include "ProgramPath.h"
#include "Screenshot.h"
#include "TestFiles.h"
#include "UniqueHandle.h"
#include "UpgradeWizard.h"
#include "WizardResource.h"

namespace {

// The sheet's Next button, which starts the monitor on the coordinator's Finish page.
constexpr int kNext = 0x3024;
constexpr int kFilesDialogList = 1042;
constexpr int kFilesDialogMessage = 1043;

std::string Bytes(const std::wstring& path) { return gsReadFileBytes(path); }

// Counts line feeds, so a last line without one is left out: "a\nb" gives 1.
int Lines(const std::string& bytes)
{
    int n = 0;
    for (char c : bytes)
        n += c == '\n';
    return n;
}

bool StartsWithBatchHeader(const std::string& bytes)
{
    // UTF-8 (with or without a mark) or UTF-16LE with its mark.
    if (bytes.rfind("Batch 1:", 0) == 0 || bytes.rfind("\xEF\xBB\xBF" "Batch 1:", 0) == 0)
        return true;
    // The length is passed because the text holds zero bytes that would otherwise end it early: 2
    // bytes of mark and 8 characters of 2 bytes each make 18. The literal is split where a
    // following B or 1 would be read as part of the escape before it.
    const std::string wide("\xFF\xFE" "B\0a\0t\0c\0h\0 \0" "1\0:\0", 18);
    return bytes.rfind(wide, 0) == 0;
}

class FinishViewFilesTest : public FinishPageTest {};

// Four clicks on one button in a single wizard run: the first list fits the dialog, the next two
// go to a file once the lots have grown, and the last meets a failing shell. Later steps reuse the
// path and the grown lots of earlier ones, so their order matters.
TEST_F(FinishViewFilesTest, ShortListInTheDialogLongListInATemporaryFileWrittenAtEveryClick)
{
    MakeVault(10);
    WizardDriver::Run(L"", [&](WizardDriver& d) {
        PrepareCoordinator(d, {0, 0, false});
        ShowFinishPage(d);
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_FINISH));
        KeepWrittenFiles();

        d.Click(IDC_FINISH_VIEW_FILES);
        HWND dialog = d.WaitDialog(L"View files to convert");
        ASSERT_TRUE(dialog);
        EXPECT_EQ(gsWindowText(::GetDlgItem(dialog, kFilesDialogMessage)), L"Files that will be converted by the utility:");
        const std::wstring list = gsWindowText(::GetDlgItem(dialog, kFilesDialogList));
        EXPECT_EQ(list.find(L"Batch 1:\r\n\r\nDocID: "), 0u);
        EXPECT_TRUE(::IsWindowVisible(::GetDlgItem(dialog, IDOK)));
        EXPECT_FALSE(::IsWindowVisible(::GetDlgItem(dialog, IDYES)));
        gsSaveScreenshot(dialog, L"dialog");
        WizardDriver::Answer(dialog, IDOK);
        // The short list stayed in the dialog, so the host was not asked to show a file.
        EXPECT_TRUE(Recorded(&RecordingFinishHost::Record::lists).empty());

        // Past 10000 lines: a level of 10001 entries and one more level.
        ui->Run([&] {
            CUpgradeMgr& manager = *Wizard().m_manager;
            ASSERT_FALSE(manager.m_lots.empty());
            ASSERT_FALSE(manager.m_lots[0].empty());
            // One generated entry is repeated, so the list passes the limit although the vault
            // holds only ten documents.
            const BatchEntry entry = manager.m_lots[0][0].at(0);
            manager.m_lots[0].push_back(CUpgradeMgr::Batch(10001, entry));
            manager.m_lots[0].push_back(CUpgradeMgr::Batch(1, entry));
        });
        d.Click(IDC_FINISH_VIEW_FILES);
        // The recorded path is the sign that the click was handled. The file is read right after,
        // so it has to be complete before the host is called.
        ASSERT_TRUE(gbWaitUntil([&] { return Recorded(&RecordingFinishHost::Record::lists).size() == 1; }));
        const std::wstring path = Recorded(&RecordingFinishHost::Record::lists).at(0);
        EXPECT_EQ(path, FinishPage().msGetListFilePath());
        EXPECT_EQ(path.substr(0, path.rfind(L'\\')), TempPath());
        EXPECT_EQ(path.substr(path.size() - 4), L".txt");
        std::string bytes = Bytes(path);
        EXPECT_TRUE(StartsWithBatchHeader(bytes));
        EXPECT_GT(Lines(bytes), 10000);

        // The same file, written anew.
        ASSERT_TRUE(gbWriteFileBytes(path, "stale"));
        // "stale" has neither the header nor a line feed, so the checks below pass only if this
        // click writes the file again.
        d.Click(IDC_FINISH_VIEW_FILES);
        ASSERT_TRUE(gbWaitUntil([&] { return Recorded(&RecordingFinishHost::Record::lists).size() == 2; }));
        EXPECT_EQ(Recorded(&RecordingFinishHost::Record::lists).at(1), path);
        bytes = Bytes(path);
        EXPECT_TRUE(StartsWithBatchHeader(bytes));
        EXPECT_GT(Lines(bytes), 10000);

        // No program takes the file: text 203 with the shell's answer.
        {
            // Note reads openResult under this lock when the page calls the host. SE_ERR_NOASSOC
            // is 31, the code in the message below; the shell reports success with values above
            // 32, such as the record's default 42.
            std::lock_guard<std::mutex> hold(host->lock);
            host->openResult = SE_ERR_NOASSOC;
        }
        ASSERT_EQ(d.ClickToBox(IDC_FINISH_VIEW_FILES, L"no-program"),
                  L"Failed to open file " + path + L". Error code: 31");
        ::DeleteFileW(path.c_str());
    });
}


// Processes of the built program and the page their wizard shows.
std::map<DWORD, int> ProgramWindows()
{
    // EnumWindows takes a plain function pointer, so the lambda cannot capture and reaches the map
    // through its LPARAM.
    struct Walk {
        std::map<DWORD, int> pages;
    } walk;
    ::EnumWindows(
        [](HWND wnd, LPARAM param) -> BOOL {
            auto* w = reinterpret_cast<Walk*>(param);
            // A visible top-level window with the About button directly in it counts as a wizard.
            // Returning TRUE passes over the others and continues the enumeration.
            if (!::IsWindowVisible(wnd) || !::GetDlgItem(wnd, IDC_ABOUT_BUTTON))
                return TRUE;
            DWORD pid = 0;
            ::GetWindowThreadProcessId(wnd, &pid);
            // The test's own sheet has that button too and must not be counted as another copy.
            if (pid == ::GetCurrentProcessId())
                return TRUE;
            // The sheet gives its page's handle, the handle an index, the index the resource ID.
            // Each query waits at most 2 seconds, so a hung program cannot block the test. A
            // process that does not answer is left out of the map, and polling callers may find it
            // on a later try. Only the handle is tested for zero, since index 0 is the first page.
            DWORD_PTR page = 0, index = 0, id = 0;
            if (::SendMessageTimeoutW(wnd, PSM_GETCURRENTPAGEHWND, 0, 0, SMTO_ABORTIFHUNG, 2000, &page) && page &&
                ::SendMessageTimeoutW(wnd, PSM_HWNDTOINDEX, page, 0, SMTO_ABORTIFHUNG, 2000, &index) &&
                ::SendMessageTimeoutW(wnd, PSM_INDEXTOID, index, 0, SMTO_ABORTIFHUNG, 2000, &id))
                w->pages[pid] = static_cast<int>(id);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&walk));
    return walk.pages;
}

HWND SheetOf(DWORD pid)
{
    return ghFindProcessWindow(pid, [](HWND wnd) { return ::GetDlgItem(wnd, IDC_ABOUT_BUTTON) != nullptr; });
}

class FinishMonitorTest : public FinishPageTest {
protected:
    void TearDown() override
    {
        // The started programs end first, so that they no longer use the test's files when the
        // base class cleans up.
        m_started.mvEndAll(99);
        FinishPageTest::TearDown();
    }
    ProcessTracker m_started;  // processes of the program this test made
};

// Another copy that is no monitor (an agent, say) does not stop the monitor
// from starting; a running monitor is brought forward instead of a second one.
TEST_F(FinishMonitorTest, MonitorStartsASecondCopyOnTheMonitorPage)
{
    MakeVault(8);
    {
        std::lock_guard<std::mutex> hold(host->lock);
        // The host records a start and then passes it on to FinishHost, so the click below
        // launches a real process, unlike the open calls, which are only recorded.
        host->programPath = gsTravisoProgramPath();
    }
    const std::wstring output = m_temp.File(L"agent.txt");
    UniqueHandle agent = goStartWithOutput(gsTravisoProgramPath(), L"", output);
    ASSERT_TRUE(agent);
    const DWORD agentId = ::GetProcessId(agent.Get());
    // Tracked at once, so that TearDown ends the agent even if a later assertion leaves the test.
    m_started.mvTrack(agent.Get());
    ASSERT_TRUE(gbWaitUntil([&] { return ProgramWindows().count(agentId) == 1; }, 30000));
    EXPECT_EQ(ProgramWindows()[agentId], IDD_WIZARD_WELCOME);

    WizardDriver::Run(L"", [&](WizardDriver& d) {
        PrepareCoordinator(d, {2, 0, false});
        ShowFinishPage(d);
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_FINISH));
        KeepWrittenFiles();
        // Copies already running, the agent among them, are noted so that a new process ID can be
        // put down to the click.
        const std::map<DWORD, int> before = ProgramWindows();
        d.Click(kNext);
        EXPECT_TRUE(gbWaitUntil([&] { return Recorded(&RecordingFinishHost::Record::starts).size() == 1; }));
        EXPECT_EQ(Recorded(&RecordingFinishHost::Record::starts), std::vector<std::wstring>{L"/monitor <" + m_shared});
        DWORD monitor = 0;
        EXPECT_TRUE(gbWaitUntil(
            [&] {
                for (const auto& [pid, page] : ProgramWindows())
                    if (!before.count(pid) && page == IDD_WIZARD_MONITOR_PROGRESS)
                        monitor = pid;
                return monitor != 0;
            },
            30000));
        ASSERT_NE(monitor, 0u);
        m_started.mvTrack(monitor);
        EXPECT_EQ(d.PageId(), IDD_WIZARD_FINISH);
        // It monitors the set's folder: a row per work instruction file.
        const std::size_t files = WrittenFiles().size();
        EXPECT_TRUE(gbWaitUntil(
            [&] {
                DWORD_PTR page = 0, rows = 0;
                // Sheet and page are looked up anew on each try, because the monitor may still be
                // building its window or filling the list.
                HWND sheet = SheetOf(monitor);
                return sheet &&
                       ::SendMessageTimeoutW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0, SMTO_ABORTIFHUNG, 2000, &page) &&
                       page &&
                       ::SendMessageTimeoutW(::GetDlgItem(reinterpret_cast<HWND>(page), IDC_MONITOR_LIST),
                                             LVM_GETITEMCOUNT, 0, 0, SMTO_ABORTIFHUNG, 2000, &rows) &&
                       rows == files;
            },
            30000));
        gsSaveScreenshot(SheetOf(monitor), L"monitor");

        // A second click finds the monitor.
        d.Click(kNext);
        // A start that must not happen cannot be waited for. Flush returns once the click has been
        // handled, so the count below is final.
        ui->Flush(d.Sheet());
        EXPECT_EQ(Recorded(&RecordingFinishHost::Record::starts).size(), 1u);
        int monitors = 0;
        // Only monitors that were not there before the first click count, so one left over from
        // elsewhere does not disturb the result.
        for (const auto& [pid, page] : ProgramWindows())
            monitors += page == IDD_WIZARD_MONITOR_PROGRESS && !before.count(pid);
        EXPECT_EQ(monitors, 1);
        EXPECT_EQ(d.PageId(), IDD_WIZARD_FINISH);
        gsSaveScreenshot(nullptr, L"screen");
    });
}

}  // namespace
