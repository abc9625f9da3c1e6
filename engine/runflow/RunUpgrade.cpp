// The station's run: logs and their settings header, the start notification,
// the "Upgrading Files" dialog with its worker, and the end of the run.
#include <exception>
#include "Lexara.h"
#include "csv/CsvFileWriterTRVT.h"
#include "manager/StationRunStepsImpl.h"
#include "manager/UpgradeMgr.h"
#include "progress/ProgressReporter.h"
#include "progress/ProgressSnapshot.h"
#include "runflow/RunCsvLog.h"
#include "runflow/RunFrame.h"
#include "runflow/RunProgress.h"
#include "runflow/RunSettingsLog.h"
#include "state/WizardState.h"
#include "util/LogFile.h"
#include "util/Text.h"

namespace {

// The header is written even for an empty set, so the excluded-files log carries its three
// headings when just one set has entries. Paths come out in the set's sorted order.
void gvWriteExcludedSet(LogFile& log, const wchar_t* header, const std::set<std::wstring>& paths)
{
    log.mvWriteParagraph(false, L"%s", header);
    for (const std::wstring& path : paths)
        log.mvWriteLine(false, L"%s", path.c_str());
}

}  // namespace

// Used for both the start and the end of the run. Turning a std::exception into a log entry is
// what lets this noexcept function call one that throws.
void gvSendRunNotification(CUpgradeMgr& manager, NotificationEvent event) noexcept
{
    try {
        manager.mvSendNotification(event);
    } catch (const std::exception& e) {
        gvLogRunFailure(manager.m_mainLog.get(), e, L"ERROR: The notification could not be sent.");
    }
}

// Body of the progress dialog: starts the CAD application, processes the batches and closes the
// application again. Returns nullopt without a wizard or manager, false when a step failed,
// otherwise the result of mbProcessBatches.
std::optional<bool> gvRunUpgradeWorker(ProgressReporter* reporter, HWND)
{
    UpgradeWizardState* wizard = gpoGetWizard();
    if (!wizard || !wizard->m_manager)
        return std::nullopt;
    CUpgradeMgr& manager = *wizard->m_manager;
    if (reporter) {
        // Four steps per internal batch plus three for the run as a whole: 2 batches give 4 * 2 +
        // 3 = 11.
        reporter->mvSetTotal(4 * static_cast<UINT>(manager.m_internalBatches.size()) + 3);
        reporter->mvStartStepDefault(0, gsText(205, L"Initializing the upgrade process..."), 1);
    }
    // Every failure raised here ends the run as one that did not complete (its
    // end asks the user what to keep), never as a cancel.
    bool result = false;
    try {
        // If the start returns false or throws, the worker returns at once: no batch is processed
        // and the close below is skipped.
        if (!manager.mbStartCadApp(wizard->m_cadProgramPath.c_str(), false, false))
            return false;
    } catch (const std::exception& e) {
        gvLogRunFailure(manager.m_mainLog.get(), e, L"ERROR: The CAD application did not start: %hs.", true);
        return false;
    }
    // An exception is held inside this block, with result still false, so that the close below
    // runs even after the loop has failed.
    try {
        result = manager.mbProcessBatches(reporter);
    } catch (const std::exception& e) {
        gvLogRunFailure(manager.m_mainLog.get(), e, L"ERROR: The batch loop stopped unexpectedly.");
    }
    try {
        manager.mbCloseCadApp(false);
    } catch (const std::exception& e) {
        gvLogRunFailure(manager.m_mainLog.get(), e, L"ERROR: The CAD application did not close: %hs.", true);
        // A close that throws overrides a batch loop that succeeded, so the run then counts as
        // failed.
        result = false;
    }
    return result;
}

