/*
 * Turns the screen's DPI, read when the singleton is built, into scaled lengths, control heights,
 * image sizes and image-name suffixes. Scaling goes through dpiInUse, which picks the screen's
 * horizontal DPI or m_cadDPI by the m_usingOSDPI flag. Image choices start from the stored toolbar
 * button size, the tree item height, the screen DPI or a system metric, and are then rounded to a
 * fixed set of sizes. The screen DPI and the tree item height are kept once found, while system
 * icon metrics are asked for again at each call.
 */
#include "DPIHelper.h"
#include <algorithm>
#include <cwchar>

CDPIHelper* CDPIHelper::pInstance = nullptr;

namespace {

// The toolbar image-size step of a value.
int imageSizeStep(int v)
{
    if (v >= 128)
        return 128;
    if (v >= 96)
        return 96;
    if (v >= 64)
        return 64;
    if (v >= 40)
        return 40;
    if (v >= 32)
        return 32;
    return 20;
}

// Heights below 32 give 20, 32 to 39 give 32, and 40 or more give 40, so the image is not taller
// than its row once the row has at least 20 pixels.
int treeImageSize(int treeItemHeight)
{
    if (treeItemHeight >= 40)
        return 40;
    if (treeItemHeight < 32)
        return 20;
    return 32;
}

// The upper bound is exclusive: 192 DPI itself still gives 32, and only more than that gives 40.
int osDpiImageSize(int osDpi)
{
    if (osDpi > 192)
        return 40;
    if (osDpi >= 144)
        return 32;
    return 20;
}

// Covers the three sizes that treeImageSize and osDpiImageSize can return; another size gives an
// empty suffix.
const wchar_t* sizeSuffix(int size)
{
    switch (size) {
    case 20: return L"_20";
    case 32: return L"_32";
    case 40: return L"_40";
    default: return L"";
    }
}

// A null suffix matches nothing, so getSmallerImageSizeSuffix answers it with the last value of
// the case.
bool isSuffix(const wchar_t* suffix, const wchar_t* value)
{
    return suffix && std::wcscmp(suffix, value) == 0;
}

bool hasClassName(const wchar_t* className, const wchar_t* part)
{
    return std::wcsstr(className, part) != nullptr;
}

}  // namespace

CDPIHelper* CDPIHelper::get()
{
    if (!pInstance)
        pInstance = new CDPIHelper();
    return pInstance;
}

void CDPIHelper::deleteInstance()
{
    // Pointers obtained earlier from get() dangle after this. Sizes set on the old instance are
    // lost, because the next one starts from the constructor's values.
    delete pInstance;
    pInstance = nullptr;
}

// The 96 DPI values stand if no screen DC can be had. A tree item height of 0 means not calculated
// yet. Button sizes are an image size plus 8, so 28 holds a 20 pixel image.
CDPIHelper::CDPIHelper()
    : m_initialised(0),
      m_usingOSDPI(1),
      m_osDPIX(96),
      m_osDPIY(96),
      m_cadDPI(96),
      m_secondDPI(96),
      m_treeItemHeight(0),
      m_toolbarButtonSizeVN(28),
      m_toolbarButtonSizeExp(::GetSystemMetrics(SM_CXSMICON) + 8)
{
    iInit();
}

CDPIHelper::~CDPIHelper() = default;

CDPIHelper& CDPIHelper::operator=(const CDPIHelper& other)
{
    m_initialised = other.m_initialised;
    m_usingOSDPI = other.m_usingOSDPI;
    m_osDPIX = other.m_osDPIX;
    m_osDPIY = other.m_osDPIY;
    m_cadDPI = other.m_cadDPI;
    m_secondDPI = other.m_secondDPI;
    m_treeItemHeight = other.m_treeItemHeight;
    m_toolbarButtonSizeVN = other.m_toolbarButtonSizeVN;
    m_toolbarButtonSizeExp = other.m_toolbarButtonSizeExp;
    return *this;
}

void CDPIHelper::iInit()
{
    if (m_initialised)
        return;
    if (HDC screen = ::GetDC(nullptr)) {
        m_osDPIX = ::GetDeviceCaps(screen, LOGPIXELSX);
        m_osDPIY = ::GetDeviceCaps(screen, LOGPIXELSY);
        ::ReleaseDC(nullptr, screen);
    }
    // Set even when no DC was available, so a further call keeps the 96 DPI defaults.
    m_initialised = 1;
}

