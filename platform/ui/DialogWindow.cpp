/*
 * Unpacks the messages common to dialogs and property pages and calls the matching virtual
 * handler; a false return leaves the message to the dialog manager.
 */
#include "DialogWindow.h"
#include "Subclass.h"

bool CDialogWindow::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (msg) {
    case WM_INITDIALOG:
        result = OnInitDialog();
        return true;
    case WM_COMMAND:
        result = 0;
        return OnCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
    case WM_NOTIFY: {
        auto* header = reinterpret_cast<NMHDR*>(lParam);
        if (!header)
            return false;
        // Zero is the default answer, so a handler sets result only when its notification needs
        // another value.
        result = 0;
        return OnNotify(static_cast<int>(header->idFrom), header, result);
    }
    case WM_TIMER:
        OnTimer(static_cast<UINT_PTR>(wParam));
        result = 0;
        return true;
    case WM_DESTROY:
        OnDestroy();
        result = 0;
        return true;
    case WM_DRAWITEM:
        return gbReflectToControl(msg, wParam, lParam, result);
    default:
        return false;
    }
}
