#pragma once
// A modal dialog made from a dialog template resource, with virtual handlers in
// place of message maps. One static procedure stores `this` at WM_INITDIALOG and
// hands every later message to OnMessage, whose base switch calls the handlers.
// Handlers may throw: the exception ends the dialog and DoModal raises it again.
#include <windows.h>
#include <exception>
#include "Window.h"

class CDialog : public CWindow {
public:
    // templateId: the resource id of the dialog template; the template is
    // looked up in the module given by SetResourceModule (the program's own by default).
    CDialog(UINT templateId, HWND parent) noexcept : m_templateId(templateId), m_parent(parent) {}
    virtual ~CDialog() = default;
    CDialog(const CDialog&) = delete;
    CDialog& operator=(const CDialog&) = delete;

    // Runs the dialog modally. Returns the code given to EndDialog, or -1 when
    // the dialog cannot be created. Raises again what a handler raised.
    INT_PTR DoModal();
    // Ends the modal loop once the current message is handled.
    void EndDialog(INT_PTR result) const noexcept { ::EndDialog(m_hWnd, result); }

    void SetResourceModule(HINSTANCE module) noexcept { m_module = module; }
    HWND GetParentHwnd() const noexcept { return m_parent; }

protected:
    // Called once the window and its controls exist. True lets the dialog
    // manager set the focus, false means the handler set it.
    virtual BOOL OnInitDialog() { return TRUE; }
    // A WM_COMMAND. True when handled. The base ends the dialog on IDOK and IDCANCEL
    // through OnOK and OnCancel.
    virtual bool OnCommand(int id, int notifyCode, HWND control);
    virtual void OnOK() { EndDialog(IDOK); }
    virtual void OnCancel() { EndDialog(IDCANCEL); }
    // A WM_TIMER of a timer set with SetTimer on this dialog.
    virtual void OnTimer(UINT_PTR /*id*/) {}
    // WM_SETCURSOR: true when the handler set the cursor itself.
    virtual bool OnSetCursor(HWND /*over*/, UINT /*hitTest*/, UINT /*message*/) { return false; }
    // A WM_NOTIFY from a child. True when handled; result is the notification's answer.
    virtual bool OnNotify(int /*id*/, NMHDR* /*header*/, LRESULT& /*result*/) { return false; }
    // WM_DESTROY, while the controls still exist.
    virtual void OnDestroy() {}
    // Every message; the base switch calls the handlers above. Return true and
    // set result when the message was handled. result is the message's answer:
    // returned as it is for the messages a dialog procedure answers by value
    // (WM_INITDIALOG, WM_CTLCOLOR..., ...), else stored as DWLP_MSGRESULT.
    virtual bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);

private:
    static INT_PTR CALLBACK StaticProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);

    UINT m_templateId;
    HWND m_parent;
    HINSTANCE m_module = nullptr;
    std::exception_ptr m_failure;
};
