// The station batch loop: per internal batch up to five steps, the results per
// file, the progress snapshot and, at the end, the work instruction file.
#include <ctime>
#include "Lexara.h"
#include "manager/UpgradeMgr.h"
#include "progress/ProgressReporter.h"
#include "progress/ProgressSnapshot.h"
#include "state/WizardState.h"
#include "ui/WaitCursor.h"
#include "util/Str.h"
#include "util/TranslatedFormat.h"
#include "util/Text.h"
#include "PathParts.h"

namespace {

// The file name of a path, without its folder, with every blank removed.
std::wstring gsPipeNameOf(const std::wstring& path)
{
    std::wstring name = gsFileNamePart(path);
    std::wstring out;
    // Only the space character is dropped; tabs and other white space stay in the name.
    for (wchar_t c : name)
        if (c != L' ')
            out += c;
    return out;
}

std::wstring gsWorkInstructionPath()
{
    // Without a wizard the path is empty, and that empty path goes on to the pipe name, the
    // progress save and the exit code.
    const UpgradeWizardState* wizard = gpoGetWizard();
    return wizard ? wizard->m_workInstructionPath : std::wstring();
}

}  // namespace

// One unprocessed entry is enough to run the whole batch again. A batch without entries counts as
// done.
bool CUpgradeMgr::mbIsBatchDone(const Batch& batch) const
{
    for (const BatchEntry& entry : batch)
        if (!entry.second.processed)
            return false;
    return true;
}

void CUpgradeMgr::mvMarkBatchProcessed(Batch& batch, bool processed)
{
    for (BatchEntry& entry : batch)
        entry.second.processed = processed;
}

void CUpgradeMgr::mvWriteMainParagraph(int id, const wchar_t* english)
{
    // The text goes through "%s", so a percent sign in a translation is printed and not read as a
    // format.
    if (m_mainLog)
        m_mainLog->mvWriteParagraphId(true, id, L"%s", gsText(id, english).c_str());
}

