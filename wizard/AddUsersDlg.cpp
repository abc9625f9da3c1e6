/*
 * Shows the wizard's users as checkable rows and writes the boxes back on OK. Row i stands for
 * m_users[i], so the list must keep the order of that vector.
 */
#include "AddUsersDlg.h"
#include "WizardResource.h"
#include "state/WizardState.h"

CAddUsersDlg::CAddUsersDlg(HWND parent) : CDialog(IDD_ADD_USERS, parent), UserListHelper(true) {}

BOOL CAddUsersDlg::OnInitDialog()
{
    mbInitStrWnd(m_hWnd, L"AddUsersDlg", true);
    m_userList.Attach(GetDlgItem(IDC_ADD_USERS_LIST).GetHwnd());
    mvInitColumns();
    mvFillUsers();
    return TRUE;
}

void CAddUsersDlg::OnOK()
{
    // Without a wizard state nothing is stored and the dialog just closes.
    if (UpgradeWizardState* wizard = gpoGetWizard()) {
        const int rows = m_userList.GetItemCount();
        for (size_t i = 0; i < wizard->m_users.size() && static_cast<int>(i) < rows; ++i)
            wizard->m_users[i].chosen = m_userList.GetCheckState(static_cast<int>(i));
    }
    CDialog::OnOK();
}

bool CAddUsersDlg::OnNotify(int id, NMHDR* header, LRESULT& result)
{
    // The cast below is valid for this notification, whose NMHDR is the start of an NMLISTVIEW.
    if (id != IDC_ADD_USERS_LIST || header->code != LVN_ITEMCHANGED)
        return false;
    OnItemChanged(*reinterpret_cast<const NMLISTVIEW*>(header));
    result = 0;
    return true;
}

void CAddUsersDlg::OnItemChanged(const NMLISTVIEW& change)
{
    bool checked = false;
    if (mbIsBoxChange(change, checked))
        mvApplyCheckToSelection(checked, change.iItem);
}
