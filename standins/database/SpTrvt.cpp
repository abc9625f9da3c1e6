/*
 * Guards the insertion of log rows: it clears the last error, checks connection, write permission
 * and row count in that order, then inserts and commits as one unit. An empty list therefore still
 * fails on a closed or read-only connection.
 */
#include "SpTrvt.h"
#include "OdbcConnection.h"
#include "Procedures.h"
#include "SpMgr.h"

HRESULT SpTrvt::mhSaveLogsInDB(const wchar_t* logName, std::vector<TRVTLogRow> rows,
                               const wchar_t* prefix, const wchar_t* suffix)
{
    m_owner.mvSetLastError(L"");
    OdbcConnection* db = m_owner.mpoGetConnection();
    if (!db) {
        m_owner.mvSetLastError(L"the database connection is closed");
        return SP_E_NOTOPEN;
    }
    if (!m_owner.mbMayWrite()) {
        m_owner.mvSetLastError(L"this connection may not write to the database");
        return E_ACCESSDENIED;
    }
    if (rows.empty())
        return S_OK;
    try {
        gvInsertLogRows(*db, logName ? logName : L"", rows, prefix ? prefix : L"", suffix ? suffix : L"");
        db->mvCommit();
    } catch (const OdbcError& e) {
        // Undoes rows inserted before the failure; the commit lies in the same try, so an
        // OdbcError from it ends here too.
        db->mvRollback();
        m_owner.mvSetLastError(e.Message());
        return SP_E_FAILED;
    }
    return S_OK;
}
