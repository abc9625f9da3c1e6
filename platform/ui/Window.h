#pragma once
// Non-owning view of a window: one-line wrappers named after the Win32 calls.
// Copying a view never copies or destroys the window.
#include <windows.h>
#include <string>

class CWindow {
public:
    CWindow(HWND wnd = nullptr) noexcept : m_hWnd(wnd) {}

    HWND GetHwnd() const noexcept { return m_hWnd; }
    void Attach(HWND wnd) noexcept { m_hWnd = wnd; }
    bool IsWindow() const noexcept { return m_hWnd && ::IsWindow(m_hWnd); }

    CWindow GetDlgItem(int id) const noexcept { return CWindow(::GetDlgItem(m_hWnd, id)); }
    // A child control's rectangle in this window's client coordinates; empty
    // when there is no such child.
    RECT GetChildRect(int id) const noexcept;
    // Moves and sizes the window (client coordinates of its parent).
    bool MoveWindow(const RECT& place, bool repaint = true) const noexcept
    {
        return ::MoveWindow(m_hWnd, place.left, place.top, place.right - place.left, place.bottom - place.top,
                            repaint ? TRUE : FALSE) != FALSE;
    }
    int GetDlgCtrlID() const noexcept { return ::GetDlgCtrlID(m_hWnd); }
    bool SetWindowText(const std::wstring& text) const noexcept { return ::SetWindowTextW(m_hWnd, text.c_str()) != FALSE; }
    std::wstring GetWindowText() const;
    bool EnableWindow(bool enable) const noexcept { ::EnableWindow(m_hWnd, enable ? TRUE : FALSE); return true; }
    bool IsWindowEnabled() const noexcept { return ::IsWindowEnabled(m_hWnd) != FALSE; }
    bool ShowWindow(int cmd) const noexcept { return ::ShowWindow(m_hWnd, cmd) != FALSE; }
    bool IsWindowVisible() const noexcept { return ::IsWindowVisible(m_hWnd) != FALSE; }
    bool SetFocus() const noexcept { return ::SetFocus(m_hWnd) != nullptr; }

    LRESULT SendMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) const noexcept { return ::SendMessageW(m_hWnd, msg, w, l); }
    // False when the window is gone or its queue is full; nothing is posted then.
    bool PostMessage(UINT msg, WPARAM w = 0, LPARAM l = 0) const noexcept { return ::PostMessageW(m_hWnd, msg, w, l) != FALSE; }

    bool SetTimer(UINT_PTR id, UINT milliseconds) const noexcept { return ::SetTimer(m_hWnd, id, milliseconds, nullptr) != 0; }
    bool KillTimer(UINT_PTR id) const noexcept { return ::KillTimer(m_hWnd, id) != FALSE; }

protected:
    HWND m_hWnd;
};
