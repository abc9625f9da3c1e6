/*
 * Drives the modal Add Users dialog from a second thread and checks that the ticks in its list
 * become the users' chosen flags on OK and are dropped on Cancel. The fixture publishes a wizard
 * state with five users, of whom only the last is chosen. Run shows the dialog on the test's
 * thread while a helper thread acts on it, and returns the dialog's result once both are done. The
 * last test opens no dialog: it attaches a UserListHelper to a bare list view and compares its
 * rows with the same flags.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <thread>
#include <vector>
#include "AddUsersDlg.h"
#include "GuiTestUtil.h"
#include "Screenshot.h"
#include "StubUser.h"
#include "WizardResource.h"
#include "ui/Controls.h"
#include "state/WizardState.h"

namespace {

const wchar_t kTitle[] = L"Add Users Dialog";

bool Checked(HWND list, int row)
{
    // A list view keeps the check box as a state image index in bits 12 to 15: 1 is clear, 2 is
    // ticked, so a ticked row gives 0x2000 >> 12 == 2.
    return ((::SendMessageW(list, LVM_GETITEMSTATE, row, LVIS_STATEIMAGEMASK) & LVIS_STATEIMAGEMASK) >> 12) == 2;
}

std::vector<bool> Boxes(HWND list)
{
    std::vector<bool> boxes;
    const int n = static_cast<int>(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < n; ++row)
        boxes.push_back(Checked(list, row));
    return boxes;
}

void Select(HWND list, std::initializer_list<int> rows)
{
    LVITEMW none = {};
    // The state stays zero under this mask and the row index -1 means every row, so the earlier
    // selection is cleared before the given rows are selected.
    none.stateMask = LVIS_SELECTED;
    ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&none));
    for (int row : rows) {
        LVITEMW item = {};
        item.state = item.stateMask = LVIS_SELECTED;
        ::SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
    }
}

std::wstring Text(HWND list, int row, int column)
{
    return CListView(list).GetItemText(row, column);
}

// Clicks a row's check box with the mouse, as a user does: down and up on the
// point of the row that the list reports as its state icon.
bool ClickBox(HWND list, int row)
{
    RECT bounds = {};
    // The message reads from left which rectangle is wanted, then overwrites the whole structure
    // with the answer.
    bounds.left = LVIR_BOUNDS;
    if (!::SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&bounds)))
        return false;
    // Probes the row at half its height, pixel by pixel over 40 pixels from its left edge, so no
    // box position is hard-coded.
    for (int x = bounds.left; x < bounds.left + 40; ++x) {
        LVHITTESTINFO hit = {};
        hit.pt = {x, (bounds.top + bounds.bottom) / 2};
        if (::SendMessageW(list, LVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit)) == row &&
            (hit.flags & LVHT_ONITEMSTATEICON)) {
            // Read before the click is posted: posting returns at once, so only a change from this
            // value shows that the click was handled.
            const bool before = Checked(list, row);
            const LPARAM at = MAKELPARAM(hit.pt.x, hit.pt.y);
            ::PostMessageW(list, WM_LBUTTONDOWN, MK_LBUTTON, at);
            ::PostMessageW(list, WM_LBUTTONUP, 0, at);
            return gbWaitUntil([&] { return Checked(list, row) != before; }, 5000);
        }
    }
    return false;
}

class AddUsersDlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gvInitTestControls();
        gvSetWizard(&m_wizard);
        const wchar_t* names[][2] = {{L"anna", L"Anna Berg"}, {L"bo", L"Bo Ek"}, {L"cai", L"Cai Dahl"},
                                     {L"dag", L"Dag Falk"}, {L"eva", L"Eva Gran"}};
        long id = 1;
        for (auto& [login, full] : names) {
            WizardUser user;
            user.user.Attach(new StubUser(id++, login, full));
            m_wizard.m_users.push_back(std::move(user));
        }
        m_wizard.m_users[4].chosen = true;
    }
    // The wizard state is a member of the fixture, so its pointer is withdrawn before the fixture
    // is destroyed.
    void TearDown() override { gvSetWizard(nullptr); }

    std::vector<bool> Chosen() const
    {
        std::vector<bool> chosen;
        for (const WizardUser& user : m_wizard.m_users)
            chosen.push_back(user.chosen);
        return chosen;
    }

    // Runs the dialog on this thread while user() acts on its list.
    INT_PTR Run(const std::function<void(HWND dialog, HWND list)>& user)
    {
        // Taken outside the lambda, where the same call would return the helper thread's id.
        const DWORD ui = ::GetCurrentThreadId();
        std::thread acting([&] {
            HWND dialog = ghWaitThreadDialog(ui, [](HWND w) { return gsWindowText(w) == kTitle; });
            if (!dialog)
                return;
            user(dialog, ::GetDlgItem(dialog, IDC_ADD_USERS_LIST));
            // A failed ASSERT in user() only leaves that function, so Cancel is posted here to
            // keep DoModal from waiting forever. An OK click that user() posted is ahead of it in
            // the same queue.
            if (::IsWindow(dialog))
                ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        });
        CAddUsersDlg dialog(nullptr);
        // The modal loop also handles the messages that the helper thread sends to the list.
        const INT_PTR result = dialog.DoModal();
        // The helper uses locals of this function by reference, so it must end before they go.
        acting.join();
        return result;
    }

    UpgradeWizardState m_wizard;
};

// Ticking the box of one of several selected rows ticks all of them, clearing
// one clears all; an unselected row's box changes only that row. OK keeps the
// boxes as the users' chosen flags.
TEST_F(AddUsersDlgTest, TickingASelectedRowTicksEverySelectedRow)
{
    const INT_PTR result = Run([&](HWND dialog, HWND list) {
        ASSERT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 5);
        EXPECT_EQ(Text(list, 0, 0), L"anna");
        EXPECT_EQ(Text(list, 0, 1), L"Anna Berg");
        EXPECT_EQ(Text(list, 4, 1), L"Eva Gran");
        EXPECT_EQ(Boxes(list), (std::vector<bool>{false, false, false, false, true}));
        gvShowOnTopPainted(dialog);
        gsSaveScreenshot(dialog, L"opened");

        Select(list, {1, 2, 3});
        ASSERT_TRUE(ClickBox(list, 2));
        // ClickBox waits only for the clicked row, so the other selected rows are polled for. Rows
        // 1 to 3 join row 4, ticked from the start.
        EXPECT_TRUE(gbWaitUntil([&] { return Boxes(list) == std::vector<bool>{false, true, true, true, true}; }));
        // The click must keep the selection, because the click on row 3 below counts on rows 1 to
        // 3 still being selected.
        EXPECT_EQ(::SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 3);
        gvShowOnTopPainted(dialog);
        gsSaveScreenshot(dialog, L"three-ticked");

        ASSERT_TRUE(ClickBox(list, 0));  // not selected: only its own box
        EXPECT_EQ(Boxes(list), (std::vector<bool>{true, true, true, true, true}));

        ASSERT_TRUE(ClickBox(list, 3));  // selected: clears the selection's boxes
        EXPECT_TRUE(gbWaitUntil([&] { return Boxes(list) == std::vector<bool>{true, false, false, false, true}; }));
        gvShowOnTopPainted(dialog);
        gsSaveScreenshot(dialog, L"three-cleared");
        ::PostMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(Chosen(), (std::vector<bool>{true, false, false, false, true}));
}

// The actions end without pressing a button, so it is the Cancel posted by Run that closes the
// dialog.
TEST_F(AddUsersDlgTest, CancelLeavesTheChosenFlags)
{
    const INT_PTR result = Run([&](HWND, HWND list) {
        Select(list, {0, 1, 2, 3, 4});
        ASSERT_TRUE(ClickBox(list, 1));
        EXPECT_TRUE(gbWaitUntil([&] { return Boxes(list) == std::vector<bool>(5, true); }));
    });
    EXPECT_EQ(result, IDCANCEL);
    // All five boxes were ticked, yet the flags are still those of SetUp.
    EXPECT_EQ(Chosen(), (std::vector<bool>{false, false, false, false, true}));
}

TEST_F(AddUsersDlgTest, WithoutUsersTheListIsEmptyAndOkChangesNothing)
{
    m_wizard.m_users.clear();
    const INT_PTR result = Run([&](HWND dialog, HWND list) {
        EXPECT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
        gvShowOnTopPainted(dialog);
        gsSaveScreenshot(dialog, L"empty");
        ::PostMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(m_wizard.m_users.empty());
}

// The settings pages' plain list: only the chosen users, and removing the
// selected rows takes their users off the chosen ones.
TEST_F(AddUsersDlgTest, PlainListShowsAndRemovesChosenUsers)
{
    for (int i : {0, 2, 3})
        m_wizard.m_users[static_cast<size_t>(i)].chosen = true;
    // The window belongs to the test's own thread, so each message is handled before SendMessage
    // returns and nothing has to be polled.
    HWND list = ::CreateWindowExW(0, WC_LISTVIEWW, L"", WS_POPUP | LVS_REPORT | LVS_SHOWSELALWAYS, 0, 0, 400, 200,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(list);
    UserListHelper helper(false);
    helper.UserList().Attach(list);
    helper.mvInitColumns();
    helper.mvFillUsers();
    // Users 0, 2 and 3 join user 4, so rows and user indexes differ: row 1 is user 2, row 3 is
    // user 4.
    ASSERT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 4);
    EXPECT_EQ(Text(list, 0, 0), L"anna");
    EXPECT_EQ(Text(list, 1, 0), L"cai");
    EXPECT_EQ(Text(list, 3, 1), L"Eva Gran");
    EXPECT_TRUE(::SendMessageW(list, LVM_GETEXTENDEDLISTVIEWSTYLE, 0, 0) & LVS_EX_FULLROWSELECT);

    Select(list, {1, 3});
    helper.mvRemoveSelected();
    ASSERT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 2);
    EXPECT_EQ(Text(list, 1, 0), L"dag");
    // Removing rows 1 and 3 clears cai and eva, users 2 and 4; dag moves up from row 2 to row 1
    // and keeps the flag.
    EXPECT_EQ(Chosen(), (std::vector<bool>{true, false, false, true, false}));

    helper.mvSelectAll(true);
    EXPECT_EQ(::SendMessageW(list, LVM_GETSELECTEDCOUNT, 0, 0), 2);
    helper.mvRemoveSelected();
    EXPECT_EQ(::SendMessageW(list, LVM_GETITEMCOUNT, 0, 0), 0);
    // Still five entries: removing rows clears flags but leaves the users in the wizard state.
    EXPECT_EQ(Chosen(), std::vector<bool>(5, false));
    ::DestroyWindow(list);
}

}  // namespace
