#pragma once
// The stored-procedure manager of one database connection: runs the batches the
// program sends (SqlBatch.h) against the vault database. A batch is parsed and
// checked whole (procedure names, argument count and types) before anything
// runs, then runs in one transaction: a batch that fails leaves nothing done.
// A batch of procedures that only read runs without one. Calls of one procedure
// that follow each other run as one set query where the procedure has one (as
// a server may run a batch): one round trip to the database for all of them.
#include <windows.h>
#include <memory>
#include <string>
#include <vector>
#include "SpResult.h"
#include "SqlBatch.h"

class OdbcConnection;
class SpTrvt;

// Results of mhExecute besides S_OK.
constexpr HRESULT SP_E_SYNTAX = static_cast<HRESULT>(0x80040E14);   // not a batch of the language
constexpr HRESULT SP_E_FAILED = E_FAIL;                              // a statement failed in the database
constexpr HRESULT SP_E_NOTOPEN = static_cast<HRESULT>(0x8000000E);   // the connection is closed
constexpr HRESULT SP_E_ASYNC = E_NOTIMPL;                            // asynchronous runs are not offered

class SpMgr {
public:
    // mayWrite: procedures that write are allowed on this connection.
    SpMgr(OdbcConnection* connection, bool mayWrite);
    ~SpMgr();
    SpMgr(const SpMgr&) = delete;
    SpMgr& operator=(const SpMgr&) = delete;

    // Runs one batch and hands out its result sets; result stays empty when the
    // batch produced none or failed. A result passed in is reused for the new
    // sets (its storage kept), so a caller that keeps one across batches makes
    // no new result per batch. bFetchAll: every result set is read into memory (the
    // only mode; false behaves the same). bAsync must be false. Returns S_OK or
    // one of the SP_E_ codes, with the reason in msGetLastError.
    HRESULT mhExecute(const wchar_t* sql, SpResultPtr& result, bool bFetchAll, bool bAsync);
    // Runs a batch whose rows are not wanted.
    HRESULT mhExecute(const wchar_t* sql, bool bFetchAll, bool bAsync);

    // The log-saving part of this connection.
    SpTrvt* mpoGetTrvt();

    // Isolation level the last batch left the session in.
    IsolationLevel meGetIsolationLevel() const noexcept { return m_level; }
    const std::wstring& msGetLastError() const noexcept { return m_lastError; }

    // Used by Db when it closes (every later call fails with SP_E_NOTOPEN) and
    // when it opens again.
    void mvDetach() noexcept { m_connection = nullptr; }
    void mvAttach(OdbcConnection* connection, bool mayWrite) noexcept { m_connection = connection; m_mayWrite = mayWrite; }
    OdbcConnection* mpoGetConnection() const noexcept { return m_connection; }
    bool mbMayWrite() const noexcept { return m_mayWrite; }
    void mvSetLastError(std::wstring text) { m_lastError = std::move(text); }

private:
    OdbcConnection* m_connection;
    bool m_mayWrite;
    std::unique_ptr<SpTrvt> m_trvt;
    IsolationLevel m_level = IsolationLevel::ReadCommitted;
    std::wstring m_lastError;
    std::vector<SqlStatement> m_batch;  // the batch being run; kept for its storage
    std::vector<const SqlExec*> m_calls;  // calls run together; kept for its storage
};