int CDPIHelper::getDPI_OS() { return m_osDPIX; }
int CDPIHelper::getSystemDPI() { return m_osDPIX; }
int CDPIHelper::getDPI_inUse() { return dpiInUse(); }
int CDPIHelper::usingOSDPI() { return m_usingOSDPI; }
// is_96DPI to is_240DPI test for equality: at 120 DPI all four return false.
bool CDPIHelper::is_96DPI() { return dpiInUse() == 96; }
bool CDPIHelper::is_144DPI() { return dpiInUse() == 144; }
bool CDPIHelper::is_192DPI() { return dpiInUse() == 192; }
bool CDPIHelper::is_240DPI() { return dpiInUse() == 240; }
bool CDPIHelper::is_96DPIandAbove() { return dpiInUse() > 96; }
bool CDPIHelper::isGreaterThan_96DPI() { return dpiInUse() > 96 && dpiInUse() < 120; }
bool CDPIHelper::isGreaterThanOrEqualTo_120DPI() { return dpiInUse() >= 120 && dpiInUse() < 144; }
bool CDPIHelper::isGreaterThanOrEqualTo_144DPI() { return dpiInUse() >= 144; }

// MulDiv rounds to the nearest integer: 28 at 144 DPI becomes 42, and unscaleX brings 42 back to
// 28. Unscaling first can lose a pixel's precision: 7 at 144 DPI unscales to 5, which scales to 8.
// The X and Y variants give the same result, since dpiInUse has a single value for both axes.
int CDPIHelper::scaleX(int v) { return ::MulDiv(v, dpiInUse(), 96); }
int CDPIHelper::scaleY(int v) { return ::MulDiv(v, dpiInUse(), 96); }
int CDPIHelper::unscaleX(int v) { return ::MulDiv(v, 96, dpiInUse()); }
int CDPIHelper::unscaleY(int v) { return ::MulDiv(v, 96, dpiInUse()); }

void CDPIHelper::scaleRect(RECT* rect)
{
    if (!rect)
        return;
    // Each edge is rounded by itself, so the width can differ from the scaled width. At 144 DPI
    // the edges 1 and 2 become 2 and 3, a width of 1, while scaleX(1) is 2.
    rect->left = scaleX(rect->left);
    rect->top = scaleX(rect->top);
    rect->right = scaleX(rect->right);
    rect->bottom = scaleX(rect->bottom);
}

void CDPIHelper::scaleSize(SIZE* size)
{
    if (!size)
        return;
    size->cx = scaleX(size->cx);
    size->cy = scaleY(size->cy);
}

void CDPIHelper::scalePoint(POINT* point)
{
    if (!point)
        return;
    point->x = scaleX(point->x);
    point->y = scaleY(point->y);
}

// Fonts use the divisor 104 instead of 96, except that a 96 DPI screen leaves the value unchanged.
// With 120 DPI in use, 13 becomes 15 and unscaleFontHeight turns 15 back into 13. The exception
// looks at the screen's DPI, not at the DPI in use.
int CDPIHelper::scaleFontHeight(int v) { return m_osDPIX == 96 ? v : ::MulDiv(v, dpiInUse(), 104); }
int CDPIHelper::unscaleFontHeight(int v) { return m_osDPIX == 96 ? v : ::MulDiv(v, 104, dpiInUse()); }
// A negative LOGFONT height asks for the character height rather than the cell height: 9 points at
// 96 DPI give -12.
int CDPIHelper::getKorvidLogFontHeight(int points) { return -::MulDiv(points, get()->dpiInUse(), 72); }
// Converts by the ratio of m_cadDPI to the screen's DPI, whatever m_usingOSDPI says: with 96 and
// 144, 42 becomes 28, and the reverse call gives 42 again.
int CDPIHelper::scale_SystemToVortan(int v) { return ::MulDiv(v, m_cadDPI, m_osDPIX); }
int CDPIHelper::scale_VortanToSystem(int v) { return ::MulDiv(v, m_osDPIX, m_cadDPI); }

int CDPIHelper::getListAndComboBoxItemHeight() { return ::MulDiv(20, dpiInUse(), 96); }

void CDPIHelper::adjustListBoxAndComboBoxItemHeight(HWND window)
{
    wchar_t className[256] = {};
    if (!window || ::GetClassNameW(window, className, 256) == 0)
        return;
    // The object's kind is its real class: the standard control it is, or
    // derives from by superclassing. A window that only borrows the name has
    // a class of its own.
    wchar_t realClass[256] = {};
    ::RealGetWindowClassW(window, realClass, 256);
    int height = get()->getListAndComboBoxItemHeight();
    // The search is case-sensitive and comes before the one for "List". A window is changed only
    // if its class name and its real class both fit, so one named ComboLBox enters here and is
    // left alone.
    if (hasClassName(className, L"Combo")) {
        // Item index 0 addresses the rows of the drop-down list; the selection field would be
        // index -1.
        if (_wcsicmp(realClass, L"ComboBox") == 0)
            ::SendMessageW(window, CB_SETITEMHEIGHT, 0, height);
    } else if (hasClassName(className, L"List")) {
        if (_wcsicmp(realClass, L"ListBox") == 0 || _wcsicmp(realClass, L"ComboLBox") == 0)
            ::SendMessageW(window, LB_SETITEMHEIGHT, 0, height);
    }
}

