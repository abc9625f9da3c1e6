// Archive of a shared file right after its conversion, with its state in the
// upgrade's shared-file dictionary (0 free, 1 in work, 2 converted).
#include "checkin/ArchiveReplace.h"
#include "checkin/CheckInCommon.h"
#include "checkin/ReplaceFileCallback.h"
#include "vault/VaultHelper.h"

namespace {

constexpr long kStateFree = 0;
constexpr long kStateConverted = 2;

}  // namespace

bool CUpgradeMgr::mbArchiveSharedFile(_CONVFILEINFO* record, ConvertResult result, ProgressReporter*,
                                      _FILEVERSION* version)
{
    // Files that are not shared have no state to keep, so they count as done.
    if (!record || !version || !record->shared)
        return true;
    VaultHelper helper(gpoGetWizardVault().Get(), m_mainLog.get(), m_errorsLog.get());
    const std::wstring reason450 = gsText(450, L"Failed to mark file as shared");
    // Writes the file's state for this version to the dictionary. A failed write becomes the
    // version's conversion reason and the false that most callers return.
    auto markState = [&](long state) {
        if (helper.mbMarkFileShared(m_sharedFileDictionary, record->documentId, state, version->version))
            return true;
        mbSetConversionReason(*version, reason450);
        return false;
    };

    if (result == ConvertResult::Converted) {
        if (!mbCreatesNewVersions()) {
            record->checkedOutHere = false;
            // In the overwrite modes the record joins the list before the replace is tried, so it
            // stays there even if the replace fails.
            gvAppendCheckedIn(m_checkedInRecords, record);
            ComPtr<IKvdUtilityFactory> factory = gpoGetUtilityFactory();
            _VERSIONREFS* refs = record->mpoGetVersion(version->version);
            bool failed = false;
            if (!factory) {
                // Nothing can be replaced without the vault's utilities.
                mbSetReplaceReason(*version, gsText(446, L"Failed to replace the file on archive server."));
                version->notReplaced = true;
                failed = true;
            } else if (refs && !refs->replaced && !refs->noArchiveAction) {
                ReplaceAttempts attempts = gsReplaceVersion(*this, factory.Get(), helper, *record, *version);
                if (attempts.outcome == ReplaceOutcome::Failed) {
                    if (m_mainLog)
                        m_mainLog->mvWriteLine(true, L"%s", gsReplaceFailedText(*record, *version).c_str());
                    helper.mvReportComError(ComError(attempts.hrLast, L"ReplaceVersion()"), true);
                    mbSetConversionReason(*version, reason450);
                }
                // Every outcome but Replaced counts as a failure, though the error text is logged
                // for Failed alone.
                failed = attempts.outcome != ReplaceOutcome::Replaced;
            }
            if (failed) {
                // The other stations may take the file up again.
                record->unlockFailed = true;
                // The result is not needed: the step returns false whether or not the state could
                // be written.
                markState(kStateFree);
                return false;
            }
            return markState(kStateConverted);
        }

        // Starts from the version known so far; the record takes the value over only after a
        // successful check-in.
        long checkedIn = record->checkedInVersion;
        if (helper.mbCheckInFile(record->documentId, m_checkInComment, &checkedIn, nullptr, true)) {
            record->checkedInVersion = checkedIn;
            record->checkedOutHere = false;
            if (_VERSIONREFS* refs = record->mpoGetVersion(version->version))
                refs->archived = true;
            gvAppendCheckedIn(m_checkedInRecords, record);
            return markState(kStateConverted);
        }
        // If the undo fails too, the file stays recorded as checked out here and its dictionary
        // state is not set to free, so it is not offered to other stations.
        if (!helper.mbUndoCheckOut(record->documentId, nullptr)) {
            mbSetConversionReason(*version, gsText(453, L"Failed to Undo-CheckOut shared file."));
            return false;
        }
        record->checkedOutHere = false;
        record->unlockFailed = true;
        markState(kStateFree);
        // Without this file's new version, the records that depend on it are aborted as well,
        // where a step runner exists.
        if (m_runSteps)
            m_runSteps->mbAbortAncestors(record);
        // Not checked in: a failure even though the check-out was undone.
        return false;
    }

    // A skipped file is marked 2, as finished; any other result that is not Converted gives 0, so
    // the file can be taken up again.
    const long state = result == ConvertResult::Skipped ? kStateConverted : kStateFree;
    if (!mbCreatesNewVersions()) {
        // Nothing is checked out in the overwrite modes.
        record->checkedOutHere = false;
        return markState(state);
    }
    // The undo comes before the mark: a file that could not be released keeps its earlier state.
    if (!helper.mbUndoCheckOut(record->documentId, nullptr)) {
        mbSetConversionReason(*version, gsText(453, L"Failed to Undo-CheckOut shared file."));
        return false;
    }
    record->checkedOutHere = false;
    return markState(state);
}
