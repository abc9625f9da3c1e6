// Check-in passes through the batch check-in server (Unlatcher).
#include <algorithm>
#include "Bstr.h"
#include "ComError.h"
#include "UniqueHandle.h"
#include "Unlatcher.h"
#include "checkin/ArchiveTiming.h"
#include "checkin/CheckInCommon.h"
#include "manager/UpgradeMgr.h"
#include "state/WizardState.h"
#include "vault/VaultHelper.h"

namespace {

constexpr std::uint32_t kDefaultReuseLimit = 10;
constexpr DWORD kActivationWaitMs = 120000;

bool LastVersionNeedsNoArchive(const upgrade::ConvFileInfo& record)
{
    return !record.versions.empty() && record.versions.back().noArchiveAction;
}

enum class Queued { No, CheckIn, Undo };

// The answer of a call whose server process ended or cannot be reached.
bool gbIsServerGone(HRESULT hr)
{
    if (HRESULT_FACILITY(hr) == FACILITY_RPC)
        return true;
    return hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) || hr == HRESULT_FROM_WIN32(RPC_S_CALL_FAILED) ||
           hr == HRESULT_FROM_WIN32(RPC_S_CALL_FAILED_DNE) || hr == CO_E_SERVER_STOPPING ||
           hr == CO_E_OBJNOTCONNECTED;
}

}  // namespace

ComRef<IBatchUnlockHelper> CUpgradeMgr::mpoGetBatchUnlockHelper(HRESULT& hr)
{
    std::uint32_t limit = kDefaultReuseLimit;
    std::uint32_t read = 0;
    if (mbGetToolDWORD(L"TRVTCheckIn_ReuseBatchCount", read) && read != 0)
        limit = read;
    m_batchCheckInReuseLimit = limit;
    hr = S_OK;
    // "At least" the limit: a limit lowered while an object is in use still
    // replaces it.
    if (m_batchCheckInUses >= limit) {
        m_batchCheckIn = nullptr;
        gvArchiveSleep(grArchiveTiming().dwReuseWaitMs);
        m_batchCheckInUses = 0;
    } else if (m_batchCheckInUses != 0) {
        if (m_batchCheckIn) {
            ++m_batchCheckInUses;
            return m_batchCheckIn;
        }
        hr = S_FALSE;
        return nullptr;
    }
    m_batchCheckIn = nullptr;
    ComPtr<IUnknown> unknown;
    {
        // One activation at a time on this machine: where several stations
        // share it, each is handed the server it started, none another's.
        UniqueHandle activation(::CreateMutexW(nullptr, FALSE, L"TravisoCheckInActivation"));
        const DWORD wait = activation ? ::WaitForSingleObject(activation.Get(), kActivationWaitMs) : WAIT_FAILED;
        const bool held = wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED;
        hr = ::CoCreateInstance(CLSID_BatchUnlockHelper, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.PutVoid());
        if (held)
            ::ReleaseMutex(activation.Get());
    }
    if (SUCCEEDED(hr))
        hr = ::OleRun(unknown.Get());
    ComRef<IBatchUnlockHelper> helper;
    if (SUCCEEDED(hr))
        hr = unknown->QueryInterface(IID_IBatchUnlockHelper, helper.PutVoid());
    if (FAILED(hr))
        return nullptr;
    hr = S_OK;
    m_batchCheckIn = helper;
    m_batchCheckInUses = 1;
    return helper;
}

void CUpgradeMgr::mvDropBatchUnlockHelper()
{
    m_batchCheckIn = nullptr;
    m_batchCheckInUses = std::max<std::uint32_t>(m_batchCheckInReuseLimit, 1);
}

// After a pass that failed on the way, the vault tells what the server did
// before it stopped: a file no longer checked out was checked in (a version
// beyond the one this run started from) or undone; one still checked out is
// queued again. A file the vault cannot tell about stays as it was.
void CUpgradeMgr::mvReconcileFailedPass(VaultHelper& helper, std::vector<_CONVFILEINFO*>& staged)
{
    for (_CONVFILEINFO* record : staged) {
        if (!record->checkedOutHere)
            continue;
        ComPtr<IKvdFile5> file = helper.mpoGetFile(record->documentId);
        VARIANT_BOOL locked = VARIANT_TRUE;
        long current = 0;
        if (!file || FAILED(file->get_IsLocked(&locked)) || locked != VARIANT_FALSE ||
            FAILED(file->get_CurrentVersion(&current)))
            continue;
        record->checkedOutHere = false;
        const std::int32_t before = std::max<std::int32_t>(record->latestVersion, record->selectedVersion);
        if (current > before) {
            record->checkedInVersion = current;
            mvMarkCheckedIn(*record);
            gvAppendCheckedIn(m_checkedInRecords, record);
        }
    }
}

void CUpgradeMgr::mvMarkCheckedIn(_CONVFILEINFO& record)
{
    for (_VERSIONREFS& version : record.versions)
        if (version.converted && !version.noArchiveAction)
            version.archived = true;
}

