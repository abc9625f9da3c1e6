/*
 * Starts the built program as a process of its own and drives it from outside with window
 * messages. Two tests walk the wizard: they reach its windows through the process id, go as far as
 * the quit question, and take the exit code from EndOf, which also stops a process that hangs. The
 * last test runs nothing and reads the version resource of the file. Temp names carry the test's
 * process id, which keeps parallel runs apart.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <prsht.h>
#include <vector>
#include "ChildProcess.h"
#include "GuiTestUtil.h"
#include "ProgramPath.h"
#include "Screenshot.h"
#include "KvdSettings.h"
#include "RemoteListView.h"
#include "TestFiles.h"
#include "WizardDriver.h"
#include "WizardResource.h"

namespace {

constexpr int kNext = 0x3024;

// A visible top-level dialog of the process that carries the control id.
HWND FindProcessDialog(DWORD process, int controlId)
{
    return ghFindProcessWindow(process, [&](HWND wnd) { return ::GetDlgItem(wnd, controlId) != nullptr; });
}

// Waits for the process to end; its exit code, 99 when it had to be stopped.
DWORD EndOf(UniqueHandle& process)
{
    if (::WaitForSingleObject(process.Get(), 30000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.Get(), 99);
        // Returned directly, because TerminateProcess does not wait for the process to be gone and
        // the exit code could still read as STILL_ACTIVE.
        return 99;
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process.Get(), &code);
    return code;
}

std::wstring TempPath(const std::wstring& name)
{
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its result with a backslash, so the name follows without one.
    return std::wstring(temp) + name + L"-" + std::to_wstring(::GetCurrentProcessId());
}

TEST(ProgramTest, StartsOnWelcomeAndEndsAfterTheQuitQuestion)
{
    const std::wstring output = TempPath(L"traviso-program") + L".txt";
    UniqueHandle process = goStartWithOutput(gsTravisoProgramPath(), L"", output);
    ASSERT_TRUE(process);
    const DWORD id = ::GetProcessId(process.Get());

    HWND sheet = nullptr;
    // The condition stores the window it finds in sheet, which the steps below use.
    EXPECT_TRUE(gbWaitUntil([&] { return (sheet = FindProcessDialog(id, IDC_ABOUT_BUTTON)) != nullptr; }, 30000));
    // A missing window is no early return: EndOf must still run, or the process would be left
    // behind.
    if (sheet) {
        EXPECT_TRUE(gbWaitUntil([&] { return gsWindowText(sheet) == L"Vortan Korvid Traviso Tool"; }));
        // The task buttons are children of the page dialog, not of the sheet, hence the lookup
        // through the current page.
        HWND page = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        EXPECT_TRUE(::GetDlgItem(page, IDC_TASK_COORDINATOR));
        gsSaveScreenshot(sheet);
        ::PostMessageW(::GetDlgItem(sheet, IDCANCEL), BM_CLICK, 0, 0);
        // The click on Cancel was posted because a sent one would return only after the modal
        // question had been answered.
        HWND box = nullptr;
        EXPECT_TRUE(gbWaitUntil([&] { return (box = FindProcessDialog(id, IDYES)) != nullptr; }));
        if (box)
            ::PostMessageW(::GetDlgItem(box, IDYES), BM_CLICK, 0, 0);
    }
    EXPECT_EQ(EndOf(process), 1u) << "Traviso did not end as after the quit question";
    ::DeleteFileW(output.c_str());
}

// A station's program on a computer of its own: the vault view that computer
// has is listed on the Vault page of its wizard, and choosing it logs in.
TEST(ProgramTest, AStationsWizardListsItsVaultViewAndLogsIn)
{
    const std::wstring folder = TempPath(L"trv-program-vault");
    // The remainder keeps the name to 14 characters at most, within the 15 of a NetBIOS computer
    // name: process 123456 gives TRV-PROG-23456.
    const std::wstring station = L"TRV-PROG-" + std::to_wstring(::GetCurrentProcessId() % 100000);
    KvdCreateOptions create;
    create.msVaultName = L"Program Vault " + std::to_wstring(::GetCurrentProcessId());
    create.msDataFolder = folder + L"\\data";
    create.msLocalViewFolder = folder + L"\\view";
    create.msLogin = L"coordinator";
    create.msFullName = L"Coordinator of Upgrades";
    const KvdViewSettings view = gvCreateVault(create);
    gvRemoveStationRegistry(station);

    const std::wstring output = TempPath(L"traviso-station") + L".txt";
    UniqueHandle process = goStartWithOutput(gsTravisoProgramPath(), L"", output, gsStationEnvironment(station));
    ASSERT_TRUE(process);
    // An ASSERT in the callback leaves the callback alone, so the cleanup at the end of the test
    // runs in any case.
    const bool shown = WizardDriver::Attach(::GetProcessId(process.Get()), [&](WizardDriver& d) {
        ASSERT_TRUE(d.WaitPage(IDD_WIZARD_WELCOME));
        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_VERSION));
        ASSERT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_VAULT));
        HWND list = d.Control(IDC_VAULT_LIST);
        int ours = -1;
        ASSERT_TRUE(gbWaitUntil([&] {
            // Counted anew at each poll, since rows may arrive late; the loop ends at the first
            // match.
            for (int i = 0; i < giRemoteListCount(list) && ours < 0; ++i)
                if (gsRemoteListItemText(list, i) == view.msVaultName)
                    ours = i;
            return ours >= 0;
        })) << "the station's vault view is not listed";
        EXPECT_TRUE(gbSetRemoteListItemState(list, ours, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED));
        EXPECT_EQ(guRemoteListItemState(list, ours, LVIS_SELECTED), static_cast<UINT>(LVIS_SELECTED));
        ::SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(ours), FALSE);
        ::RedrawWindow(d.Sheet(), nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
        gsSaveScreenshot(d.Sheet(), L"vault");
        EXPECT_TRUE(d.ClickToPage(kNext, IDD_WIZARD_SEARCH)) << "the vault was not logged in";
        ASSERT_EQ(d.ClickToBox(IDCANCEL, L"", IDYES), L"Are you sure you want to quit this Tool?");
    });
    EXPECT_TRUE(shown) << "the wizard did not show";
    EXPECT_EQ(EndOf(process), 1u);
    // Removed after EndOf, when the program no longer holds the vault's files open.
    gvDeleteVaultView(view.msVaultName);
    gvRemoveStationRegistry(station);
    gvRemoveTree(gsGetStationTempFolder(station));
    gvRemoveTree(folder);
    ::DeleteFileW(output.c_str());
}

TEST(ProgramTest, CarriesItsVersion)
{
    const std::wstring path = gsTravisoProgramPath();
    DWORD handle = 0;
    DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> data(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, data.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&info), &length));
    // MAKELONG takes the low word first, so the two values together read 34.0.5069.0.
    EXPECT_EQ(info->dwFileVersionMS, MAKELONG(0, 34));
    EXPECT_EQ(info->dwFileVersionLS, MAKELONG(0, 5069));
}

}  // namespace
