#pragma once
// A device-independent bitmap section with its description and a palette: the
// colour table of a bitmap with one, else a halftone palette of the screen.
// Owns the bitmap and the palette.
#include <windows.h>
#include "UniqueGdi.h"

class CDib {
public:
    CDib() = default;
    virtual ~CDib() = default;
    CDib(const CDib&) = delete;
    CDib& operator=(const CDib&) = delete;

    // Takes the bitmap over and reads its description; false (the bitmap still
    // taken) when the handle is null or not a bitmap.
    bool Attach(HBITMAP bitmap);
    // A new 24-bit section of the size, filled with a copy of the bitmap.
    bool mbCreateCopy24(HBITMAP source, int width, int height);

    HBITMAP GetHandle() const noexcept { return m_bitmap.Get(); }
    const BITMAP& GetBitmap() const noexcept { return m_info; }
    HPALETTE GetPalette() const noexcept { return m_palette.Get(); }
    // Bytes of row y (top-down) of a section, null for other bitmaps.
    BYTE* mpGetRow(int y) const noexcept;

private:
    UniqueHBitmap m_bitmap;
    BITMAP m_info = {};
    UniqueHPalette m_palette;
    bool m_topDown = false;
};
