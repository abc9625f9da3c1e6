#pragma once
// A connection to a vault's database, reference counted (held by RefPtr<Db>;
// the last Release destroys it). The ODBC connection string comes from the
// vault view's settings (VaultDbSettings.h), never from text a user typed.
#include <windows.h>
#include <atomic>
#include <memory>
#include <string>
#include "RefPtr.h"

class OdbcConnection;
class SpMgr;

// Access kinds of mhOpen, combined; the program opens with all of them (7).
enum DbAccess : int { DbAccessRead = 1, DbAccessWrite = 2, DbAccessProcedures = 4, DbAccessAll = 7 };

class Db {
public:
    // connection: an explicit ODBC connection string (tools and tests); empty to
    // take the vault view's. readOnly: writes are refused by the connection.
    Db(const wchar_t* connection, bool readOnly);
    Db(const Db&) = delete;
    Db& operator=(const Db&) = delete;

    ULONG AddRef() noexcept;
    ULONG Release() noexcept;

    // Opens the connection for a vault view. kind: DbAccess bits (1..7). parent
    // and bShowErrors: with both, a failed open is also shown in a message box.
    // error, when given, receives the reason of a failure. Returns S_OK, or a
    // failure HRESULT (E_INVALIDARG, HRESULT_FROM_WIN32(ERROR_NOT_FOUND) for an
    // unknown vault view, E_FAIL when the database cannot be reached).
    HRESULT mhOpen(int kind, const wchar_t* vaultName, HWND parent, std::wstring* error, bool bShowErrors);
    // phrOpen, when given, receives the result of the last open.
    bool mbIsOpen(HRESULT* phrOpen) const noexcept;
    // Closes the connection; any transaction left open is rolled back. The SpMgr
    // handed out stays valid but fails every call. bRaiseErrors is reserved:
    // closing never fails.
    void mvClose(bool bRaiseErrors) noexcept;
    // The connection's procedure manager, owned by the Db; null when the
    // connection is not open or was not opened with DbAccessProcedures.
    SpMgr* mpoGetSp(HRESULT* phr);

private:
    ~Db();

    std::atomic<ULONG> m_refs{0};
    std::wstring m_connection;
    bool m_readOnly;
    int m_kind = 0;
    HRESULT m_hrOpen = S_FALSE;
    std::unique_ptr<OdbcConnection> m_odbc;
    std::unique_ptr<SpMgr> m_sp;
};
