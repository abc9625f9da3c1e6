#pragma once
// An owned popup menu built at run time and tracked at a point.
#include <windows.h>
#include <string>

class CPopupMenu {
public:
    // Raises ComError when the menu cannot be created.
    CPopupMenu();
    ~CPopupMenu() { if (m_menu) ::DestroyMenu(m_menu); }
    CPopupMenu(const CPopupMenu&) = delete;
    CPopupMenu& operator=(const CPopupMenu&) = delete;

    void AppendItem(UINT id, const std::wstring& text, bool enabled = true) const noexcept
    {
        ::AppendMenuW(m_menu, MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED), id, text.c_str());
    }
    void AppendSeparator() const noexcept { ::AppendMenuW(m_menu, MF_SEPARATOR, 0, nullptr); }
    HMENU GetHandle() const noexcept { return m_menu; }
    // Shows the menu at a screen point and waits for the choice: the chosen
    // item's id, 0 when the menu was dismissed. Nothing is posted to owner.
    UINT Track(HWND owner, POINT screen) const noexcept
    {
        return static_cast<UINT>(::TrackPopupMenu(m_menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON, screen.x,
                                                  screen.y, 0, owner, nullptr));
    }

private:
    HMENU m_menu;
};
