#pragma once
// The pieces of a station's run that the batch loop (CUpgradeMgr::mbProcessBatches)
// calls but does not own: vault operations, the conversion, check-in and
// revision steps, the progress pipe, the summary and the work instruction file.
// The run plugs in the real ones (gpoCreateStationRunSteps); tests plug in fakes.
// None of them throws.
#include <cstdint>
#include <memory>
#include <string>
#include "manager/FileStepContext.h"
#include "manager/UpgradeEnums.h"
#include "manager/UpgradeRecords.h"

class CUpgradeMgr;
class ProgressReporter;

class StationRunSteps {
public:
    virtual ~StationRunSteps() = default;

    // Fills what a step wrapper's context needs beyond its codes (the vault helper).
    virtual void mvPrepareContext(FileStepContext& context) = 0;

    // Step 1: clears the local cache of the whole vault.
    virtual bool mbClearLocalCache(ProgressReporter* reporter) = 0;
    // Step 2's vault operations (the check-out step itself is the manager's).
    virtual bool mbCheckOutFile(FileStepContext& context, std::int32_t documentId, std::int32_t folderId) = 0;
    virtual bool mbClearLocalCacheForFile(FileStepContext& context, const std::wstring& path) = 0;
    virtual bool mbGetFileCopy(FileStepContext& context, std::int32_t documentId, std::int32_t folderId,
                               std::int32_t version) = 0;
    // Marks the record and every record that uses it aborted.
    virtual bool mbAbortAncestors(upgrade::ConvFileInfo* record) = 0;

    // Step 3's per-file step (CUpgradeMgr::mbConvertFileVersion).
    virtual bool mbConvertFileVersion(bool& abandon, BatchEntry& entry, upgrade::FileVersion& version,
                                      FileStepContext& context) = 0;
    // Step 4, the check-in or overwrite step wrapper (CUpgradeMgr::mbRunArchiveStep).
    virtual bool mbRunArchiveStep(ProgressReporter* reporter, upgrade::Batch& batch) = 0;
    // Step 5: mode 2 and mode 1.
    virtual bool mbIncreaseRevisionsStep(ProgressReporter* reporter) = 0;
    virtual bool mbMoveRevisionTags(ProgressReporter* reporter) = 0;

    // Starts the progress pipe server under the name; the run goes on when it fails.
    virtual bool mbStartProgressPipe(const std::wstring& pipeName) = 0;

    // End of the walk: saves the internal batches and progress keys into the
    // work instruction file.
    virtual bool mbSaveProgress(const std::wstring& workInstructionPath) = 0;
    virtual bool mbForgetRememberedPath() = 0;
    virtual void mvSetExitCode(const std::wstring& workInstructionPath, WorkInstructionExitCode code) = 0;
    // The run summary (CUpgradeMgr::mvWriteSummary).
    virtual void mvWriteSummary() = 0;
};

// The context of one step wrapper: its codes, the reporter and, from the run's
// steps when there are any, what they add (the vault helper).
inline FileStepContext goMakeStepContext(StationRunSteps* steps, ProgressReporter* reporter, FileStepStatus failure,
                                         FileStepStatus abandon)
{
    FileStepContext context;
    context.reporter = reporter;
    context.failureCode = failure;
    context.abandonCode = abandon;
    if (steps)
        steps->mvPrepareContext(context);
    return context;
}
