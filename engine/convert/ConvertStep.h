#pragma once
// The conversion step's seams: its waits (CAD restart back-off, the wait for
// another station's conversion of a shared file) and the vault operations of
// the shared-file protocol. The run uses the defaults; tests shorten the waits
// and may put in their own store.
#include <windows.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CUpgradeMgr;

struct ConvertStepTimings {
    std::function<void(DWORD ms)> sleep;      // null: Sleep
    DWORD restartBaseWaitMs = 1000;           // restart attempt r waits base x 2^r
    DWORD sharedWaitLimitMs = 1200 * 1000;    // the CAD watchdog's limit
    DWORD sharedPollMs = 1000;                // between two reads of a shared file's state
    std::uint32_t filesBeforeRestart = 100;   // more converted files than this restart the CAD
};

void gvSetConvertStepTimings(const ConvertStepTimings& timings);
const ConvertStepTimings& goGetConvertStepTimings();

// Shared-file states in the upgrade's shared-file dictionary.
inline constexpr long kSharedFileFree = 0;
inline constexpr long kSharedFileInWork = 1;
inline constexpr long kSharedFileConverted = 2;

// The vault operations of the shared-file protocol.
class SharedFileStore {
public:
    virtual ~SharedFileStore() = default;
    virtual bool mbReadState(const std::wstring& dictionary, long documentId, long version, long& state) = 0;
    virtual bool mbWriteState(const std::wstring& dictionary, long documentId, long version, long state) = 0;
    // lockedElsewhere: the vault refused because another user or station holds the file.
    // One attempt that reports nothing.
    virtual bool mbTryCheckOut(long documentId, long folderId, bool& lockedElsewhere) = 0;
    // The check-out with its retries, each failure reported to the run's logs.
    virtual bool mbCheckOut(long documentId, long folderId, bool& lockedElsewhere) = 0;
    // The file's check-out belongs to a station of this upgrade (a computer
    // that holds one of its work instruction files), not to a person.
    virtual bool mbIsHeldByStation(long documentId) = 0;
    virtual bool mbGetFileCopy(long documentId, long folderId, long version) = 0;
    virtual bool mbClearLocalCacheForFile(const std::wstring& path) = 0;
};

// Makes the store for one protocol run; null restores the vault's (a
// VaultHelper over the wizard's vault and the manager's two logs).
using SharedFileStoreFactory = std::function<std::unique_ptr<SharedFileStore>(CUpgradeMgr& manager)>;
void gvSetSharedFileStoreFactory(SharedFileStoreFactory factory);
