#include "Subclass.h"
#include <commctrl.h>
#include <utility>

bool CSubclassedWindow::Subclass(HWND wnd) noexcept
{
    Unsubclass();
    if (!wnd || !::SetWindowSubclass(wnd, &CSubclassedWindow::Proc, 1, reinterpret_cast<DWORD_PTR>(this)))
        return false;
    m_hWnd = wnd;
    return true;
}

void CSubclassedWindow::Unsubclass() noexcept
{
    if (m_hWnd)
        ::RemoveWindowSubclass(m_hWnd, &CSubclassedWindow::Proc, 1);
    m_hWnd = nullptr;
}

void CSubclassedWindow::Rethrow()
{
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
}

LRESULT CSubclassedWindow::DefProc(UINT msg, WPARAM wParam, LPARAM lParam) const noexcept
{
    return ::DefSubclassProc(m_hWnd, msg, wParam, lParam);
}

LRESULT CALLBACK CSubclassedWindow::Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR, DWORD_PTR data)
{
    auto* self = reinterpret_cast<CSubclassedWindow*>(data);
    if (msg == WM_NCDESTROY) {
        self->Unsubclass();
        return ::DefSubclassProc(wnd, msg, wParam, lParam);
    }
    try {
        LRESULT result = 0;
        if (self->OnMessage(msg, wParam, lParam, result))
            return result;
    } catch (...) {
        self->OnFailure(std::current_exception());
    }
    return ::DefSubclassProc(wnd, msg, wParam, lParam);
}

bool gbReflectToControl(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (msg != WM_DRAWITEM)
        return false;
    auto* item = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    if (!item || item->CtlType == ODT_MENU || !item->hwndItem)
        return false;
    result = ::SendMessageW(item->hwndItem, OCM_BASE + msg, wParam, lParam);
    return result != 0;
}
