/*
 * Binds the uxtheme.dll functions at run time and draws with theme handles cached per class.
 * mbOpen must succeed first: it loads the library and fills the function pointers, which mvUnload
 * clears together. A theme code then goes through classOf to a slot in m_themes, which mhGetTheme
 * fills on demand and mbDrawBackground draws with.
 */
#include "ThemeItem.h"

namespace {

// Theme classes by the bit of the code's high word, from bit 31 down.
constexpr const wchar_t* kClassNames[] = {L"Button", L"Status", L"Window", L"Toolbar", L"EXPLORERBAR", L"REBAR"};

template <typename Fn>
bool lookUp(HMODULE module, const char* name, Fn& fn)
{
    fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
    return fn != nullptr;
}

// Index into kClassNames, -1 when the code names no class.
int classOf(DWORD themeCode)
{
    // Tests the highest bit first, so a code with several class bits takes the highest one:
    // 0x80000001 gives 0, 0x10000003 gives 3, "Toolbar".
    for (int i = 0; i < 6; ++i)
        if (themeCode & (0x80000000u >> i))
            return i;
    return -1;
}

}  // namespace

ThemeItem::~ThemeItem()
{
    mvUnload();
}

void ThemeItem::mvUnload()
{
    // The handles must be closed while the library is still loaded, since m_close points into it.
    if (m_close)
        for (HTHEME& theme : m_themes)
            if (theme) {
                m_close(theme);
                theme = nullptr;
            }
    if (m_module)
        ::FreeLibrary(m_module);
    m_module = nullptr;
    m_open = nullptr;
    m_drawBackground = nullptr;
    m_close = nullptr;
    m_contentRect = nullptr;
    m_region = nullptr;
    m_partSize = nullptr;
    m_parentBackground = nullptr;
}

bool ThemeItem::mbOpen(HWND window)
{
    // A repeated call keeps the first window, because the cached handles are opened for it.
    if (m_module)
        return true;
    m_window = window;
    m_module = ::LoadLibraryExW(L"uxtheme.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!m_module)
        return false;
    // Stops at the first missing entry point; mvUnload then resets the pointers already found.
    bool all = lookUp(m_module, "OpenThemeData", m_open) && lookUp(m_module, "CloseThemeData", m_close) &&
               lookUp(m_module, "DrawThemeBackground", m_drawBackground) &&
               lookUp(m_module, "GetThemeBackgroundContentRect", m_contentRect) &&
               lookUp(m_module, "GetThemeBackgroundRegion", m_region) &&
               lookUp(m_module, "GetThemePartSize", m_partSize) &&
               lookUp(m_module, "DrawThemeParentBackground", m_parentBackground);
    if (!all)
        mvUnload();
    return all;
}

HTHEME ThemeItem::mhGetTheme(DWORD themeCode, int* part)
{
    if (part)
        *part = static_cast<int>(themeCode & 0xFFFF);
    int index = classOf(themeCode);
    if (!m_module || index < 0)
        return nullptr;
    // A failed open leaves the slot null, so the next call tries again.
    if (!m_themes[index])
        m_themes[index] = m_open(m_window, kClassNames[index]);
    return m_themes[index];
}

bool ThemeItem::mbDrawBackground(HDC dc, const RECT& rect, DWORD themeCode, int state)
{
    int part = 0;
    HTHEME theme = mhGetTheme(themeCode, &part);
    if (!theme)
        return false;
    return SUCCEEDED(m_drawBackground(theme, dc, part, state, &rect, &rect));
}

bool ThemeItem::mbDrawParentBackground(HWND window, HDC dc, const RECT& rect)
{
    if (!m_parentBackground)
        return false;
    m_parentBackground(window, dc, &rect);
    return true;
}