// Runs the batches in order and returns true only when the loop has ended without a cancel and the
// progress is saved. A failed cache clearing ends the whole run, while a failure in a later step
// leaves only the current batch through continue and goes on with the next.
bool CUpgradeMgr::mbProcessBatches(ProgressReporter* reporter)
{
    CWaitCursor waitCursor;
    m_currentBatch = 0;
    m_filesSoFar = 0;
    // This test comes before the one for m_runSteps, so an empty run succeeds even without steps
    // and leaves the progress snapshot untouched.
    if (m_internalBatches.empty())
        return true;
    if (!m_runSteps)
        return false;

    ProgressSnapshot& snapshot = goGetProgressSnapshot();
    snapshot.uInternalBatches = static_cast<std::uint32_t>(m_internalBatches.size());
    // The total is needed before the first step, since the progress text shows it: batches of 3
    // and 2 files add 5.
    for (const Batch& batch : m_internalBatches)
        snapshot.uTotalFiles += static_cast<std::uint32_t>(batch.size());

    const std::wstring workInstructionPath = gsWorkInstructionPath();
    // The result is not used, so the run goes on whether or not the pipe started.
    m_runSteps->mbStartProgressPipe(gsPipeNameOf(workInstructionPath));

    snapshot.llStartTime = static_cast<std::int64_t>(std::time(nullptr));
    snapshot.mvSetState(UpgradeRunState::InProcess);
    m_batchStamp = 0;

    const std::uint32_t batchCount = static_cast<std::uint32_t>(m_internalBatches.size());
    std::uint32_t completed = 0;
    for (Batch& batch : m_internalBatches) {
        ++m_batchStamp;
        m_checkedInRecords.clear();
        const std::int32_t number = static_cast<std::int32_t>(completed + 1);
        m_currentBatch = number;
        // Counted before the batch runs, so it includes files that later fail: batches of 3 and 2
        // files give 3, then 5.
        m_filesSoFar += static_cast<std::int32_t>(batch.size());
        const std::uint32_t entries = static_cast<std::uint32_t>(batch.size());

        mvReportStep(reporter, 1, completed, entries, snapshot.uFilesDone);
        if (mbIsBatchDone(batch)) {
            // Done before an interruption: only its result lines.
            for (const BatchEntry& entry : batch)
                if (_CONVFILEINFO* record = mpoFindFile(entry.first))
                    mvSetVersionConverted(record, entry.second.version, entry.second.converted);
        } else {
            // Also false on a cancel. This is where a cancel that made an earlier batch continue
            // ends the run, if another batch with work to do follows.
            if (!mbRunClearCacheStep(reporter)) {
                mvWriteMainParagraph(174, L"Failed!");
                return false;
            }
            mvWriteMainParagraph(175, L"Done!");

            mvLogBatchFiles(batch, number);
            mvReportStep(reporter, 2, completed, entries, snapshot.uFilesDone);
            // False means a cancel, not a failed file: files that could not be checked out are
            // marked on their records and the batch goes on to the conversion.
            if (!mbRunCheckOutStep(reporter, batch)) {
                mvMarkBatchProcessed(batch, false);
                continue;
            }
            mvWriteMainParagraph(175, L"Done!");

            mvReportStep(reporter, 3, completed, entries, snapshot.uFilesDone);
            const bool convertedStep = mbRunConvertStep(reporter, batch);
            // The conversion marks what it handled; the batch counts as done for
            // a restart only once its archive step has run (set below).
            mvMarkBatchProcessed(batch, false);
            if (!convertedStep)
                continue;
            mvWriteMainParagraph(175, L"Done!");

            // With 3 batches this holds when completed is 2, so the CAD application is closed
            // after the conversion of the last batch and before its archive step.
            if (completed == batchCount - 1)
                mbCloseCadApp(false);

            mvReportStep(reporter, 4, completed, entries, snapshot.uFilesDone);
            if (!m_runSteps->mbRunArchiveStep(reporter, batch)) {
                // Not checked in or replaced: the batch stays undone for a restart.
                mbRunRevisionStep(reporter);
                // The revision step has run here as well, but its result changes nothing, since
                // the batch is left either way.
                continue;
            }
            // Set before the revision step on purpose of order: if that step fails, the batch
            // still counts as done and a restart does not convert it again.
            mvMarkBatchProcessed(batch, true);
            mvWriteMainParagraph(175, L"Done!");

            // These are the two modes mbRunRevisionStep acts on; in other modes step 5 is not
            // reported at all.
            if (m_upgradeMode == UpgradeMode::NewVersionMoveRevision ||
                m_upgradeMode == UpgradeMode::NewVersionIncrementRevision) {
                mvReportStep(reporter, 5, completed, entries, snapshot.uFilesDone);
                if (!mbRunRevisionStep(reporter)) {
                    mvLogBatchResults(batch, number);
                    continue;
                }
                mvWriteMainParagraph(175, L"Done!");
            }
        }

        mvLogBatchResults(batch, number);
        // Moves on only here, so a batch left through continue is not counted in the snapshot's
        // finished batches.
        completed = static_cast<std::uint32_t>(number);
        snapshot.uInternalBatchesDone = completed;
    }

    // A cancel seen in the last internal batch ends the run as cancelled, not
    // as completed: the caller undoes the check-outs and saves the progress.
    if (reporter && reporter->mbIsCancelled())
        return false;

    // Without saved progress the run is not complete: the caller's end of a
    // run that did not complete takes over (the file keeps its old content).
    if (!m_runSteps->mbSaveProgress(workInstructionPath))
        return false;
    // Reached only after the progress is saved, so a failed save keeps the remembered path.
    if (m_continuedUpgrade)
        m_runSteps->mbForgetRememberedPath();
    mvWriteMainParagraph(177, L"Finished upgrading files.");
    m_runSteps->mvWriteSummary();
    m_runSteps->mvSetExitCode(workInstructionPath, WorkInstructionExitCode::Finished);
    return true;
}

// False on a cancel, without m_runSteps, or when the clearing itself fails; the caller treats the
// three alike and ends the run.
bool CUpgradeMgr::mbRunClearCacheStep(ProgressReporter* reporter)
{
    if (reporter && reporter->mbIsCancelled())
        return false;
    return m_runSteps && m_runSteps->mbClearLocalCache(reporter);
}

// The context carries the two status codes mbRunFileStep writes on the records.
// mbCheckOutOrGetFile never abandons, so the second code is not written in this step and false
// comes only from a cancel.
bool CUpgradeMgr::mbRunCheckOutStep(ProgressReporter* reporter, Batch& batch)
{
    FileStepContext context = goMakeStepContext(m_runSteps.get(), reporter, FileStepStatus::CheckOutFailed,
                                                FileStepStatus::CheckOutAbandoned);
    return mbRunFileStep(reporter, batch, &CUpgradeMgr::mbCheckOutOrGetFile, context);
}

// Gives the conversion of m_runSteps the signature of a FileStep, so that mbRunFileStep can call
// it through a member pointer. abandon is passed on by reference, which lets the conversion stop
// the rest of the batch.
bool CUpgradeMgr::mbConvertThroughSteps(bool& abandon, BatchEntry& entry, _FILEVERSION& version,
                                        FileStepContext& context)
{
    return m_runSteps && m_runSteps->mbConvertFileVersion(abandon, entry, version, context);
}

