#pragma once
// Saves a run's log rows in the vault database, reached through SpMgr::mpoGetTrvt.
#include <windows.h>
#include <string>
#include <vector>
#include "TRVTLogRow.h"

class SpMgr;

class SpTrvt {
public:
    explicit SpTrvt(SpMgr& owner) : m_owner(owner) {}

    // Stores every row under the log name, prefix and suffix, in one transaction
    // (all rows or none). S_OK, or a failure HRESULT of SpMgr.h with the reason
    // in the SpMgr's last error. An empty row list stores nothing and succeeds.
    HRESULT mhSaveLogsInDB(const wchar_t* logName, std::vector<TRVTLogRow> rows,
                           const wchar_t* prefix, const wchar_t* suffix);

private:
    SpMgr& m_owner;
};
