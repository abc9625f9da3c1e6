/*
 * Lets the user divide the work and choose who is notified, applying the division to the upgrade
 * manager while the page is still being edited. Ticking the division box or changing the shared
 * folder updates the manager at once; the count and the notify choice are handed over by Next. The
 * user list is filled again on each activation, and its Remove button follows both the notify box
 * and the selection. Next leaves the final checks to giSettingsPage2Next.
 */
#include "WizardSettingsPage2.h"
#include <shlwapi.h>
#include "PageSettingsHost.h"
#include "SettingsDialogs.h"
#include "SettingsPageRules.h"
#include "UpgradeWizard.h"
#include "WizardResource.h"
#include "WizardText.h"
#include "ui/FilePicker.h"
#include "ui/WaitCursor.h"

namespace {

constexpr UINT kFocusCount = WM_APP + 3;
// The controls that make sense only for divided work; OnDivideClicked enables or disables them as
// one group.
constexpr int kDivisionControls[] = {IDC_S2_COUNT, IDC_S2_COUNT_SPIN, IDC_S2_SHARED_FOLDER, IDC_S2_SHARED_BROWSE};

}  // namespace

CWizardSettingsPage2::CWizardSettingsPage2()
    : CWizardFormPage(IDD_WIZARD_SETTINGS2, IDS_TITLE_SETTINGS, kFocusCount, IDC_S2_COUNT), UserListHelper(false)
{
}

CUpgradeMgr* CWizardSettingsPage2::mpoManager() const
{
    return Wizard().m_manager.get();
}

BOOL CWizardSettingsPage2::OnInitDialog()
{
    mvInitPage();
    ::SHAutoComplete(GetDlgItem(IDC_S2_SHARED_FOLDER).GetHwnd(), SHACF_FILESYS_DIRS);
    CSpinButton spin(GetDlgItem(IDC_S2_COUNT_SPIN).GetHwnd());
    spin.SetBuddy(GetDlgItem(IDC_S2_COUNT).GetHwnd());
    // Limits the arrows to 1 through 32767. The buddy field can still be typed into, so its text
    // is passed on as it stands by Next.
    spin.SetRange(1, 32767);
    GetDlgItem(IDC_S2_COUNT).SetWindowText(L"1");
    // The list must be attached before its columns are set up and before OnNotifyClicked, which
    // enables or disables it through m_userList.
    m_userList.Attach(GetDlgItem(IDC_S2_USERS).GetHwnd());
    mvInitColumns();
    // Besides setting the enabled states, this gives the manager the initial division, so the
    // manager and the page agree from the start.
    OnDivideClicked();
    OnNotifyClicked();
    return TRUE;
}

bool CWizardSettingsPage2::OnSetActive()
{
    mbSharedSetActive();
    // The users may have been read again since the list was filled.
    mvFillUsers();
    // Filling the list again can change the selection, so the Remove button is worked out
    // afterwards.
    OnUserListChanged();
    mvPostFocus();
    return true;
}

bool CWizardSettingsPage2::OnCommand(int id, int notifyCode, HWND)
{
    // Handled before the BN_CLICKED test, which would otherwise discard the edit field's change
    // notification.
    if (id == IDC_S2_SHARED_FOLDER && notifyCode == EN_CHANGE) {
        OnSharedFolderChange();
        return true;
    }
    if (notifyCode != BN_CLICKED)
        return false;
    switch (id) {
    case IDC_S2_DIVIDE: OnDivideClicked(); return true;
    case IDC_S2_SHARED_BROWSE: OnBrowseSharedFolder(); return true;
    case IDC_S2_NOTIFY: OnNotifyClicked(); return true;
    case IDC_S2_ADD_USERS: OnAddUsers(); return true;
    case IDC_S2_REMOVE_USERS: OnRemoveUsers(); return true;
    default: return false;
    }
}

bool CWizardSettingsPage2::OnNotify(int id, NMHDR* header, LRESULT&)
{
    if (id != IDC_S2_USERS || header->code != LVN_ITEMCHANGED)
        return false;
    OnUserListChanged();
    return true;
}

void CWizardSettingsPage2::OnDivideClicked()
{
    const bool divided = mbChecked(IDC_S2_DIVIDE);
    for (int id : kDivisionControls)
        GetDlgItem(id).EnableWindow(divided);
    // The shared folder is passed even when the box is unticked, so one call covers switching the
    // division on and off.
    if (CUpgradeMgr* manager = mpoManager())
        gvApplyDivision(*manager, divided, msText(IDC_S2_SHARED_FOLDER));
}

void CWizardSettingsPage2::OnSharedFolderChange()
{
    if (CUpgradeMgr* manager = mpoManager())
        gvApplySharedFolderChange(*manager, mbChecked(IDC_S2_DIVIDE), msText(IDC_S2_SHARED_FOLDER));
}

void CWizardSettingsPage2::OnBrowseSharedFolder()
{
    std::wstring folder = msText(IDC_S2_SHARED_FOLDER);
    // The field's change notification applies the division rule.
    if (gbPickFolder(m_hWnd, gsWizardText(IDS_SELECT_SHARED_FOLDER), folder))
        GetDlgItem(IDC_S2_SHARED_FOLDER).SetWindowText(folder);
}

void CWizardSettingsPage2::OnNotifyClicked()
{
    const bool notify = mbChecked(IDC_S2_NOTIFY);
    m_userList.EnableWindow(notify);
    GetDlgItem(IDC_S2_ADD_USERS).EnableWindow(notify);
    // Clearing the selection leaves no users marked in a disabled list. Ticking the box again
    // therefore starts with Remove disabled.
    if (!notify)
        mvSelectAll(false);
    OnUserListChanged();
}

void CWizardSettingsPage2::OnUserListChanged()
{
    GetDlgItem(IDC_S2_REMOVE_USERS).EnableWindow(mbChecked(IDC_S2_NOTIFY) && m_userList.GetSelectedCount() > 0);
}

void CWizardSettingsPage2::OnAddUsers()
{
    gvShowAddUsersDialog(m_hWnd);
    // The list is filled again however the dialog was closed, since its outcome is not returned.
    mvFillUsers();
    OnUserListChanged();
}

void CWizardSettingsPage2::OnRemoveUsers()
{
    mvRemoveSelected();
    OnUserListChanged();
}

LRESULT CWizardSettingsPage2::OnWizardNext()
{
    CUpgradeMgr* manager = mpoManager();
    if (!manager)
        return -1;
    SettingsPage2Fields fields;
    fields.divided = mbChecked(IDC_S2_DIVIDE);
    fields.count = msText(IDC_S2_COUNT);
    fields.sharedFolder = msText(IDC_S2_SHARED_FOLDER);
    fields.notify = mbChecked(IDC_S2_NOTIFY);
    CWaitCursor wait;
    CPageSettingsHost host(m_hWnd);
    const LRESULT next = giSettingsPage2Next(host, fields, *manager);
    // Brings the field in line with the folder held in fields after the rules have run on
    // undivided work. Setting the text raises the change notification, so OnSharedFolderChange
    // runs once more.
    if (next == 0 && !fields.divided)
        GetDlgItem(IDC_S2_SHARED_FOLDER).SetWindowText(fields.sharedFolder);
    return next;
}
