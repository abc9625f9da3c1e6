// Step 4 of an internal batch: check-in through the batch check-in server in
// the new-version modes, replace on the archive server in the overwrite modes.
#include "checkin/ArchiveReplace.h"
#include "checkin/ArchiveTiming.h"
#include "checkin/CheckInCommon.h"
#include "checkin/ReplaceFileCallback.h"
#include "run/ProgressReporter.h"
#include "util/FileUtil.h"
#include "util/Str.h"
#include "vault/VaultHelper.h"
#include "util/TranslatedFormat.h"

namespace {

constexpr std::size_t kStagedLimit = 1000;

// What one run of the step keeps between its files (the step runs on one thread).
struct ArchiveStepState {
    std::size_t handled = 0;             // staged records already handed to a check-in pass
    bool flagHeld = false;               // this station set the overwrite flag to 1
    const BatchEntry* current = nullptr; // the entry whose file step runs
};

thread_local ArchiveStepState* t_step = nullptr;

ArchiveStepState& StepState()
{
    thread_local ArchiveStepState loose;  // file steps called outside a step run
    return t_step ? *t_step : loose;
}

class StepScope {
public:
    explicit StepScope(ArchiveStepState& state) noexcept : m_previous(t_step) { t_step = &state; }
    ~StepScope() { t_step = m_previous; }

private:
    ArchiveStepState* m_previous;
};

}  // namespace

bool CUpgradeMgr::mbRunArchiveStep(ProgressReporter* reporter, Batch& batch)
{
    FileStepContext context;
    context.reporter = reporter;
    context.failureCode = FileStepStatus::ArchiveFailed;
    context.abandonCode = FileStepStatus::ArchiveAbandoned;
    if (m_runSteps)
        m_runSteps->mvPrepareContext(context);
    if (!context.vaultHelper)
        context.vaultHelper = std::make_shared<VaultHelper>(gpoGetWizardVault().Get(), m_mainLog.get(),
                                                            m_errorsLog.get());
    VaultHelper& helper = *context.vaultHelper;
    ArchiveStepState state;
    StepScope scope(state);
    const bool divided = m_workInstructionFileCount > 0;
    const bool overwrite = !mbCreatesNewVersions();

    // Whatever way the step ends, a flag this station raised is lowered again,
    // so no other station waits on a flag nobody holds.
    auto releaseFlag = [&] {
        if (state.flagHeld && helper.mbSetOverwriteFlag(0))
            state.flagHeld = false;
    };

    // Position of the entry whose file step ran last.
    auto currentPosition = [&]() -> std::size_t {
        if (state.current && !batch.empty() && state.current >= batch.data() &&
            state.current < batch.data() + batch.size())
            return static_cast<std::size_t>(state.current - batch.data());
        return 0;
    };

    bool result = false;
    try {
        if (overwrite && divided) {
            long flag = -1;
            if (!helper.mbGetOverwriteFlag(flag))
                return false;
            const ArchiveTiming& timing = grArchiveTiming();
            for (DWORD waits = 0; flag == 1 && waits < timing.dwOverwriteFlagWaits; ++waits) {
                if (reporter && reporter->mbIsCancelled())
                    return false;
                gvArchiveSleep(timing.dwOverwriteFlagWaitMs);
                if (!helper.mbGetOverwriteFlag(flag)) {
                    if (m_mainLog)
                        m_mainLog->mvWriteLine(true, L"%s", L"ERROR: Failed to overwrite file using multiple station ");
                    return false;
                }
            }
            if (!helper.mbSetOverwriteFlag(1))
                return false;
            state.flagHeld = true;
        }
        result = mbRunFileStep(reporter, batch, &CUpgradeMgr::mbArchiveFileVersion, context);
    } catch (const ComError& e) {
        helper.mvReportComError(e, true);
        // The files from the one whose step failed onwards are failures, not done.
        mvMarkRemainingFiles(currentPosition(), batch, FileStepStatus::ArchiveFailed);
        result = false;
    }
    if (!result) {
        // Files of this batch from the failed one on that are still checked
        // out here get no new version: their check-outs are undone; versions
        // not replaced say so.
        for (std::size_t i = currentPosition(); i < batch.size(); ++i) {
            BatchEntry& entry = batch[i];
            _CONVFILEINFO* record = mpoFindFile(entry.first);
            if (!record || (record->stepStatus != FileStepStatus::ArchiveFailed &&
                            record->stepStatus != FileStepStatus::ArchiveAbandoned))
                continue;
            if (overwrite) {
                _VERSIONREFS* refs = record->mpoGetVersion(entry.second.version);
                if (!refs || !refs->replaced)
                    entry.second.notReplaced = true;
            } else if (record->checkedOutHere && helper.mbUndoCheckOut(record->documentId, nullptr, false)) {
                record->checkedOutHere = false;
            }
        }
    }
    if (!overwrite) {
        // An aborted file's step is not run, so nothing checks it in or undoes
        // it; a check-out this run took for it is undone, not left behind.
        for (const BatchEntry& entry : batch) {
            _CONVFILEINFO* record = mpoFindFile(entry.first);
            if (record && record->aborted && record->checkedOutHere &&
                helper.mbUndoCheckOut(record->documentId, nullptr, false))
                record->checkedOutHere = false;
        }
    }
    releaseFlag();
    return result;
}

