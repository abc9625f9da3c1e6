#pragma once
// An icon composed of an image list's image with an overlay image drawn on top.
// Owns the icon and destroys it with itself.
#include <windows.h>
#include <commctrl.h>

class CIcon {
public:
    // No icon (GetIcon() null) when an image cannot be read.
    CIcon(HIMAGELIST list, int image, int overlayImage);
    ~CIcon();
    CIcon(const CIcon&) = delete;
    CIcon& operator=(const CIcon&) = delete;

    HICON GetIcon() const noexcept { return m_icon; }

private:
    HICON composeAlpha(HIMAGELIST list, int image, int overlayImage);

    HICON m_icon = nullptr;
};
