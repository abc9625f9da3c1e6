#pragma once
// An owner-drawn push button that shows a small icon, optionally followed by a
// caption, in the system's visual style when one is active (with a hot look
// while the mouse is over it) and with a classic raised or sunken frame
// otherwise. Disabled, it shows a greyed copy of its icon and an embossed
// caption. Owns its icons; the window belongs to its dialog, which reflects
// WM_DRAWITEM to it (CDialog does).
#include <windows.h>
#include <string>
#include "ui/Controls.h"
#include "ui/Subclass.h"
#include "ThemeItem.h"

class ThemeButton : public CButton {
public:
    ThemeButton() = default;
    virtual ~ThemeButton();

    // Binds the object to a button of a dialog and makes it owner-drawn.
    bool mbAttach(HWND button);
    // Only the first call per window takes effect. The icon size is the small
    // system icon size (width and height are not used). Takes the icons over;
    // without a disabled icon a greyed one is made on first need.
    void mvSetIcon(HICON normal, HICON disabled, int width, int height, const wchar_t* caption);
    // Once the icon is set: shows another normal icon (taken over) and
    // forgets a greyed one made from the old icon.
    void mvChangeIcon(HICON normal);

    bool mbIsThemed() const noexcept { return m_themed; }
    bool mbIsHot() const noexcept { return m_hot; }
    HICON mhGetDisabledIcon() const noexcept { return m_disabledIcon; }
    HICON mhGetIcon() const noexcept { return m_normalIcon; }
    const std::wstring& msGetCaption() const noexcept { return m_caption; }
    // The hot-tracking timer's id, 0 while none runs.
    UINT_PTR muGetHoverTimer() const noexcept { return m_hoverTimer; }

    // The owner-draw request.
    virtual void DrawItem(const DRAWITEMSTRUCT& item);
    // The second click of a double click; does nothing here.
    virtual void OnDoubleClicked(UINT flags, POINT point);

    // Hot-tracking timer id and period.
    static constexpr UINT_PTR kHoverTimer = 1;
    static constexpr UINT kHoverMs = 50;

protected:
    // Every message of the button (and the reflected OCM_DRAWITEM) before the
    // button's own procedure; true when handled.
    virtual bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result);
    void OnMouseMove(UINT flags, POINT point);
    void OnTimer(UINT_PTR id);
    void OnLButtonDblClk(UINT flags, POINT point);
    void OnDestroy();

private:
    // The button window's subclass: its messages go to OnMessage; a handler that
    // raises is reported to the debugger and the button handles the message.
    class ButtonHook : public CSubclassedWindow {
    public:
        explicit ButtonHook(ThemeButton& button) noexcept : m_button(button) {}
        using CSubclassedWindow::DefProc;

    protected:
        bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override
        {
            return m_button.OnMessage(msg, wParam, lParam, result);
        }
        void OnFailure(std::exception_ptr) noexcept override
        {
            ::OutputDebugStringW(L"ThemeButton: a message handler raised an exception\n");
        }

    private:
        ThemeButton& m_button;
    };

    void mvSetHot(bool hot);
    HICON mhIconToDraw(bool disabled);

    ButtonHook m_hook{*this};
    UINT_PTR m_hoverTimer = 0;
    bool m_initialised = false;
    ThemeItem m_theme;
    bool m_themed = false;
    HICON m_normalIcon = nullptr;
    HICON m_disabledIcon = nullptr;
    int m_iconWidth = 0;
    int m_iconHeight = 0;
    bool m_hot = false;
    bool m_disabledIconMade = false;
    std::wstring m_caption;
    bool m_hasCaption = false;
};

// The grey that a pixel of the greyed icon gets: T[(red + green + blue) / 3],
// where T[v] lightens values below 100 by half.
BYTE gbyGreyOf(BYTE red, BYTE green, BYTE blue);
// A greyed copy of an icon (its colours turned grey, its own mask), owned by
// the caller; null when the icon's information cannot be read.
HICON ghMakeGreyedIcon(HICON icon, int width, int height);
// The theme state of a push button for an owner-draw item state and the
// button's hot flag; always one of the push button's states (1 to 5).
int giPushButtonState(UINT itemState, bool hot);
