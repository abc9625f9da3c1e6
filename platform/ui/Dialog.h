#pragma once
// A modal dialog made from a dialog template resource, with virtual handlers in
// place of message maps. One static procedure stores `this` at WM_INITDIALOG and
// hands every later message to OnMessage, whose base switch (CDialogWindow's)
// calls the handlers.
// Handlers may throw: the exception ends the dialog and DoModal raises it again.
#include <windows.h>
#include <exception>
#include "DialogWindow.h"

class CDialog : public CDialogWindow {
public:
    // templateId: the resource id of the dialog template; the template is
    // looked up in the module given by SetResourceModule (the program's own by default).
    CDialog(UINT templateId, HWND parent) noexcept : m_templateId(templateId), m_parent(parent) {}

    // Runs the dialog modally. Returns the code given to EndDialog, or -1 when
    // the dialog cannot be created. Raises again what a handler raised.
    INT_PTR DoModal();
    // Ends the modal loop once the current message is handled.
    void EndDialog(INT_PTR result) const noexcept { ::EndDialog(m_hWnd, result); }

    void SetResourceModule(HINSTANCE module) noexcept { m_module = module; }
    HWND GetParentHwnd() const noexcept { return m_parent; }

protected:
    // A WM_COMMAND. True when handled. The base ends the dialog on IDOK and IDCANCEL
    // through OnOK and OnCancel.
    bool OnCommand(int id, int notifyCode, HWND control) override;
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // WM_SETCURSOR: true when the handler set the cursor itself.
    virtual bool OnSetCursor(HWND /*over*/, UINT /*hitTest*/, UINT /*message*/) { return false; }
    // WM_SETCURSOR first, then CDialogWindow's switch.
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    static INT_PTR CALLBACK StaticProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

    UINT m_templateId;
    HWND m_parent;
    HINSTANCE m_module = nullptr;
    std::exception_ptr m_failure;
};