// Unlike the check-out, this step can return false for two reasons: a cancel, or a conversion that
// set abandon. Single files that fail leave the result true.
bool CUpgradeMgr::mbRunConvertStep(ProgressReporter* reporter, Batch& batch)
{
    FileStepContext context = goMakeStepContext(m_runSteps.get(), reporter, FileStepStatus::ConvertFailed,
                                                FileStepStatus::ConvertAbandoned);
    return mbRunFileStep(reporter, batch, &CUpgradeMgr::mbConvertThroughSteps, context);
}

bool CUpgradeMgr::mbRunRevisionStep(ProgressReporter* reporter)
{
    // With no steps object, or in a mode without revision work, there is nothing to do and the
    // step counts as passed.
    if (!m_runSteps)
        return true;
    if (m_upgradeMode == UpgradeMode::NewVersionIncrementRevision)
        return m_runSteps->mbIncreaseRevisionsStep(reporter);
    if (m_upgradeMode == UpgradeMode::NewVersionMoveRevision)
        return m_runSteps->mbMoveRevisionTags(reporter);
    return true;
}

// Calls step for the entries in order and records what became of each. A file that fails gets the
// context's failure code and the loop goes on; only a cancel or an abandon stops it and gives
// false. The caller must have set m_currentStep through mvReportStep, because step 3 also counts
// files.
bool CUpgradeMgr::mbRunFileStep(ProgressReporter* reporter, Batch& batch, FileStep step, FileStepContext& context)
{
    std::size_t position = 0;
    for (BatchEntry& entry : batch) {
        if (reporter && reporter->mbIsCancelled()) {
            // position is the index of the entry not yet started, so this file and all after it
            // are marked, while finished ones keep their status.
            mvMarkRemainingFiles(position, batch, FileStepStatus::Cancelled);
            return false;
        }
        bool abandon = false;
        _CONVFILEINFO* record = mpoFindFile(entry.first);
        // An aborted file is not handed to the step, but it still advances the position and the
        // file count below.
        if (record && record->aborted) {
            record->stepStatus = FileStepStatus::SkippedAborted;
        } else if (!(this->*step)(abandon, entry, entry.second, context)) {
            if (record)
                record->stepStatus = context.failureCode;
        }
        // Tested after the failure code is written, so the current file ends with the abandon
        // code: position has not moved past it yet.
        if (abandon) {
            mvMarkRemainingFiles(position, batch, context.abandonCode);
            return false;
        }
        ++position;
        if (reporter) {
            // Building this text adds 1 to the snapshot's file count. That happens only in the
            // conversion, so a file is not counted again in the check-out.
            if (m_currentStep == 3)
                reporter->mvSetPosition(static_cast<UINT>(position), msGetOverallProgressText(1, false));
            else
                reporter->mvSetPosition(static_cast<UINT>(position), std::wstring());
        } else if (m_currentStep == 3) {
            // Called only for its effect on the file count; without a reporter the text has no
            // reader, but the snapshot must still advance.
            msGetOverallProgressText(1, false);
        }
    }
    return true;
}

// Announces a step in the main log and to the reporter, and sets m_currentStep, which
// mbRunFileStep reads. It must therefore run before the step it announces. index is zero-based,
// the number shown is index + 1, and the prefix appears only when there is more than one batch.
void CUpgradeMgr::mvReportStep(ProgressReporter* reporter, std::uint32_t step, std::uint32_t index,
                               std::uint32_t entries, std::uint32_t filesDone)
{
    std::wstring prefix;
    if (m_internalBatches.size() > 1)
        prefix = gsFormat(gsTranslatedFormat(183, L"Internal batch %d: ").c_str(), static_cast<int>(index + 1));
    m_currentStep = step;

    const bool newVersions = mbCreatesNewVersions();
    std::wstring task;
    switch (step) {
    case 1: task = prefix + gsText(50, L"Clearing local cache..."); break;
    case 2: task = prefix + (newVersions ? gsText(49, L"Checking out files...") : gsText(375, L"Getting files...")); break;
    case 3: task = prefix + gsText(48, L"Upgrading files..."); break;
    case 4: task = prefix + (newVersions ? gsText(51, L"Checking in files...") : gsText(376, L"Overwriting files...")); break;
    default: task = gsText(52, L"Updating revision tags..."); break;
    }
    if (m_mainLog)
        m_mainLog->mvWriteLine(true, L"%s", task.c_str());

    // The conversion is the one step with an overall progress line. Its position is 4 * index + 3,
    // so the second batch, with index 1, gives 7.
    if (step == 3) {
        std::wstring overall = msGetOverallProgressText(filesDone, true);
        if (reporter)
            reporter->mvStartStep(4 * index + 3, task, overall, entries);
    } else if (reporter) {
        reporter->mvStartStepDefault(4 * index + step, task, entries);
    }
}

