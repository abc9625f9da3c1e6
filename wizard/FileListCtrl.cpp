/*
 * Adds check boxes, selection commands and header clicks to a list of the wizard's search results.
 * Row i stands for entry i of the manager's results, and the tick is the record's own upgrade
 * flag, so changing it means writing the record and repainting the cell. Unticking first looks for
 * ticked parents and asks before anything changes. Selection commands describe the wanted rows as
 * one flag per row, and a plan then decides how to reach that state with few messages to the
 * control.
 */
#include "FileListCtrl.h"
#include <commctrl.h>
#include <shlwapi.h>
#include <windowsx.h>
#include <algorithm>
#include <unordered_map>
#include "ComError.h"
#include "Parallel.h"
#include "SelectionPlan.h"
#include "WizardResource.h"
#include "WizardText.h"
#include "analysis/AnalysisUi.h"
#include "state/FileList.h"
#include "state/WizardState.h"
#include "ui/Controls.h"
#include "ui/PopupMenu.h"
#include "ui/WaitCursor.h"

namespace {

using Record = CUpgradeMgr::_CONVFILEINFO;

constexpr UINT kSelectAllCommand = 1;
constexpr UINT kSelectByPatternCommand = 3;
constexpr int kCheckBoxSize = 16;
constexpr size_t kParallelMatching = 8192;  // records from which names are matched on several threads

// Null while there is no wizard or it has no manager; callers test for that and then do nothing.
CUpgradeMgr* Manager()
{
    UpgradeWizardState* wizard = gpoGetWizard();
    return wizard ? wizard->m_manager.get() : nullptr;
}

}  // namespace

// ---- Header ----------------------------------------------------------------

bool CFileListHeaderCtrl::mbAddListener(CFileListHeaderListener* listener)
{
    // Refusing duplicates means a listener hears of each click once, and that one removal is
    // enough.
    if (!listener || std::find(m_listeners.begin(), m_listeners.end(), listener) != m_listeners.end())
        return false;
    m_listeners.push_back(listener);
    return true;
}

bool CFileListHeaderCtrl::mbRemoveListener(CFileListHeaderListener* listener)
{
    auto it = std::find(m_listeners.begin(), m_listeners.end(), listener);
    if (it == m_listeners.end())
        return false;
    m_listeners.erase(it);
    return true;
}

void CFileListHeaderCtrl::mvOnColumnClick(int column)
{
    // Only a repeated click on the same column turns the direction; another column inherits the
    // current one. Ascending with column 0 last: clicking 2 stays ascending, clicking 2 again
    // gives descending, and clicking 0 then stays descending.
    if (column == m_lastColumn)
        m_ascending = !m_ascending;
    // A listener may deregister while being told.
    const std::vector<CFileListHeaderListener*> listeners = m_listeners;
    for (CFileListHeaderListener* listener : listeners)
        listener->OnHeaderClick(column, m_ascending);
    m_lastColumn = column;
}

bool CFileListHeaderCtrl::OnMessage(UINT msg, WPARAM, LPARAM lParam, LRESULT&)
{
    if (msg == WM_LBUTTONUP) {
        const POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        CHeaderCtrl header(m_hWnd);
        // i is the column's index and not its position on screen, so the result holds when columns
        // are reordered. A click beyond the last column matches nothing.
        for (int i = 0, n = header.GetItemCount(); i < n; ++i) {
            RECT item = {};
            if (header.GetItemRect(i, item) && ::PtInRect(&item, point)) {
                mvOnColumnClick(i);
                break;
            }
        }
    }
    // The message is only observed; the header still does its own work on the button release.
    return false;
}

// ---- List --------------------------------------------------------------------

bool CFileListCtrl::mbIsInCheckBox(const RECT& cell, POINT point) noexcept
{
    // The right and bottom edges are outside: a box at (4, 2) covers x from 4 to 19 and y from 2
    // to 17.
    const POINT origin = mptCheckBoxOrigin(cell);
    return point.x >= origin.x && point.x < origin.x + kCheckBoxSize && point.y >= origin.y &&
           point.y < origin.y + kCheckBoxSize;
}

