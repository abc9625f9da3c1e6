#include "WizardLaterPages.h"
#include "UpgradeWizard.h"
#include "WizardText.h"

bool CWizardMonitorProgress::OnSetActive()
{
    CUpgradeWizard& wizard = Wizard();
    wizard.GetButton(CPropertySheet::kBackId).ShowWindow(SW_HIDE);
    wizard.GetButton(CPropertySheet::kNextId).ShowWindow(SW_HIDE);
    wizard.mvSetQuitText(gsWizardText(IDS_MONITOR_QUIT_QUESTION));
    wizard.mvSetCancelText(gsWizardText(IDS_CLOSE));
    return true;
}
