#pragma once
// VaultConnection: the vault session of one Commit. Logs in, and checks files
// in or undoes their check-outs one at a time through the vault's batch-unlock
// utility. Operations return false on failure and keep the failure's HRESULT;
// none throws.
#include <windows.h>
#include <string>
#include "ComPtr.h"
#include "KorvidVault.h"

class VaultConnection {
public:
    VaultConnection() = default;
    VaultConnection(const VaultConnection&) = delete;
    VaultConnection& operator=(const VaultConnection&) = delete;

    // The wait between check-in attempts (1 second; tests shorten it).
    static void mvSetRetryWait(DWORD ms) noexcept;

    bool mbLogin(const std::wstring& vaultName);
    // Up to five attempts; version := the file's current version afterwards.
    bool mbCheckIn(long id, const std::wstring& comment, long& version);
    bool mbUndoLock(long id);

    HRESULT GetLastHr() const noexcept { return m_hrLast; }

private:
    // Throw ComError.
    ComPtr<IKvdFile5> mpoGetFile(long id);
    // False when the vault's prepare declines (nothing was done).
    bool mbRunBatchUnlock(IKvdFile5* file, const std::wstring& comment, long flags);

    ComPtr<IKvdVault> m_vault;
    HRESULT m_hrLast = S_OK;
};