RECT CFileListCtrl::mrcCell(int row, int column) const
{
    RECT cell = {};
    // The message reads its request from the rectangle it fills: top holds the column and left the
    // part wanted. For column 0 the bounds are those of the entire row.
    cell.top = column;
    cell.left = LVIR_BOUNDS;
    ::SendMessageW(m_hWnd, LVM_GETSUBITEMRECT, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&cell));
    return cell;
}

std::set<int> CFileListCtrl::mvSelectedRows() const
{
    const std::vector<int> rows = mvGetSelectedRows();
    return std::set<int>(rows.begin(), rows.end());
}

void CFileListCtrl::SetCheckState(bool upgrade, const std::set<int>& rows, int column, bool repaint)
{
    CUpgradeMgr* manager = Manager();
    if (!manager)
        return;
    for (int row : rows) {
        // A row without a record is skipped, so a stale row number does no harm to the others.
        Record* record = manager->mpoGetSearchResult(row);
        if (!record)
            continue;
        record->upgrade = upgrade;
        if (repaint) {
            const RECT cell = mrcCell(row, column);
            ::InvalidateRect(m_hWnd, &cell, FALSE);
        }
    }
}

// Returns true when the click is used up and the list must not see it. After a change, that is the
// case if the clicked row was selected: default handling would reduce a multiple selection to that
// row. On an unselected row it returns false, so the click also selects the row as usual.
bool CFileListCtrl::OnLButtonDown(POINT point)
{
    LVHITTESTINFO hit = {};
    hit.pt = point;
    ::SendMessageW(m_hWnd, LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&hit));
    if (hit.iItem < 0 || hit.iSubItem != kCheckColumn || !mbIsInCheckBox(mrcCell(hit.iItem, kCheckColumn), point))
        return false;
    CUpgradeMgr* manager = Manager();
    Record* clicked = manager ? manager->mpoGetSearchResult(hit.iItem) : nullptr;
    if (!clicked)
        return false;

    CWaitCursor wait;
    CListView list(m_hWnd);
    const bool clickedSelected = (list.GetItemState(hit.iItem, LVIS_SELECTED) & LVIS_SELECTED) != 0;
    // A click on a selected row acts on the whole selection, otherwise on that row alone.
    std::set<int> rows = clickedSelected ? mvSelectedRows() : std::set<int>{hit.iItem};
    // The clicked row decides for all: with row 2 ticked and row 5 not, both selected, a click on
    // 5 ticks both. Ticking needs no look at parents.
    if (!clicked->upgrade) {
        SetCheckState(true, rows, kCheckColumn, true);
        return clickedSelected;
    }

    // The rows of the records, for the parents' rows.
    std::unordered_map<const Record*, int> rowOf;
    // Built once so that each parent's row is a lookup and not a search through all results.
    rowOf.reserve(manager->m_searchResults.size());
    for (size_t i = 0; i < manager->m_searchResults.size(); ++i)
        rowOf.emplace(manager->m_searchResults[i], static_cast<int>(i));
    std::vector<ClearedWithParents> cleared;
    std::set<int> parentRows;
    try {
        for (int row : rows) {
            Record* record = manager->mpoGetSearchResult(row);
            std::vector<Record*> parents;
            // The visited flags are cleared after every walk, failed ones included, so that one
            // record's walk cannot influence the next.
            try {
                manager->mvGetParentFiles(record, parents, true, true);
            } catch (...) {
                manager->mvClearVisitedFlags();
                throw;
            }
            manager->mvClearVisitedFlags();
            ClearedWithParents entry{record, {}};
            for (Record* parent : parents) {
                auto it = rowOf.find(parent);
                // A parent matters only if it is ticked and not being cleared anyway. Clearing
                // rows 3 and 4, where 4 is the parent of 3, raises no question about 4; a ticked
                // parent in row 9 is reported and its row remembered. A parent without a row is
                // reported too, but adds no row.
                if (!parent->upgrade || (it != rowOf.end() && rows.count(it->second)))
                    continue;
                entry.second.push_back(parent);
                if (it != rowOf.end())
                    parentRows.insert(it->second);
            }
            if (!entry.second.empty())
                cleared.push_back(std::move(entry));
        }
    } catch (const ComError& e) {
        // No flag has been written yet, so leaving here keeps all ticks as they were.
        gvShowComFailure(e.GetLabel(), e.GetErrorCode());
        return true;
    } catch (int) {
        return true;  // a vault file that is gone: nothing changes
    }
    if (!cleared.empty()) {
        const INT_PTR answer = giShowFilesDialog(true, gsWizardText(IDS_FILES_WARNING_TITLE),
                                                 gsWizardText(IDS_FILES_PARENTS_WARNING), gsParentWarningText(cleared),
                                                 ::GetParent(m_hWnd));
        // The dialog has put its own cursor in place, so the wait cursor is set again for the
        // remaining work.
        wait.Restore();
        // Any answer but Yes cancels the entire change, the clicked box included. Yes clears the
        // parents' rows along with it.
        if (answer != IDYES)
            return true;
        rows.insert(parentRows.begin(), parentRows.end());
    }
    SetCheckState(false, rows, kCheckColumn, true);
    return clickedSelected;
}

