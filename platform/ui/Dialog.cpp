/*
 * Runs a modal dialog and carries messages from the system's C callback to the object's virtual
 * handlers. DoModal passes the object through DialogBoxParamW, StaticProc picks it up at
 * WM_INITDIALOG, and OnMessage then handles what it can before the base switch sees the rest. An
 * exception must not cross the system's frames, so StaticProc keeps it in m_failure until DoModal
 * can raise it.
 */
#include "Dialog.h"
#include <utility>
#include "DialogAnswer.h"


INT_PTR CDialog::DoModal()
{
    m_failure = nullptr;
    HINSTANCE module = m_module ? m_module : ::GetModuleHandleW(nullptr);
    INT_PTR result = ::DialogBoxParamW(module, MAKEINTRESOURCEW(m_templateId), m_parent, &CDialog::StaticProc,
                                       reinterpret_cast<LPARAM>(this));
    m_hWnd = nullptr;
    // The exchange empties m_failure before the throw, so the object does not hold on to the
    // exception.
    if (m_failure)
        std::rethrow_exception(std::exchange(m_failure, nullptr));
    return result;
}

bool CDialog::OnCommand(int id, int, HWND)
{
    switch (id) {
    case IDOK:
        OnOK();
        return true;
    case IDCANCEL:
        OnCancel();
        return true;
    default:
        return false;
    }
}

bool CDialog::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (msg == WM_SETCURSOR) {
        // This answer counts only if OnSetCursor returns true; otherwise the dialog manager does
        // its default cursor handling.
        result = TRUE;
        return OnSetCursor(reinterpret_cast<HWND>(wParam), LOWORD(lParam), HIWORD(lParam));
    }
    return CDialogWindow::OnMessage(msg, wParam, lParam, result);
}

INT_PTR CALLBACK CDialog::StaticProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    CDialog* self = nullptr;
    if (msg == WM_INITDIALOG) {
        self = reinterpret_cast<CDialog*>(lParam);
        self->m_hWnd = wnd;
        ::SetWindowLongPtrW(wnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<CDialog*>(::GetWindowLongPtrW(wnd, DWLP_USER));
    }
    // Messages that arrive before WM_INITDIALOG, such as WM_SETFONT, find no object yet and get
    // default handling.
    if (!self)
        return FALSE;
    if (msg == WM_NCDESTROY) {
        ::SetWindowLongPtrW(wnd, DWLP_USER, 0);
        return FALSE;
    }
    try {
        LRESULT result = 0;
        if (!self->OnMessage(msg, wParam, lParam, result))
            return FALSE;
        return giDialogAnswer(wnd, msg, result);
    } catch (...) {
        // The first exception wins, as messages sent while the dialog closes may throw again.
        if (!self->m_failure)
            self->m_failure = std::current_exception();
        ::EndDialog(wnd, -1);
        return msg == WM_INITDIALOG ? TRUE : FALSE;
    }
}
