#pragma once
// The two-column list of vault users ("Login", "Full Name") that the users
// dialog and the settings and summary pages share, kept in step with the
// wizard's users (UpgradeWizardState::m_users). Check-box mode lists every
// user, row i showing entry i, ticked when chosen; plain mode lists only the
// chosen users, each row's item data pointing at its entry.
// UI thread only. The wizard's user vector must not change size while a
// plain-mode list shows its entries.
#include <windows.h>
#include "ui/Controls.h"

struct WizardUser;

class UserListHelper {
public:
    explicit UserListHelper(bool checkBoxMode) noexcept : m_checkBoxMode(checkBoxMode) {}
    virtual ~UserListHelper() = default;

    // Check boxes (check-box mode) or full-row selection (plain mode); the
    // columns 407 "Login" (145 pixels) and 408 "Full Name" (200 pixels).
    void mvInitColumns();
    // Empties the list and shows the wizard's users as the mode says. A user
    // whose names cannot be read from the vault keeps its row with empty texts.
    void mvFillUsers();
    void mvSelectAll(bool selected);
    // When the row is selected, every selected row gets the same box state.
    void mvApplyCheckToSelection(bool checked, int row);
    // Plain mode: each selected row's entry stops being chosen and the row goes.
    void mvRemoveSelected();

    CListView& UserList() noexcept { return m_userList; }
    bool mbIsCheckBoxMode() const noexcept { return m_checkBoxMode; }

protected:
    // For the list's LVN_ITEMCHANGED: true and the new box state when the
    // change ticked or cleared a row's box (not while the helper itself
    // changes boxes or fills the list).
    bool mbIsBoxChange(const NMLISTVIEW& change, bool& checked) const noexcept;

    CListView m_userList;

private:
    void mvAddRow(int row, const WizardUser& entry, LPARAM data);

    bool m_checkBoxMode;
    bool m_changingBoxes = false;
};
