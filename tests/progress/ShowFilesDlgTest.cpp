/*
 * Shows the file list dialog for real and presses its buttons from a second thread, since DoModal
 * blocks the one that opened it. That thread finds the dialog by owning thread and title, notes
 * what is visible and then posts the closing message. The checks follow once it has been joined,
 * so the noted values are read without a race.
 */
#include <gtest/gtest.h>
#include <thread>
#include "GuiTestUtil.h"
#include "Screenshot.h"
#include "progress/RunResource.h"
#include "progress/ShowFilesDlg.h"

namespace {

struct Case {
    bool yesNo;
    int click;         // button the user presses; 0 = the Escape key
    INT_PTR expected;
    const wchar_t* shot;
};

class ShowFilesDlgTest : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override { gvInitTestControls(); }
};

TEST_P(ShowFilesDlgTest, ButtonsAndResults)
{
    const Case k = GetParam();
    DWORD ui = ::GetCurrentThreadId();
    const std::wstring title = L"Files to check";
    CShowFilesDlg dlg(k.yesNo, title, L"These files are checked out by another user.",
                      L"C:\\Vault\\a.vtnprt\r\nC:\\Vault\\b.vtnasm\nC:\\Vault\\c.vtndrw", nullptr);
    bool okVisible = false, yesVisible = false, noVisible = false;
    std::wstring message, list;
    std::thread user([&] {
        HWND wnd = ghWaitThreadDialog(ui, [&](HWND w) { return gsWindowText(w) == title; });
        if (!wnd)
            return;
        okVisible = ::IsWindowVisible(::GetDlgItem(wnd, IDOK)) != FALSE;
        yesVisible = ::IsWindowVisible(::GetDlgItem(wnd, IDYES)) != FALSE;
        noVisible = ::IsWindowVisible(::GetDlgItem(wnd, IDCANCEL)) != FALSE;
        message = gsWindowText(::GetDlgItem(wnd, IDC_FILES_MESSAGE));
        list = gsWindowText(::GetDlgItem(wnd, IDC_FILES_LIST));
        if (k.shot)
            gsSaveScreenshot(wnd, k.shot);
        // Posted and not sent, so this thread does not wait for the click to be handled. Escape is
        // imitated by the IDCANCEL command that the dialog manager makes of that key.
        if (k.click)
            ::PostMessageW(::GetDlgItem(wnd, k.click), BM_CLICK, 0, 0);
        else
            ::PostMessageW(wnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, 0), 0);
    });
    INT_PTR result = dlg.DoModal();
    user.join();
    EXPECT_EQ(result, k.expected);
    EXPECT_EQ(okVisible, !k.yesNo);
    EXPECT_EQ(yesVisible, k.yesNo);
    // The IDCANCEL button serves as the No button, so it shows only in yes/no mode.
    EXPECT_EQ(noVisible, k.yesNo);
    EXPECT_EQ(message, L"These files are checked out by another user.");
    // The second line break went in as a bare \n and comes back as \r\n, the form a Windows edit
    // control needs to break a line.
    EXPECT_EQ(list, L"C:\\Vault\\a.vtnprt\r\nC:\\Vault\\b.vtnasm\r\nC:\\Vault\\c.vtndrw");
}

// The last case closes the OK-only dialog by Escape: the result is IDCANCEL although that button
// is hidden.
INSTANTIATE_TEST_SUITE_P(Modes, ShowFilesDlgTest,
                         ::testing::Values(Case{true, IDYES, IDYES, L"files-yes-no"},
                                           Case{true, IDCANCEL, IDCANCEL, nullptr},
                                           Case{true, 0, IDCANCEL, nullptr},
                                           Case{false, IDOK, IDOK, L"files-ok"},
                                           Case{false, 0, IDCANCEL, nullptr}));

}  // namespace
