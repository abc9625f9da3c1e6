#pragma once
// A control window subclassed by an object: the object's OnMessage sees every
// message of the window before the control's own procedure, and messages that
// the parent reflects to the control (OCM_ codes, see gbReflectToControl).
// The window is released again at WM_NCDESTROY. Handlers must not throw: an
// exception is caught and the message left to the control.
#include <windows.h>

// Reflected notifications: the parent forwards WM_DRAWITEM and the like to the
// control that sent them as OCM_BASE + the message.
constexpr UINT OCM_BASE = WM_USER + 0x1C00;
constexpr UINT OCM_DRAWITEM = OCM_BASE + WM_DRAWITEM;

class CSubclassWnd {
public:
    CSubclassWnd() = default;
    virtual ~CSubclassWnd();
    CSubclassWnd(const CSubclassWnd&) = delete;
    CSubclassWnd& operator=(const CSubclassWnd&) = delete;

    // False when the window is null or already subclassed by this object.
    bool mbSubclass(HWND window);
    void mvUnsubclass();
    HWND mhGetSubclassed() const noexcept { return m_window; }

protected:
    // True when handled; result is the message's answer.
    virtual bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
    // The control's own handling of a message.
    LRESULT DefSubclassProc(UINT msg, WPARAM wParam, LPARAM lParam);

private:
    static LRESULT CALLBACK StaticProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                       DWORD_PTR data);
    HWND m_window = nullptr;
};

// For a parent's WM_DRAWITEM from a control: sends it to the control as
// OCM_DRAWITEM. True when the control handled it (result is then its answer).
bool gbReflectToControl(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
