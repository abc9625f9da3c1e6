// The analysis run: PreAnalyze under the "Analyzing Files" dialog.
#include "Lexara.h"
#include "manager/UpgradeMgr.h"
#include "runflow/RunProgress.h"
#include "state/WizardState.h"

// Gives no value, and shows no message, when there is no wizard or manager to analyse with; that
// differs from false, which means PreAnalyze failed and the user was told.
std::optional<bool> gvRunAnalysisWorker(ProgressReporter* reporter, HWND dialog)
{
    UpgradeWizardState* wizard = gpoGetWizard();
    if (!wizard || !wizard->m_manager)
        return std::nullopt;
    const bool result = wizard->m_manager->PreAnalyze(reporter);
    if (!result)
        giRunMessageBox(dialog,
                        TSS_internal(194, L"TS", nullptr,
                                     L"All files were excluded from the upgrading process. Nothing to Upgrade."),
                        TSS_internal(225, L"TS", nullptr, L"Traviso Tool"), MB_OK | MB_ICONWARNING);
    return result;
}

// The caller gets only the result field of the operation, not the rest of what it returns.
bool CUpgradeMgr::mbAnalyzeWithProgress(HWND parent)
{
    return goRunManagerOperation(parent, 55, L"Analyzing Files", true, &gvRunAnalysisWorker).result;
}