// Sets up the logs, writes the settings and file lists, runs the worker in the dialog and reports
// the outcome. False means the run stopped before the dialog, without the closing message box;
// true means the dialog ran, even if the upgrade failed or was cancelled.
bool CUpgradeMgr::mbRunUpgrade(HWND parentPage, std::wstring* mirror)
{
    UpgradeWizardState* wizard = gpoGetWizard();
    if (!wizard)
        return false;
    gvSetRunOwner(parentPage);
    // These are references into the wizard's state, not copies, so the wizard has to outlive their
    // use below.
    const std::wstring& workInstructionPath = wizard->m_workInstructionPath;
    const std::wstring& prefix = wizard->m_logPrefix;
    const std::wstring& suffix = wizard->m_logSuffix;

    m_mainLog = gpoCreateBatchLog(m_logFolder, workInstructionPath, wizard->m_verbose, mirror, prefix, suffix);
    if (!m_mainLog)
        return false;
    m_errorsLog = gpoCreateErrorsLog(m_mainLog.get(), suffix);
    if (!m_errorsLog)
        return false;
    LogFile& log = *m_mainLog;

    if (!m_csvLog)
        m_csvLog = std::make_shared<CsvFileWriterTRVT>();
    try {
        m_csvLog->mvInit(gsCsvLogName(m_logFolder, workInstructionPath, prefix, suffix), 12, L';', true);
    } catch (const CsvFileWriter::Exception& e) {
        // The run goes on without the text file; database rows are still collected.
        gvLogCsvFailure(&log, e);
    }

    const NotificationEvent startEvent = m_continuedUpgrade ? NotificationEvent::Resumed : NotificationEvent::Started;
    // The start notification goes in as a callback, so gvWriteRunSettings determines when it is
    // sent.
    gvWriteRunSettings(*this, wizard->m_searchCriteria, &log, m_csvLog.get(), goVaultCriteriaNames(wizard->m_vault.Get()),
                       [this, startEvent] { gvSendRunNotification(*this, startEvent); });

    std::wstring listing;
    if (mbGetBatchListText(listing)) {
        if (!listing.empty())
            log.mvWriteLine(false, L"%s", listing.c_str());
    } else {
        mhWriteBatchList(std::wstring());  // too long for one text: line by line into the main log
    }

    // Locks are reported just for runs that do not create new versions, and the list takes only
    // entries with lockedHere set.
    if (!mbCreatesNewVersions() && !m_lockedFiles.empty()) {
        log.mvWriteParagraph(true, L"%s", gsText(351, L"Some files that you are trying to upgrade are locked:").c_str());
        std::wstring locked;
        for (const _LOCKEDFILE& file : m_lockedFiles)
            if (file.lockedHere)
                locked += file.text + L"\r\n";
        log.mvWriteLine(false, L"%s", locked.c_str());
    }

    if (m_continuedUpgrade)
        log.mvWriteParagraph(true, L"%s", gsText(189, L"Continued earlier upgrade...").c_str());

    // One non-empty set is enough to write this log. If it cannot be created, the run ends before
    // the dialog.
    if (!m_excludedFiles.empty() || !m_cyclicFiles.empty() || !m_notReferencedByLatestParent.empty()) {
        // Without "Batch" in the main log's name there is no excluded-files log to write.
        if (!gsExcludedLogName(log.msGetPath()).empty()) {
            std::unique_ptr<LogFile> excluded = gpoCreateExcludedLog(&log);
            if (!excluded)
                return false;
            gvWriteExcludedSet(*excluded, L"The following files were excluded from the conversion and will have to be converted manually:",
                               m_excludedFiles);
            gvWriteExcludedSet(*excluded, L"The following files were excluded from the conversion because they contained cyclic references:",
                               m_cyclicFiles);
            gvWriteExcludedSet(*excluded, L"The following files were excluded from the conversion because they are not referenced by latest version of parent:",
                               m_notReferencedByLatestParent);
            excluded->mvClose();
        }
    }

    // Cleared before the dialog because it is read afterwards: a value left from an earlier run
    // would turn a full success into the warning message.
    m_errorsOccurred = false;
    if (!m_runSteps)
        mvSetRunSteps(gpoCreateStationRunSteps(*this));

    ProgressRunRequest request;
    request.parent = parentPage;
    request.title = gsText(53, L"Upgrading Files");
    request.cancelEnabled = true;
    request.creep = false;
    request.body = &gvRunUpgradeWorker;
    const ProgressRunResult run = goRunWithProgress(request);

    std::wstring message;
    UINT icon = MB_ICONINFORMATION;
    NotificationEvent event = NotificationEvent::Completed;
    ProgressSnapshot& snapshot = goGetProgressSnapshot();
    if (!run.result) {
        // IDCANCEL separates a cancel from a failure: the event becomes Paused instead of Failed,
        // and mvHandleFailedRun is told. Message, error icon and the snapshot's Paused state are
        // the same for both.
        const bool cancelled = run.code == IDCANCEL;
        message = gsText(60, L"Upgrade process did not complete successfully.");
        snapshot.mvSetState(UpgradeRunState::Paused);
        mvHandleFailedRun(cancelled);
        event = cancelled ? NotificationEvent::Paused : NotificationEvent::Failed;
        icon = MB_ICONERROR;
    } else {
        snapshot.mvSetState(UpgradeRunState::Finished);
        // Errors in single files do not fail the run: the event stays Completed, and just the text
        // and icon change.
        if (m_errorsOccurred) {
            message = gsText(61, L"The upgrade completed, but some files were not upgraded due to errors.");
            icon = MB_ICONWARNING;
        } else {
            message = gsText(62, L"The upgrade completed successfully.");
        }
    }
    // Also a station without internal batches ends with its CSV log closed.
    gvCloseRunCsvLog(*this);
    // Sent while the main log is open, so that a failure to send it is logged.
    gvSendRunNotification(*this, event);
    // After a failed or cancelled run the main log is not closed here.
    if (run.result)
        m_mainLog->mvClose();

    giRunMessageBox(parentPage, message, gsRunCaption(), MB_OK | icon);
    return true;
}
