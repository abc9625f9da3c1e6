/*
 * Brings a locked and loaded work instruction file to the point where its summary can be shown.
 * The caller first swaps in a manager with grReplaceWithStationManager and loads the file into it;
 * gbPrepareLoadedFile then runs the steps of mbPrepare in order and stops at the first that fails.
 */
#include "WizardLoadedFile.h"
#include <memory>
#include "ComError.h"
#include "UpgradeWizard.h"
#include "VNUpgradeMgr.h"
#include "WizardText.h"
#include "vault/VaultHelper.h"
#include "wif/WorkInstructionFile.h"

CUpgradeMgr& grReplaceWithStationManager(CUpgradeWizard& wizard)
{
    // The old manager is destroyed before the new one is built, so the two never exist together; a
    // plain assignment would build the new one first. References to the old manager dangle from
    // here on.
    wizard.m_manager.reset();
    wizard.m_manager = std::make_unique<CVNUpgradeMgr>(-1);
    wizard.m_manager->mvSetCoordinator(false);
    return *wizard.m_manager;
}

namespace {

bool mbPrepare(CWizardPage& page, CUpgradeWizard& wizard)
{
    CUpgradeMgr& manager = *wizard.m_manager;
    if (!manager.mbIsTargetVersionInstalled())
        return false;
    VaultHelper helper;
    if (!helper.mbCheckVaultVersion() || !helper.mbLoginToVault(page.GetHwnd(), wizard.m_vaultName))
        return false;
    wizard.m_vault = ComRef<IKvdVault>(helper.mpoGetVault().Get());
    if (!manager.mbResolveVaultPath())
        return false;
    manager.mvReopenDatabase();
    try {
        wizard.mvReadUserName();
        wizard.mvRefreshUsers();
    } catch (const ComError& e) {
        // The login went through but the vault cannot give its users.
        giWizardMessageBox(page.GetHwnd(), e.Message(), MB_OK | MB_ICONERROR);
        return false;
    }
    if (!wizard.m_cadBuildDetected)
        manager.mvDetectCadBuild();
    return true;
}

}  // namespace

bool gbPrepareLoadedFile(CWizardPage& page, const std::wstring& path)
{
    if (mbPrepare(page, page.Wizard()))
        return true;
    WorkInstructionFile::mbUnlock(path);
    return false;
}
