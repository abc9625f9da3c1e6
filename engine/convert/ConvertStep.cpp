// Step 3 of an internal batch: each file version converted in the CAD
// application, with CAD restarts on memory growth, after many files and after
// failures, and the shared-file protocol between stations.
#include "convert/ConvertStep.h"
#include <psapi.h>
#include <mutex>
#include "ComError.h"
#include "Lexara.h"
#include "UniqueHandle.h"
#include "checkin/CheckInCommon.h"
#include "manager/UpgradeMgr.h"
#include "progress/ProgressReporter.h"
#include "state/WizardState.h"
#include "util/FileUtil.h"
#include "vault/VaultHelper.h"
#include "wif/WorkInstructionFile.h"
#include "util/Text.h"

namespace {

std::mutex g_seamLock;
ConvertStepTimings g_timings;
SharedFileStoreFactory g_storeFactory;

void gvWait(DWORD ms)
{
    const ConvertStepTimings& t = goGetConvertStepTimings();
    if (t.sleep)
        t.sleep(ms);
    else
        ::Sleep(ms);
}

// A computer that holds the lock of one of this upgrade's work instruction
// files (those beside the current one) is one of its stations.
bool gbIsStationComputer(const std::wstring& computer)
{
    const UpgradeWizardState* wizard = gpoGetWizard();
    if (computer.empty() || !wizard || wizard->m_workInstructionPath.empty())
        return false;
    const std::wstring folder = WorkInstructionFile::msGetFolder(wizard->m_workInstructionPath);
    std::vector<std::wstring> names;
    WorkInstructionFile::miListFiles(folder, names, false);
    for (const std::wstring& name : names) {
        std::wstring owner = WorkInstructionFile::msGetLockOwner(folder + L"\\" + name);
        while (!owner.empty() && owner.back() == L'\0')
            owner.pop_back();
        if (!owner.empty() &&
            ::CompareStringOrdinal(owner.c_str(), -1, computer.c_str(), -1, TRUE) == CSTR_EQUAL)
            return true;
    }
    return false;
}

class VaultSharedFileStore : public SharedFileStore {
public:
    explicit VaultSharedFileStore(CUpgradeMgr& manager)
        : m_helper(gpoGetWizardVault().Get(), manager.m_mainLog.get(), manager.m_errorsLog.get())
    {
    }
    bool mbReadState(const std::wstring& dictionary, long documentId, long version, long& state) override
    {
        return m_helper.mbReadDictionaryInt(dictionary, documentId, state, version);
    }
    bool mbWriteState(const std::wstring& dictionary, long documentId, long version, long state) override
    {
        return m_helper.mbMarkFileShared(dictionary, documentId, state, version);
    }
    bool mbTryCheckOut(long documentId, long folderId, bool& lockedElsewhere) override
    {
        const HRESULT hr = m_helper.mhTryCheckOutFile(documentId, folderId, nullptr);
        lockedElsewhere = hr == VaultHelper::kLockedElsewhere;
        return SUCCEEDED(hr);
    }
    bool mbCheckOut(long documentId, long folderId, bool& lockedElsewhere) override
    {
        lockedElsewhere = false;
        return m_helper.mbCheckOutFile(documentId, folderId, nullptr, true, &lockedElsewhere);
    }
    bool mbIsHeldByStation(long documentId) override
    {
        ComPtr<IKvdFile5> file = m_helper.mpoGetFile(documentId);
        Bstr computer;
        if (!file || FAILED(file->get_LockedOnComputer(computer.Put())))
            return false;
        return gbIsStationComputer(computer.Str());
    }
    bool mbGetFileCopy(long documentId, long folderId, long version) override
    {
        return m_helper.mbGetFileCopy(documentId, folderId, nullptr, version);
    }
    bool mbClearLocalCacheForFile(const std::wstring& path) override { return m_helper.mbClearLocalCacheForFile(path); }

private:
    VaultHelper m_helper;
};

std::unique_ptr<SharedFileStore> gpoMakeStore(CUpgradeMgr& manager)
{
    SharedFileStoreFactory factory;
    {
        std::lock_guard<std::mutex> lock(g_seamLock);
        factory = g_storeFactory;
    }
    if (factory) return factory(manager);
    try {
        return std::make_unique<VaultSharedFileStore>(manager);
    } catch (const ComError&) {
        return nullptr;
    }
}

// Clears the read-only attribute of the record's local file, other attributes kept.
void gvClearReadOnly(CUpgradeMgr& manager, const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    DWORD error = 0;
    if (attributes == INVALID_FILE_ATTRIBUTES)
        error = ::GetLastError();
    else if ((attributes & FILE_ATTRIBUTE_READONLY) &&
             !::SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
        error = ::GetLastError();
    if (error && manager.m_mainLog)
        manager.m_mainLog->mvWriteLineId(true, 347, L"ERROR: Couldn't change attributes to the file '%s' : '%s'.",
                                         path.c_str(), gsGetSystemErrorText(error).c_str());
}

}  // namespace

void gvSetConvertStepTimings(const ConvertStepTimings& timings)
{
    std::lock_guard<std::mutex> lock(g_seamLock);
    g_timings = timings;
}

const ConvertStepTimings& goGetConvertStepTimings() { return g_timings; }

void gvSetSharedFileStoreFactory(SharedFileStoreFactory factory)
{
    std::lock_guard<std::mutex> lock(g_seamLock);
    g_storeFactory = std::move(factory);
}

std::int32_t CUpgradeMgr::miCheckCadMemory(bool baseline)
{
    UniqueHandle process(::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, m_cadProcessId));
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (!process || !::GetProcessMemoryInfo(process.Get(), &counters, sizeof(counters))) return 3;
    const std::uint64_t workingSet = counters.WorkingSetSize;
    if (baseline) {
        m_cadWorkingSetBaseline = workingSet;
        return 0;
    }
    return workingSet > 2 * m_cadWorkingSetBaseline ? 2 : 1;
}

