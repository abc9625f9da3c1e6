#pragma once
// VaultConnection: the vault session of one Commit. Logs in, and checks files
// in or undoes their check-outs one at a time through the vault's batch-unlock
// utility. Operations return false on failure and keep the failure's HRESULT.
#include <windows.h>
#include <string>
#include "ComPtr.h"

class VaultConnection {
public:
    VaultConnection();
    ~VaultConnection();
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
    struct Impl;
    Impl* m_impl;
    HRESULT m_hrLast = S_OK;
};
