// The file list's selection changes on an owner-data list of its own: every
// plan, between selections of every shape, ends with the wanted rows selected
// and the focus, the selection mark, the scroll position and redrawing as they
// were; clearing drops the focus too.
#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>
#include <cstdint>
#include <cwchar>
#include <functional>
#include <string>
#include <vector>
#include "FileListCtrl.h"
#include "GuiTestUtil.h"
#include "Screenshot.h"
#include "SelectionPlan.h"

namespace {

constexpr int kRows = 3000;
// The window is only 380 pixels high for 3000 rows, so there are rows enough below this one for
// the list to scroll it to the top.
constexpr int kTop = 1200;
// A plan that brought the focused row into view would move the top row, and the check on Top()
// would fail.
constexpr int kFocus = 2500;  // below the rows shown from the top row
// Differs from kFocus, so that a mark which merely followed the focus shows up as a wrong value.
constexpr int kMark = 2510;

// An owner-data list stores no text and asks its parent for the cells it draws. The answer goes
// straight into the buffer the list supplies, at most cchTextMax characters with the terminator.
LRESULT CALLBACK OwnerProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam)
{
    if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lParam)->code == LVN_GETDISPINFOW) {
        LVITEMW& item = reinterpret_cast<NMLVDISPINFOW*>(lParam)->item;
        if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0)
            std::swprintf(item.pszText, static_cast<size_t>(item.cchTextMax), L"row %d, column %d", item.iItem,
                          item.iSubItem);
        return 0;
    }
    return ::DefWindowProcW(wnd, msg, wParam, lParam);
}

class FileListSelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gvInitTestControls();
        // Each test registers the class again. Once it exists the call fails without effect, and
        // CreateWindowW finds the class by its name.
        WNDCLASSW wc = {};
        wc.lpfnWndProc = OwnerProc;
        wc.hInstance = ::GetModuleHandleW(nullptr);
        wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        wc.lpszClassName = L"TrvFileListSelectionTest";
        ::RegisterClassW(&wc);
        m_owner = ::CreateWindowW(wc.lpszClassName, L"File list selection", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                  640, 420, nullptr, nullptr, wc.hInstance, nullptr);
        ASSERT_TRUE(m_owner);
        // With LVS_OWNERDATA the list keeps a row count and the row states but no items, so
        // LVM_SETITEMCOUNT below is all it takes to have 3000 rows.
        m_hList = ::CreateWindowW(WC_LISTVIEWW, L"", WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS,
                                  0, 0, 620, 380, m_owner, reinterpret_cast<HMENU>(1), wc.hInstance, nullptr);
        ASSERT_TRUE(m_hList);
        ListView_SetExtendedListViewStyle(m_hList, LVS_EX_FULLROWSELECT);
        LVCOLUMNW column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH;
        column.cx = 200;
        column.pszText = const_cast<wchar_t*>(L"Column");
        for (int i = 0; i < 3; ++i)
            ::SendMessageW(m_hList, LVM_INSERTCOLUMNW, i, reinterpret_cast<LPARAM>(&column));
        ::SendMessageW(m_hList, LVM_SETITEMCOUNT, kRows, 0);
        m_list.Subclass(m_hList);
        ::UpdateWindow(m_owner);
    }
    void TearDown() override
    {
        // The subclass comes off while the list window still exists; destroying the owner then
        // destroys the list as its child.
        m_list.Unsubclass();
        if (m_owner)
            ::DestroyWindow(m_owner);
    }

    std::vector<int> Selected() const { return m_list.mvGetSelectedRows(); }
    int Top() const { return static_cast<int>(::SendMessageW(m_hList, LVM_GETTOPINDEX, 0, 0)); }
    int Focus() const { return ListView_GetNextItem(m_hList, -1, LVNI_FOCUSED); }
    int Mark() const { return static_cast<int>(::SendMessageW(m_hList, LVM_GETSELECTIONMARK, 0, 0)); }
    // The focus, the selection mark and the top row the cases start from.
    void Place()
    {
        // The mask names LVIS_FOCUSED alone, so the selection applied before stays as it is.
        ListView_SetItemState(m_hList, kFocus, LVIS_FOCUSED, LVIS_FOCUSED);
        ::SendMessageW(m_hList, LVM_SETSELECTIONMARK, 0, kMark);
        // LVM_SCROLL counts pixels in report view, so the distance in rows is multiplied by the
        // height of one row. From top row 0, with rows 17 pixels high, that is 1200 * 17 = 20400;
        // from row 1200 it is 0, and from further down it is negative and scrolls up.
        RECT item = {};
        ListView_GetItemRect(m_hList, 0, &item, LVIR_BOUNDS);
        ::SendMessageW(m_hList, LVM_SCROLL, 0, (kTop - Top()) * (item.bottom - item.top));
    }

    HWND m_owner = nullptr;
    HWND m_hList = nullptr;
    CFileListCtrl m_list;
};

