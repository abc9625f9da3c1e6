/*
 * Collects the version options from the controls and writes them to the upgrade manager. Which
 * controls are enabled and which exclude each other is decided by rule functions; the page only
 * applies their answers after each click. Next stores the choice first and then, when existing
 * versions are overwritten, looks for references that would break.
 */
#include "WizardVersionSettings.h"
#include "Bstr.h"
#include "UpgradeWizard.h"
#include "SettingsDialogs.h"
#include "WizardResource.h"
#include "WizardText.h"
#include "ui/Controls.h"
#include "ui/WaitCursor.h"
#include "vault/BrokenReferences.h"

CWizardVersionSettings::CWizardVersionSettings()
    : CWizardFormPage(IDD_WIZARD_VERSION_SETTINGS, IDS_TITLE_VERSION_SETTINGS)
{
}

BOOL CWizardVersionSettings::OnInitDialog()
{
    mvInitPage();
    for (int id : {IDC_VS_NEW_VERSION, IDC_VS_MOVE_REVISION, IDC_VS_LATEST, IDC_VS_OVERWRITE_ONE, IDC_VS_EXCLUDED})
        mvCheck(id, true);
    for (int id : {IDC_VS_RELINK, IDC_VS_SKIP_BROKEN_CHECK})
        mvCheck(id, false);
    // Applies the enabling rules to the defaults just set, as if the user had clicked this mode.
    OnModeClicked(IDC_VS_NEW_VERSION);
    return TRUE;
}

bool CWizardVersionSettings::OnCommand(int id, int notifyCode, HWND)
{
    // Relies on the mode controls having consecutive ids; a new one must fall inside this range to
    // be handled.
    if (notifyCode != BN_CLICKED || id < IDC_VS_RELINK || id > IDC_VS_WITH_REVISION)
        return false;
    OnModeClicked(id);
    return true;
}

void CWizardVersionSettings::OnModeClicked(int id)
{
    for (const auto& [control, enable] : gvModeEnabling(id, mbChecked(IDC_VS_OVERWRITE_ONE)))
        GetDlgItem(control).EnableWindow(enable);
    // Zero means that the clicked option excludes no other one.
    if (int other = giExcludedVariant(id, mbChecked(IDC_VS_LATEST_WITH_REVISION)))
        mvCheck(other, false);
}

// Reads check marks alone: an option that is disabled but still checked is reported as set.
VersionChoice CWizardVersionSettings::moGetChoice() const
{
    VersionChoice choice;
    choice.newVersion = mbChecked(IDC_VS_NEW_VERSION);
    choice.moveRevision = mbChecked(IDC_VS_MOVE_REVISION);
    choice.incrementRevision = mbChecked(IDC_VS_INCREMENT_REVISION);
    choice.overwriteAll = mbChecked(IDC_VS_OVERWRITE_ALL);
    choice.relink = mbChecked(IDC_VS_RELINK);
    choice.latestVersion = mbChecked(IDC_VS_LATEST);
    choice.versionWithRevision = mbChecked(IDC_VS_WITH_REVISION);
    choice.latestWithRevision = mbChecked(IDC_VS_LATEST_WITH_REVISION);
    choice.skipBrokenCheck = mbChecked(IDC_VS_SKIP_BROKEN_CHECK);
    return choice;
}

LRESULT CWizardVersionSettings::OnWizardNext()
{
    CWaitCursor wait;
    CUpgradeMgr* manager = Wizard().m_manager.get();
    if (!manager)
        return -1;
    const VersionChoice choice = moGetChoice();
    m_skipCheck = choice.skipBrokenCheck;
    // Comes before the test below, which asks the manager whether the chosen mode creates new
    // versions.
    gvApplyVersionChoice(*manager, choice);
    if (!manager->mbCreatesNewVersions() && !m_skipCheck && !mbRunBrokenReferenceCheck())
        return -1;
    return 0;
}

bool CWizardVersionSettings::mbRunBrokenReferenceCheck()
{
    CUpgradeWizard& wizard = Wizard();
    try {
        SafeArray parents = gsaQueryBrokenParents(wizard.m_vault.Get(), *wizard.m_manager);
        Bstr root;
        gvThrowIfFailed(wizard.m_vault->get_RootFolderPath(root.Put()), L"get_RootFolderPath()");
        // Only a warning: the result is true even when broken parents were found, so Next goes on.
        gvShowBrokenAssemblyWarning(m_hWnd, parents.Get(), root.Str());
        return true;
    } catch (const ComError& e) {
        // A check that could not run keeps the page: going on is the user's
        // choice, through "Skip check for broken references".
        giWizardMessageBox(m_hWnd, e.Message(), MB_OK | MB_ICONERROR);
        return false;
    }
}
