/*
 * Checks CDPIHelper's scaling, image sizes, name suffixes and control heights against fixed
 * expectations. A process sees the DPI setting that held when it started, so one test sets each
 * DPI in turn and runs this program again; the child learns its DPI from an environment variable,
 * picks the matching row and compares the helper with it. The remaining tests run at whatever DPI
 * the screen has. All of them work on one static helper object, which is why ScopedHelper deletes
 * it before and after a test.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "DPIHelper.h"
#include "DisplaySettings.h"

namespace {

constexpr const wchar_t* kDpiSetting = L"TRV_TEST_DPI";

// What the helper gives at one DPI of the screen (Wine scales the system
// icon and menu metrics with it).
struct DpiRow {
    int dpi;
    int smallIcon, largeIcon;
    // The X10, X15, 13 and 9 in these names are the arguments passed to the helper; the fields
    // hold the results expected for them.
    int scaleX10, unscaleX15, fontHeight13, logFont9;
    int treeItemHeight, listItemHeight;
    int treeImage;
    const wchar_t* treeSuffix;
    int osImage;
    const wchar_t* osSuffix;
    const wchar_t* smallIconSuffix;
    const wchar_t* largeIconSuffix;
    int toolbarButton0, toolbarButton1, toolbarButton2;  // setToolBarBtnTypeVN(0, 1, 2)
    // The flags follow the helper's answers rather than its method names: above96 is false at
    // exactly 96, band97 is false in all four rows, and band120 is true at 120 but false again at
    // 144 and 192.
    bool is96, is144, is192, above96, band97, band120, from144;
};

// Scaling rounds to the nearest whole number: at 120 DPI, 10 becomes 10 * 120 / 96 = 12.5, so 13,
// and 15 unscales to 15 * 96 / 120 = 12. The log font height is the negative of 9 points at 72 to
// the inch, so 9 * 120 / 72 gives -15. The image sizes move in steps instead, so the tree image
// stays 20 at 120 DPI and jumps to 32 at 144.
const DpiRow kRows[] = {
    {96, 16, 32, 10, 15, 13, -12, 22, 20, 20, L"_20", 20, L"_20", L"", L"_32", 28, 40, 48,
     true, false, false, false, false, false, false},
    {120, 20, 40, 13, 12, 15, -15, 24, 25, 20, L"_20", 20, L"_20", L"_20", L"_40", 28, 40, 48,
     false, false, false, true, false, true, false},
    {144, 24, 48, 15, 10, 18, -18, 32, 30, 32, L"_32", 32, L"_32", L"_24", L"_48", 40, 48, 72,
     false, true, false, true, false, false, true},
    {192, 32, 64, 20, 8, 24, -24, 44, 40, 40, L"_40", 32, L"_32", L"_32", L"_64", 48, 72, 104,
     false, false, true, true, false, false, true},
};

// Gives a test a helper made afresh and leaves none behind, so sizes set by one test cannot reach
// the next. The arrow asks get() each time instead of keeping a pointer, so it still works after
// the test itself has called deleteInstance.
class ScopedHelper {
public:
    ScopedHelper() { CDPIHelper::deleteInstance(); }
    ~ScopedHelper() { CDPIHelper::deleteInstance(); }
    CDPIHelper* operator->() const { return CDPIHelper::get(); }
};

}  // namespace

// Runs the table below in a child process at each DPI of the prefix.
TEST(DpiHelperScreens, TablesAtEachLogPixelsSetting)
{
    for (const DpiRow& row : kRows) {
        std::string output;
        int code;
        {
            // The inner block puts the old settings back as soon as the child has ended, before
            // the results are judged.
            ScopedDisplaySettings settings(static_cast<DWORD>(row.dpi), true);
            code = giRunSelf(L"DpiHelperAtScreen.*", kDpiSetting, std::to_wstring(row.dpi), output);
        }
        EXPECT_EQ(code, 0) << "at " << row.dpi << " DPI:\n" << output;
        // Exit code 0 is not enough: gtest also returns it when the filter matches nothing or the
        // test skips itself. Asking for one passed test shows that the child really compared its
        // row.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    }
}

TEST(DpiHelperAtScreen, MatchesTheTableRowOfTheScreensDpi)
{
    std::wstring setting = gsChildSetting(kDpiSetting);
    // In a plain run the variable is not set, and the screen's DPI need not have a row in the
    // table, so the test steps aside.
    if (setting.empty())
        GTEST_SKIP() << "runs in the child process of TablesAtEachLogPixelsSetting";
    const int dpi = std::stoi(setting);
    const DpiRow* row = nullptr;
    for (const DpiRow& r : kRows)
        if (r.dpi == dpi)
            row = &r;
    ASSERT_NE(row, nullptr);
    ScopedHelper h;

    // The checks that stop the test are about the surroundings: if the screen or the system
    // metrics do not have the row's DPI, every later mismatch would be a misleading one.
    ASSERT_EQ(h->getDPI_OS(), dpi) << "the prefix's LogPixels did not reach the screen";
    EXPECT_EQ(h->getSystemDPI(), dpi);
    EXPECT_EQ(h->getDPI_inUse(), dpi);
    EXPECT_EQ(h->usingOSDPI(), 1);
    ASSERT_EQ(::GetSystemMetrics(SM_CXSMICON), row->smallIcon);
    ASSERT_EQ(::GetSystemMetrics(SM_CXICON), row->largeIcon);

    EXPECT_EQ(h->scaleX(10), row->scaleX10);
    EXPECT_EQ(h->scaleY(10), row->scaleX10);
    EXPECT_EQ(h->unscaleX(15), row->unscaleX15);
    EXPECT_EQ(h->unscaleY(15), row->unscaleX15);
    EXPECT_EQ(h->scaleFontHeight(13), row->fontHeight13);
    // Font heights unscale with 104 as the base, not 96. At 120 DPI the 15 of the table goes back
    // to 15 * 104 / 120 = 13. At 96 the same sum would give 14, so the helper is expected to
    // return the height unchanged there.
    EXPECT_EQ(h->unscaleFontHeight(row->fontHeight13), dpi == 96 ? 13 : ::MulDiv(row->fontHeight13, 104, dpi));
    EXPECT_EQ(CDPIHelper::getKorvidLogFontHeight(9), row->logFont9);
    EXPECT_EQ(h->scale_SystemToVortan(dpi), 96);
    EXPECT_EQ(h->scale_VortanToSystem(96), dpi);
    RECT rect = {10, 20, 30, 40};
    h->scaleRect(&rect);
    EXPECT_EQ(rect.left, ::MulDiv(10, dpi, 96));
    EXPECT_EQ(rect.bottom, ::MulDiv(40, dpi, 96));

    EXPECT_EQ(h->is_96DPI(), row->is96);
    EXPECT_EQ(h->is_144DPI(), row->is144);
    EXPECT_EQ(h->is_192DPI(), row->is192);
    EXPECT_FALSE(h->is_240DPI());
    EXPECT_EQ(h->is_96DPIandAbove(), row->above96);
    EXPECT_EQ(h->isGreaterThan_96DPI(), row->band97);
    EXPECT_EQ(h->isGreaterThanOrEqualTo_120DPI(), row->band120);
    EXPECT_EQ(h->isGreaterThanOrEqualTo_144DPI(), row->from144);

    EXPECT_EQ(h->getTreeItemHeight(), row->treeItemHeight);
    EXPECT_EQ(h->getListAndComboBoxItemHeight(), row->listItemHeight);
    EXPECT_EQ(h->getDesiredBitmapImageSz(e_korvidTreeImage), row->treeImage);
    EXPECT_STREQ(h->getImageSizeSuffix(e_korvidTreeImage), row->treeSuffix);
    // The second argument is a fallback for types without a size of their own; 1 by 1 would show
    // up at once if it were used here.
    SIZE tree = h->getDesiredBitmapImageSize(e_korvidTreeImage, SIZE{1, 1});
    EXPECT_EQ(tree.cx, row->treeImage);
    EXPECT_EQ(tree.cy, row->treeImage);
    EXPECT_EQ(h->getDesiredBitmapImageSz(e_korvidOSDPIImage), row->osImage);
    EXPECT_EQ(CDPIHelper::getImageSize(e_korvidOSDPIImage), row->osImage);
    EXPECT_STREQ(h->getImageSizeSuffix(e_korvidOSDPIImage), row->osSuffix);
    EXPECT_STREQ(h->getImageSizeSuffix(e_korvidSmallSystemIcon), row->smallIconSuffix);
    EXPECT_STREQ(h->getImageSizeSuffix(e_korvidLargeSystemIcon), row->largeIconSuffix);
    SIZE small = h->getDesiredBitmapImageSize(e_korvidSmallSystemIcon, SIZE{1, 1});
    EXPECT_EQ(small.cx, row->smallIcon);
    EXPECT_EQ(h->getDesiredBitmapImageSz(e_korvidLargeSystemIcon), row->largeIcon);
    EXPECT_EQ(h->getToolbarButtonSizeExp(), row->smallIcon + 8);
    EXPECT_EQ(h->getToolbarImageSizeExp(), row->smallIcon);

    // Until a type is set, the button size is 28 and the image size 20 at each DPI of the table,
    // even where type 0 later gives 40 or 48.
    EXPECT_EQ(h->getToolbarButtonSizeVN(), 28);
    EXPECT_EQ(h->getToolbarImageSizeVN(), 20);
    const int types[] = {0, 1, 2};
    const int sizes[] = {row->toolbarButton0, row->toolbarButton1, row->toolbarButton2};
    for (int i = 0; i < 3; ++i) {
        h->setToolBarBtnTypeVN(types[i]);
        EXPECT_EQ(h->getToolbarButtonSizeVN(), sizes[i]) << "type " << types[i];
    }
    // An unknown type gives the size of type 0. The loop has just left the size of type 2, so this
    // also shows that the call does not simply keep the old one.
    h->setToolBarBtnTypeVN(7);
    EXPECT_EQ(h->getToolbarButtonSizeVN(), row->toolbarButton0);
}

TEST(DpiHelper, TheOneObjectLivesUntilDeleted)
{
    ScopedHelper h;
    CDPIHelper* first = CDPIHelper::get();
    EXPECT_EQ(CDPIHelper::pInstance, first);
    EXPECT_EQ(CDPIHelper::get(), first);
    CDPIHelper::deleteInstance();
    EXPECT_EQ(CDPIHelper::pInstance, nullptr);
    EXPECT_NE(CDPIHelper::get(), nullptr);
}

TEST(DpiHelper, CopyTakesAllNineFields)
{
    // With room for nine ints and no more, there is no padding or virtual table pointer, so the
    // byte comparison below covers fields only.
    static_assert(sizeof(CDPIHelper) == 9 * sizeof(int), "nine 32-bit fields, nothing else");
    ScopedHelper h;
    CDPIHelper& helper = *CDPIHelper::get();
    helper.setToolbarButtonSizeVN(72);
    helper.getTreeItemHeight();
    alignas(CDPIHelper) unsigned char raw[sizeof(CDPIHelper)] = {};
    // The target is filled with a pattern first, so a field that the assignment skips keeps
    // 0x5A5A5A5A and makes the comparison fail. No constructor runs on this storage, which would
    // hide such a gap.
    std::memset(raw, 0x5A, sizeof(raw));
    CDPIHelper& copy = *reinterpret_cast<CDPIHelper*>(raw);
    copy = helper;
    EXPECT_EQ(std::memcmp(raw, &helper, sizeof(CDPIHelper)), 0);
    EXPECT_EQ(copy.getToolbarButtonSizeVN(), 72);
}

TEST(DpiHelper, SizeChainsAndNullArguments)
{
    ScopedHelper h;
    EXPECT_EQ(h->getNextImageSize(20), 32);
    EXPECT_EQ(h->getNextImageSize(64), 96);
    // A size that is not one of the steps, such as 50, gives 128 rather than the next larger step.
    EXPECT_EQ(h->getNextImageSize(50), 128);
    h->scaleRect(nullptr);
    h->scaleSize(nullptr);
    h->scalePoint(nullptr);

    struct Step {
        e_korvidImageUseType type;
        const wchar_t* from;
        const wchar_t* to;
    };
    // Each type has its own chain and its own end. Toolbar images stop at _20, tree images and
    // small icons go on to the empty suffix, and large icons stop at _32, which is also their
    // answer for a suffix outside their chain, such as _256. Types without a chain, including the
    // invalid value 9, give the empty suffix.
    const Step steps[] = {
        {e_korvidToolbarImage, L"_128", L"_96"}, {e_korvidToolbarImage, L"_40", L"_32"},
        {e_korvidToolbarImage, L"_32", L"_20"},  {e_korvidToolbarImage, L"", L"_20"},
        {e_korvidTreeImage, L"_40", L"_32"},     {e_korvidOSDPIImage, L"_32", L"_20"},
        {e_korvidTreeImage, L"_20", L""},        {e_korvidSmallSystemIcon, L"_32", L"_24"},
        {e_korvidSmallSystemIcon, L"_24", L"_20"}, {e_korvidSmallSystemIcon, L"_20", L""},
        {e_korvid256Image, L"_256", L"_128"},    {e_korvid256Image, L"_96", L"_80"},
        {e_korvid256Image, L"_80", L"_64"},      {e_korvidLargeSystemIcon, L"_48", L"_40"},
        {e_korvidLargeSystemIcon, L"_32", L"_32"}, {e_korvidLargeSystemIcon, L"_256", L"_32"},
        {e_korvidLargeIconByMetrics, L"_96", L""}, {static_cast<e_korvidImageUseType>(9), L"_32", L""},
    };
    for (const Step& s : steps)
        EXPECT_STREQ(h->getSmallerImageSizeSuffix(s.type, s.from), s.to) << s.type << " " << s.from;
    EXPECT_STREQ(h->getSmallerImageSizeSuffix(e_korvidToolbarImage, nullptr), L"_20");

    SIZE fallback{17, 19};
    SIZE other = h->getDesiredBitmapImageSize(e_korvidLargeIconByMetrics, fallback);
    EXPECT_EQ(other.cx, 17);
    EXPECT_EQ(other.cy, 19);
    EXPECT_EQ(h->getDesiredBitmapImageSz(e_korvidLargeIconByMetrics), 0);
    EXPECT_EQ(h->getDesiredBitmapImageSz(e_korvid256Image), 256);
    EXPECT_STREQ(h->getImageSizeSuffix(e_korvid256Image), L"_256");
    EXPECT_EQ(CDPIHelper::getImageSize(e_korvidTreeImage), 0);
    // A height passed first is returned as it is; with 0 there, the system's menu height is used
    // and the 900 plays no part.
    EXPECT_EQ(h->getMenuItemHeight(500, 3, 900), 500);
    EXPECT_EQ(h->getMenuItemHeight(0, 0, 900), ::GetSystemMetrics(SM_CYMENU));
}

namespace {
int g_fakeItemHeightSets = 0;
// Stands in for a control that is no combo or list box and counts the item height messages that
// reach it.
LRESULT CALLBACK FakeComboProc(HWND wnd, UINT msg, WPARAM w, LPARAM l)
{
    if (msg == CB_SETITEMHEIGHT || msg == LB_SETITEMHEIGHT)
        ++g_fakeItemHeightSets;
    return ::DefWindowProcW(wnd, msg, w, l);
}
}  // namespace

TEST(DpiHelper, ItemHeightsOnlyForRealComboAndListBoxes)
{
    ScopedHelper h;
    const int height = h->getListAndComboBoxItemHeight();
    HWND combo = ::CreateWindowW(L"ComboBox", L"", WS_POPUP | CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED, 0, 0, 100, 200,
                                 nullptr, nullptr, nullptr, nullptr);
    HWND list = ::CreateWindowW(L"ListBox", L"", WS_POPUP | LBS_OWNERDRAWFIXED, 0, 0, 100, 200, nullptr, nullptr,
                                nullptr, nullptr);
    WNDCLASSW fake = {};
    fake.lpfnWndProc = &FakeComboProc;
    fake.hInstance = ::GetModuleHandleW(nullptr);
    // The name contains "Combo", so a helper that looked only for that word in the class name
    // would send this window a message.
    fake.lpszClassName = L"NotAComboWindow";
    ::RegisterClassW(&fake);
    HWND impostor = ::CreateWindowW(L"NotAComboWindow", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                    fake.hInstance, nullptr);
    ASSERT_TRUE(combo && list && impostor);
    ::SendMessageW(combo, CB_SETITEMHEIGHT, 0, 7);
    ::SendMessageW(list, LB_SETITEMHEIGHT, 0, 7);
    // The heights were first set to 7, so the checks below can pass only if the helper changes
    // them. The counter starts from zero just before the helper's calls.
    g_fakeItemHeightSets = 0;

    CDPIHelper::adjustListBoxAndComboBoxItemHeight(combo);
    CDPIHelper::adjustListBoxAndComboBoxItemHeight(list);
    CDPIHelper::adjustListBoxAndComboBoxItemHeight(impostor);
    CDPIHelper::adjustListBoxAndComboBoxItemHeight(nullptr);
    EXPECT_EQ(::SendMessageW(combo, CB_GETITEMHEIGHT, 0, 0), height);
    EXPECT_EQ(::SendMessageW(list, LB_GETITEMHEIGHT, 0, 0), height);
    EXPECT_EQ(g_fakeItemHeightSets, 0);
    ::DestroyWindow(combo);
    ::DestroyWindow(list);
    ::DestroyWindow(impostor);
}

// The program that links the toolkit exports the helper by name.
TEST(DpiHelper, MembersAreExportedByName)
{
    HMODULE self = ::GetModuleHandleW(nullptr);
    // These are the names the Itanium C++ ABI gives the members, as GCC and Clang write them, with
    // parameter types included: a changed signature changes the name and the lookup fails. The
    // static pInstance is data but is looked up in the same way.
    const char* names[] = {
        "_ZN10CDPIHelper3getEv", "_ZN10CDPIHelper14deleteInstanceEv", "_ZN10CDPIHelper9pInstanceE",
        "_ZN10CDPIHelper6scaleXEi", "_ZN10CDPIHelper9getDPI_OSEv", "_ZN10CDPIHelperaSERKS_",
        "_ZN10CDPIHelper25getSmallerImageSizeSuffixE20e_korvidImageUseTypePKw",
        "_ZN10CDPIHelper22getKorvidLogFontHeightEi", "_ZN10CDPIHelper23calculateTreeItemHeightEv",
        "_ZN10CDPIHelperC2Ev", "_ZN10CDPIHelperD2Ev",
    };
    for (const char* name : names)
        EXPECT_NE(reinterpret_cast<void*>(::GetProcAddress(self, name)), nullptr) << name;
}
