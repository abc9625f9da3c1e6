/*
 * Manages one reference-counted ODBC connection and the procedure manager attached to it. An open
 * first closes the previous connection, settles the connection string, then connects and attaches
 * the manager. Closing detaches the manager but keeps it for the next open.
 */
#include "Db.h"
#include "OdbcConnection.h"
#include "SpMgr.h"
#include "VaultDbSettings.h"

Db::Db(const wchar_t* connection, bool readOnly) : m_connection(connection ? connection : L""), m_readOnly(readOnly) {}

Db::~Db() { mvClose(false); }

ULONG Db::AddRef() noexcept { return ++m_refs; }

ULONG Db::Release() noexcept
{
    // The local copy is needed because m_refs is gone after the delete.
    ULONG n = --m_refs;
    if (n == 0)
        delete this;
    return n;
}

HRESULT Db::mhOpen(int kind, const wchar_t* vaultName, HWND parent, std::wstring* error, bool bShowErrors)
{
    mvClose(false);
    std::wstring reason;
    HRESULT hr = S_OK;
    std::wstring connection = m_connection;
    if (kind < 1 || kind > DbAccessAll) {
        hr = E_INVALIDARG;
        reason = L"unknown access kind " + std::to_wstring(kind);
    } else if (connection.empty()) {
        std::wstring name = vaultName ? vaultName : L"";
        if (auto cs = gsGetVaultConnectionString(name)) {
            connection = *cs;
        } else {
            hr = HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
            reason = L"no database is set for the vault view '" + name + L"'";
        }
    }
    if (SUCCEEDED(hr)) {
        try {
            m_odbc = std::make_unique<OdbcConnection>(connection);
            // Both must agree: a read-only Db refuses writes even when kind includes
            // DbAccessWrite.
            bool mayWrite = !m_readOnly && (kind & DbAccessWrite);
            // An existing manager is attached again, not replaced, so pointers from an earlier
            // open work with the new connection.
            if (m_sp)
                m_sp->mvAttach(m_odbc.get(), mayWrite);
            else
                m_sp = std::make_unique<SpMgr>(m_odbc.get(), mayWrite);
            m_kind = kind;
        } catch (const OdbcError& e) {
            hr = E_FAIL;
            reason = e.Message();
        }
    }
    m_hrOpen = hr;
    if (FAILED(hr)) {
        if (error)
            *error = reason;
        if (bShowErrors && parent)
            MessageBoxW(parent, reason.c_str(), L"Database", MB_OK | MB_ICONERROR);
    }
    return hr;
}

bool Db::mbIsOpen(HRESULT* phrOpen) const noexcept
{
    if (phrOpen)
        *phrOpen = m_hrOpen;
    return m_odbc != nullptr;
}

void Db::mvClose(bool) noexcept
{
    // The SpMgr outlives the connection so that pointers handed out stay safe.
    if (m_sp)
        m_sp->mvDetach();
    m_odbc.reset();
}

SpMgr* Db::mpoGetSp(HRESULT* phr)
{
    // m_kind keeps its value after a close, so it proves nothing without the test of m_odbc.
    bool usable = m_odbc && m_sp && (m_kind & DbAccessProcedures);
    if (phr)
        *phr = usable ? S_OK : SP_E_NOTOPEN;
    return usable ? m_sp.get() : nullptr;
}