// Changes the shared file count before it formats the text: with set the count becomes files,
// otherwise files is added. With 1 of 3 batches done and 4 of 9 files counted, a call with 1 and
// false gives "Batch: 2/3 File: 5/9".
std::wstring CUpgradeMgr::msGetOverallProgressText(std::uint32_t files, bool set)
{
    ProgressSnapshot& snapshot = goGetProgressSnapshot();
    if (set)
        snapshot.uFilesDone = files;
    else
        snapshot.uFilesDone += files;
    return gsFormat(gsTranslatedFormat(431, L"Overall progress: Batch: %d/%d File: %d/%d").c_str(),
                    static_cast<int>(snapshot.uInternalBatchesDone + 1), static_cast<int>(snapshot.uInternalBatches),
                    static_cast<int>(snapshot.uFilesDone), static_cast<int>(snapshot.uTotalFiles));
}

void CUpgradeMgr::mvMarkRemainingFiles(std::size_t position, Batch& batch, FileStepStatus code)
{
    // Entries without a record are passed over, and a position at the end of the batch marks
    // nothing.
    for (std::size_t i = position; i < batch.size(); ++i)
        if (_CONVFILEINFO* record = mpoFindFile(batch[i].first))
            record->stepStatus = code;
}

// Checks the file out when new versions are made and this version is not converted yet; otherwise
// only fetches a copy. A false result makes mbRunFileStep write the failure code on the record.
bool CUpgradeMgr::mbCheckOutOrGetFile(bool& abandon, BatchEntry& entry, _FILEVERSION& version,
                                      FileStepContext& context)
{
    (void)abandon;  // this step never abandons
    _CONVFILEINFO* record = mpoFindFile(entry.first);
    if (record && m_runSteps) {
        m_currentFileName = record->name;
        const _VERSIONREFS* refs = record->mpoGetVersion(version.version);
        // A version without reference data counts as not converted and so takes the check-out
        // path.
        const bool converted = refs && refs->converted;
        if (!converted && mbCreatesNewVersions()) {
            if (record->shared)
                return true;  // checked out under the shared-file protocol by the conversion
            if (m_runSteps->mbCheckOutFile(context, entry.first, version.folderId)) {
                record->checkedOutHere = true;
                return true;
            }
            // After a failed check-out, control falls to the end of the method, which stores the
            // check-out reason and returns false.
            m_runSteps->mbAbortAncestors(record);
            m_errorsOccurred = true;
        } else {
            // The cached file is cleared before the copy is fetched, so that the fetch does not
            // meet an old local one.
            if (!mbCreatesNewVersions())
                m_runSteps->mbClearLocalCacheForFile(context, record->msGetPath(version.folderId));
            if (m_runSteps->mbGetFileCopy(context, entry.first, version.folderId, version.version))
                return true;
            mbSetCheckOutReason(version, gsText(445, L"Failed to Get the latest version of file to work with."));
            // Here the version is already converted, so a failed copy leaves its reason on the
            // entry but does not fail the file.
            if (mbCreatesNewVersions())
                return true;
            // Overwriting: without a fresh copy the file stops here, so a stale
            // local copy never replaces an archive version.
            m_runSteps->mbAbortAncestors(record);
            m_errorsOccurred = true;
            return false;
        }
    }
    // Reached after a failed check-out, and also when the file has no record or there are no run
    // steps.
    mbSetCheckOutReason(version, gsText(444, L"Failed to check-out file."));
    return false;
}

