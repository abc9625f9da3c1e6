/*
 * Gives the wizard's pages their common start and their shared answers to the sheet. Wizard()
 * casts the sheet the page was added to without a check, so that sheet must be a CUpgradeWizard;
 * the constructor runs before there is one and sets only the header title.
 */
#include "WizardPage.h"
#include "UpgradeWizard.h"
#include "WizardText.h"

CWizardPage::CWizardPage(UINT templateId, UINT headerTitleId) : CPropertyPage(templateId)
{
    SetHeaderTitle(gsWizardText(headerTitleId));
}

CUpgradeWizard& CWizardPage::Wizard() const
{
    return *static_cast<CUpgradeWizard*>(GetSheet());
}

void CWizardPage::mvInitPage()
{
    mbInitStrWnd(m_hWnd, nullptr, true);
    Wizard().mvSetPageCaption(*this);
}

BOOL CWizardPage::OnInitDialog()
{
    mvInitPage();
    return TRUE;
}

bool CWizardPage::mbSharedQueryCancel()
{
    return Wizard().mbConfirmQuit();
}

bool CWizardPage::mbSharedSetActive()
{
    Wizard().SetWizardButtons(PSWIZB_BACK | PSWIZB_NEXT);
    return true;
}

LRESULT CWizardPage::miSharedBack()
{
    return CUpgradeWizard::miGetPageDialogId(1);
}
