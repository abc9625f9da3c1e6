/*
 * Substitutes the vault's root folder for the placeholder in the run's log folder; m_logFolder is
 * assigned last, so each false return leaves the setting as it was.
 */
#include "KorvidVault.h"
#include "Bstr.h"
#include "manager/UpgradeMgr.h"
#include "state/WizardState.h"
#include "util/Str.h"
#include "wif/VaultPlaceholder.h"

bool CUpgradeMgr::mbResolveVaultPath()
{
    const UpgradeWizardState* wizard = gpoGetWizard();
    if (!wizard || !wizard->m_vault)
        return false;
    Bstr root;
    if (FAILED(wizard->m_vault->get_RootFolderPath(root.Put())))
        return false;
    Str folder(m_logFolder);
    folder.miReplace(kVaultPathPlaceholder, root.CStr());
    m_logFolder = folder.msText();
    return true;
}
