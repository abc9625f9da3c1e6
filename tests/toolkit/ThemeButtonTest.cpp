/*
 * Tests the icon button in a real dialog and, piece by piece, its greying, icon handling and theme
 * lookups. For the dialog, one test changes the display settings and starts this program again for
 * each look; the child finds its look by name and opens the dialog. There the main thread runs the
 * modal loop while a second thread plays the user with cursor moves and messages. Button state
 * crosses between them through a private message and atomics, and the checks on it come after the
 * second thread has been joined.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <uxtheme.h>
#include <vsstyle.h>
#include <atomic>
#include <thread>
#include "ButtonDialogIds.h"
#include "DPIHelper.h"
#include "ui/Dialog.h"
#include "DisplaySettings.h"
#include "GuiTestUtil.h"
#include "Screenshot.h"
#include "IconLibrary.h"
#include "ThemeButton.h"
#include "UniqueGdi.h"

namespace {

// Carries the look's name from the parent test to the child process; both sides must use the same
// name.
constexpr const wchar_t* kLookSetting = L"TRV_TEST_BUTTON_LOOK";
// Sent by the user thread and answered on the dialog's own thread, so the button is read only
// where it lives. SendMessageW returns after the copy, so the atomics are fresh by then.
constexpr UINT WM_APP_READ_STATE = WM_APP + 1;

// The name is the key by which the child finds its row, and the ending of the screenshot's name.
struct Look {
    int dpi;
    bool themed;
    const wchar_t* name;
};
const Look kLooks[] = {{96, false, L"96-classic"}, {96, true, L"96-themed"}, {144, false, L"144-classic"},
                       {144, true, L"144-themed"}};

// The dialog of the screenshots: icon buttons in every state.
class ButtonDialog : public CDialog {
public:
    ButtonDialog() : CDialog(IDD_THEME_BUTTONS, nullptr) {}

    // In the order of ids in OnInitDialog. The checks rely on it: 1 is the "Open" button, 4 the
    // "Hot" one.
    ThemeButton buttons[6];
    std::atomic<int> clicks{0};
    std::atomic<bool> hot{false}, themed{false}, timerRunning{false};
    std::atomic<int> iconWidth{0};

protected:
    BOOL OnInitDialog() override
    {
        // The three arrays run in parallel by index; a null caption gives a button with an icon
        // only.
        const int ids[] = {IDC_ICON_ONLY, IDC_WITH_CAPTION, IDC_DISABLED, IDC_DISABLED_ICON, IDC_HOT, IDC_PRESSED};
        const wchar_t* icons[] = {L"PNG_FOLDER_VAULT", L"PNG_COMPUTER", L"PNG_COMPUTER", L"PNG_TRVT",
                                  L"PNG_WORKFLOW", L"PNG_LINK"};
        const wchar_t* captions[] = {nullptr, L"Open", L"Save", nullptr, L"Hot", L"Pressed"};
        for (int i = 0; i < 6; ++i) {
            buttons[i].mbAttach(::GetDlgItem(m_hWnd, ids[i]));
            buttons[i].mvSetIcon(ghLoadVaultIconByName(icons[i], e_korvidSmallSystemIcon), nullptr, 16, 16,
                                 captions[i]);
        }
        // A second call changes nothing: the first icon and caption stay.
        buttons[1].mvSetIcon(ghLoadVaultIconByName(L"PNG_LINK", 3), nullptr, 16, 16, L"Changed");
        return TRUE;
    }
    bool OnCommand(int id, int code, HWND control) override
    {
        if (id == IDC_ICON_ONLY && code == BN_CLICKED)
            ++clicks;
        // Counting does not use up the command; the base class still gets it.
        return CDialog::OnCommand(id, code, control);
    }
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override
    {
        if (msg == WM_APP_READ_STATE) {
            hot = buttons[4].mbIsHot();
            themed = buttons[4].mbIsThemed();
            timerRunning = buttons[4].muGetHoverTimer() != 0;
            result = 0;
            return true;
        }
        return CDialog::OnMessage(msg, wParam, lParam, result);
    }
};

POINT centreOf(HWND wnd)
{
    // Screen coordinates, as SetCursorPos expects them.
    RECT r;
    ::GetWindowRect(wnd, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

}  // namespace

TEST(ThemeButtonScreens, EveryStateInClassicAndThemedLooksAt96And144Dpi)
{
    for (const Look& look : kLooks) {
        std::string output;
        int code;
        {
            // The system DPI that a process sees is settled when it starts, so each look needs a
            // new process, started while these settings are in force. The block ends them before
            // the checks.
            ScopedDisplaySettings settings(static_cast<DWORD>(look.dpi), look.themed);
            code = giRunSelf(L"ThemeButtonLook.*", kLookSetting, look.name, output);
        }
        EXPECT_EQ(code, 0) << look.name << ":\n" << output;
        // An exit code of 0 is not enough: a skipped test gives it too, as does a filter that
        // matches nothing. The text proves that the one dialog test ran and passed.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    }
}

TEST(ThemeButtonLook, DialogWithIconButtons)
{
    std::wstring name = gsChildSetting(kLookSetting);
    // Stays null in an ordinary run of the program, where the setting names no look, and the test
    // is skipped.
    const Look* look = nullptr;
    for (const Look& l : kLooks)
        if (name == l.name)
            look = &l;
    if (!look)
        GTEST_SKIP() << "runs in the child processes of EveryStateInClassicAndThemedLooksAt96And144Dpi";
    gvInitTestControls();
    // Stops here if the settings did not reach this process; otherwise the screenshot would carry
    // the name of another look.
    ASSERT_EQ(CDPIHelper::get()->getDPI_OS(), look->dpi);
    ASSERT_EQ(::IsThemeActive() != FALSE, look->themed);

    ButtonDialog dlg;
    DWORD ui = ::GetCurrentThreadId();
    // The last three start with values that fail the checks below, so a user thread that never
    // finds the dialog cannot pass the test.
    bool hotWhileOver = false, hotAfterLeaving = true, timerAfterLeaving = true;
    int clicksAfterDoubleClick = -1;
    // DoModal blocks this thread, so the input has to come from another one. It uses the locals by
    // reference, which holds because it is joined before they go out of scope.
    std::thread user([&] {
        HWND wnd = ghWaitThreadDialog(ui, [](HWND w) { return gsWindowText(w) == L"Icon buttons"; });
        if (!wnd)
            return;
        // The hot button gets the real cursor as well as a posted mouse move. The pressed one gets
        // BM_SETSTATE, which shows it pushed without causing a click.
        HWND hotButton = ::GetDlgItem(wnd, IDC_HOT);
        POINT over = centreOf(hotButton);
        ::SetCursorPos(over.x, over.y);
        ::PostMessageW(hotButton, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
        ::SendMessageW(::GetDlgItem(wnd, IDC_PRESSED), BM_SETSTATE, TRUE, 0);
        ::Sleep(300);  // several hover timer periods: the cursor stays over the button
        ::SendMessageW(wnd, WM_APP_READ_STATE, 0, 0);
        hotWhileOver = dlg.hot;
        // Taken while one button is under the cursor and another is held down, before the cursor
        // leaves.
        gsSaveScreenshot(wnd, std::wstring(L"icon-buttons-") + look->name);

        ::SetCursorPos(2, 2);
        // Asks again until the button is no longer hot, for at most 2 seconds. In the classic look
        // it was never hot, so the first answer ends the wait.
        hotAfterLeaving = !gbWaitUntil([&] {
            ::SendMessageW(wnd, WM_APP_READ_STATE, 0, 0);
            return !dlg.hot;
        }, 2000);
        // Comes from the same answer that reported the button as no longer hot, so the timer must
        // have stopped by then.
        timerAfterLeaving = dlg.timerRunning;
        // The second click of a double click counts as a click of its own.
        HWND iconOnly = ::GetDlgItem(wnd, IDC_ICON_ONLY);
        POINT inside = centreOf(iconOnly);
        ::SetCursorPos(inside.x, inside.y);
        ::PostMessageW(iconOnly, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
        ::PostMessageW(iconOnly, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
        ::PostMessageW(iconOnly, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(4, 4));
        ::PostMessageW(iconOnly, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
        // Waits for the second click; the pause after it lets a surplus third one arrive, so the
        // count also catches too many clicks.
        gbWaitUntil([&] { return dlg.clicks.load() > 1; }, 2000);
        ::Sleep(50);
        clicksAfterDoubleClick = dlg.clicks;
        ::PostMessageW(wnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
    });
    INT_PTR result = dlg.DoModal();
    // The plain variables written by the user thread may be read only after this.
    user.join();
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.themed.load(), look->themed);
    // Only a themed button becomes hot, and leaves the hot look with the mouse.
    EXPECT_EQ(hotWhileOver, look->themed);
    EXPECT_FALSE(hotAfterLeaving);
    EXPECT_FALSE(timerAfterLeaving);
    EXPECT_EQ(clicksAfterDoubleClick, 2);
    EXPECT_EQ(dlg.buttons[1].msGetCaption(), L"Open");  // the second mvSetIcon changed nothing
}

TEST(ThemeButton, GreyedIconLightensDarkGreys)
{
    // The expected values fit a mean that is raised by half, rounded down, when it is below 100
    // and kept from there on. (30, 60, 90) has the mean 60 and gives 90; 99 gives 148, lighter
    // than the 100 that stays 100.
    EXPECT_EQ(gbyGreyOf(30, 60, 90), 90);
    EXPECT_EQ(gbyGreyOf(200, 200, 200), 200);
    EXPECT_EQ(gbyGreyOf(0, 0, 0), 0);
    EXPECT_EQ(gbyGreyOf(99, 99, 99), 148);
    EXPECT_EQ(gbyGreyOf(100, 100, 100), 100);
    EXPECT_EQ(gbyGreyOf(255, 255, 255), 255);

    // An icon whose left half is (30, 60, 90) and right half (200, 200, 200).
    const int size = 16;
    BITMAPINFO bi = goTopDownDibInfo(size, size, 32);
    void* bits = nullptr;
    UniqueHBitmap colour = goCreateDibSection(size, size, 32, &bits);
    ASSERT_TRUE(colour);
    auto* pixels = static_cast<DWORD*>(bits);
    // RGB() puts its first argument in the lowest byte, where a DIB keeps blue, so RGB(90, 60, 30)
    // stores red 30, green 60, blue 90. The top byte stays 0 in each pixel.
    for (int i = 0; i < size * size; ++i)
        pixels[i] = (i % size) < size / 2 ? RGB(90, 60, 30) : RGB(200, 200, 200);  // BGR order in memory
    // 16 pixels a row are 2 bytes, already a whole word; zero bits leave the icon opaque
    // throughout.
    std::vector<BYTE> maskBits(2 * size, 0);
    UniqueHBitmap mask(::CreateBitmap(size, size, 1, 1, maskBits.data()));
    ICONINFO info = {TRUE, 0, 0, mask.Get(), colour.Get()};
    UniqueHIcon icon(::CreateIconIndirect(&info));
    UniqueHIcon grey(ghMakeGreyedIcon(icon.Get(), size, size));
    ASSERT_TRUE(grey);

    ICONINFO greyInfo = {};
    ASSERT_TRUE(::GetIconInfo(grey.Get(), &greyInfo));
    // GetIconInfo hands out new bitmaps that the caller has to delete.
    UniqueHBitmap greyColour(greyInfo.hbmColor), greyMask(greyInfo.hbmMask);
    std::vector<DWORD> out(size * size);
    ScreenDc screen;
    // Returns the number of rows copied, so 16 means the whole icon was read. The rows are
    // top-down, so out starts with the top one.
    ASSERT_EQ(::GetDIBits(screen.Get(), greyColour.Get(), 0, size, out.data(), &bi, DIB_RGB_COLORS), size);
    // Pixel 2 of the top row lies in the left half: 0x5A is 90, the grey of (30, 60, 90). Pixel 14
    // lies in the right half, where 0xC8 is the unchanged 200. The mask drops the top byte, which
    // is no colour.
    EXPECT_EQ(out[2] & 0xFFFFFF, 0x5A5A5Au);
    EXPECT_EQ(out[size - 2] & 0xFFFFFF, 0xC8C8C8u);
    EXPECT_EQ(ghMakeGreyedIcon(nullptr, size, size), nullptr);
}

TEST(ThemeButton, ANewWindowForTheButtonTakesItsIconAgain)
{
    gvInitTestControls();
    auto makeButton = [] {
        return ::CreateWindowW(L"BUTTON", L"", WS_POPUP | BS_PUSHBUTTON, 0, 0, 60, 20, nullptr, nullptr, nullptr,
                               nullptr);
    };
    ThemeButton button;
    HWND first = makeButton();
    ASSERT_TRUE(button.mbAttach(first));
    // Attaching turns the push button into an owner-drawn one, so Windows asks its parent to have
    // it painted.
    EXPECT_EQ(::GetWindowLongPtrW(first, GWL_STYLE) & BS_TYPEMASK, BS_OWNERDRAW);
    HICON a = ghLoadVaultIconByName(L"PNG_LINK", 3);
    HICON b = ghLoadVaultIconByName(L"PNG_TRVT", 3);
    button.mvSetIcon(a, nullptr, 0, 0, L"First");
    // Only the first call for a window counts. The button did not take b, so the test destroys b
    // itself, while a is left to the button.
    button.mvSetIcon(b, nullptr, 0, 0, L"Second");
    EXPECT_EQ(button.msGetCaption(), L"First");
    EXPECT_EQ(button.mhGetIcon(), a);
    ::DestroyIcon(b);
    ::DestroyWindow(first);

    HWND second = makeButton();
    // The same object with a new window accepts an icon and a caption once more; c and "Third"
    // would be ignored if the first window's icon still counted.
    ASSERT_TRUE(button.mbAttach(second));
    HICON c = ghLoadVaultIconByName(L"PNG_COMPUTER", 3);
    button.mvSetIcon(c, nullptr, 0, 0, L"Third");
    EXPECT_EQ(button.msGetCaption(), L"Third");
    EXPECT_EQ(button.mhGetIcon(), c);
    ::DestroyWindow(second);
}

// A changed icon is drawn from then on, its greyed copy made anew from it.
TEST(ThemeButton, AChangedIconReplacesTheIconAndItsGreyedCopy)
{
    gvInitTestControls();
    HWND wnd = ::CreateWindowW(L"BUTTON", L"", WS_POPUP | BS_PUSHBUTTON, 0, 0, 60, 20, nullptr, nullptr, nullptr,
                               nullptr);
    ThemeButton button;
    ASSERT_TRUE(button.mbAttach(wnd));
    HICON a = ghLoadVaultIconByName(L"PNG_LINK", 3);
    HICON b = ghLoadVaultIconByName(L"PNG_TRVT", 3);
    ASSERT_TRUE(a && b);
    button.mvSetIcon(a, nullptr, 0, 0, L"Details");

    ScreenDc screen;
    UniqueHdc dc(::CreateCompatibleDC(screen.Get()));
    UniqueHBitmap canvas(::CreateCompatibleBitmap(screen.Get(), 60, 20));
    ::SelectObject(dc.Get(), canvas.Get());
    // Filled in by hand in place of the structure that a parent window gets with WM_DRAWITEM, so
    // the drawing goes to the memory canvas and needs no visible window.
    DRAWITEMSTRUCT item = {};
    item.CtlType = ODT_BUTTON;
    item.hwndItem = wnd;
    item.hDC = dc.Get();
    item.rcItem = {0, 0, 60, 20};
    // The greyed copy is needed only for the disabled look, so drawing in this state is what
    // brings it about.
    item.itemState = ODS_DISABLED;
    button.DrawItem(item);
    HICON greyOfA = button.mhGetDisabledIcon();
    ASSERT_TRUE(greyOfA);

    button.mvChangeIcon(b);
    EXPECT_EQ(button.mhGetIcon(), b);
    EXPECT_EQ(button.msGetCaption(), L"Details");
    // The copy made from a is dropped at once, and the next disabled drawing makes one from b.
    // That one is only checked for existence, as Windows may give a new icon an old handle value.
    EXPECT_EQ(button.mhGetDisabledIcon(), nullptr);
    button.DrawItem(item);
    EXPECT_TRUE(button.mhGetDisabledIcon());
    ::DestroyWindow(wnd);
}

TEST(ThemeButton, ThemeStatesAreValidPushButtonStates)
{
    struct Case {
        UINT state;
        bool hot;
        int expected;
    };
    // The rows fix the precedence: disabled or greyed wins over selected, and selected wins over
    // hot. ODS_HOTLIGHT gives the hot state even when the flag is false, and focus alone gives the
    // default button's look.
    const Case cases[] = {
        {0, false, PBS_NORMAL},
        {0, true, PBS_HOT},
        {ODS_SELECTED, true, PBS_PRESSED},
        {ODS_SELECTED, false, PBS_PRESSED},
        {ODS_DISABLED, false, PBS_DISABLED},
        {ODS_DISABLED | ODS_SELECTED, false, PBS_DISABLED},
        {ODS_GRAYED | ODS_CHECKED, false, PBS_DISABLED},
        {ODS_HOTLIGHT, false, PBS_HOT},
        {ODS_FOCUS, false, PBS_DEFAULTED},
    };
    for (const Case& c : cases)
        EXPECT_EQ(giPushButtonState(c.state, c.hot), c.expected) << std::hex << c.state << " " << c.hot;
}

TEST(ThemeButton, ThemeItemLooksUpClassesByTheCodesHighBits)
{
    HWND wnd = ::CreateWindowW(L"BUTTON", L"", WS_POPUP, 0, 0, 20, 20, nullptr, nullptr, nullptr, nullptr);
    ThemeItem item;
    ASSERT_TRUE(item.mbOpen(wnd));
    // Opening again for the same window succeeds as well, so a caller need not remember whether it
    // has done so.
    EXPECT_TRUE(item.mbOpen(wnd));
    int part = 0;
    HTHEME button = item.mhGetTheme(kThemeButtonPush, &part);
    EXPECT_EQ(part, 1);
    // The low 16 bits are the part and the bits above them choose the class. With none set there
    // no class matches, so the handle is null, yet the part is still written.
    EXPECT_EQ(item.mhGetTheme(0x0000FFFF, &part), nullptr);
    EXPECT_EQ(part, 0xFFFF);
    // Without an active theme there are no theme handles to compare, so only the splitting of the
    // code is checked.
    if (::IsThemeActive()) {
        EXPECT_NE(button, nullptr);
        // Another part of the same class: only the low bits differ from the push button's code.
        // The part pointer may be null.
        EXPECT_EQ(item.mhGetTheme(0x80000002, nullptr), button);  // one handle per class
        EXPECT_NE(item.mhGetTheme(0x10000001, nullptr), nullptr);  // Toolbar
        // A drawing call that fails is reported, so the button draws classic.
        RECT r = {0, 0, 20, 20};
        // The null device context makes the drawing call fail.
        EXPECT_FALSE(item.mbDrawBackground(nullptr, r, kThemeButtonPush, PBS_NORMAL));
    }
    ::DestroyWindow(wnd);
}
