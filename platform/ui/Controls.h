#pragma once
// Non-owning views of the standard controls used by the dialogs.
#include <windows.h>
#include <commctrl.h>
#include "Window.h"

class CProgressBar : public CWindow {
public:
    using CWindow::CWindow;
    void SetRange(int low, int high) const noexcept { SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(low), static_cast<LPARAM>(high)); }
    void SetPos(int pos) const noexcept { SendMessage(PBM_SETPOS, static_cast<WPARAM>(pos)); }
    int GetPos() const noexcept { return static_cast<int>(SendMessage(PBM_GETPOS)); }
};

class CButton : public CWindow {
public:
    using CWindow::CWindow;
    // Clicks the button as the user would (posted, so it works across threads).
    bool PostClick() const noexcept { return PostMessage(BM_CLICK); }
};

class CEdit : public CWindow {
public:
    using CWindow::CWindow;
    void SetReadOnly(bool readOnly) const noexcept { SendMessage(EM_SETREADONLY, readOnly ? TRUE : FALSE); }
    void SetSel(int start, int end) const noexcept { SendMessage(EM_SETSEL, static_cast<WPARAM>(start), static_cast<LPARAM>(end)); }
};

class CStatic : public CWindow {
public:
    using CWindow::CWindow;
};
