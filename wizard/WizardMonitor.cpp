/*
 * Lets the user name the folder to monitor. A change of the folder field, whether typed, picked or
 * set by code, arrives as EN_CHANGE and refreshes m_folder; OnWizardNext checks that value and
 * only then copies it to the wizard. A given folder that does not exist is reported through a
 * posted message, after OnInitDialog has returned.
 */
#include "WizardMonitor.h"
#include <shlwapi.h>
#include "UpgradeWizard.h"
#include "WizardResource.h"
#include "WizardText.h"
#include "ui/FilePicker.h"
#include "util/FileUtil.h"
#include "wif/WorkInstructionFile.h"

namespace {
// Posted to the page: the wizard's folder is no folder; shown once the sheet shows.
constexpr UINT kRefusedFolderMessage = WM_APP + 1;
}  // namespace

CWizardMonitor::CWizardMonitor() : CWizardPage(IDD_WIZARD_MONITOR, IDS_TITLE_MONITOR) {}

BOOL CWizardMonitor::OnInitDialog()
{
    mvInitPage();
    CWindow field = GetDlgItem(IDC_MONITOR_FOLDER);
    ::SHAutoComplete(field.GetHwnd(), SHACF_FILESYS_DIRS);
    const std::wstring& given = Wizard().m_monitorFolder;
    if (!given.empty()) {
        field.SetWindowText(given);  // the change notice takes it as the folder
        if (!gbFolderExists(given))
            PostMessage(kRefusedFolderMessage);
    }
    return TRUE;
}

bool CWizardMonitor::OnMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result)
{
    if (msg != kRefusedFolderMessage)
        return CWizardPage::OnMessage(msg, wParam, lParam, result);
    giWizardMessageBox(m_hWnd, gsWizardText(IDS_MONITOR_NO_FILES), MB_OK);
    GetDlgItem(IDC_MONITOR_FOLDER).SetFocus();
    return true;
}

bool CWizardMonitor::OnCommand(int id, int notifyCode, HWND)
{
    if (id == IDC_MONITOR_FOLDER && notifyCode == EN_CHANGE) {
        OnFolderChange();
        return true;
    }
    if (id == IDC_MONITOR_BROWSE && notifyCode == BN_CLICKED) {
        OnBrowseFolder();
        return true;
    }
    return false;
}

void CWizardMonitor::OnFolderChange()
{
    m_folder = GetDlgItem(IDC_MONITOR_FOLDER).GetWindowText();
}

void CWizardMonitor::OnBrowseFolder()
{
    // The picker works on a copy, so m_folder keeps its value when nothing is picked.
    std::wstring folder = m_folder;
    if (!gbPickFolder(m_hWnd, gsWizardText(IDS_MONITOR_PICK_FOLDER), folder))
        return;
    m_folder = folder;
    // Setting the text raises EN_CHANGE too, so OnFolderChange stores the same folder once more.
    GetDlgItem(IDC_MONITOR_FOLDER).SetWindowText(folder);
}

LRESULT CWizardMonitor::OnWizardNext()
{
    std::vector<std::wstring> names;
    // Only the count decides here. The names are dropped, and the progress page reads the folder
    // again for its own rows.
    if (WorkInstructionFile::miListFiles(m_folder, names, false) == 0) {
        giWizardMessageBox(m_hWnd, gsWizardText(IDS_MONITOR_NO_FILES), MB_OK);
        GetDlgItem(IDC_MONITOR_FOLDER).SetFocus();
        return -1;
    }
    Wizard().m_monitorFolder = m_folder;
    return 0;
}
