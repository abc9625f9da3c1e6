#pragma once
// The small drawing of the broken assembly warning: assembly A (upgraded) and
// assembly B (not upgraded) both use part C (upgraded by overwriting its
// version), as three boxes with soft shadows and two arrows, drawn with GDI+
// (which the application has started) in pixels from an origin.
#include <windows.h>
#include <string>

class BrokenAssemblyIllustration {
public:
    BrokenAssemblyIllustration();

    void mvSetTexts(const std::wstring& a, const std::wstring& b, const std::wstring& c);
    // Client pixels of the drawing's top left corner.
    void mvSetOrigin(int x, int y) noexcept { m_x = x; m_y = y; }
    // Draws into the device context; the two pictures come from the module's
    // bitmaps (the program's own by default).
    void mvDraw(HDC dc, HINSTANCE module = nullptr) const;

    int miGetX() const noexcept { return m_x; }
    int miGetY() const noexcept { return m_y; }
    const std::wstring& msGetTextA() const noexcept { return m_textA; }
    const std::wstring& msGetTextB() const noexcept { return m_textB; }
    const std::wstring& msGetTextC() const noexcept { return m_textC; }

private:
    int m_x = 0;
    int m_y = 0;
    std::wstring m_textA;
    std::wstring m_textB;
    std::wstring m_textC;
};
