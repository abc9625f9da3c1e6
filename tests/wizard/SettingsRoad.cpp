/*
 * Builds a throwaway vault for a test and drives the wizard from its Welcome page to the settings
 * pages. The road functions build on one another: the login first walks through Welcome and
 * Version to the Vault page, and gvSelectEverything then writes straight into the manager that
 * exists once the Version page is passed. Functions that move between pages stop with false at the
 * first page that does not show and leave the wizard standing there.
 */
#include "SettingsRoad.h"
#include <commctrl.h>
#include <prsht.h>
#include "GuiTestUtil.h"
#include "TestFiles.h"
#include "WizardResource.h"
#include "manager/UpgradeMgr.h"
#include "state/WizardState.h"
#include "ui/Controls.h"

namespace {

// Passed to WizardDriver, which tries the page first and falls back to the sheet's button of this
// id.
constexpr int kNext = 0x3024;

}  // namespace

GeneratedVault::GeneratedVault(const VaultGenOptions& options, const std::wstring& tag)
{
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    // Process ids repeat under Wine: the tick count keeps runs apart.
    const std::wstring unique =
        tag + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount64() % 1000000);
    m_folder = std::wstring(temp) + L"trv-settings-" + unique;
    // The tick part wraps after 1,000,000 ms, about 17 minutes, so an old name can come back;
    // whatever lies there goes first.
    gvRemoveTree(m_folder);
    KvdCreateOptions create;
    create.msVaultName = L"Settings Vault " + unique;
    create.msDataFolder = m_folder + L"\\data";
    create.msLocalViewFolder = m_folder + L"\\view";
    create.msLogin = L"coordinator";
    create.msFullName = L"Coordinator of Upgrades";
    m_view = gvCreateVault(create);
    VaultGenOptions generate = options;
    // Overrides whatever the caller asked for; the other options pass through unchanged.
    generate.meArchiveFiles = VaultGenOptions::ArchiveFiles::None;
    generate.mbWriteArchiveFiles = false;
    m_generated = gvGenerateVault(m_view, generate);
}

GeneratedVault::~GeneratedVault()
{
    // The view goes first, while its data and view folders below m_folder still exist.
    gvDeleteVaultView(m_view.msVaultName);
    gvRemoveTree(m_folder);
}

VaultGenOptions goQuietVaultOptions(int documents)
{
    VaultGenOptions options;
    options.miDocuments = documents;
    // At least two folders: 1000 documents give 1000 / 200 + 2 = 7.
    options.miFolders = documents / 200 + 2;
    options.mdLockedByOtherShare = 0;
    options.mdOlderReferenceShare = 0;
    options.miCycles = 0;
    return options;
}

bool gbGoToVaultPage(WizardDriver& d)
{
    if (!d.WaitPage(IDD_WIZARD_WELCOME))
        return false;
    if (!d.ClickToPage(kNext, IDD_WIZARD_VERSION))
        return false;
    return d.ClickToPage(kNext, IDD_WIZARD_VAULT);
}

bool gbLogInThroughTheWizard(WizardDriver& d, const std::wstring& vaultName)
{
    if (!gbGoToVaultPage(d))
        return false;
    CListView list(d.Control(IDC_VAULT_LIST));
    int ours = -1;
    // The machine may list other views too, so the row is searched by name.
    for (int i = 0; i < list.GetItemCount(); ++i)
        if (list.GetItemText(i, 0) == vaultName)
            ours = i;
    if (ours < 0)
        return false;
    list.SelectItem(ours);
    return d.ClickToPage(kNext, IDD_WIZARD_SEARCH);
}

void gvSelectEverything(const VaultGenResult& generated)
{
    // Needs a manager: call it after the Version page has been passed.
    CUpgradeMgr& manager = *gpoGetWizard()->m_manager;
    for (const VaultGenDocument& document : generated.mvDocuments) {
        auto* record = new CUpgradeMgr::_CONVFILEINFO();
        record->documentId = static_cast<std::int32_t>(document.mlID);
        record->folderId = static_cast<std::int32_t>(document.mlFolderID);
        record->name = document.msName;
        manager.m_searchResults.push_back(record);
    }
}

bool gbJumpToPage(WizardDriver& d, int dialogId)
{
    ::SendMessageW(d.Sheet(), PSM_SETCURSELID, 0, static_cast<LPARAM>(dialogId));
    return d.WaitPage(dialogId);
}

bool gbWalkToThirdSettingsPage(WizardDriver& d, const std::wstring& comment)
{
    // Control() searches the page now shown, so the comment can be typed only after this wait.
    if (!d.ClickToPage(kNext, IDD_WIZARD_SETTINGS1))
        return false;
    ::SetWindowTextW(d.Control(IDC_S1_COMMENT), comment.c_str());
    if (!d.ClickToPage(kNext, IDD_WIZARD_SETTINGS2))
        return false;
    return d.ClickToPage(kNext, IDD_WIZARD_SETTINGS3);
}
