// Step 4 of an internal batch: check-in through the batch check-in server in
// the new-version modes, replace on the archive server in the overwrite modes.
#include "checkin/ArchiveReplace.h"
#include "checkin/ArchiveTiming.h"
#include "checkin/CheckInCommon.h"
#include "checkin/OverwriteTurn.h"
#include "checkin/ReplaceFileCallback.h"
#include "progress/ProgressReporter.h"
#include "state/WizardState.h"
#include "util/FileUtil.h"
#include "util/Str.h"
#include "vault/VaultHelper.h"
#include "wif/WorkInstructionFile.h"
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

// The user's temporary folder, where the turn lies when no work instruction
// file names the stations' folder.
std::wstring gsTempFolder()
{
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    return n && n <= MAX_PATH ? std::wstring(buffer, n) : std::wstring(L".");
}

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

    // One station overwrites at a time: the step holds the stations' turn
    // (an exclusive lock file beside the work instruction files, given up
    // with the process of a station that dies) and shows it in the vault's
    // flag, 1 for as long as the step runs.
    const UpgradeWizardState* wizard = gpoGetWizard();
    OverwriteTurn turn(wizard && !wizard->m_workInstructionPath.empty()
                           ? WorkInstructionFile::msGetFolder(wizard->m_workInstructionPath)
                           : gsTempFolder());

    // Whatever way the step ends, a flag this station raised is lowered again,
    // so no other station waits on a flag nobody holds, and the turn goes.
    auto releaseFlag = [&] {
        if (state.flagHeld && helper.mbSetOverwriteFlag(0))
            state.flagHeld = false;
        turn.mvRelease();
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
            // The flag as the vault has it; a 1 whose station no longer holds
            // the turn (it died) keeps nobody waiting.
            long flag = -1;
            if (!helper.mbGetOverwriteFlag(flag))
                return false;
            (void)flag;
            const ArchiveTiming& timing = grArchiveTiming();
            for (DWORD waits = 0;; ++waits) {
                const OverwriteTurn::Take take = turn.meTryTake();
                if (take == OverwriteTurn::Take::Taken)
                    break;
                if (take == OverwriteTurn::Take::Failed) {
                    if (m_mainLog) {
                        m_mainLog->mvWriteLine(true, L"%s", L"ERROR: Failed to overwrite file using multiple station ");
                        m_mainLog->mvWriteLine(false, L"'%s': %s", turn.msGetPath().c_str(),
                                               gsGetSystemErrorText(turn.mdwGetError()).c_str());
                    }
                    return false;
                }
                if (waits >= timing.dwOverwriteFlagWaits) {
                    // As long as the flag is waited for: the holder is stuck.
                    if (m_mainLog)
                        m_mainLog->mvWriteLine(true, L"%s",
                                               L"WARNING: Another station holds the overwrite turn for too long; "
                                               L"this station overwrites all the same.");
                    break;
                }
                if (reporter && reporter->mbIsCancelled())
                    return false;
                gvArchiveSleep(timing.dwOverwriteFlagWaitMs);
            }
            if (!helper.mbSetOverwriteFlag(1)) {
                turn.mvRelease();
                return false;
            }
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
        mbSetReplaceReason(version, gsText(446, L"Failed to replace the file on archive server."));
    } else if (refs && refs->saved && !refs->replaced && !refs->noArchiveAction) {
        ReplaceAttempts attempts = gsReplaceVersion(*this, factory.Get(), helper, *record, version);
        switch (attempts.outcome) {
        case ReplaceOutcome::Replaced:
            refs->replaced = true;
            gvSetVersionComment(factory.Get(), record->documentId, version.version,
                                gsReplacedVersionComment(*refs, m_checkInComment));
            break;
        case ReplaceOutcome::NoUtility:
            mbSetReplaceReason(version, gsText(446, L"Failed to replace the file on archive server."));
            version.notReplaced = true;
            return true;
        case ReplaceOutcome::ComErrorOnLast:
            // The version says why it was not replaced, whatever the last attempt raised.
            mbSetReplaceReason(version, gsText(446, L"Failed to replace the file on archive server."));
            version.notReplaced = true;
            return true;
        case ReplaceOutcome::Failed:
            if (m_mainLog)
                m_mainLog->mvWriteLine(true, L"%s", gsReplaceFailedText(*record, version).c_str());
            helper.mvReportComError(ComError(attempts.hrLast, L"ReplaceVersion()"), true);
            mbSetReplaceReason(version, gsText(446, L"Failed to replace the file on archive server."));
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
        mbSetReplaceReason(version, gsText(447, L"Couldn't change attributes to the file."));
        version.notReplaced = true;
        return true;
    }

    // The flag stays raised until the step ends: the turn is the step's.
    (void)abandon;
    return true;
}
