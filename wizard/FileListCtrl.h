#pragma once
// The file list of the Files page (and of the broken assembly dialog): an
// owner-data list view whose rows are the upgrade manager's search results,
// with a check box per row in column 1; its header, which reports column
// clicks with the sort direction; and the dialog that asks for a wildcard
// pattern to select rows by name.
// The list and the header are subclassed views of existing windows; their
// handlers raise nothing (vault failures end a click without a change).
#include <windows.h>
#include <set>
#include <string>
#include <vector>
#include "Lexara.h"
#include "SelectionPlan.h"
#include "ui/Dialog.h"
#include "ui/Subclass.h"

// Told of header clicks.
class CFileListHeaderListener {
public:
    virtual ~CFileListHeaderListener() = default;
    virtual void OnHeaderClick(int column, bool ascending) = 0;
};

class CFileListHeaderCtrl : public CSubclassedWindow {
public:
    // True when added (false when it was already listening).
    bool mbAddListener(CFileListHeaderListener* listener);
    // True when it was listening.
    bool mbRemoveListener(CFileListHeaderListener* listener);
    // The direction rule: the last clicked column again flips the direction,
    // another column keeps it; every listener is told.
    void mvOnColumnClick(int column);

    int miGetLastColumn() const noexcept { return m_lastColumn; }
    bool mbIsAscending() const noexcept { return m_ascending; }

protected:
    // The left button's release over an item is a click on that column; the
    // header then goes on as usual.
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;

private:
    int m_lastColumn = 0;
    bool m_ascending = true;
    std::vector<CFileListHeaderListener*> m_listeners;  // not owned
};

class CFileListCtrl : public CSubclassedWindow {
public:
    // The column of the check boxes.
    static constexpr int kCheckColumn = 1;

    // True when the point (client coordinates) lies in the 16 by 16 box at 6
    // pixels right of and 1 pixel below the cell's top left corner.
    static bool mbIsInCheckBox(const RECT& cell, POINT point) noexcept;
    // The check box's top left corner in a cell.
    static POINT mptCheckBoxOrigin(const RECT& cell) noexcept { return {cell.left + 6, cell.top + 1}; }

    // Sets the upgrade flag of the rows' records; with repaint each row's cell
    // of the column is redrawn.
    void SetCheckState(bool upgrade, const std::set<int>& rows, int column, bool repaint);
    // Asks for a wildcard pattern; after OK, the rows whose names match are
    // selected and every other row is deselected.
    void SelectByPattern();
    // Selects the rows whose record names match the pattern, deselects the others.
    void mvSelectMatching(const std::wstring& pattern);
    // Every row selected.
    void mvSelectAll();
    // No row selected or focused; the scroll position stays.
    void mvClearSelection();
    // The selected rows, ascending.
    std::vector<int> mvGetSelectedRows() const;
    // Makes the wanted rows (one flag per row; rows past its end are not
    // wanted) the selection by the cheapest plan (SelectionPlan.h), with
    // redrawing off for more than a few changes. Focus, selection mark and
    // scroll position stay.
    void mvSetSelection(const std::vector<char>& wanted);
    // The same, with the rows selected now (ascending) already known.
    void mvSetSelection(const std::vector<char>& wanted, const std::vector<int>& selected);
    // The same by the plan given.
    void mvApplySelection(SelectionPlan plan, const std::vector<char>& wanted, const std::vector<int>& selected);

protected:
    bool OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) override;
    // True when the click was a box click and is handled.
    bool OnLButtonDown(POINT point);
    void OnRButtonDown(WPARAM wParam, LPARAM lParam);

private:
    std::set<int> mvSelectedRows() const;
    // No row selected, at once: the rows taken away and given back, then the
    // scroll position and, when kept, the focus and the selection mark
    // restored. Redrawing is off.
    void mvDropSelection(bool keepFocus);
    // The cell of a row and column in client coordinates.
    RECT mrcCell(int row, int column) const;
};

// "Select Files": the wildcard pattern, "*.*" each time it opens.
class CFileFilterDlg : public CDialog, public StrWnd {
public:
    explicit CFileFilterDlg(HWND parent);
    const std::wstring& msGetPattern() const noexcept { return m_pattern; }

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;

private:
    std::wstring m_pattern = L"*.*";
};