void CFileListCtrl::mvSelectAll()
{
    mvSetSelection(std::vector<char>(static_cast<size_t>(CListView(m_hWnd).GetItemCount()), 1));
}

std::vector<int> CFileListCtrl::mvGetSelectedRows() const
{
    CListView list(m_hWnd);
    std::vector<int> rows;
    const int count = static_cast<int>(::SendMessageW(m_hWnd, LVM_GETSELECTEDCOUNT, 0, 0));
    if (count <= 0)
        return rows;
    rows.reserve(static_cast<size_t>(count));
    // When everything is selected the row numbers are known, which saves one message per row.
    if (count == list.GetItemCount()) {
        for (int row = 0; row < count; ++row)
            rows.push_back(row);
        return rows;
    }
    // Starting from -1 finds the first selected row, so the result is in ascending order. The
    // count also bounds the loop.
    for (int row = list.GetNextItem(-1, LVNI_SELECTED); row >= 0 && static_cast<int>(rows.size()) < count;
         row = list.GetNextItem(row, LVNI_SELECTED))
        rows.push_back(row);
    return rows;
}

void CFileListCtrl::mvSetSelection(const std::vector<char>& wanted)
{
    mvSetSelection(wanted, mvGetSelectedRows());
}

// For callers that already hold the selected rows; the other overload has to query the control for
// them.
void CFileListCtrl::mvSetSelection(const std::vector<char>& wanted, const std::vector<int>& selected)
{
    const int rows = CListView(m_hWnd).GetItemCount();
    mvApplySelection(gePlanSelection(selected, wanted, rows), wanted, selected);
}

