/*
 * Keeps a bitmap together with its description and a palette that fits it. Attach does the work
 * for both ways in: mbCreateCopy24 first attaches a new section and then fills its pixels through
 * the bits pointer.
 */
#include "Dib.h"
#include <vector>

bool CDib::Attach(HBITMAP bitmap)
{
    m_bitmap.Reset(bitmap);
    m_info = {};
    m_palette.Reset();
    if (!bitmap)
        return false;
    DIBSECTION section = {};
    int bytes = ::GetObjectW(bitmap, sizeof(section), &section);
    if (bytes == 0)
        return false;
    m_info = section.dsBm;
    // A plain bitmap fills only the BITMAP part of the structure, so the header's height is read
    // only when a full DIBSECTION came back.
    m_topDown = bytes == sizeof(DIBSECTION) && section.dsBmih.biHeight < 0;

    RGBQUAD table[256] = {};
    UINT colours = 0;
    // The colour table can be read only through a DC that has the bitmap selected. Bitmaps without
    // a table give 0 colours and so the halftone palette.
    if (UniqueHdc memory{::CreateCompatibleDC(nullptr)}) {
        SelectedObject selected(memory.Get(), bitmap);
        colours = ::GetDIBColorTable(memory.Get(), 0, 256, table);
    }
    if (colours > 0) {
        std::vector<BYTE> buffer(sizeof(LOGPALETTE) + colours * sizeof(PALETTEENTRY));
        auto* palette = reinterpret_cast<LOGPALETTE*>(buffer.data());
        palette->palVersion = 0x300;
        palette->palNumEntries = static_cast<WORD>(colours);
        for (UINT i = 0; i < colours; ++i)
            palette->palPalEntry[i] = {table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue, 0};
        m_palette.Reset(::CreatePalette(palette));
    } else {
        ScreenDc screen;
        m_palette.Reset(::CreateHalftonePalette(screen.Get()));
    }
    return true;
}

bool CDib::mbCreateCopy24(HBITMAP source, int width, int height)
{
    void* bits = nullptr;
    // Attach takes ownership of the detached section, which stays attached even when source is
    // null.
    if (!Attach(goCreateDibSection(width, height, 24, &bits).Detach()) || !source)
        return false;
    BITMAPINFO bi = goTopDownDibInfo(width, height, 24);
    ScreenDc screen;
    return ::GetDIBits(screen.Get(), source, 0, height, bits, &bi, DIB_RGB_COLORS) == height;
}

BYTE* CDib::mpGetRow(int y) const noexcept
{
    if (!m_info.bmBits || y < 0 || y >= m_info.bmHeight)
        return nullptr;
    // Bottom-up sections store the last row first: with 10 rows, row 0 is at memory row 9.
    int row = m_topDown ? y : m_info.bmHeight - 1 - y;
    return static_cast<BYTE*>(m_info.bmBits) + static_cast<size_t>(row) * m_info.bmWidthBytes;
}