int CDPIHelper::getTreeItemHeight()
{
    // The height is cached in the field, with 0 as the mark for a value still to be calculated.
    if (m_treeItemHeight == 0)
        calculateTreeItemHeight();
    return m_treeItemHeight;
}

// Scales 22 to the DPI in use, then caps it at the larger of the menu height and an icon-based
// height. At 144 DPI h is 33 and the cap at least 36, so 33 remains and clearing the lowest bit
// gives 32. The result is therefore even, and treeImageSize picks the 32 pixel image for it.
void CDPIHelper::calculateTreeItemHeight()
{
    int h = ::MulDiv(22, dpiInUse(), 96);
    int iconSize = h >= 40 ? 44 : (h >= 32 ? 36 : 24);
    int m = std::max(std::max(::GetSystemMetrics(SM_CYMENU), 0), iconSize);
    // The menu metric is in screen DPI, so the cap is converted before it is compared with h,
    // which is already in m_cadDPI.
    if (!m_usingOSDPI)
        m = ::MulDiv(m, m_cadDPI, m_osDPIX);
    m_treeItemHeight = std::min(h, m) & ~1;
}

// The largest of a, b and the system menu height, converted to m_cadDPI when the screen's DPI is
// not in use. The third argument has no effect.
int CDPIHelper::getMenuItemHeight(int a, int b, int)
{
    int m = std::max(std::max(a, b), ::GetSystemMetrics(SM_CYMENU));
    return m_usingOSDPI ? m : ::MulDiv(m, m_cadDPI, m_osDPIX);
}

int CDPIHelper::getToolbarButtonSizeVN() { return m_toolbarButtonSizeVN; }
void CDPIHelper::setToolbarButtonSizeVN(int size) { m_toolbarButtonSizeVN = size; }
int CDPIHelper::getToolbarButtonSizeExp() { return m_toolbarButtonSizeExp; }
void CDPIHelper::setToolbarButtonSizeExp() { m_toolbarButtonSizeExp = ::GetSystemMetrics(SM_CXSMICON) + 8; }
// Takes off the 8 pixels added for the button: a button of 48 holds an image of 40.
int CDPIHelper::getToolbarImageSizeVN() { return imageSizeStep(m_toolbarButtonSizeVN - 8); }
int CDPIHelper::getToolbarImageSizeExp() { return ::GetSystemMetrics(SM_CXSMICON); }

// Type 1 goes one image step above the base for the DPI, type 2 goes two steps, and other values
// keep the base. At 144 DPI, 28 scales to 42, less 8 is 34, and the base is 32; the buttons become
// 48 for type 1, 72 for type 2 and 40 otherwise.
void CDPIHelper::setToolBarBtnTypeVN(int type)
{
    int base = imageSizeStep(::MulDiv(28, dpiInUse(), 96) - 8);
    if (type == 1) {
        m_toolbarButtonSizeVN = getNextImageSize(base) + 8;
    } else if (type == 2) {
        switch (base) {
        case 20: m_toolbarButtonSizeVN = 48; break;
        case 32: m_toolbarButtonSizeVN = 72; break;
        case 40: m_toolbarButtonSizeVN = 104; break;
        default: m_toolbarButtonSizeVN = 136; break;
        }
    } else {
        m_toolbarButtonSizeVN = base + 8;
    }
}

int CDPIHelper::getNextImageSize(int size)
{
    switch (size) {
    case 20: return 32;
    case 32: return 40;
    case 40: return 64;
    case 64: return 96;
    // The largest step is its own successor, and sizes outside the list also end here.
    default: return 128;
    }
}

SIZE CDPIHelper::getDesiredBitmapImageSize(e_korvidImageUseType type, SIZE defaultSize)
{
    switch (type) {
    case e_korvidToolbarImage:
    case e_korvidTreeImage:
    case e_korvidOSDPIImage: {
        int s = getDesiredBitmapImageSz(type);
        return SIZE{s, s};
    }
    case e_korvidSmallSystemIcon:
        return SIZE{::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON)};
    case e_korvidLargeSystemIcon:
        return SIZE{::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON)};
    case e_korvid256Image:
        return SIZE{256, 256};
    default:
        // e_korvidLargeIconByMetrics also lands here and gets the caller's size, whereas
        // getDesiredBitmapImageSz returns 0 for it.
        return defaultSize;
    }
}