void CFileListCtrl::mvApplySelection(SelectionPlan plan, const std::vector<char>& wanted,
                                     const std::vector<int>& selected)
{
    CListView list(m_hWnd);
    const int rows = list.GetItemCount();
    // Rows past the end of a short flag vector count as not wanted.
    auto isWanted = [&](int row) { return static_cast<size_t>(row) < wanted.size() && wanted[row]; };
    std::vector<char> current(static_cast<size_t>(rows), 0);
    bool anySelected = false;
    for (int row : selected)
        if (row >= 0 && row < rows) {
            current[row] = 1;
            anySelected = true;
        }
    // Only differences are collected: with rows 1 and 2 selected and 2 and 3 wanted, 1 is dropped
    // and 3 added. No difference means no message and no repaint.
    std::vector<int> add, drop;
    for (int row = 0; row < rows; ++row) {
        if (isWanted(row) && !current[row])
            add.push_back(row);
        else if (!isWanted(row) && current[row])
            drop.push_back(row);
    }
    if (add.empty() && drop.empty())
        return;
    // Each change invalidates its row while the list redraws; switching that
    // off and on again costs more than a few rows.
    const bool quiet = plan != SelectionPlan::Changes || add.size() + drop.size() > kQuietRowChanges;
    if (quiet)
        ::SendMessageW(m_hWnd, WM_SETREDRAW, FALSE, 0);
    switch (plan) {
    case SelectionPlan::Changes:
        for (int row : drop)
            list.SetItemState(row, 0, LVIS_SELECTED);
        for (int row : add)
            list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        break;
    case SelectionPlan::ResetThenAdd:
        // The reset rebuilds the list's items, so it is skipped when nothing is selected.
        if (anySelected)
            mvDropSelection(true);
        for (int row = 0; row < rows; ++row)
            if (isWanted(row))
                list.SetItemState(row, LVIS_SELECTED, LVIS_SELECTED);
        break;
    case SelectionPlan::ResetThenFill:
        if (anySelected)
            mvDropSelection(true);
        // Index -1 addresses all rows in one message. With 10000 rows and 5 unwanted, this takes 6
        // messages instead of 9995.
        list.SetItemState(-1, LVIS_SELECTED, LVIS_SELECTED);
        for (int row = rows - 1; row >= 0; --row)
            if (!isWanted(row))
                list.SetItemState(row, 0, LVIS_SELECTED);
        break;
    }
    // Turning redraw on does not paint what was missed, hence the invalidation of the whole list.
    if (quiet) {
        ::SendMessageW(m_hWnd, WM_SETREDRAW, TRUE, 0);
        ::InvalidateRect(m_hWnd, nullptr, TRUE);
    }
}

void CFileListCtrl::mvClearSelection()
{
    CListView list(m_hWnd);
    // A focused row without any selection still counts as something to clear, since the focus is
    // dropped here as well.
    if (::SendMessageW(m_hWnd, LVM_GETSELECTEDCOUNT, 0, 0) == 0 && list.GetNextItem(-1, LVNI_FOCUSED) < 0)
        return;
    ::SendMessageW(m_hWnd, WM_SETREDRAW, FALSE, 0);
    mvDropSelection(false);
    ::SendMessageW(m_hWnd, WM_SETREDRAW, TRUE, 0);
    ::InvalidateRect(m_hWnd, nullptr, TRUE);
}

// Empties the list and sets its count again, which discards every row's state without a message
// per row. That also loses focus, selection mark and scroll position, so they are read beforehand.
// Both callers switch redraw off first, which hides the empty moment.
void CFileListCtrl::mvDropSelection(bool keepFocus)
{
    CListView list(m_hWnd);
    const int rows = list.GetItemCount();
    const int focus = list.GetNextItem(-1, LVNI_FOCUSED);
    const LRESULT mark = ::SendMessageW(m_hWnd, LVM_GETSELECTIONMARK, 0, 0);
    const int top = static_cast<int>(::SendMessageW(m_hWnd, LVM_GETTOPINDEX, 0, 0));
    const int left = ::GetScrollPos(m_hWnd, SB_HORZ);
    // The row height must be measured before the items go; it converts rows to pixels at the end.
    RECT item = {};
    item.left = LVIR_BOUNDS;
    ::SendMessageW(m_hWnd, LVM_GETITEMRECT, static_cast<WPARAM>(top), reinterpret_cast<LPARAM>(&item));
    // An owner-data list keeps no state for the rows it no longer has.
    ::SendMessageW(m_hWnd, LVM_DELETEALLITEMS, 0, 0);
    ::SendMessageW(m_hWnd, LVM_SETITEMCOUNT, static_cast<WPARAM>(rows), LVSICF_NOSCROLL);
    if (keepFocus && focus >= 0)
        list.SetItemState(focus, LVIS_FOCUSED, LVIS_FOCUSED);
    if (keepFocus && mark >= 0)
        ::SendMessageW(m_hWnd, LVM_SETSELECTIONMARK, 0, mark);
    // LVM_SCROLL takes pixels in report view: if row 40 was on top, row 0 is now, and rows are 18
    // high, dy is 720.
    const int dy = (top - static_cast<int>(::SendMessageW(m_hWnd, LVM_GETTOPINDEX, 0, 0))) * (item.bottom - item.top);
    const int dx = left - ::GetScrollPos(m_hWnd, SB_HORZ);
    if (dx != 0 || dy != 0)
        ::SendMessageW(m_hWnd, LVM_SCROLL, static_cast<WPARAM>(dx), static_cast<LPARAM>(dy));
}

