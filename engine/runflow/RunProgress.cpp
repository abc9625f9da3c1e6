// The progress runners of the manager, the worker frame, the validation and
// the clean-up of this station's check-outs.
#include "runflow/RunProgress.h"
#include <exception>
#include "Lexara.h"
#include "manager/UpgradeMgr.h"
#include "progress/ProgressDlg.h"
#include "progress/ProgressReporter.h"
#include "runflow/RunFrame.h"
#include "state/WizardState.h"
#include "vault/VaultHelper.h"
#include "util/Text.h"
#include "util/Prompt.h"

namespace {

// A function-local static is built on first use, so setting or reading the runner does not depend
// on the order in which globals are initialised.
ProgressRunnerFn& grRunner()
{
    static ProgressRunnerFn runner;
    return runner;
}

CHookSlot<RunMessageBoxFn> g_messageHook;

ProgressRunResult goRunDialog(const ProgressRunRequest& request)
{
    CProgressDlg dialog(request.parent);
    dialog.mvSetTitle(request.title);
    dialog.mvSetCreep(request.creep);
    if (!request.cancelEnabled)
        dialog.mvDisableCancel();
    CProgressDlg* window = &dialog;
    ProgressBody body = request.body;
    // The body is copied and the dialog is captured by pointer. The window handle is read inside
    // the lambda because no window exists yet at this point; reading it here would hand the body a
    // handle from before DoModal.
    dialog.mvSetWorker([window, body](ProgressReporter* reporter) -> UINT {
        // The window exists: the dialog starts its worker from WM_INITDIALOG.
        return gvRunProgressWorker(reporter, window->GetHwnd(), body);
    });
    ProgressRunResult out;
    out.code = dialog.DoModal();
    // A code of -1 forces the result to false, the same pair that goRunWithProgress returns after
    // an exception.
    out.result = out.code != -1 && dialog.mbGetResult();
    return out;
}

}  // namespace

ProgressRunResult goRunManagerOperation(HWND parent, int titleId, const wchar_t* title, bool creep,
                                        ProgressBody body)
{
    ProgressRunRequest request;
    request.parent = parent;
    request.title = gsText(titleId, title);
    request.cancelEnabled = false;
    request.creep = creep;
    request.body = std::move(body);
    return goRunWithProgress(request);
}

namespace {

// Null both without a wizard and with a wizard that has no manager, so callers need a single test.
CUpgradeMgr* gpoWizardManager()
{
    UpgradeWizardState* wizard = gpoGetWizard();
    return wizard ? wizard->m_manager.get() : nullptr;
}

}  // namespace

void gvSetProgressRunner(ProgressRunnerFn runner)
{
    grRunner() = std::move(runner);
}

// A runner set through gvSetProgressRunner takes precedence over the dialog. A std::exception from
// either one ends here: it is logged if the wizard's manager has a main log, and the caller sees
// an ordinary failed run.
ProgressRunResult goRunWithProgress(const ProgressRunRequest& request)
{
    try {
        if (grRunner())
            return grRunner()(request);
        return goRunDialog(request);
    } catch (const std::exception& e) {
        CUpgradeMgr* manager = gpoWizardManager();
        if (LogFile* log = manager ? manager->m_mainLog.get() : nullptr)
            log->mvWriteLine(false, L"ERROR: The progress dialog failed: %hs.", e.what());
    }
    // A dialog that failed on the UI thread ran nothing to its end.
    return ProgressRunResult{-1, false};
}

UINT gvRunProgressWorker(ProgressReporter* reporter, HWND dialog, const ProgressBody& body)
{
    // Declared before everything else so that it is destroyed last: COM objects the body holds
    // locally are released while the thread's COM is still up.
    ProgressWorkerScope scope;
    if (!reporter || reporter->mbIsCancelled() || !gpoWizardManager() || !body)
        return 0;
    // Stays empty when the body throws or returns nothing. mvFinish is then skipped, so the dialog
    // gets no result instead of a false one.
    std::optional<bool> result;
    try {
        result = body(reporter, dialog);
    } catch (const std::exception& e) {
        gvLogRunFailure(gpoWizardManager()->m_mainLog.get(), e, L"ERROR: The operation stopped: %hs.");
    }
    if (result)
        reporter->mvFinish(*result);
    return 0;
}

