/*
 * Lets an object see a control's messages through the common controls' subclass chain, with the
 * object's address as reference data. StaticProc offers each message to OnMessage and gives the
 * control what was not handled; the link ends on request, with the object or with the window.
 */
#include "SubclassWnd.h"
#include <commctrl.h>

CSubclassWnd::~CSubclassWnd()
{
    mvUnsubclass();
}

bool CSubclassWnd::mbSubclass(HWND window)
{
    if (!window || m_window == window)
        return false;
    // An object holds one window at a time. If the new one cannot be subclassed, the old one is
    // already released and m_window stays null.
    mvUnsubclass();
    if (!::SetWindowSubclass(window, &CSubclassWnd::StaticProc, 1, reinterpret_cast<DWORD_PTR>(this)))
        return false;
    m_window = window;
    return true;
}

void CSubclassWnd::mvUnsubclass()
{
    if (m_window) {
        ::RemoveWindowSubclass(m_window, &CSubclassWnd::StaticProc, 1);
        m_window = nullptr;
    }
}

LRESULT CSubclassWnd::DefSubclassProc(UINT msg, WPARAM wParam, LPARAM lParam)
{
    return ::DefSubclassProc(m_window, msg, wParam, lParam);
}

LRESULT CALLBACK CSubclassWnd::StaticProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                          DWORD_PTR data)
{
    auto* self = reinterpret_cast<CSubclassWnd*>(data);
    if (msg == WM_NCDESTROY) {
        // The control finishes its own cleanup first, without OnMessage being asked. Clearing
        // m_window afterwards keeps the destructor from using a dead handle.
        LRESULT r = ::DefSubclassProc(wnd, msg, wParam, lParam);
        if (self && self->m_window == wnd)
            self->mvUnsubclass();
        return r;
    }
    try {
        LRESULT result = 0;
        if (self && self->OnMessage(msg, wParam, lParam, result))
            return result;
    } catch (...) {
        // No caller to carry it to: it is reported to the debugger and the
        // control handles the message itself.
        ::OutputDebugStringW(L"CSubclassWnd: a message handler raised an exception\n");
    }
    return ::DefSubclassProc(wnd, msg, wParam, lParam);
}

bool gbReflectToControl(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (msg != WM_DRAWITEM)
        return false;
    auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    // For a menu, hwndItem holds a menu handle, which cannot receive messages.
    if (!item || item->CtlType == ODT_MENU || !item->hwndItem)
        return false;
    result = ::SendMessageW(item->hwndItem, OCM_BASE + msg, wParam, lParam);
    return result != 0;
}