// One pass over the records staged since the previous pass (the caller hands
// only those). Results are read only for the ids this pass queued, and only a
// result of 0 counts as done; a record not checked out here is not queued and
// is not a checked-in file. A pass that fails on the way (the server process
// ended, or its commit failed) gives up its server object; it runs once more
// on a new one with what the vault says is still checked out here.
bool CUpgradeMgr::mbCheckInStagedFiles(const std::wstring& comment, std::vector<_CONVFILEINFO*>& staged)
{
    ComPtr<IKvdVault> vault = gpoGetWizardVault();
    VaultHelper helper(vault.Get(), m_mainLog.get(), m_errorsLog.get());
    if (staged.empty())
        return true;
    for (int attempt = 1;; ++attempt) {
        HRESULT failure = S_OK;
        bool serverGone = false;
        try {
            failure = mhRunCheckInPass(helper, comment, staged);
            if (SUCCEEDED(failure))
                return true;
            serverGone = gbIsServerGone(failure);
        } catch (const ComError& e) {
            // A server call failed, or there was no server object to call.
            mvDropBatchUnlockHelper();
            if (attempt > 1)
                throw;
            failure = e.GetErrorCode();
            serverGone = true;
        }
        mvDropBatchUnlockHelper();
        if (attempt > 1 || !serverGone) {
            if (m_mainLog)
                m_mainLog->mvWriteLine(true, L"%s", L"Batch check in failed. Reason:");
            helper.mvReportComError(ComError(failure, L"IBatchUnlockHelper::Commit"), true);
            return false;
        }
        if (m_mainLog)
            m_mainLog->mvWriteLine(false, L"The check-in server stopped (0x%08X); the pass runs again on a new one.",
                                   static_cast<unsigned>(failure));
        mvReconcileFailedPass(helper, staged);
    }
}

HRESULT CUpgradeMgr::mhRunCheckInPass(VaultHelper& helper, const std::wstring& comment,
                                      std::vector<_CONVFILEINFO*>& staged)
{
    HRESULT hr = S_OK;
    ComRef<IBatchUnlockHelper> server = mpoGetBatchUnlockHelper(hr);
    if (FAILED(hr) || !server)
        throw ComError(hr, L"BatchUnlockHelper");
    UpgradeWizardState* wizard = gpoGetWizard();
    gvThrowIfFailed(server->put_Vault(Bstr(wizard ? wizard->m_vaultName : std::wstring()).Get()),
                    L"IBatchUnlockHelper::Vault");
    gvThrowIfFailed(server->put_Comment(Bstr(comment).Get()), L"IBatchUnlockHelper::Comment");

    std::vector<Queued> queued(staged.size(), Queued::No);
    for (std::size_t i = 0; i < staged.size(); ++i) {
        _CONVFILEINFO* record = staged[i];
        if (!record->checkedOutHere)
            continue;
        bool noArchive = LastVersionNeedsNoArchive(*record);
        if (record->aborted || (noArchive && !helper.mbLocalVersionUnset(record->documentId, record->folderId))) {
            gvThrowIfFailed(server->UndoLockFile(record->documentId), L"IBatchUnlockHelper::UndoLockFile");
            queued[i] = Queued::Undo;
            if (!noArchive)
                m_errorsOccurred = true;
        } else {
            gvThrowIfFailed(server->UnlockFile(record->documentId), L"IBatchUnlockHelper::UnlockFile");
            queued[i] = Queued::CheckIn;
        }
    }

    HRESULT hrCommit = server->Commit();
    // Nothing read: the caller decides what the vault holds.
    if (FAILED(hrCommit))
        return hrCommit;

    for (std::size_t i = 0; i < staged.size(); ++i) {
        _CONVFILEINFO* record = staged[i];
        if (queued[i] == Queued::No) {
            record->checkedInVersion = std::max<std::int32_t>(record->selectedVersion, record->checkedInVersion);
            continue;
        }
        long unlock = S_FALSE, undo = S_FALSE, version = 0;
        gvThrowIfFailed(server->GetFileResult(record->documentId, &unlock, &undo, &version),
                        L"IBatchUnlockHelper::GetFileResult");
        if (version == 0)
            record->checkedInVersion = std::max<std::int32_t>(record->selectedVersion, record->checkedInVersion);
        else
            record->checkedInVersion = version;
        // An id the server never handled answers 1 twice: that is no success either.
        bool unlockFailed = queued[i] == Queued::CheckIn && unlock != S_OK;
        bool undoFailed = undo != S_OK;
        if (unlockFailed || undoFailed) {
            if (m_mainLog) {
                if (unlockFailed) {
                    m_mainLog->mvWriteLineId(true, 145, L"ERROR: Failed to check in file '%s'. File is not converted.",
                                             record->name.c_str());
                    helper.mvReportComError(ComError(unlock, L"IBatchUnlockHelper::UnlockFile"), true);
                }
                if (undoFailed) {
                    m_mainLog->mvWriteId(true, 131, L"ERROR: ");
                    m_mainLog->mvWriteLineId(true, 130, L"Failed to undo check out for file '%s'.",
                                             record->name.c_str());
                    helper.mvReportComError(ComError(undo, L"IBatchUnlockHelper::UndoLockFile"), true);
                }
            }
            // A failed undo leaves the file checked out here; a failed check-in
            // whose undo worked does not.
            record->checkedOutHere = undoFailed;
            record->unlockFailed = true;
            m_errorsOccurred = true;
            continue;
        }
        record->checkedOutHere = false;
        // An undone check-out made no new version: it is not a checked-in file.
        if (queued[i] == Queued::CheckIn) {
            mvMarkCheckedIn(*record);
            gvAppendCheckedIn(m_checkedInRecords, record);
        }
    }
    return S_OK;
}
