// The end of a run that did not complete: summary, clean-up and the saved
// progress for a restart, the work instruction file's exit code and lock.
#include "Lexara.h"
#include "manager/UpgradeMgr.h"
#include "runflow/RunFrame.h"
#include "runflow/RunProgress.h"
#include "state/WizardState.h"
#include "wif/WorkInstructionFile.h"

namespace {

// Undoes the check-outs and saves the internal batches; the exit code to
// record: saved, or code 4 when the progress could not be saved (the file
// then keeps its earlier content, which a restart must not take as saved).
WorkInstructionExitCode geSaveForRestart(CUpgradeMgr& manager, const std::wstring& path,
                                         WorkInstructionExitCode saved)
{
    manager.mbCleanupWithProgress(ghGetRunOwner());
    if (path.empty())
        return WorkInstructionExitCode::TerminatedNotSaved;
    WorkInstructionFile file(&manager, path);
    if (!file.mbSave(manager.m_internalBatches))
        return WorkInstructionExitCode::TerminatedNotSaved;
    WorkInstructionFile::mbRememberPath(path);
    return saved;
}

}  // namespace

void CUpgradeMgr::mvHandleFailedRun(bool cancelledByUser)
{
    mvWriteSummary(cancelledByUser);
    const UpgradeWizardState* wizard = gpoGetWizard();
    const std::wstring path = wizard ? wizard->m_workInstructionPath : std::wstring();

    WorkInstructionExitCode code = WorkInstructionExitCode::TerminatedNotSaved;
    if (cancelledByUser) {
        if (m_mainLog)
            m_mainLog->mvWriteLine(true, L"Conversion aborted by user.");
        code = geSaveForRestart(*this, path, WorkInstructionExitCode::AbortedByUser);
    } else {
        const std::wstring terminated =
            TSS_internal(181, L"TS", nullptr, L"The upgrade utility has terminated unexpectedly.");
        if (m_mainLog)
            m_mainLog->mvWriteLine(true, L"%s", terminated.c_str());
        const std::wstring question = TSS_internal(
            108, L"TS", nullptr,
            L"The upgrade utility has terminated unexpectedly.\nClick Retry to save information about the progress of "
            L"the upgrade. Then restart the computer, start Traviso again, and choose to continue the upgrade "
            L"process.\nClick Cancel to clean up manually. Not all files will have been upgraded, and revisions will "
            L"not have been updated.");
        if (giRunMessageBox(ghGetRunOwner(), question, gsRunCaption(), MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY)
            code = geSaveForRestart(*this, path, WorkInstructionExitCode::TerminatedProgressSaved);
    }

    if (path.empty())
        return;
    WorkInstructionFile::mvSetExitCode(path, static_cast<int>(code));
    // Only this station's own lock is removed.
    if (WorkInstructionFile::mbIsLocked(path))
        WorkInstructionFile::mbUnlock(path);
}
