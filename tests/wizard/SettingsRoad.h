#pragma once
// The coordinator's road to the version settings page on a generated stand-in
// vault, shared by the settings pages' GUI tests and their benchmark: the
// vault and its view are made for the test and removed afterwards; the road
// logs in through the Vault page and then sets the selection directly, as the
// Search and Files pages would leave it.
#include <string>
#include "KvdSettings.h"
#include "VaultGenerator.h"
#include "WizardDriver.h"

class GeneratedVault {
public:
    // Makes a vault view of its own with the generated documents (no archive
    // files: the analysis reads the database). Throws ComError.
    explicit GeneratedVault(const VaultGenOptions& options, const std::wstring& tag);
    ~GeneratedVault();
    GeneratedVault(const GeneratedVault&) = delete;
    GeneratedVault& operator=(const GeneratedVault&) = delete;

    const KvdViewSettings& View() const noexcept { return m_view; }
    const VaultGenResult& Generated() const noexcept { return m_generated; }
    const std::wstring& Folder() const noexcept { return m_folder; }

private:
    std::wstring m_folder;
    KvdViewSettings m_view;
    VaultGenResult m_generated;
};

// Options for a vault whose analysis asks nothing: no cycles, no files locked
// by others, no references to older versions.
VaultGenOptions goQuietVaultOptions(int documents);

// Welcome, then Version (2026, the manager made): the Vault page; false when
// a page did not show.
bool gbGoToVaultPage(WizardDriver& d);
// On to the Vault page, which logs in to the vault; false when a page did not show.
bool gbLogInThroughTheWizard(WizardDriver& d, const std::wstring& vaultName);
// Every generated document becomes a selected search result of the wizard's
// manager. The UI thread waits on a page meanwhile and reads none of it.
void gvSelectEverything(const VaultGenResult& generated);
// Shows the page with that dialog id directly; false when it did not show.
bool gbJumpToPage(WizardDriver& d, int dialogId);
// From the version settings page with its defaults to the third settings
// page: a comment typed on the first, the second left undivided.
bool gbWalkToThirdSettingsPage(WizardDriver& d, const std::wstring& comment);