int CDPIHelper::getDesiredBitmapImageSz(e_korvidImageUseType type)
{
    switch (type) {
    case e_korvidToolbarImage: return getToolbarImageSizeVN();
    case e_korvidTreeImage: return treeImageSize(getTreeItemHeight());
    case e_korvidOSDPIImage: return osDpiImageSize(m_osDPIX);
    case e_korvidSmallSystemIcon: return ::GetSystemMetrics(SM_CXSMICON);
    case e_korvidLargeSystemIcon: return ::GetSystemMetrics(SM_CXICON);
    case e_korvid256Image: return 256;
    default: return 0;
    }
}

const wchar_t* CDPIHelper::getImageSizeSuffix(e_korvidImageUseType type)
{
    switch (type) {
    case e_korvidToolbarImage: {
        // These limits must stay equal to those in imageSizeStep, or the suffix would name another
        // size than getToolbarImageSizeVN reports.
        int v = m_toolbarButtonSizeVN - 8;
        if (v >= 128) return L"_128";
        if (v >= 96) return L"_96";
        if (v >= 64) return L"_64";
        if (v >= 40) return L"_40";
        if (v >= 32) return L"_32";
        return L"_20";
    }
    case e_korvidTreeImage:
        return sizeSuffix(treeImageSize(getTreeItemHeight()));
    case e_korvidOSDPIImage:
        return sizeSuffix(osDpiImageSize(m_osDPIX));
    // This scale has a 24 step that toolbars lack, and metrics below 20, such as 16, get no
    // suffix.
    case e_korvidSmallSystemIcon: {
        int s = ::GetSystemMetrics(SM_CXSMICON);
        if (s >= 40) return L"_40";
        if (s >= 32) return L"_32";
        if (s >= 24) return L"_24";
        if (s >= 20) return L"_20";
        return L"";
    }
    case e_korvidLargeSystemIcon: {
        int s = ::GetSystemMetrics(SM_CXICON);
        if (s >= 80) return L"_80";
        if (s >= 64) return L"_64";
        if (s >= 48) return L"_48";
        if (s >= 40) return L"_40";
        return L"_32";
    }
    case e_korvidLargeIconByMetrics: {
        // Between 32 and 96 the image chosen is larger than the metric: 48 gives _96 and 80 gives
        // _128.
        int s = ::GetSystemMetrics(SM_CXICON);
        if (s < 32) return L"_256";
        if (s <= 64) return L"_96";
        if (s <= 96) return L"_128";
        return L"_256";
    }
    case e_korvid256Image:
        return L"_256";
    default:
        return L"";
    }
}

// Gives the next smaller suffix for falling back when an image is missing. Toolbar images stay at
// _20 and large or 256 icons at _32, so a caller stepping down in a loop must stop when the suffix
// repeats; the other types end with an empty text.
const wchar_t* CDPIHelper::getSmallerImageSizeSuffix(e_korvidImageUseType type, const wchar_t* suffix)
{
    switch (type) {
    case e_korvidToolbarImage:
        if (isSuffix(suffix, L"_128")) return L"_96";
        if (isSuffix(suffix, L"_96")) return L"_64";
        if (isSuffix(suffix, L"_64")) return L"_40";
        if (isSuffix(suffix, L"_40")) return L"_32";
        return L"_20";
    case e_korvidTreeImage:
    case e_korvidOSDPIImage:
        if (isSuffix(suffix, L"_40")) return L"_32";
        if (isSuffix(suffix, L"_32")) return L"_20";
        return L"";
    case e_korvidSmallSystemIcon:
        if (isSuffix(suffix, L"_40")) return L"_32";
        if (isSuffix(suffix, L"_32")) return L"_24";
        if (isSuffix(suffix, L"_24")) return L"_20";
        return L"";
    case e_korvid256Image:
        if (isSuffix(suffix, L"_256")) return L"_128";
        if (isSuffix(suffix, L"_128")) return L"_96";
        if (isSuffix(suffix, L"_96")) return L"_80";
        // Below _96 the 256 images continue on the large icon scale, from _80 down to _32.
        [[fallthrough]];
    case e_korvidLargeSystemIcon:
        if (isSuffix(suffix, L"_80")) return L"_64";
        if (isSuffix(suffix, L"_64")) return L"_48";
        if (isSuffix(suffix, L"_48")) return L"_40";
        return L"_32";
    default:
        return L"";
    }
}

int CDPIHelper::getImageSize(e_korvidImageUseType type)
{
    // Only the screen DPI type has a size here; reading it creates the singleton if there is none.
    return type == e_korvidOSDPIImage ? osDpiImageSize(get()->m_osDPIX) : 0;
}
