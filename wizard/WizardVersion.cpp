/*
 * Maps the checked release button to a year and builds the wizard's upgrade manager from it. Later
 * pages work on that manager, so passing Next again discards the settings they stored.
 */
#include "WizardVersion.h"
#include <memory>
#include "UpgradeWizard.h"
#include "VNUpgradeMgr.h"
#include "WizardResource.h"
#include "WizardText.h"
#include "ui/Controls.h"

namespace {

struct Release {
    int button;
    std::int32_t year;
};
// A new release needs a row here as well as its button; Next sees only listed buttons.
constexpr Release kReleases[] = {{IDC_VERSION_2024, 2024}, {IDC_VERSION_2025, 2025}, {IDC_VERSION_2026, 2026}};

}  // namespace

CWizardVersion::CWizardVersion() : CWizardPage(IDD_WIZARD_VERSION, IDS_TITLE_VERSION) {}

BOOL CWizardVersion::OnInitDialog()
{
    mvInitPage();
    CButton(GetDlgItem(IDC_VERSION_2026).GetHwnd()).SetCheck(true);
    return TRUE;
}

LRESULT CWizardVersion::OnWizardNext()
{
    CUpgradeWizard& wizard = Wizard();
    // Dropped first, so no manager for an earlier choice remains when none is checked now.
    wizard.m_manager.reset();
    // Zero stands for no button checked.
    std::int32_t year = 0;
    for (const Release& release : kReleases)
        if (CButton(GetDlgItem(release.button).GetHwnd()).IsChecked())
            year = release.year;
    if (!year) {
        giWizardMessageBox(m_hWnd, gsWizardText(IDS_SELECT_TARGET_FIRST), MB_OK | MB_ICONERROR);
        return -1;
    }
    wizard.m_manager = std::make_unique<CVNUpgradeMgr>(year);
    wizard.m_manager->mvSetCoordinator(true);
    // It tells the user itself when the release is missing; the manager stays.
    return wizard.m_manager->mbIsTargetVersionInstalled() ? 0 : -1;
}
