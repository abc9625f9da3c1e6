/*
 * Fetches window text and child placement through Win32 calls on the wrapped handle, turning
 * failures into empty results.
 */
#include "Window.h"

std::wstring CWindow::GetWindowText() const
{
    int n = ::GetWindowTextLengthW(m_hWnd);
    if (n <= 0)
        return {};
    // The extra slot holds the terminator, which the resize below cuts off again.
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    n = ::GetWindowTextW(m_hWnd, text.data(), n + 1);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

RECT CWindow::GetChildRect(int id) const noexcept
{
    RECT r = {};
    HWND child = ::GetDlgItem(m_hWnd, id);
    if (child && ::GetWindowRect(child, &r))
        ::MapWindowPoints(nullptr, m_hWnd, reinterpret_cast<POINT*>(&r), 2);
    return r;
}
