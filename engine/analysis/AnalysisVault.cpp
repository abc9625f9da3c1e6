/*
 * Fetches the wizard's vault and uses it to turn result codes into error texts for a box or the
 * main log. The vault is looked up anew at each call and may be null.
 */
#include "analysis/AnalysisVault.h"
#include "analysis/AnalysisUi.h"
#include "state/WizardState.h"
#include "util/LogFile.h"
#include "vault/VaultHelper.h"

ComPtr<IKvdVault> gpoGetAnalysisVault()
{
    UpgradeWizardState* wizard = gpoGetWizard();
    if (!wizard || !wizard->m_vault)
        return {};
    return wizard->m_vault;
}

void gvShowVaultError(HRESULT hr)
{
    ComPtr<IKvdVault> vault = gpoGetAnalysisVault();
    giAnalysisMessageBox(nullptr, gsGetVaultErrorText(vault.Get(), hr), MB_OK | MB_ICONERROR);
}

// With a log no box appears, so a logged run isn't halted by a prompt.
void gvReportVaultError(HRESULT hr, LogFile* mainLog)
{
    ComPtr<IKvdVault> vault = gpoGetAnalysisVault();
    std::wstring text = gsGetVaultErrorText(vault.Get(), hr);
    if (mainLog)
        mainLog->mvWriteLine(false, L"%s", text.c_str());
    else
        giAnalysisMessageBox(nullptr, text, MB_OK | MB_ICONERROR);
}

// Explicit lengths make embedded null characters part of the comparison; two empty texts are
// equal.
bool gbSameTextNoCase(const std::wstring& a, const std::wstring& b)
{
    return a.size() == b.size() &&
           ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
               CSTR_EQUAL;
}