void gvSetRunMessageHook(RunMessageBoxFn hook) { g_messageHook.mvSet(std::move(hook)); }

int giRunMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT flags)
{
    if (RunMessageBoxFn hook = g_messageHook.moGet())
        return hook(owner, text, caption, flags);
    return giPrompt(owner, text, caption, flags);
}

std::optional<bool> gvRunValidationWorker(ProgressReporter* reporter, HWND)
{
    CUpgradeMgr* manager = gpoWizardManager();
    if (!manager)
        return std::nullopt;
    return manager->mbValidateRun(reporter);
}

// Works in two passes over the same lots: the first only counts the levels for the progress total,
// the second undoes the check-outs level by level.
std::optional<bool> gvRunCleanupWorker(ProgressReporter* reporter, HWND dialog)
{
    UpgradeWizardState* wizard = gpoGetWizard();
    CUpgradeMgr* manager = gpoWizardManager();
    if (!manager)
        return std::nullopt;
    // Two lots with 3 and 2 batches give a total of 5 steps, and index then runs from 0 to 4
    // across both lots.
    UINT levels = 0;
    for (const CUpgradeMgr::Lot& lot : manager->m_lots)
        levels += static_cast<UINT>(lot.size());
    if (reporter)
        reporter->mvSetTotal(levels);

    const std::wstring task = gsText(227, L"Undoing check out...");
    UINT index = 0;
    for (const CUpgradeMgr::Lot& lot : manager->m_lots) {
        for (const CUpgradeMgr::Batch& level : lot) {
            // Without logs: its failures are message boxes over the dialog.
            VaultHelper helper(wizard->m_vault.Get(), nullptr, nullptr);
            if (reporter)
                reporter->mvStartStepDefault(index, task, static_cast<UINT>(level.size()));
            ++index;
            // Tested after the step has started and index has moved on, so the progress still
            // passes through each level in a mode without new versions, where no undo is tried.
            if (!manager->mbCreatesNewVersions())
                continue;
            UINT position = 0;
            for (const BatchEntry& entry : level) {
                // An entry with no record, or whose record is not checked out here, needs no undo
                // but still advances the position.
                CUpgradeMgr::_CONVFILEINFO* record = manager->mpoFindFile(entry.first);
                if (record && record->checkedOutHere) {
                    // The first failed undo ends the whole clean-up without a result. Records
                    // already undone have their flag cleared; this one and those not yet reached
                    // keep it set.
                    if (!helper.mbUndoCheckOut(entry.first, dialog))
                        return std::nullopt;
                    // Undone: a record listed again (another version) is not undone twice.
                    record->checkedOutHere = false;
                }
                if (reporter)
                    reporter->mvSetPosition(++position);
            }
        }
    }
    return true;
}

bool CUpgradeMgr::mbValidateRun(ProgressReporter* reporter)
{
    if (reporter)
        reporter->mvSetTotal(2);
    // Without internal batches there is nothing to convert, so the run passes without starting the
    // CAD application. Otherwise the outcome rests on mbStartCadApp alone.
    if (m_internalBatches.empty()) {
        if (reporter)
            reporter->mvSetPosition(1);
        return true;
    }
    if (reporter)
        reporter->mvStartStepDefault(1, gsText(111, L"Starting VORTAN..."), 1);
    const UpgradeWizardState* wizard = gpoGetWizard();
    const std::wstring cadPath = wizard ? wizard->m_cadProgramPath : std::wstring();
    if (!mbStartCadApp(cadPath.c_str(), true, false))
        return false;
    if (reporter)
        reporter->mvSetPosition(1);
    return true;
}

bool CUpgradeMgr::mbValidateWithProgress(HWND parent)
{
    return goRunManagerOperation(parent, 110, L"Performing Validations", true, &gvRunValidationWorker).result;
}

// False also when an undo failed, because the worker then posts no result and the default stays.
bool CUpgradeMgr::mbCleanupWithProgress(HWND parent)
{
    return goRunManagerOperation(parent, 226, L"Performing Cleanup", false, &gvRunCleanupWorker).result;
}
