/*
 * Fills a list control from the wizard's shared user entries and applies bulk ticking and removal
 * to its rows. mvInitColumns has to run before mvFillUsers, which rebuilds the rows. Both filling
 * and bulk ticking hold m_changingBoxes, so that mbIsBoxChange reports only changes made from
 * outside the helper.
 */
#include "UserListHelper.h"
#include <utility>
#include "Bstr.h"
#include "KorvidVault.h"
#include "WizardResource.h"
#include "WizardText.h"
#include "state/WizardState.h"

namespace {

// Sets a flag for a scope.
class FlagScope {
public:
    // The old value is kept rather than assumed false, so an inner scope does not clear the flag
    // of an outer one.
    explicit FlagScope(bool& flag) noexcept : m_flag(flag), m_old(std::exchange(flag, true)) {}
    ~FlagScope() { m_flag = m_old; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

private:
    bool& m_flag;
    bool m_old;
};

std::wstring gsUserText(IKvdUser* user, HRESULT (STDMETHODCALLTYPE IKvdUser::*get)(BSTR*))
{
    Bstr text;
    // A missing user or a failed read gives an empty text, so one unreadable user does not stop
    // the fill.
    if (!user || FAILED((user->*get)(text.Put())))
        return {};
    return text.Str();
}

std::vector<WizardUser>* gpoUsers()
{
    UpgradeWizardState* wizard = gpoGetWizard();
    return wizard ? &wizard->m_users : nullptr;
}

}  // namespace

void UserListHelper::mvInitColumns()
{
    if (m_checkBoxMode)
        m_userList.SetExtendedStyle(LVS_EX_CHECKBOXES, LVS_EX_CHECKBOXES);
    else
        m_userList.SetExtendedStyle(LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    m_userList.InsertColumn(0, gsWizardText(IDS_USERS_LOGIN), 145);
    m_userList.InsertColumn(1, gsWizardText(IDS_USERS_FULL_NAME), 200);
}

void UserListHelper::mvAddRow(int row, const WizardUser& entry, LPARAM data)
{
    IKvdUser* user = entry.user.Get();
    const int index = m_userList.InsertItem(row, gsUserText(user, &IKvdUser::get_Name), -1, data);
    m_userList.SetItemText(index, 1, gsUserText(user, &IKvdUser::get_FullName));
    if (m_checkBoxMode)
        m_userList.SetCheckState(index, entry.chosen);
}

void UserListHelper::mvFillUsers()
{
    FlagScope filling(m_changingBoxes);
    m_userList.DeleteAllItems();
    std::vector<WizardUser>* users = gpoUsers();
    if (!users)
        return;
    int row = 0;
    for (WizardUser& entry : *users) {
        // With A and C chosen but B not, plain mode shows A in row 0 and C in row 1; row counts
        // only the rows shown.
        if (!m_checkBoxMode && !entry.chosen)
            continue;
        mvAddRow(row++, entry, m_checkBoxMode ? 0 : reinterpret_cast<LPARAM>(&entry));
    }
}

void UserListHelper::mvSelectAll(bool selected)
{
    m_userList.SetItemState(-1, selected ? LVIS_SELECTED : 0, LVIS_SELECTED);
}

void UserListHelper::mvApplyCheckToSelection(bool checked, int row)
{
    // A row outside the selection leaves the other rows alone.
    if (row < 0 || !(m_userList.GetItemState(row, LVIS_SELECTED) & LVIS_SELECTED))
        return;
    // Only the boxes change here; the entries' chosen flags are left to the caller, as
    // mbIsBoxChange stays silent meanwhile.
    FlagScope applying(m_changingBoxes);
    for (int i = m_userList.GetNextItem(-1, LVNI_SELECTED); i >= 0; i = m_userList.GetNextItem(i, LVNI_SELECTED))
        if (m_userList.GetCheckState(i) != checked)
            m_userList.SetCheckState(i, checked);
}

void UserListHelper::mvRemoveSelected()
{
    // Each deletion shifts the rows below it, so the search starts afresh: with rows 1 and 2
    // selected, the second is found at 1.
    for (int row = m_userList.GetSelectedIndex(); row >= 0; row = m_userList.GetSelectedIndex()) {
        if (auto* entry = reinterpret_cast<WizardUser*>(m_userList.GetItemData(row)))
            entry->chosen = false;
        // A row that cannot be deleted stays selected and would be found again without end.
        if (!m_userList.DeleteItem(row))
            break;
    }
}

bool UserListHelper::mbIsBoxChange(const NMLISTVIEW& change, bool& checked) const noexcept
{
    if (m_changingBoxes || !(change.uChanged & LVIF_STATE) || change.iItem < 0)
        return false;
    // The box is kept as a state image, 1 for cleared and 2 for ticked; a mere selection change
    // leaves these bits equal and is dropped.
    const UINT newImage = change.uNewState & LVIS_STATEIMAGEMASK;
    if (newImage == (change.uOldState & LVIS_STATEIMAGEMASK))
        return false;
    if (newImage == INDEXTOSTATEIMAGEMASK(2))
        checked = true;
    else if (newImage == INDEXTOSTATEIMAGEMASK(1))
        checked = false;
    else
        return false;
    return true;
}
