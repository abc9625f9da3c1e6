/*
 * Collects the CAD path, comment, log folder and log name affixes, and passes them to
 * giSettingsPage1Next, whose result decides whether the wizard moves on. The log folder has two
 * sources: the page's own kept folder, or the manager's while the work is divided. Each activation
 * chooses between them again, since the division is set on another page. The prefix and suffix
 * fields follow their check boxes.
 */
#include "WizardSettingsPage1.h"
#include <shlwapi.h>
#include "Bstr.h"
#include "KorvidVault.h"
#include "PageSettingsHost.h"
#include "SettingsPageRules.h"
#include "UpgradeWizard.h"
#include "WizardResource.h"
#include "WizardText.h"
#include "ui/Controls.h"
#include "ui/FilePicker.h"

namespace {

// The message ID given to the form page base for moving the focus to the comment field. Each
// settings page uses its own number.
constexpr UINT kFocusComment = WM_APP + 2;

}  // namespace

CWizardSettingsPage1::CWizardSettingsPage1()
    : CWizardFormPage(IDD_WIZARD_SETTINGS1, IDS_TITLE_SETTINGS, kFocusComment, IDC_S1_COMMENT)
{
}

BOOL CWizardSettingsPage1::OnInitDialog()
{
    mvInitPage();
    ::SHAutoComplete(GetDlgItem(IDC_S1_LOG_FOLDER).GetHwnd(), SHACF_FILESYS_DIRS);
    CUpgradeWizard& wizard = Wizard();
    Bstr root;
    // If there is no vault or its root cannot be read, the kept folder stays as it was and the
    // page opens without a message.
    if (wizard.m_vault && SUCCEEDED(wizard.m_vault->get_RootFolderPath(root.Put())))
        m_keptLogFolder = root.Str();
    GetDlgItem(IDC_S1_LOG_FOLDER).SetWindowText(m_keptLogFolder);
    for (int box : {IDC_S1_PREFIX_BOX, IDC_S1_SUFFIX_BOX})
        mvCheck(box, false);
    // Called directly so that the edit fields match the unticked boxes from the start.
    OnPrefixClicked();
    OnSuffixClicked();
    return TRUE;
}

bool CWizardSettingsPage1::OnSetActive()
{
    mbSharedSetActive();
    CUpgradeWizard& wizard = Wizard();
    CUpgradeMgr* manager = wizard.m_manager.get();
    const bool divided = manager && manager->mbIsDistributed();
    // A divided run shows the manager's folder in a locked field. m_keptLogFolder is not changed
    // here, so the user's own folder comes back once the division is switched off.
    std::wstring logFolder = m_keptLogFolder;
    if (divided)
        manager->mvGetLogFolder(logFolder);
    GetDlgItem(IDC_S1_LOG_FOLDER).SetWindowText(logFolder);
    GetDlgItem(IDC_S1_LOG_FOLDER).EnableWindow(!divided);
    GetDlgItem(IDC_S1_LOG_BROWSE).EnableWindow(!divided);

    std::wstring cadPath;
    // The path is read on each activation. Without a manager, or if the read fails, the field
    // keeps its text and the user gets a message.
    if (manager && manager->mbGetCadExePath(cadPath))
        GetDlgItem(IDC_S1_CAD_PATH).SetWindowText(cadPath);
    else
        giWizardMessageBox(m_hWnd, gsWizardText(IDS_CAD_PATH_UNREADABLE), MB_OK | MB_ICONERROR);
    mvPostFocus();
    return true;
}

bool CWizardSettingsPage1::OnCommand(int id, int notifyCode, HWND)
{
    if (notifyCode != BN_CLICKED)
        return false;
    switch (id) {
    case IDC_S1_LOG_BROWSE: OnBrowseLogFolder(); return true;
    case IDC_S1_PREFIX_BOX: OnPrefixClicked(); return true;
    case IDC_S1_SUFFIX_BOX: OnSuffixClicked(); return true;
    default: return false;
    }
}

void CWizardSettingsPage1::OnBrowseLogFolder()
{
    // Used for input and output: the current text goes into the picker, and the field changes only
    // if a folder was chosen.
    std::wstring folder = msText(IDC_S1_LOG_FOLDER);
    if (gbPickFolder(m_hWnd, gsWizardText(IDS_SELECT_LOG_FOLDER), folder))
        GetDlgItem(IDC_S1_LOG_FOLDER).SetWindowText(folder);
}

void CWizardSettingsPage1::OnPrefixClicked()
{
    GetDlgItem(IDC_S1_PREFIX).EnableWindow(mbChecked(IDC_S1_PREFIX_BOX));
}

void CWizardSettingsPage1::OnSuffixClicked()
{
    GetDlgItem(IDC_S1_SUFFIX).EnableWindow(mbChecked(IDC_S1_SUFFIX_BOX));
}

LRESULT CWizardSettingsPage1::OnWizardNext()
{
    CUpgradeWizard& wizard = Wizard();
    if (!wizard.m_manager)
        return -1;
    SettingsPage1Fields fields;
    fields.cadPath = msText(IDC_S1_CAD_PATH);
    fields.comment = msText(IDC_S1_COMMENT);
    fields.logFolder = msText(IDC_S1_LOG_FOLDER);
    fields.prefixTicked = mbChecked(IDC_S1_PREFIX_BOX);
    fields.prefix = msText(IDC_S1_PREFIX);
    fields.suffixTicked = mbChecked(IDC_S1_SUFFIX_BOX);
    fields.suffix = msText(IDC_S1_SUFFIX);
    CPageSettingsHost host(m_hWnd);
    // The kept folder is passed along with the fields, so the rules can work with it as well as
    // with the text on show.
    return giSettingsPage1Next(host, fields, wizard, *wizard.m_manager, m_keptLogFolder);
}
