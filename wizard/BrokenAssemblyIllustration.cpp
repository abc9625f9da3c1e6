/*
 * Paints a diagram of three captioned boxes joined by two arrows with GDI+, which the caller must
 * have started. mvDraw lays the boxes out from m_x and m_y and paints in layers: the shadows, then
 * the arrows, then the boxes. The later layers cover the earlier ones, so this order decides what
 * stays visible.
 */
#include "BrokenAssemblyIllustration.h"
#include <algorithm>
#include <memory>
#include <objidl.h>
#include <gdiplus.h>
#include "UniqueGdi.h"
#include "WizardResource.h"

namespace {

using namespace Gdiplus;

constexpr ARGB kShadow = 0xFF404040;
constexpr ARGB kGreen = 0xFF3F6C19;
constexpr ARGB kGreenInner = 0xFFCBECB0;
constexpr ARGB kRed = 0xFFC00000;
constexpr ARGB kRedInner = 0xFFF2A3A7;

// Position and size are in pixels. The text is borrowed from the illustration, so a Box must not
// outlive it.
struct Box {
    int left, top, width, height;
    ARGB border, inner;
    UINT bitmapId;
    const std::wstring* text;
};

// A soft shadow: a bitmap of an eighth of the box's size, coloured from its
// second row and column on, stretched over the box moved by 3,3.
void gvDrawShadow(Graphics& graphics, const Box& box)
{
    // At least one pixel, as a bitmap cannot have a zero side. A box of 220 by 50 gives 27 by 6,
    // of which 26 by 5 are coloured; stretching to 223 by 53 blurs the edges.
    const int w = std::max(1, box.width / 8);
    const int h = std::max(1, box.height / 8);
    Bitmap shadow(w, h, PixelFormat32bppARGB);
    {
        // The inner block ends the painter before its bitmap is used as a source.
        Graphics painter(&shadow);
        painter.Clear(Color(0, 0, 0, 0));
        SolidBrush brush{Color(kShadow)};
        painter.FillRectangle(&brush, 1, 1, w - 1, h - 1);
    }
    graphics.DrawImage(&shadow, box.left + 3, box.top + 3, box.width + 3, box.height + 3);
}

void gvDrawArrow(Graphics& graphics, ARGB colour, int x1, int y1, int x2, int y2)
{
    // The shadow pass comes first, moved by 3,1, so that the coloured arrow lies on top of it.
    for (const auto& [shift, argb] : {std::pair{POINT{3, 1}, kShadow}, std::pair{POINT{0, 0}, colour}}) {
        Pen pen{Color(argb), 5.0f};
        pen.SetEndCap(LineCapArrowAnchor);
        const INT dx = static_cast<INT>(shift.x), dy = static_cast<INT>(shift.y);
        graphics.DrawLine(&pen, x1 + dx, y1 + dy, x2 + dx, y2 + dy);
    }
}

void gvDrawBox(Graphics& graphics, const Box& box, HINSTANCE module, const Font& font)
{
    SolidBrush border{Color(box.border)};
    SolidBrush inner{Color(box.inner)};
    // The inner fill covers all but a frame of 2 pixels: 216 by 46 inside a box of 220 by 50.
    graphics.FillRectangle(&border, box.left, box.top, box.width, box.height);
    graphics.FillRectangle(&inner, box.left + 2, box.top + 2, box.width - 4, box.height - 4);
    // A picture that fails to load is left out, and the box still gets its text. The GDI bitmap
    // must outlive the GDI+ Bitmap made from it, which the inner scope ensures.
    UniqueHBitmap picture(static_cast<HBITMAP>(
        ::LoadImageW(module, MAKEINTRESOURCEW(box.bitmapId), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)));
    if (picture) {
        Bitmap bitmap(picture.Get(), nullptr);
        graphics.DrawImage(&bitmap, box.left + 3, box.top + 3, 45, 45);
    }
    StringFormat format;
    format.SetAlignment(StringAlignmentNear);
    format.SetLineAlignment(StringAlignmentCenter);
    SolidBrush textBrush{Color(kShadow)};
    // For a width of 220 the text area runs from 47 to 215, leaving 5 pixels on the right; longer
    // texts wrap inside it.
    RectF place(static_cast<REAL>(box.left + 47), static_cast<REAL>(box.top + 5), static_cast<REAL>(box.width - 52),
                static_cast<REAL>(box.height - 10));
    graphics.DrawString(box.text->c_str(), static_cast<INT>(box.text->size()), &font, place, &format, &textBrush);
}

}  // namespace

BrokenAssemblyIllustration::BrokenAssemblyIllustration()
    : m_textA(L"Assembly A is upgraded"),
      m_textB(L"Assembly B is not upgraded and may get broken"),
      m_textC(L"Part C is upgraded with version overwrite")
{
}

void BrokenAssemblyIllustration::mvSetTexts(const std::wstring& a, const std::wstring& b, const std::wstring& c)
{
    m_textA = a;
    m_textB = b;
    m_textC = c;
}

void BrokenAssemblyIllustration::mvDraw(HDC dc, HINSTANCE module) const
{
    if (!module)
        module = ::GetModuleHandleW(nullptr);
    const int x = m_x;
    const int y = m_y;
    // The boxes span 520 by 130 pixels from m_x, m_y; with their shadows they reach 526 by 136.
    const Box boxes[] = {
        {x, y, 220, 50, kGreen, kGreenInner, IDB_UPGRADED_ASSEMBLY, &m_textA},
        {x + 280, y, 240, 50, kRed, kRedInner, IDB_BROKEN_ASSEMBLY, &m_textB},
        {x + 100, y + 80, 310, 50, kGreen, kGreenInner, IDB_UPGRADED_ASSEMBLY, &m_textC},
    };

    Graphics graphics(dc);
    graphics.SetSmoothingMode(SmoothingModeHighQuality);
    graphics.SetPageUnit(UnitPixel);
    graphics.SetInterpolationMode(InterpolationModeHighQualityBicubic);
    for (const Box& box : boxes)
        gvDrawShadow(graphics, box);

    // The arrows start 5 pixels inside the upper boxes, which are painted later and hide the blunt
    // ends, and stop at the top edge of the lower box.
    gvDrawArrow(graphics, kGreen, x + 140, y + 45, x + 160, y + 80);
    gvDrawArrow(graphics, kRed, x + 360, y + 45, x + 340, y + 80);

    FontFamily wanted(L"MS Sans Serif");
    std::unique_ptr<FontFamily> fallback;
    const FontFamily* family = &wanted;
    // GDI+ does not handle bitmap fonts, so the wanted family may be unavailable. The generic
    // family is a shared object that must not be deleted, hence the clone for the unique_ptr to
    // own.
    if (wanted.GetLastStatus() != Ok || !wanted.IsAvailable()) {
        fallback.reset(FontFamily::GenericSansSerif()->Clone());
        family = fallback.get();
    }
    Font font(family, 10.0f, FontStyleRegular, UnitPoint);
    graphics.SetTextRenderingHint(TextRenderingHintClearTypeGridFit);
    for (const Box& box : boxes)
        gvDrawBox(graphics, box, module, font);
}
