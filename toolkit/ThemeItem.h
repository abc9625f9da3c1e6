#pragma once
// Access to the visual-styles library, loaded at run time from the system
// folder so that the program also runs where it is missing. Theme handles are
// opened on first use for the window given to mbOpen and closed with the object.
#include <windows.h>
#include <uxtheme.h>

// A theme code names class and part: the low 16 bits are the part, the highest
// set bit of bits 31..26 the class.
constexpr DWORD kThemeButtonPush = 0x80000001;  // "Button", push button

class ThemeItem {
public:
    ThemeItem() = default;
    virtual ~ThemeItem();
    ThemeItem(const ThemeItem&) = delete;
    ThemeItem& operator=(const ThemeItem&) = delete;

    // True when the library is loaded with all seven entry points (at once when
    // it already is); false frees it again.
    bool mbOpen(HWND window);
    bool mbIsLoaded() const noexcept { return m_module != nullptr; }
    // The theme of the code's class (opened on first use) and its part; null
    // when the library is not loaded, the code names no class or the class has
    // no theme here.
    HTHEME mhGetTheme(DWORD themeCode, int* part);
    // Draws the code's background in the state; false when there is no theme or
    // the drawing call fails (the caller then draws the classic way).
    bool mbDrawBackground(HDC dc, const RECT& rect, DWORD themeCode, int state);
    // The parent window's background behind the rectangle; false without the entry point.
    bool mbDrawParentBackground(HWND window, HDC dc, const RECT& rect);

private:
    using OpenFn = HTHEME(WINAPI*)(HWND, LPCWSTR);
    using CloseFn = HRESULT(WINAPI*)(HTHEME);
    using DrawBackgroundFn = HRESULT(WINAPI*)(HTHEME, HDC, int, int, const RECT*, const RECT*);
    using ContentRectFn = HRESULT(WINAPI*)(HTHEME, HDC, int, int, const RECT*, RECT*);
    using RegionFn = HRESULT(WINAPI*)(HTHEME, HDC, int, int, const RECT*, HRGN*);
    using PartSizeFn = HRESULT(WINAPI*)(HTHEME, HDC, int, int, const RECT*, THEMESIZE, SIZE*);
    using ParentBackgroundFn = HRESULT(WINAPI*)(HWND, HDC, const RECT*);
    static constexpr int kClasses = 6;

    void mvUnload();

    HMODULE m_module = nullptr;
    HWND m_window = nullptr;
    OpenFn m_open = nullptr;
    DrawBackgroundFn m_drawBackground = nullptr;
    CloseFn m_close = nullptr;
    ContentRectFn m_contentRect = nullptr;
    RegionFn m_region = nullptr;
    PartSizeFn m_partSize = nullptr;
    ParentBackgroundFn m_parentBackground = nullptr;
    HTHEME m_themes[kClasses] = {};
};
