/*
 * Helps tests to wait for windows, get them painted and check a dialog's layout. The waiting
 * functions repeat a search through gbWaitUntil until it finds a window or time runs out, and then
 * return null. Showing a window on top ends in gvPaintNow, which treats windows of the calling
 * thread and of other threads differently. The layout check first collects the dialog's visible
 * direct children in client coordinates, then tests each one's place, text and overlap, and
 * returns one line per fault.
 */
#include "GuiTestUtil.h"
#include <commctrl.h>
#include <utility>
#include <vector>

void gvInitTestControls()
{
    // A static local is initialised once, at the first call, even when several threads arrive
    // together; later calls do nothing.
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
        // Tested before the clock, so the condition is tried at least once even with a timeout of
        // 0.
        if (cond())
            return true;
        if (::GetTickCount64() >= end)
            return false;
        ::Sleep(5);
    }
}

namespace {
// The enumeration passes its callback a single value, so the predicate and the result travel
// together in this struct. It can live on the caller's stack because the enumeration ends before
// the caller returns.
struct FindData {
    const std::function<bool(HWND)>* pred;
    HWND found;
};

BOOL CALLBACK FindProc(HWND wnd, LPARAM param)
{
    auto* data = reinterpret_cast<FindData*>(param);
    wchar_t cls[64] = {};
    ::GetClassNameW(wnd, cls, 64);
    // "#32770" is the window class of standard dialogs. The predicate comes last, so it sees only
    // visible dialogs, and the first match ends the enumeration.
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
    // The condition stores what it finds, so after a timeout the last, null result is returned.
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
            // Unlike the search by thread, this one takes a window of whatever class, so the
            // predicate has to be narrow enough by itself.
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
    // Longer text is cut to 511 characters and the closing null.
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
    // The window is asked first, because the enumeration covers only its descendants.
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
    // WM_NULL has no effect in the window; an answer shows that its thread handles messages. Paint
    // messages come after other queued ones, so the wait for empty update regions follows. Each
    // step may use the full timeout, so the call can take about twice that long.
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

namespace {

struct Shown {
    HWND wnd;
    RECT place;  // in the dialog's client coordinates
};

BOOL CALLBACK CollectShown(HWND wnd, LPARAM param)
{
    auto* dialog = reinterpret_cast<std::pair<HWND, std::vector<Shown>>*>(param);
    // The enumeration also goes into children of children, such as the header inside a list view,
    // which would be reported as lying over its own list.
    if (::GetParent(wnd) != dialog->first || !::IsWindowVisible(wnd))
        return TRUE;
    // Taken in screen coordinates and then mapped as two corner points, so that it can be compared
    // with the dialog's client area.
    RECT place;
    ::GetWindowRect(wnd, &place);
    ::MapWindowPoints(nullptr, dialog->first, reinterpret_cast<POINT*>(&place), 2);
    dialog->second.push_back({wnd, place});
    return TRUE;
}

std::wstring ClassOf(HWND wnd)
{
    wchar_t name[64] = {};
    ::GetClassNameW(wnd, name, 64);
    return name;
}

bool IsGroupBox(HWND wnd)
{
    // The type is a number in the low style bits and not a set of flags: BS_GROUPBOX is 7 and
    // contains the bit of BS_CHECKBOX, 2. So the masked value is compared as a whole.
    return _wcsicmp(ClassOf(wnd).c_str(), L"Button") == 0 &&
           (::GetWindowLongW(wnd, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX;
}

// The size the text takes in width (wrapped when wrap is set), with the control's font.
SIZE TextSize(HWND wnd, const std::wstring& text, int width, bool wrap)
{
    HDC dc = ::GetDC(wnd);
    // A fresh device context has the system font, which would give other sizes than the control's
    // own.
    HGDIOBJ old = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(wnd, WM_GETFONT, 0, 0)));
    // DT_CALCRECT draws nothing and adjusts this box. Wrapped text grows in height, but a single
    // word wider than the box widens it, so the caller has to check both directions.
    RECT box = {0, 0, width, 0};
    ::DrawTextW(dc, text.c_str(), -1, &box, DT_CALCRECT | (wrap ? DT_WORDBREAK : DT_SINGLELINE));
    ::SelectObject(dc, old);
    ::ReleaseDC(wnd, dc);
    return {box.right - box.left, box.bottom - box.top};
}

// Why the control's text does not fit its place; empty when it does.
std::wstring TextFault(HWND wnd)
{
    const std::wstring cls = ClassOf(wnd);
    const LONG style = ::GetWindowLongW(wnd, GWL_STYLE);
    RECT client;
    ::GetClientRect(wnd, &client);
    int width = client.right, height = client.bottom;
    bool wrap;
    if (_wcsicmp(cls.c_str(), L"Button") == 0) {
        switch (style & BS_TYPEMASK) {
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON: {
            // The text of a check box or radio button gets what the box leaves over: 13 + 4 = 17
            // px at 96 dpi, 34 px at 192 dpi.
            HDC dc = ::GetDC(wnd);
            const int dpi = ::GetDeviceCaps(dc, LOGPIXELSX);
            ::ReleaseDC(wnd, dc);
            // The box and the gap before the text.
            width -= ::MulDiv(13 + 4, dpi, 96);
            wrap = (style & BS_MULTILINE) != 0;
            break;
        }
        default:
            return {};
        }
    } else if (_wcsicmp(cls.c_str(), L"Static") == 0) {
        // Only the plain text kinds are measured; icons, bitmaps and other statics are passed
        // over.
        const LONG kind = style & SS_TYPEMASK;
        if (kind != SS_LEFT && kind != SS_CENTER && kind != SS_RIGHT && kind != SS_LEFTNOWORDWRAP)
            return {};
        wrap = kind != SS_LEFTNOWORDWRAP;
    } else if (_wcsicmp(cls.c_str(), WC_LISTVIEWW) == 0) {
        // Columns exist only in the report view. There, widths of 120 and 200 in a client area of
        // 300 px are a fault, as 320 does not fit.
        if ((style & LVS_TYPEMASK) != LVS_REPORT)
            return {};
        HWND header = reinterpret_cast<HWND>(::SendMessageW(wnd, LVM_GETHEADER, 0, 0));
        const int columns = header ? static_cast<int>(::SendMessageW(header, HDM_GETITEMCOUNT, 0, 0)) : 0;
        int total = 0;
        for (int i = 0; i < columns; ++i)
            total += static_cast<int>(::SendMessageW(wnd, LVM_GETCOLUMNWIDTH, i, 0));
        if (total > width)
            return L"columns of " + std::to_wstring(total) + L" px in " + std::to_wstring(width) + L" px";
        return {};
    } else {
        return {};
    }
    const std::wstring text = gsWindowText(wnd);
    // The width can fall to zero or below once the check box's share is taken off, so this is
    // settled before measuring. A control without text has no fault.
    if (text.empty() || width <= 0)
        return text.empty() ? std::wstring() : L"no room for its text";
    const SIZE needed = TextSize(wnd, text, width, wrap);
    if (needed.cx > width || needed.cy > height)
        return L"text of " + std::to_wstring(needed.cx) + L"x" + std::to_wstring(needed.cy) + L" px in " +
               std::to_wstring(width) + L"x" + std::to_wstring(height) + L" px";
    return {};
}

std::wstring Name(HWND wnd)
{
    return L"control " + std::to_wstring(::GetDlgCtrlID(wnd)) + L" \"" + gsWindowText(wnd) + L"\"";
}

}  // namespace

std::wstring gsLayoutFaults(HWND dialog)
{
    std::pair<HWND, std::vector<Shown>> shown{dialog, {}};
    ::EnumChildWindows(dialog, CollectShown, reinterpret_cast<LPARAM>(&shown));
    RECT client;
    ::GetClientRect(dialog, &client);
    std::wstring faults;
    const std::vector<Shown>& controls = shown.second;
    for (size_t i = 0; i < controls.size(); ++i) {
        const Shown& c = controls[i];
        // Touching the border is allowed: a right edge equal to the client's is still inside.
        if (c.place.left < client.left || c.place.top < client.top || c.place.right > client.right ||
            c.place.bottom > client.bottom)
            faults += Name(c.wnd) + L": outside the dialog\n";
        const std::wstring text = TextFault(c.wnd);
        if (!text.empty())
            faults += Name(c.wnd) + L": " + text + L"\n";
        // Group boxes are meant to surround other controls, so they are left out of the overlap
        // test, but not of the two checks above.
        if (IsGroupBox(c.wnd))
            continue;
        // Starting behind i reports each pair once and never compares a control with itself.
        for (size_t j = i + 1; j < controls.size(); ++j) {
            RECT both;
            // Controls that merely share an edge do not intersect: one from 0 to 50 and the next
            // from 50 to 100 are fine.
            if (!IsGroupBox(controls[j].wnd) && ::IntersectRect(&both, &c.place, &controls[j].place))
                faults += Name(c.wnd) + L" and " + Name(controls[j].wnd) + L": over one another\n";
        }
    }
    return faults;
}