bool CUpgradeMgr::mbRestartCadApp()
{
    const UpgradeWizardState* wizard = gpoGetWizard();
    const std::wstring cadPath = wizard ? wizard->m_cadProgramPath : m_cadProgramPath;
    const DWORD base = goGetConvertStepTimings().restartBaseWaitMs;
    for (int attempt = 1; attempt <= 7; ++attempt) {
        if (!mbCloseCadApp(true)) return false;
        gvWait(base << attempt);
        if (mbStartCadApp(cadPath.c_str(), false, false)) return true;
    }
    return false;
}

bool CUpgradeMgr::mbAcquireSharedFile(_CONVFILEINFO* record, ProgressReporter* reporter, _FILEVERSION* version)
{
    if (!record || !version || !record->shared) return true;
    std::unique_ptr<SharedFileStore> store = gpoMakeStore(*this);
    const long documentId = record->documentId;
    const long number = version->version;
    long state = 0;
    if (!store || !store->mbReadState(m_sharedFileDictionary, documentId, number, state)) {
        mbSetConversionReason(*version, gsText(448, L"Failed to read from Korvid dictionary"));
        return false;
    }

    // Set once this station has written its own "in work" mark: every way out
    // that leaves the file unconverted here takes it back.
    bool ownMark = false;
    auto fail = [&]() {
        if (ownMark)
            store->mbWriteState(m_sharedFileDictionary, documentId, number, kSharedFileFree);
        return false;
    };

    // Another station has the file in work: wait for its result, at most as
    // long as one CAD call may last there.
    auto waitWhileInWork = [&]() -> bool {
        const ConvertStepTimings timings = goGetConvertStepTimings();
        const DWORD poll = timings.sharedPollMs ? timings.sharedPollMs : 1;
        for (std::uint64_t waited = 0; state == kSharedFileInWork && waited < timings.sharedWaitLimitMs;
             waited += poll) {
            if (reporter && reporter->mbIsCancelled()) {
                mbSetConversionReason(*version, gsText(449, L"Operation canceled by user."));
                return false;
            }
            gvWait(poll);
            if (!store->mbReadState(m_sharedFileDictionary, documentId, number, state)) break;
        }
        if (state != kSharedFileInWork) return true;
        if (m_mainLog)
            m_mainLog->mvWriteLine(true, L"ERROR: Failed to retrieve shared file '%s'.", record->name.c_str());
        mbSetConversionReason(*version, gsText(451, L"Failed to retrieve shared file."));
        return false;
    };

    for (;;) {
        if (state == kSharedFileInWork) {
            if (!waitWhileInWork()) return fail();
            // Another station wrote over our mark: it is not ours to take back.
            ownMark = false;
            // A failed read also ends the wait with the state still 1; handled above.
        }
        if (state == kSharedFileConverted) {
            const std::wstring path = record->msGetPath(version->folderId);
            if (!mbCreatesNewVersions()) store->mbClearLocalCacheForFile(path);
            const long fetch = mbCreatesNewVersions() ? 0 : number;
            if (!store->mbGetFileCopy(documentId, version->folderId, fetch)) {
                mbSetConversionReason(*version, gsText(452, L"Failed to get the file copy (shared file)."));
                return fail();
            }
            mvSetVersionConverted(record, number, true);
            if (_VERSIONREFS* refs = record->mpoGetVersion(number)) refs->replaced = refs->upgradedElsewhere = true;
            return true;
        }
        if (state != kSharedFileFree) return true;

        if (!store->mbWriteState(m_sharedFileDictionary, documentId, number, kSharedFileInWork)) {
            mbSetConversionReason(*version, gsText(450, L"Failed to mark file as shared."));
            return false;
        }
        ownMark = true;
        if (mbCreatesNewVersions()) {
            // Two stations that read the file free at the same moment both
            // mark it; the vault's check-out lets one of them have it. The
            // other's refusal is no failure: it waits for that one's result,
            // and it does not try again, which would take the file once the
            // holder has checked it in and convert it a second time.
            bool lockedElsewhere = false;
            auto heldByStation = [&] { return lockedElsewhere && store->mbIsHeldByStation(documentId); };
            bool checkedOut = store->mbTryCheckOut(documentId, record->folderId, lockedElsewhere);
            bool waitForHolder = !checkedOut && heldByStation();
            if (!checkedOut && !waitForHolder) {
                checkedOut = store->mbCheckOut(documentId, record->folderId, lockedElsewhere);
                waitForHolder = !checkedOut && heldByStation();
            }
            if (waitForHolder) {
                state = kSharedFileInWork;
                continue;
            }
            // Held by a person, or refused for another reason: nobody
            // converts it, so nobody may wait for it.
            if (!checkedOut) return fail();
        }
        record->checkedOutHere = true;
        return true;
    }
}

