/*
 * Draws an owner-drawn button and tracks the mouse over it through a window subclass. mbAttach
 * must come first, then mvSetIcon, which fixes the icon size and decides between themed and
 * classic drawing. From then on the hook passes messages to OnMessage: a reflected draw request
 * reaches DrawItem, and mouse moves start a timer that later ends the hot look. m_hot links the
 * two, since changing it repaints the button and DrawItem turns it into a theme state.
 */
#include "ThemeButton.h"
#include <vsstyle.h>
#include <windowsx.h>
#include <algorithm>
#include "DPIHelper.h"
#include "Dib.h"
#include "UniqueGdi.h"

namespace {

// Holds the brightness curve: 60 becomes 90 and 99 becomes 148, while 100 and above stay as they
// are.
struct GreyTable {
    BYTE t[256];
    GreyTable()
    {
        for (int v = 0; v < 256; ++v)
            t[v] = static_cast<BYTE>(std::min(255, v < 100 ? v + v / 2 : v));
    }
};

}  // namespace

BYTE gbyGreyOf(BYTE red, BYTE green, BYTE blue)
{
    // Built once, on the first call. The bytes are added as int, so the sum of up to 765 does not
    // overflow, and the average stays within the table: (30, 60, 90) averages 60 and yields 90.
    static const GreyTable table;
    return table.t[(red + green + blue) / 3];
}

HICON ghMakeGreyedIcon(HICON icon, int width, int height)
{
    ICONINFO info = {};
    if (!icon || !::GetIconInfo(icon, &info))
        return nullptr;
    // GetIconInfo hands out new bitmaps that must be deleted, hence the owners. A black-and-white
    // icon has no colour bitmap and so gets no greyed copy.
    UniqueHBitmap colour(info.hbmColor), mask(info.hbmMask);
    if (!colour || !mask)
        return nullptr;
    CDib dib;
    if (!dib.mbCreateCopy24(colour.Get(), width, height))
        return nullptr;
    for (int y = 0; y < height; ++y) {
        BYTE* p = dib.mpGetRow(y);
        for (int x = 0; p && x < width; ++x, p += 3) {
            // A 24-bit DIB stores blue, green, red in that order, so p[2] is red.
            BYTE g = gbyGreyOf(p[2], p[1], p[0]);
            p[0] = p[1] = p[2] = g;
        }
    }
    // CreateIconIndirect copies both bitmaps, so mask and dib may go when the function returns.
    ICONINFO greyed = {TRUE, 0, 0, mask.Get(), dib.GetHandle()};
    return ::CreateIconIndirect(&greyed);
}

int giPushButtonState(UINT itemState, bool hot)
{
    // The order of the tests sets the priority. Hot beats disabled but not pressed, and disabled
    // beats pressed: ODS_SELECTED with hot gives PBS_PRESSED, and ODS_SELECTED with ODS_DISABLED
    // gives PBS_DISABLED.
    bool pressed = (itemState & ODS_SELECTED) != 0;
    if (hot && !pressed)
        return PBS_HOT;
    if (itemState & (ODS_DISABLED | ODS_GRAYED))
        return PBS_DISABLED;
    if (pressed)
        return PBS_PRESSED;
    if (itemState & ODS_HOTLIGHT)
        return PBS_HOT;
    if (itemState & ODS_FOCUS)
        return PBS_DEFAULTED;
    return PBS_NORMAL;
}

ThemeButton::~ThemeButton()
{
    if (m_normalIcon)
        ::DestroyIcon(m_normalIcon);
    if (m_disabledIcon)
        ::DestroyIcon(m_disabledIcon);
}

bool ThemeButton::mbAttach(HWND button)
{
    // A window is bound once; binding it again changes nothing.
    if (!button || m_hook.GetHwnd() == button || !m_hook.Subclass(button))
        return false;
    Attach(button);
    // The button type is a number in the BS_TYPEMASK bits, not a set of flags, so the old type is
    // cleared before BS_OWNERDRAW is put in.
    LONG_PTR style = ::GetWindowLongPtrW(button, GWL_STYLE);
    ::SetWindowLongPtrW(button, GWL_STYLE, (style & ~static_cast<LONG_PTR>(BS_TYPEMASK)) | BS_OWNERDRAW);
    return true;
}

