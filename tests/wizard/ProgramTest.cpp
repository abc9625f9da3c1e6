#include <gtest/gtest.h>
#include <windows.h>
#include <prsht.h>
#include <vector>
#include "ChildProcess.h"
#include "GuiTestUtil.h"
#include "ProgramPath.h"
#include "Screenshot.h"
#include "WizardResource.h"

namespace {


struct Found {
    DWORD process;
    int controlId;
    HWND window;
};

// A visible top-level dialog of the process that carries the control id.
HWND FindProcessDialog(DWORD process, int controlId)
{
    Found found{process, controlId, nullptr};
    ::EnumWindows(
        [](HWND wnd, LPARAM param) -> BOOL {
            auto* f = reinterpret_cast<Found*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(wnd, &owner);
            if (owner == f->process && ::IsWindowVisible(wnd) && ::GetDlgItem(wnd, f->controlId)) {
                f->window = wnd;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.window;
}

TEST(ProgramTest, StartsOnWelcomeAndEndsAfterTheQuitQuestion)
{
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    const std::wstring output = std::wstring(temp) + L"traviso-program-" + std::to_wstring(::GetCurrentProcessId()) + L".txt";
    UniqueHandle process = goStartWithOutput(gsTravisoProgramPath(), L"", output);
    ASSERT_TRUE(process);
    const DWORD id = ::GetProcessId(process.Get());

    HWND sheet = nullptr;
    EXPECT_TRUE(gbWaitUntil([&] { return (sheet = FindProcessDialog(id, IDC_ABOUT_BUTTON)) != nullptr; }, 30000));
    if (sheet) {
        EXPECT_TRUE(gbWaitUntil([&] { return gsWindowText(sheet) == L"Vortan Korvid Traviso Tool"; }));
        HWND page = reinterpret_cast<HWND>(::SendMessageW(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        EXPECT_TRUE(::GetDlgItem(page, IDC_TASK_COORDINATOR));
        gsSaveScreenshot(sheet);
        ::PostMessageW(::GetDlgItem(sheet, IDCANCEL), BM_CLICK, 0, 0);
        HWND box = nullptr;
        EXPECT_TRUE(gbWaitUntil([&] { return (box = FindProcessDialog(id, IDYES)) != nullptr; }));
        if (box)
            ::PostMessageW(::GetDlgItem(box, IDYES), BM_CLICK, 0, 0);
    }
    if (::WaitForSingleObject(process.Get(), 30000) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.Get(), 99);
        ADD_FAILURE() << "Traviso did not end";
    }
    DWORD code = 0;
    ::GetExitCodeProcess(process.Get(), &code);
    EXPECT_EQ(code, 1u);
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
    EXPECT_EQ(info->dwFileVersionMS, MAKELONG(0, 34));
    EXPECT_EQ(info->dwFileVersionLS, MAKELONG(0, 5069));
}

}  // namespace