using Shape = std::function<bool(int)>;

// One flag per row, the form in which mvApplySelection takes the wanted selection.
std::vector<char> Flags(const Shape& shape)
{
    std::vector<char> flags(kRows);
    for (int row = 0; row < kRows; ++row)
        flags[row] = shape(row);
    return flags;
}

// The same shape as ascending row numbers. They are compared with Selected() element by element,
// so the order counts.
std::vector<int> Rows(const Shape& shape)
{
    std::vector<int> rows;
    for (int row = 0; row < kRows; ++row)
        if (shape(row))
            rows.push_back(row);
    return rows;
}

TEST_F(FileListSelectionTest, EveryPlanReachesTheWantedRowsAndKeepsFocusAndScrolling)
{
    // "scattered" multiplies in 32 bits, where overflow wraps, and selects about 18 rows in 100:
    // row 0 gives 0 and is selected, row 1 gives 20737779 % 100 = 79 and is not. "runs of five"
    // selects rows 0 to 4, leaves 5 to 9, and so on.
    const struct {
        const char* name;
        Shape shape;
    } shapes[] = {
        {"none", [](int) { return false; }},
        {"all", [](int) { return true; }},
        {"scattered", [](int row) { return (static_cast<std::uint32_t>(row) * 2654435761u >> 7) % 100 < 18; }},
        {"block", [](int row) { return row >= 500 && row < 1700; }},
        {"runs of five", [](int row) { return (row / 5) % 2 == 0; }},
        {"first and last", [](int row) { return row == 0 || row == kRows - 1; }},
    };
    const struct {
        const char* name;
        SelectionPlan plan;
    } plans[] = {
        {"changes", SelectionPlan::Changes},
        {"reset then add", SelectionPlan::ResetThenAdd},
        {"reset then fill", SelectionPlan::ResetThenFill},
    };
    // 6 * 6 * 3 = 108 passes, among them those from a shape to itself, where nothing has to
    // change.
    for (const auto& before : shapes)
        for (const auto& after : shapes)
            for (const auto& plan : plans) {
                const std::string what = std::string(before.name) + " to " + after.name + " by " + plan.name;
                m_list.mvApplySelection(SelectionPlan::Changes, Flags(before.shape), Selected());
                ASSERT_EQ(Selected(), Rows(before.shape)) << what;
                // Placed after the starting selection is made, so that a difference found later
                // comes from the plan under test alone.
                Place();
                ASSERT_EQ(Top(), kTop) << what;

                m_list.mvApplySelection(plan.plan, Flags(after.shape), Selected());
                EXPECT_EQ(Selected(), Rows(after.shape)) << what;
                EXPECT_EQ(Focus(), kFocus) << what;
                EXPECT_EQ(Mark(), kMark) << what;
                EXPECT_EQ(Top(), kTop) << what;
                EXPECT_EQ(ListView_GetItemCount(m_hList), kRows) << what;
                // WM_SETREDRAW with FALSE takes away the window's visible style, so a plan that
                // left redrawing off would make the list count as hidden.
                EXPECT_TRUE(::IsWindowVisible(m_hList)) << what << ": redrawing is on again";
            }

    // The list as it shows a selection made by the reset.
    m_list.mvApplySelection(SelectionPlan::Changes, Flags(shapes[2].shape), Selected());
    Place();
    // From "scattered" to "runs of five", which makes leftover rows easy to see in the picture.
    m_list.mvApplySelection(SelectionPlan::ResetThenFill, Flags(shapes[4].shape), Selected());
    ::SetFocus(m_hList);
    ::UpdateWindow(m_owner);
    gsSaveScreenshot(m_owner, L"runs-of-five");
}

TEST_F(FileListSelectionTest, ClearingDropsSelectionAndFocusAndKeepsScrolling)
{
    for (const std::vector<char>& before : {std::vector<char>(kRows, 1), Flags([](int row) { return row % 3 == 0; })}) {
        m_list.mvApplySelection(SelectionPlan::Changes, before, Selected());
        Place();
        m_list.mvClearSelection();
        EXPECT_TRUE(Selected().empty());
        // LVM_GETNEXTITEM answers -1 when no row has the state asked for.
        EXPECT_EQ(Focus(), -1);
        EXPECT_EQ(Top(), kTop);
        EXPECT_EQ(ListView_GetItemCount(m_hList), kRows);
        EXPECT_TRUE(::IsWindowVisible(m_hList));
    }
    // Select All and the plan chosen for it, from the cleared list.
    m_list.mvSelectAll();
    EXPECT_EQ(static_cast<int>(Selected().size()), kRows);
}

}  // namespace
