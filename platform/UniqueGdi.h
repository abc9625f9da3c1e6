#pragma once
// Move-only owners of GDI and USER objects, on the owner template of UniqueHandle.h.
#include <windows.h>
#include "UniqueHandle.h"

using UniqueHIcon = UniqueResource<NullInvalidTraits<HICON, ::DestroyIcon>>;
using UniqueHBitmap = UniqueResource<NullInvalidTraits<HBITMAP, ::DeleteObject>>;
using UniqueHPalette = UniqueResource<NullInvalidTraits<HPALETTE, ::DeleteObject>>;
// A device context made with CreateCompatibleDC or CreateDC.
using UniqueHdc = UniqueResource<NullInvalidTraits<HDC, ::DeleteDC>>;

// A top-down device-independent bitmap description of the size and depth.
inline BITMAPINFO goTopDownDibInfo(int width, int height, WORD bitCount) noexcept
{
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = bitCount;
    bi.bmiHeader.biCompression = BI_RGB;
    return bi;
}

// A top-down section of the size and depth; bits gets its pixels.
inline UniqueHBitmap goCreateDibSection(int width, int height, WORD bitCount, void** bits) noexcept
{
    BITMAPINFO bi = goTopDownDibInfo(width, height, bitCount);
    return UniqueHBitmap(::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, bits, nullptr, 0));
}

// The screen's device context for a scope (GetDC / ReleaseDC).
class ScreenDc {
public:
    ScreenDc() noexcept : m_dc(::GetDC(nullptr)) {}
    ~ScreenDc() { if (m_dc) ::ReleaseDC(nullptr, m_dc); }
    ScreenDc(const ScreenDc&) = delete;
    ScreenDc& operator=(const ScreenDc&) = delete;
    HDC Get() const noexcept { return m_dc; }
    explicit operator bool() const noexcept { return m_dc != nullptr; }

private:
    HDC m_dc;
};

// Selects an object into a device context for a scope.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) noexcept : m_dc(dc), m_old(::SelectObject(dc, object)) {}
    ~SelectedObject() { if (m_old) ::SelectObject(m_dc, m_old); }
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;

private:
    HDC m_dc;
    HGDIOBJ m_old;
};
