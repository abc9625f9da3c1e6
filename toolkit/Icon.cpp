/*
 * Builds one icon from an image list entry with another entry of the same list laid over it. For
 * 32-bit lists the pixels are blended here, so that the alpha channel survives; for other depths,
 * or if blending fails, the image list's own merge makes the icon. The resulting handle belongs to
 * the object and is destroyed with it.
 */
#include "Icon.h"
#include <algorithm>
#include <vector>
#include "UniqueGdi.h"

namespace {

// The 32-bit top-down pixels of a bitmap, width by height.
bool readPixels(HBITMAP bitmap, int width, int height, std::vector<DWORD>& pixels)
{
    BITMAPINFO bi = goTopDownDibInfo(width, height, 32);
    pixels.assign(static_cast<size_t>(width) * height, 0);
    ScreenDc screen;
    return ::GetDIBits(screen.Get(), bitmap, 0, height, pixels.data(), &bi, DIB_RGB_COLORS) == height;
}

// Judges the list by its first image; an empty list gives 0 and so takes the merge path.
int listDepth(HIMAGELIST list)
{
    IMAGEINFO info = {};
    if (!::ImageList_GetImageInfo(list, 0, &info) || !info.hbmImage)
        return 0;
    BITMAP bm = {};
    ::GetObjectW(info.hbmImage, sizeof(bm), &bm);
    return bm.bmBitsPixel;
}

}  // namespace

CIcon::CIcon(HIMAGELIST list, int image, int overlayImage)
{
    if (!list || image < 0 || overlayImage < 0)
        return;
    if (listDepth(list) == 32)
        m_icon = composeAlpha(list, image, overlayImage);
    if (!m_icon) {
        HIMAGELIST merged = ::ImageList_Merge(list, image, list, overlayImage, 0, 0);
        if (merged) {
            m_icon = ::ImageList_GetIcon(merged, 0, ILD_NORMAL);
            ::ImageList_Destroy(merged);
        }
    }
}

CIcon::~CIcon()
{
    if (m_icon)
        ::DestroyIcon(m_icon);
}

// The plain image made opaque where its mask is black and its alpha 0 (images
// without an alpha channel), then the overlay laid over it by its alpha.
HICON CIcon::composeAlpha(HIMAGELIST list, int image, int overlayImage)
{
    int width = 0, height = 0;
    if (!::ImageList_GetIconSize(list, &width, &height) || width <= 0 || height <= 0)
        return nullptr;
    UniqueHIcon plain(::ImageList_GetIcon(list, image, ILD_NORMAL));
    UniqueHIcon overlay(::ImageList_GetIcon(list, overlayImage, ILD_NORMAL));
    if (!plain || !overlay)
        return nullptr;
    ICONINFO plainInfo = {}, overlayInfo = {};
    if (!::GetIconInfo(plain.Get(), &plainInfo))
        return nullptr;
    // GetIconInfo creates new bitmaps that the caller must delete, so they are wrapped before the
    // next early return.
    UniqueHBitmap plainColour(plainInfo.hbmColor), plainMask(plainInfo.hbmMask);
    if (!::GetIconInfo(overlay.Get(), &overlayInfo))
        return nullptr;
    UniqueHBitmap overlayColour(overlayInfo.hbmColor), overlayMask(overlayInfo.hbmMask);
    std::vector<DWORD> base, mask, top, topMask;
    // An icon without a colour bitmap is given up here, leaving it to the merge.
    if (!plainColour || !overlayColour || !readPixels(plainColour.Get(), width, height, base) ||
        !readPixels(plainMask.Get(), width, height, mask) || !readPixels(overlayColour.Get(), width, height, top) ||
        !readPixels(overlayMask.Get(), width, height, topMask))
        return nullptr;

    // One pixel with alpha is enough to treat the whole overlay as an alpha image; otherwise its
    // mask decides between 255 and 0.
    bool topHasAlpha = false;
    for (DWORD p : top)
        topHasAlpha = topHasAlpha || (p >> 24) != 0;
    for (size_t i = 0; i < base.size(); ++i) {
        DWORD b = base[i];
        // The mask was read as 32-bit pixels, so its black, meaning opaque, is 0 in the lower 24
        // bits.
        if ((b >> 24) == 0 && (mask[i] & 0xFFFFFF) == 0)
            b |= 0xFF000000;
        DWORD t = top[i];
        unsigned ta = topHasAlpha ? (t >> 24) : ((topMask[i] & 0xFFFFFF) == 0 ? 255 : 0);
        if (ta == 0) {
            base[i] = b;
            continue;
        }
        unsigned ba = b >> 24;
        auto channel = [&](int shift) {
            unsigned tc = (t >> shift) & 0xFF, bc = (b >> shift) & 0xFF;
            // Adding 127 rounds the division: overlay 200 at alpha 128 over base 100 gives 38427 /
            // 255, which is 150.
            return (tc * ta + bc * (255 - ta) + 127) / 255;
        };
        // An opaque base stays opaque: alpha 128 over 255 gives 128 + 127 = 255.
        unsigned a = ta + (ba * (255 - ta) + 127) / 255;
        base[i] = (a << 24) | (channel(16) << 16) | (channel(8) << 8) | channel(0);
    }

    void* bits = nullptr;
    UniqueHBitmap colour = goCreateDibSection(width, height, 32, &bits);
    if (!colour)
        return nullptr;
    // Rows of 32-bit pixels need no padding, so the whole image is copied in one go.
    std::copy(base.begin(), base.end(), static_cast<DWORD*>(bits));
    // Transparency comes from the alpha channel; the AND mask is kept clear.
    std::vector<BYTE> maskBits(static_cast<size_t>((width + 15) / 16) * 2 * height, 0);
    // Mask rows are padded to 16-bit words: a width of 17 takes 4 bytes.
    UniqueHBitmap andMask(::CreateBitmap(width, height, 1, 1, maskBits.data()));
    ICONINFO composed = {TRUE, 0, 0, andMask.Get(), colour.Get()};
    // The system copies both bitmaps into the icon, so the wrappers may delete theirs on return.
    return ::CreateIconIndirect(&composed);
}