void CUpgradeMgr::mvLogBatchFiles(const Batch& batch, std::int32_t number)
{
    const std::wstring header = gsTranslatedFormat(218, L"Upgrading files in batch %d.");
    if (m_mainLog)
        m_mainLog->mvWriteLineId(false, 218, header.c_str(), number);
    if (m_errorsLog)
        m_errorsLog->mvWriteLineId(false, 218, header.c_str(), number);
    // From here on only the main log is written; the errors log gets just the header.
    if (!m_mainLog)
        return;

    // A file without a record or without data for this version counts as still to be upgraded.
    auto converted = [this](const BatchEntry& entry) {
        const _CONVFILEINFO* record = mpoFindFile(entry.first);
        const _VERSIONREFS* refs = record ? record->mpoGetVersion(entry.second.version) : nullptr;
        return refs && refs->converted;
    };
    int toUpgrade = 0;
    for (const BatchEntry& entry : batch)
        if (!converted(entry))
            ++toUpgrade;
    // A batch of 5 files with 2 already converted reports 5 in total and 3 to be upgraded.
    m_mainLog->mvWriteLineId(false, 219,
                             gsTranslatedFormat(219, L"%d files total in batch, of which %d are to be upgraded:").c_str(),
                             static_cast<int>(batch.size()), toUpgrade);
    for (const BatchEntry& entry : batch) {
        const _CONVFILEINFO* record = mpoFindFile(entry.first);
        // The star is written without a line end, so it stands in front of the file's line and
        // marks a version already converted.
        if (converted(entry))
            m_mainLog->mvWrite(false, L"*");
        m_mainLog->mvWriteLine(false, L"<Batch no: %ld> DocID: %ld Filename '%s' - Version %d",
                               static_cast<long>(m_batchStamp), static_cast<long>(entry.first),
                               record ? record->msGetPath(entry.second.folderId).c_str() : L"",
                               static_cast<int>(entry.second.version));
    }
    m_mainLog->mvWriteLine(false, L"");
}

void CUpgradeMgr::mvLogBatchResults(const Batch& batch, std::int32_t number)
{
    const std::wstring finished = gsTranslatedFormat(184, L"Finished upgrading batch %d at %s.");
    // Taken once, so that both logs show the same time for the batch.
    const std::wstring stamp = gsLogTimeStamp();
    if (m_mainLog)
        m_mainLog->mvWriteParagraphId(true, 184, finished.c_str(), number, stamp.c_str());
    if (m_errorsLog)
        m_errorsLog->mvWriteParagraphId(false, 184, finished.c_str(), number, stamp.c_str());
    if (!m_mainLog)
        return;

    const bool newVersions = mbCreatesNewVersions();
    for (const BatchEntry& entry : batch) {
        const _CONVFILEINFO* record = mpoFindFile(entry.first);
        if (!record)
            continue;
        const _FILEVERSION& version = entry.second;
        const std::wstring path = record->msGetPath(version.folderId);
        // With new versions the number is the one checked in; when overwriting, the version number
        // stays as it was.
        const int shown = newVersions ? record->checkedInVersion : version.version;
        // Leaves the line open; exactly one branch below completes it with the outcome.
        m_mainLog->mvWrite(false, L"<Batch no: %ld> DocID: %ld Filename '%s' - Version %d ", static_cast<long>(number),
                           static_cast<long>(entry.first), path.c_str(), shown);

        // Completes the open line in the main log and repeats file, version and text in the errors
        // log, which has no line for this file yet.
        auto failure = [&](const wchar_t* text) {
            m_mainLog->mvWriteLine(false, L"%s", text);
            if (m_errorsLog) {
                m_errorsLog->mvWriteParagraph(false, L"%s - Version %d ", path.c_str(), shown);
                m_errorsLog->mvWriteParagraph(false, L"%s", text);
            }
        };
        const _VERSIONREFS* refs = record->mpoGetVersion(version.version);
        // The order of the tests matters, since several can hold at once: an aborted file is
        // reported as aborted even if its version number also stayed the same.
        if (record->aborted) {
            failure(L"migration was aborted due to error.");
        } else if ((newVersions && record->unlockFailed) || (!newVersions && version.notReplaced)) {
            failure(L"failed to unlock, file was not migrated.");
        } else if (refs && refs->upgradedElsewhere) {
            // Shared with another station, which upgraded it: nothing failed here.
            m_mainLog->mvWriteLine(false, L"was upgraded by another station.");
        } else if (newVersions && record->checkedInVersion == record->selectedVersion) {
            failure(L"was not updated.");
        } else if (newVersions) {
            m_mainLog->mvWriteLine(false, L"was updated from version %d.", static_cast<int>(record->selectedVersion));
        } else {
            const bool noArchiveAction = refs && refs->noArchiveAction;
            // One flag is enough for the negative text. Unlike the cases above, it goes to the
            // main log only.
            if (!version.checkOutFailed && !version.conversionFailed && !version.replaceFailed && !noArchiveAction)
                m_mainLog->mvWriteLine(false, L"was updated and replaced on the archive server.");
            else
                m_mainLog->mvWriteLine(false, L"was not upgraded and didn't get replaced on the archive server.");
        }
    }
    m_mainLog->mvWriteLine(false, L"");
}
