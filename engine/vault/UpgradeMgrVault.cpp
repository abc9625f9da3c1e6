// The manager's operations on the vault connection: the log folder with its
// vault placeholder, the vault's name, the database connection and the
// logged-in user's name.
#include "Bstr.h"
#include "KorvidVault.h"
#include "Lexara.h"
#include "manager/UpgradeMgr.h"
#include "state/WizardState.h"
#include "vault/VaultDatabase.h"
#include "vault/VaultHelper.h"
#include "wif/VaultPlaceholder.h"

namespace {

// The pointer is borrowed: the wizard state keeps its reference, and null means there is no wizard
// or no vault.
IKvdVault* WizardVault()
{
    UpgradeWizardState* wizard = gpoGetWizard();
    return wizard ? wizard->m_vault.Get() : nullptr;
}

}  // namespace

// Returns the stored folder unchanged when no placeholder is wanted, no vault is held, or the
// vault's root path cannot be read or is empty; otherwise gsWithVaultPlaceholder gets the folder
// and that root path.
std::wstring CUpgradeMgr::msGetLogFolderWithPlaceholder(bool placeholder)
{
    std::wstring folder = m_logFolder;
    IKvdVault* vault = WizardVault();
    if (!placeholder || !vault)
        return folder;
    Bstr root;
    if (FAILED(vault->get_RootFolderPath(root.Put())) || root.Length() == 0)
        return folder;
    return gsWithVaultPlaceholder(folder, root.Str());
}

std::wstring CUpgradeMgr::msGetVaultName()
{
    IKvdVault* vault = WizardVault();
    Bstr name;
    if (!vault || FAILED(vault->get_Name(name.Put())))
        return {};
    return name.Str();
}

// Closes an open connection before replacing it. Without a wizard nothing happens; when the new
// open fails, m_database ends up empty, so its users must check it.
void CUpgradeMgr::mvReopenDatabase()
{
    UpgradeWizardState* wizard = gpoGetWizard();
    if (!wizard)
        return;
    if (wizard->m_database && wizard->m_database->mbIsOpen(nullptr))
        wizard->m_database->mvClose(false);
    wizard->m_database = gpoOpenVaultDatabase(msGetVaultName());
}

// A null vault or an unreadable name gives an empty string. A missing user manager shows a message
// and throws, while a failed user lookup throws without a message.
std::wstring CUpgradeMgr::msGetLoggedInUserName(IKvdVault* vault)
{
    if (!vault)
        return {};
    ComPtr<IKvdUserMgr> users;
    if (FAILED(vault->QueryInterface(IID_IKvdUserMgr, users.PutVoid())) || !users) {
        giShowVaultMessage(nullptr, TSS_internal(10, L"TS", nullptr, L"Failed to get IKvdUserMgr interface."),
                           MB_OK | MB_ICONERROR);
        throw ComError(E_NOINTERFACE, L"QueryInterface(IKvdUserMgr)");
    }
    ComPtr<IKvdUser> user;
    gvThrowIfFailed(users->GetLoggedInUser(user.Put()), L"GetLoggedInUser()");
    Bstr name;
    if (!user || FAILED(user->get_Name(name.Put())))
        return {};
    return name.Str();
}