void CFileListCtrl::mvSelectMatching(const std::wstring& pattern)
{
    CUpgradeMgr* manager = Manager();
    if (!manager)
        return;
    const std::vector<Record*>& records = manager->m_searchResults;
    // One char per record and not vector<bool>, whose packed bits would make threads write to the
    // same byte. Below 8192 records a single thread does the matching.
    std::vector<char> matching(records.size());
    // The shell's matching is a pure function of its two texts.
    gvParallelFor<size_t>(
        0, records.size(),
        [&](size_t i) { matching[i] = ::PathMatchSpecW(records[i]->name.c_str(), pattern.c_str()) != FALSE; },
        records.size() < kParallelMatching ? 1 : 4);
    // The matches replace the present selection. PathMatchSpecW also accepts several patterns
    // divided by semicolons, such as "*.prt;*.asm".
    mvSetSelection(matching);
}

void CFileListCtrl::SelectByPattern()
{
    CFileFilterDlg dialog(::GetParent(m_hWnd));
    if (dialog.DoModal() == IDOK)
        mvSelectMatching(dialog.msGetPattern());
}

void CFileListCtrl::OnRButtonDown(WPARAM wParam, LPARAM lParam)
{
    // The list handles the press before the menu opens. OnMessage then reports it as handled, so
    // this does not happen twice.
    DefProc(WM_RBUTTONDOWN, wParam, lParam);
    POINT point = {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    ::ClientToScreen(m_hWnd, &point);
    CPopupMenu menu;
    menu.AppendItem(kSelectAllCommand, gsWizardText(IDS_FILES_SELECT_ALL));
    menu.AppendItem(kSelectByPatternCommand, gsWizardText(IDS_FILES_SELECT_BY_PATTERN));
    switch (menu.Track(m_hWnd, point)) {
    case kSelectAllCommand:
        mvSelectAll();
        break;
    case kSelectByPatternCommand:
        SelectByPattern();
        break;
    default:
        break;
    }
}

bool CFileListCtrl::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    switch (msg) {
    case WM_LBUTTONDOWN:
        // False lets the list treat the press as an ordinary click.
        if (!OnLButtonDown({GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}))
            return false;
        result = 0;
        return true;
    case WM_RBUTTONDOWN:
        OnRButtonDown(wParam, lParam);
        result = 0;
        return true;
    default:
        return false;
    }
}

// ---- Pattern dialog ---------------------------------------------------------------

CFileFilterDlg::CFileFilterDlg(HWND parent) : CDialog(IDD_FILE_FILTER, parent) {}

BOOL CFileFilterDlg::OnInitDialog()
{
    mbInitStrWnd(m_hWnd, nullptr, true);
    GetDlgItem(IDC_FILTER_PATTERN).SetWindowText(m_pattern);
    return TRUE;
}

void CFileFilterDlg::OnOK()
{
    // Copied while the control still exists, because the caller asks for the pattern after DoModal
    // has returned and the window is gone.
    m_pattern = GetDlgItem(IDC_FILTER_PATTERN).GetWindowText();
    EndDialog(IDOK);
}