bool CUpgradeMgr::mbArchiveFileVersion(bool& abandon, BatchEntry& entry, _FILEVERSION& version,
                                       FileStepContext& context)
{
    ArchiveStepState& state = StepState();
    state.current = &entry;
    _CONVFILEINFO* record = mpoFindFile(entry.first);
    if (!record)
        return false;
    m_currentFileName = record->name;
    if (!context.vaultHelper)
        context.vaultHelper = std::make_shared<VaultHelper>(gpoGetWizardVault().Get(), m_mainLog.get(),
                                                            m_errorsLog.get());
    VaultHelper& helper = *context.vaultHelper;

    if (mbCreatesNewVersions()) {
        std::vector<_CONVFILEINFO*>& staged = context.stagedRecords;
        staged.push_back(record);
        if (state.handled > staged.size())
            state.handled = 0;
        // Each pass takes only what was staged since the previous one.
        std::vector<_CONVFILEINFO*> pending(staged.begin() + static_cast<std::ptrdiff_t>(state.handled),
                                            staged.end());
        if (!mbCheckInStagedFiles(m_checkInComment, pending)) {
            abandon = true;
            return false;
        }
        state.handled = staged.size();
        if (staged.size() >= kStagedLimit) {
            staged.clear();
            state.handled = 0;
        }
        return true;
    }

    // Overwrite modes.
    ComPtr<IKvdUtilityFactory> factory = gpoGetUtilityFactory();
    _VERSIONREFS* refs = record->mpoGetVersion(version.version);
    const std::wstring path = record->msGetPath(version.folderId);
    if (!factory) {
        // Without the vault's utilities nothing can be replaced: say so.
        version.notReplaced = true;
        mbSetReplaceReason(version, gsCheckInText(446, L"Failed to replace the file on archive server."));
    } else if (refs && refs->saved && !refs->replaced && !refs->noArchiveAction) {
        ReplaceAttempts attempts = gsReplaceVersion(*this, factory.Get(), helper, *record, version);
        switch (attempts.outcome) {
        case ReplaceOutcome::Replaced:
            refs->replaced = true;
            gvSetVersionComment(factory.Get(), record->documentId, version.version,
                                gsReplacedVersionComment(*refs, m_checkInComment));
            break;
        case ReplaceOutcome::NoUtility:
            mbSetReplaceReason(version, gsCheckInText(446, L"Failed to replace the file on archive server."));
            version.notReplaced = true;
            return true;
        case ReplaceOutcome::ComErrorOnLast:
            // The version says why it was not replaced, whatever the last attempt raised.
            mbSetReplaceReason(version, gsCheckInText(446, L"Failed to replace the file on archive server."));
            version.notReplaced = true;
            return true;
        case ReplaceOutcome::Failed:
            if (m_mainLog)
                m_mainLog->mvWriteLine(true, L"%s", gsReplaceFailedText(*record, version).c_str());
            helper.mvReportComError(ComError(attempts.hrLast, L"ReplaceVersion()"), true);
            mbSetReplaceReason(version, gsCheckInText(446, L"Failed to replace the file on archive server."));
            version.notReplaced = true;
            return true;
        }
    }

    DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        !::SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_READONLY)) {
        DWORD error = ::GetLastError();
        std::wstring text = gsFormat(gsTranslatedFormat(347, L"ERROR: Couldn't change attributes to the file '%s' : '%s'.")
                                         .c_str(),
                                     path.c_str(), gsGetSystemErrorText(error).c_str());
        if (m_mainLog)
            m_mainLog->mvWriteLine(true, L"%s", text.c_str());
        helper.mvReportMessage(text, true);
        mbSetReplaceReason(version, gsCheckInText(447, L"Couldn't change attributes to the file."));
        version.notReplaced = true;
        return true;
    }

    if (m_workInstructionFileCount > 0) {
        if (!helper.mbSetOverwriteFlag(0)) {
            abandon = true;
            return false;
        }
        state.flagHeld = false;
    }
    return true;
}
