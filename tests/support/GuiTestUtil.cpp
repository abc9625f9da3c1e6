#include "GuiTestUtil.h"
#include <commctrl.h>

void gvInitTestControls()
{
    static bool done = [] {
        INITCOMMONCONTROLSEX icc = {sizeof(icc), 0xFF};
        return ::InitCommonControlsEx(&icc) != FALSE;
    }();
    (void)done;
}

bool gbWaitUntil(const std::function<bool()>& cond, DWORD timeoutMs)
{
    ULONGLONG end = ::GetTickCount64() + timeoutMs;
    for (;;) {
        if (cond())
            return true;
        if (::GetTickCount64() >= end)
            return false;
        ::Sleep(5);
    }
}

namespace {
struct FindData {
    const std::function<bool(HWND)>* pred;
    HWND found;
};

BOOL CALLBACK FindProc(HWND wnd, LPARAM param)
{
    auto* data = reinterpret_cast<FindData*>(param);
    wchar_t cls[64] = {};
    ::GetClassNameW(wnd, cls, 64);
    if (wcscmp(cls, L"#32770") == 0 && ::IsWindowVisible(wnd) && (*data->pred)(wnd)) {
        data->found = wnd;
        return FALSE;
    }
    return TRUE;
}
}  // namespace

HWND ghFindThreadDialog(DWORD threadId, const std::function<bool(HWND)>& pred)
{
    FindData data{&pred, nullptr};
    ::EnumThreadWindows(threadId, &FindProc, reinterpret_cast<LPARAM>(&data));
    return data.found;
}

HWND ghWaitThreadDialog(DWORD threadId, const std::function<bool(HWND)>& pred, DWORD timeoutMs)
{
    HWND found = nullptr;
    gbWaitUntil([&] { return (found = ghFindThreadDialog(threadId, pred)) != nullptr; }, timeoutMs);
    return found;
}

HWND ghFindProcessWindow(DWORD processId, const std::function<bool(HWND)>& pred)
{
    struct Search {
        DWORD process;
        const std::function<bool(HWND)>* pred;
        HWND found;
    } search{processId, &pred, nullptr};
    ::EnumWindows(
        [](HWND wnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            DWORD owner = 0;
            ::GetWindowThreadProcessId(wnd, &owner);
            if (owner != s->process || !::IsWindowVisible(wnd) || !(*s->pred)(wnd))
                return TRUE;
            s->found = wnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND ghWaitProcessWindow(DWORD processId, const std::function<bool(HWND)>& pred, DWORD timeoutMs)
{
    HWND found = nullptr;
    gbWaitUntil([&] { return (found = ghFindProcessWindow(processId, pred)) != nullptr; }, timeoutMs);
    return found;
}

std::wstring gsWindowText(HWND wnd)
{
    wchar_t text[512] = {};
    ::GetWindowTextW(wnd, text, 512);
    return text;
}