bool CUpgradeMgr::mbConvertFileVersion(bool&, BatchEntry& entry, _FILEVERSION& version, FileStepContext& context)
{
    const ConvertStepTimings timings = goGetConvertStepTimings();
    const std::int32_t memory = miCheckCadMemory(false);
    if (memory == 2 || context.restartRequested || context.filesSinceRestart > timings.filesBeforeRestart) {
        context.filesSinceRestart = 0;
        if (!mbRestartCadApp()) return false;
        context.restartRequested = false;
    }

    _CONVFILEINFO* record = mpoFindFile(entry.first);
    if (!record) return false;
    m_currentFileName = record->name;

    if (record->shared && !mbAcquireSharedFile(record, context.reporter, &version)) {
        mvAbortAncestors(record);
        return false;
    }

    _VERSIONREFS* refs = record->mpoGetVersion(version.version);
    const bool alreadyConverted = refs && refs->converted;
    const std::wstring path = record->msGetPath(version.folderId);
    if (alreadyConverted || (mbCreatesNewVersions() && !record->checkedOutHere)) {
        if (!mbCreatesNewVersions()) gvClearReadOnly(*this, path);
        // A copy taken from another station was archived there; in the
        // new-version modes only a file still checked out here has anything
        // to check in.
        const bool takenFromOtherStation = refs && refs->replaced && mbCreatesNewVersions();
        if (record->shared && alreadyConverted && !takenFromOtherStation &&
            (!mbCreatesNewVersions() || record->checkedOutHere) &&
            !mbArchiveSharedFile(record, ConvertResult::Converted, context.reporter, &version))
            return false;
        mvSetVersionConverted(record, version.version, true);
        mvSetVersionSaved(record, version.version, true);
        if (refs) refs->noArchiveAction = true;
        return true;
    }

    ConvertResult result = ConvertResult::Failed;
    for (int attempts = 0;;) {
        if (!mbCreatesNewVersions()) gvClearReadOnly(*this, path);
        result = miConvertFile(record, &version);
        if (result != ConvertResult::RetryRequested) break;
        const bool restarted = mbRestartCadApp();
        ++attempts;
        if (!restarted || attempts >= 5) break;
    }

    if (record->shared && !mbArchiveSharedFile(record, result, context.reporter, &version)) return false;

    switch (result) {
    case ConvertResult::Converted:
        mvSetVersionConverted(record, version.version, true);
        mvSetVersionSaved(record, version.version, true);
        break;
    case ConvertResult::Failed:
        m_errorsOccurred = true;
        mvAbortAncestors(record);
        break;
    case ConvertResult::CadFailure:
    case ConvertResult::RetryRequested:
        m_errorsOccurred = true;
        context.restartRequested = true;
        mvAbortAncestors(record);
        break;
    case ConvertResult::MissingRefsIgnored:
        mvAbortAncestors(record);
        break;
    case ConvertResult::Skipped:
        mvSetVersionConverted(record, version.version, true);
        mvSetVersionSaved(record, version.version, true);
        if (refs) refs->noArchiveAction = true;
        // The file at hand is the latest version the check-out brought, which
        // an interrupted earlier run may have checked in after the entry's
        // version: that one needs no new version either.
        if (mbCreatesNewVersions() && !record->versions.empty()) record->versions.back().noArchiveAction = true;
        break;
    default:
        break;
    }
    ++context.filesSinceRestart;
    version.processed = true;
    return true;
}