void ThemeButton::mvSetIcon(HICON normal, HICON disabled, int, int, const wchar_t* caption)
{
    // An ignored call stores nothing, so the icons passed to it remain the caller's.
    if (m_initialised)
        return;
    m_initialised = true;
    SIZE size = CDPIHelper::get()->getDesiredBitmapImageSize(e_korvidSmallSystemIcon, SIZE{16, 16});
    m_iconWidth = size.cx;
    m_iconHeight = size.cy;
    // Without push button theme data the button keeps the classic look, and OnMouseMove then does
    // no hot tracking.
    m_themed = m_theme.mbOpen(m_hWnd) && m_theme.mhGetTheme(kThemeButtonPush, nullptr) != nullptr;
    if (m_normalIcon && m_normalIcon != normal)
        ::DestroyIcon(m_normalIcon);
    m_normalIcon = normal;
    m_hot = false;
    if (caption && *caption) {
        m_caption = caption;
        m_hasCaption = true;
    }
    // A greyed copy was made from the previous normal icon and would no longer match.
    // m_disabledIconMade tells it from an icon supplied by the caller.
    if (m_disabledIconMade && m_disabledIcon) {
        ::DestroyIcon(m_disabledIcon);
        m_disabledIcon = nullptr;
    }
    m_disabledIconMade = false;
    if (disabled) {
        if (m_disabledIcon && m_disabledIcon != disabled)
            ::DestroyIcon(m_disabledIcon);
        m_disabledIcon = disabled;
    }
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void ThemeButton::mvChangeIcon(HICON normal)
{
    if (m_normalIcon && m_normalIcon != normal)
        ::DestroyIcon(m_normalIcon);
    m_normalIcon = normal;
    // A disabled icon supplied by the caller is kept; a greyed copy is dropped and made again at
    // the next disabled drawing.
    if (m_disabledIconMade && m_disabledIcon) {
        ::DestroyIcon(m_disabledIcon);
        m_disabledIcon = nullptr;
        m_disabledIconMade = false;
    }
    if (m_hWnd)
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

HICON ThemeButton::mhIconToDraw(bool disabled)
{
    if (!disabled)
        return m_normalIcon;
    // Made on first need, at the size set by mvSetIcon. If that fails, the normal icon is drawn
    // and the next disabled drawing tries again.
    if (!m_disabledIcon && m_normalIcon) {
        m_disabledIcon = ghMakeGreyedIcon(m_normalIcon, m_iconWidth, m_iconHeight);
        m_disabledIconMade = m_disabledIcon != nullptr;
    }
    return m_disabledIcon ? m_disabledIcon : m_normalIcon;
}

void ThemeButton::DrawItem(const DRAWITEMSTRUCT& item)
{
    HDC dc = item.hDC;
    RECT r = item.rcItem;
    const bool pressed = (item.itemState & ODS_SELECTED) != 0;
    const bool disabled = (item.itemState & (ODS_DISABLED | ODS_GRAYED)) != 0;
    bool drawnThemed = false;
    if (m_themed) {
        // The parent is painted first because themed buttons can have transparent parts, such as
        // rounded corners.
        m_theme.mbDrawParentBackground(m_hWnd, dc, r);
        drawnThemed = m_theme.mbDrawBackground(dc, r, kThemeButtonPush, giPushButtonState(item.itemState, m_hot));
    }
    if (!drawnThemed) {
        // The face is inset by 2 pixels to leave room for the edge drawn around it.
        RECT face = r;
        ::InflateRect(&face, -2, -2);
        ::FillRect(dc, &face, ::GetSysColorBrush(COLOR_BTNFACE));
        ::DrawEdge(dc, &r, pressed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
    }
    // The pressed look moves the content 1 pixel right, and down as well in
    // the classic look.
    const int shiftX = pressed ? 1 : 0;
    const int shiftY = pressed && !drawnThemed ? 1 : 0;
    HICON icon = mhIconToDraw(disabled);
    const int midX = (r.left + r.right) / 2;
    const int midY = (r.top + r.bottom) / 2;
    if (!m_hasCaption) {
        if (icon)
            ::DrawIconEx(dc, midX - m_iconWidth / 2 + shiftX, midY - m_iconHeight / 2 + shiftY, icon, m_iconWidth,
                         m_iconHeight, 0, nullptr, DI_NORMAL);
        return;
    }
    RECT measure = {0, 0, r.right - r.left, r.bottom - r.top};
    ::DrawTextW(dc, m_caption.c_str(), -1, &measure, DT_CALCRECT | DT_SINGLELINE);
    // Text wider than the button is cut to the button's width.
    const int tw = std::min<int>(measure.right - measure.left, r.right - r.left);
    const int th = measure.bottom - measure.top;
    // Icon, a gap of 4 and text are centred as one block. In a button 100 wide with an icon of 16
    // and text of 40, left is 50 - 60 / 2 = 20 and the text runs from 40 to 80.
    const int left = midX - (m_iconWidth + tw + 4) / 2 + shiftX;
    if (icon)
        ::DrawIconEx(dc, left, midY - m_iconHeight / 2 + shiftY, icon, m_iconWidth, m_iconHeight, 0, nullptr,
                     DI_NORMAL);
    RECT text = {left + m_iconWidth + 4, midY - th / 2 + shiftY, 0, 0};
    text.right = text.left + tw;
    text.bottom = text.top + th;
    int oldMode = ::SetBkMode(dc, TRANSPARENT);
    COLORREF oldColour = ::SetTextColor(dc, ::GetSysColor(COLOR_BTNTEXT));
    // The embossed look needs this order: white first, then grey one pixel up and to the left on
    // top of it.
    if (disabled) {
        ::SetTextColor(dc, RGB(255, 255, 255));
        ::DrawTextW(dc, m_caption.c_str(), -1, &text, DT_SINGLELINE);
        ::OffsetRect(&text, -1, -1);
        ::SetTextColor(dc, ::GetSysColor(COLOR_GRAYTEXT));
    }
    ::DrawTextW(dc, m_caption.c_str(), -1, &text, DT_SINGLELINE);
    ::SetTextColor(dc, oldColour);
    ::SetBkMode(dc, oldMode);
}

void ThemeButton::OnDoubleClicked(UINT, POINT) {}

void ThemeButton::mvSetHot(bool hot)
{
    // Mouse moves arrive in quick succession; without this test each would repaint the button.
    if (m_hot == hot)
        return;
    m_hot = hot;
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

void ThemeButton::OnMouseMove(UINT, POINT)
{
    if (m_themed && IsWindowEnabled()) {
        mvSetHot(true);
        // One timer serves the whole hover. If SetTimer fails, m_hoverTimer stays 0 and the next
        // move tries again.
        if (m_hoverTimer == 0 && ::SetTimer(m_hWnd, kHoverTimer, kHoverMs, nullptr))
            m_hoverTimer = kHoverTimer;
    }
}

void ThemeButton::OnTimer(UINT_PTR)
{
    POINT cursor = {};
    RECT window = {};
    ::GetCursorPos(&cursor);
    ::GetWindowRect(m_hWnd, &window);
    // Both values are in screen coordinates. The timer runs on while the cursor is inside an
    // enabled button; leaving or disabling it ends the hot look at the next tick.
    if (::PtInRect(&window, cursor) && IsWindowEnabled())
        return;
    mvSetHot(false);
    ::KillTimer(m_hWnd, m_hoverTimer);
    m_hoverTimer = 0;
}

void ThemeButton::OnLButtonDblClk(UINT flags, POINT point)
{
    // The second press of a quick pair arrives as a double click, so BN_CLICKED is posted to the
    // parent to make it count as a click too.
    OnDoubleClicked(flags, point);
    ::PostMessageW(::GetParent(m_hWnd), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(), BN_CLICKED),
                   reinterpret_cast<LPARAM>(m_hWnd));
}

void ThemeButton::OnDestroy()
{
    // Lets mvSetIcon take effect again for another window.
    m_initialised = false;
    if (m_hoverTimer) {
        ::KillTimer(m_hWnd, m_hoverTimer);
        m_hoverTimer = 0;
    }
}

bool ThemeButton::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    switch (msg) {
    case OCM_DRAWITEM:
        DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        result = TRUE;
        return true;
    case WM_MOUSEMOVE:
        OnMouseMove(static_cast<UINT>(wParam), point);
        return false;  // then the button's own handling
    case WM_TIMER:
        // Timers with other ids are left to the button's own procedure.
        if (wParam != m_hoverTimer || m_hoverTimer == 0)
            return false;
        OnTimer(wParam);
        result = 0;
        return true;
    case WM_LBUTTONDBLCLK:
        OnLButtonDblClk(static_cast<UINT>(wParam), point);
        result = 0;
        return true;
    case WM_DESTROY:
        // The button's own procedure handles the message first, and the object's state is reset
        // after it.
        result = m_hook.DefProc(msg, wParam, lParam);
        OnDestroy();
        return true;
    default:
        return false;
    }
}
