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

namespace {
BOOL CALLBACK NeedsPaintProc(HWND wnd, LPARAM param)
{
    if (::IsWindowVisible(wnd) && ::GetUpdateRect(wnd, nullptr, FALSE)) {
        *reinterpret_cast<bool*>(param) = true;
        return FALSE;
    }
    return TRUE;
}

bool gbNeedsPaint(HWND wnd)
{
    bool needs = ::GetUpdateRect(wnd, nullptr, FALSE) != FALSE;
    if (!needs)
        ::EnumChildWindows(wnd, &NeedsPaintProc, reinterpret_cast<LPARAM>(&needs));
    return needs;
}
}  // namespace

void gvPaintNow(HWND wnd, DWORD timeoutMs)
{
    // A window of this thread is painted at once; another thread's paints when it pumps.
    if (::GetWindowThreadProcessId(wnd, nullptr) == ::GetCurrentThreadId()) {
        ::RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
        return;
    }
    ::RedrawWindow(wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutW(wnd, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &ignored);
    gbWaitUntil([&] { return !gbNeedsPaint(wnd); }, timeoutMs);
}

void gvShowOnTopPainted(HWND wnd, DWORD timeoutMs)
{
    // Asynchronous: a window of a thread that does not answer holds up no caller.
    ::SetWindowPos(wnd, HWND_TOPMOST, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_ASYNCWINDOWPOS);
    gvPaintNow(wnd, timeoutMs);
    // The display shows what was painted once the server has drawn it.
    ::GdiFlush();
    ::Sleep(100);
}
