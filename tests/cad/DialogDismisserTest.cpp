// The dialog dismisser against a window of another process: a copy of this
// program (started in its helper mode) shows a dialog titled as the CAD's
// own; the dismisser answers it only when its filter accepts that process.
#include <gtest/gtest.h>
#include <windows.h>
#include <string>
#include <DialogDismisser.h>
#include <UniqueHandle.h>

namespace {

constexpr wchar_t kHelperVariable[] = L"TRV_DISMISSER_HELPER";
constexpr DWORD kAnswered = 7, kNotAnswered = 8;

// Helper mode: a top-level window titled "Vortan" until Enter reaches it.
TEST(DismisserHelper, ShowsADialogOfItsOwn)
{
    if (::GetEnvironmentVariableW(kHelperVariable, nullptr, 0) == 0)
        GTEST_SKIP() << "runs only as the helper process";
    HWND window = ::CreateWindowExW(0, L"STATIC", L"Vortan", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                                    nullptr, nullptr);
    ASSERT_TRUE(window);
    const ULONGLONG until = ::GetTickCount64() + 60000;
    DWORD result = kNotAnswered;
    while (result == kNotAnswered && ::GetTickCount64() < until) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.hwnd == window && msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN)
                result = kAnswered;
            ::DispatchMessageW(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
    }
    ::DestroyWindow(window);
    ::ExitProcess(result);
}

struct Found {
    DWORD pid;
    bool found;
};

bool HasWindowTitledVortan(DWORD pid)
{
    Found f{pid, false};
    ::EnumWindows(
        [](HWND w, LPARAM p) -> BOOL {
            auto* f = reinterpret_cast<Found*>(p);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(w, &owner);
            wchar_t title[32] = {};
            if (owner == f->pid && ::GetWindowTextW(w, title, 32) > 0 && std::wstring(title) == L"Vortan")
                f->found = true;
            return !f->found;
        },
        reinterpret_cast<LPARAM>(&f));
    return f.found;
}

TEST(DialogDismisser, LeavesADialogOfAnotherProcessAlone)
{
    wchar_t self[MAX_PATH];
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(self) + L"\" --gtest_filter=DismisserHelper.*";
    ::SetEnvironmentVariableW(kHelperVariable, L"1");
    STARTUPINFOW si{sizeof(si)};
    PROCESS_INFORMATION pi{};
    const BOOL started =
        ::CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
    ::SetEnvironmentVariableW(kHelperVariable, nullptr);
    ASSERT_TRUE(started);
    ::CloseHandle(pi.hThread);
    UniqueHandle helper(pi.hProcess);
    for (int i = 0; i < 200 && !HasWindowTitledVortan(pi.dwProcessId); ++i)
        ::Sleep(50);
    ASSERT_TRUE(HasWindowTitledVortan(pi.dwProcessId));

    // The dismisser of another CAD process leaves the dialog alone.
    CDialogDismisser others(50, [](DWORD) { return false; });
    EXPECT_EQ(0, others.miWalkOnce());
    EXPECT_EQ(WAIT_TIMEOUT, ::WaitForSingleObject(helper.Get(), 500)) << "the dialog is still open";
    EXPECT_TRUE(HasWindowTitledVortan(pi.dwProcessId));

    // The dismisser of that process answers it.
    CDialogDismisser own(50, [&](DWORD pid) { return pid == pi.dwProcessId; });
    EXPECT_EQ(1, own.miWalkOnce());
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(helper.Get(), 10000));
    DWORD code = 0;
    ::GetExitCodeProcess(helper.Get(), &code);
    EXPECT_EQ(kAnswered, code);
}

}  // namespace
