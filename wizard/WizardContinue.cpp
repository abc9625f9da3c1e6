#include "WizardContinue.h"
#include "UpgradeWizard.h"
#include "WizardLoadedFile.h"
#include "WizardResource.h"
#include "ui/WaitCursor.h"
#include "wif/WorkInstructionFile.h"

CWizardContinue::CWizardContinue() : CWizardPage(IDD_WIZARD_CONTINUE, IDS_TITLE_CONTINUE) {}

BOOL CWizardContinue::OnInitDialog()
{
    mvInitPage();
    GetDlgItem(IDC_CONTINUE_PATH).SetWindowText(Wizard().m_workInstructionPath);
    return TRUE;
}

bool CWizardContinue::OnSetActive()
{
    // The Welcome page may have chosen another remembered file since the first display.
    GetDlgItem(IDC_CONTINUE_PATH).SetWindowText(Wizard().m_workInstructionPath);
    return mbSharedSetActive();
}

LRESULT CWizardContinue::OnWizardNext()
{
    CWaitCursor wait;
    CUpgradeWizard& wizard = Wizard();
    CUpgradeMgr& manager = grReplaceWithStationManager(wizard);
    const std::wstring path = wizard.m_workInstructionPath;
    // Taken by another station (it has told the user): nothing to release.
    if (!WorkInstructionFile::mbLock(path))
        return -1;
    if (WorkInstructionFile(&manager, path).mbLoad() != 1) {
        WorkInstructionFile::mbForgetRememberedPath();
        WorkInstructionFile::mbUnlock(path);
        return IDD_WIZARD_WELCOME;
    }
    manager.mvSetContinuedUpgrade(true);
    return gbPrepareLoadedFile(*this, path) ? IDD_WIZARD_SLAVE_SUMMARY : -1;
}
