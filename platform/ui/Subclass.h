#pragma once
// Subclasses an existing window (a list's header, a control of a page) so a
// derived class sees its messages first, through one virtual handler. Nothing
// raised in the handler crosses the window procedure: it is kept and raised
// again by Rethrow (the owning dialog or page calls it after the message), and
// the message then goes on to the window's own procedure.
#include <windows.h>
#include <exception>
#include "Window.h"

// Reflected notifications: a parent forwards WM_DRAWITEM to the control that
// sent it as OCM_BASE + the message (see gbReflectToControl).
constexpr UINT OCM_BASE = WM_USER + 0x1C00;
constexpr UINT OCM_DRAWITEM = OCM_BASE + WM_DRAWITEM;

class CSubclassedWindow : public CWindow {
public:
    CSubclassedWindow() noexcept = default;
    virtual ~CSubclassedWindow() { Unsubclass(); }
    CSubclassedWindow(const CSubclassedWindow&) = delete;
    CSubclassedWindow& operator=(const CSubclassedWindow&) = delete;

    // False when the window is null or cannot be subclassed.
    bool Subclass(HWND wnd) noexcept;
    void Unsubclass() noexcept;
    // Raises the exception a handler raised since the last call, if any.
    void Rethrow();

protected:
    // True and result when handled; false passes the message on.
    virtual bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) = 0;
    LRESULT DefProc(UINT msg, WPARAM wParam, LPARAM lParam) const noexcept;
    // What OnMessage raised; the base keeps the first for Rethrow.
    virtual void OnFailure(std::exception_ptr failure) noexcept
    {
        if (!m_failure)
            m_failure = failure;
    }

private:
    static LRESULT CALLBACK Proc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam);
    std::exception_ptr m_failure;
};

// For a parent's WM_DRAWITEM from a control: sends it to the control as
// OCM_DRAWITEM. True when the control handled it (result is then its answer).
bool gbReflectToControl(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
