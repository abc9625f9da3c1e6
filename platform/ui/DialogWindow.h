#pragma once
// What a dialog and a property page share: the handlers of the messages both
// receive, called by one base switch in OnMessage. A derived class handles its
// own messages in its OnMessage and passes the rest to this one.
#include <windows.h>
#include "Window.h"

class CDialogWindow : public CWindow {
public:
    virtual ~CDialogWindow() = default;

protected:
    CDialogWindow() noexcept = default;
    CDialogWindow(const CDialogWindow&) = delete;
    CDialogWindow& operator=(const CDialogWindow&) = delete;

    // Called once the window and its controls exist. True lets the dialog
    // manager set the focus, false means the handler set it.
    virtual BOOL OnInitDialog() { return TRUE; }
    // A WM_COMMAND from a control or a menu. True when handled.
    virtual bool OnCommand(int /*id*/, int /*notifyCode*/, HWND /*control*/) { return false; }
    // A WM_NOTIFY from a child. True when handled; result is the notification's answer.
    virtual bool OnNotify(int /*id*/, NMHDR* /*header*/, LRESULT& /*result*/) { return false; }
    // A WM_TIMER of a timer set with SetTimer on this window.
    virtual void OnTimer(UINT_PTR /*id*/) {}
    // WM_DESTROY, while the controls still exist.
    virtual void OnDestroy() {}
    // Every message; the base switch calls the handlers above and reflects
    // WM_DRAWITEM to the owner-drawn control that sent it. Return true and set
    // result when the message was handled. result is the message's answer:
    // returned as it is for the messages a dialog procedure answers by value
    // (WM_INITDIALOG, WM_CTLCOLOR..., ...), else stored as DWLP_MSGRESULT.
    virtual bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
};
