/*
 * Runs SQL text over one ODBC connection and turns ODBC failures into KvdDbError. Queries and
 * updates share a path: Prepare finds or makes the cached statement, Bind copies the parameters
 * into it, SQLExecute runs it, and mvForEachRow fetches the rows that mvQuery and mvScalar hand
 * on. Transaction commands and script statements go through Direct, whose handle lives for one
 * call. The cache and m_inTransaction are the shared state: a rollback closes the cached cursors
 * first, and the destructor empties the cache before it disconnects.
 */
#include "KvdDatabase.h"
#include <algorithm>
#include <cwchar>
#include "OdbcColumns.h"
#include "StrConv.h"

// ODBC keeps the addresses given to SQLBindParameter and reads them at SQLExecute, so the
// parameter buffers live beside the handle and not in the caller's data.
struct KvdDatabase::Statement {
    SQLHSTMT h = SQL_NULL_HSTMT;
    std::vector<int64_t> ints;
    std::vector<std::wstring> texts;
    std::vector<SQLLEN> lengths;
    OdbcColumns columns;  // described and bound on the first run
    bool described = false;
    ~Statement() { if (h != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h); }
};

namespace {

void Throw(SQLSMALLINT type, SQLHANDLE handle, const wchar_t* what)
{
    std::wstring text = what, state;
    if (handle) {
        SQLWCHAR st[6] = {}, message[1024] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        // Diagnostic records count from 1, and the call past the last one ends the loop. A message
        // too long for the buffer still counts as success and is added cut off.
        for (SQLSMALLINT i = 1; SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, i, st, &native, message,
                                                             static_cast<SQLSMALLINT>(std::size(message)), &length));
             ++i) {
            // The first record supplies the SQLSTATE; later ones only add to the text.
            if (state.empty())
                state = reinterpret_cast<wchar_t*>(st);
            text += L": [";
            text += reinterpret_cast<wchar_t*>(st);
            text += L"] ";
            text += reinterpret_cast<wchar_t*>(message);
        }
    }
    throw KvdDbError(text, state);
}

// SQL_NO_DATA passes because ODBC 3 returns it for an UPDATE or DELETE that matches no row, and
// SQLFetch returns it after the last row.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const wchar_t* what)
{
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA)
        Throw(type, handle, what);
}

bool IsIntegerType(SQLSMALLINT t)
{
    return t == SQL_INTEGER || t == SQL_SMALLINT || t == SQL_TINYINT || t == SQL_BIGINT || t == SQL_BIT;
}

}  // namespace

// Text is parsed up to the first character that does not fit, so "12abc" gives 12 and "abc" gives
// 0. A result of 0 therefore does not tell NULL, zero and unreadable text apart.
int64_t giKvdInt(const KvdValue& v)
{
    if (auto p = std::get_if<int64_t>(&v))
        return *p;
    if (auto s = std::get_if<std::wstring>(&v))
        return std::wcstoll(s->c_str(), nullptr, 10);
    return 0;
}

std::wstring gsKvdText(const KvdValue& v)
{
    if (auto s = std::get_if<std::wstring>(&v))
        return *s;
    if (auto p = std::get_if<int64_t>(&v))
        return std::to_wstring(*p);
    return {};
}

// The destructor does not run when a constructor throws, so each of the two try blocks releases
// the handles that exist at its stage.
KvdDatabase::KvdDatabase(const std::wstring& connection, int busyTimeoutMs)
{
    Check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env), SQL_HANDLE_ENV, nullptr, L"SQLAllocHandle(ENV)");
    try {
        // The ODBC version must be set before a connection handle can be allocated from the
        // environment.
        Check(SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_HANDLE_ENV,
              m_env, L"SQLSetEnvAttr()");
        Check(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc), SQL_HANDLE_ENV, m_env, L"SQLAllocHandle(DBC)");
        std::wstring cs = connection;
        SQLWCHAR out[1024];
        SQLSMALLINT outLength = 0;
        Check(SQLDriverConnectW(m_dbc, nullptr, reinterpret_cast<SQLWCHAR*>(cs.data()), static_cast<SQLSMALLINT>(cs.size()),
                                out, static_cast<SQLSMALLINT>(std::size(out)), &outLength, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, m_dbc, L"SQLDriverConnect()");
    } catch (...) {
        if (m_dbc != SQL_NULL_HDBC)
            SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        throw;
    }
    // Needed before the first query, since Describe passes it on when it binds the columns.
    m_textsBound = OdbcColumns::gbTextsBound(m_dbc);
    try {
        Direct(L"PRAGMA busy_timeout=" + std::to_wstring(busyTimeoutMs));
        mvQuery(L"PRAGMA journal_mode=WAL");
        Direct(L"PRAGMA synchronous=NORMAL");
        // SQLite will not enforce foreign keys on this connection; callers have to keep references
        // between rows consistent.
        Direct(L"PRAGMA foreign_keys=OFF");
    } catch (...) {
        SQLDisconnect(m_dbc);
        SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        throw;
    }
}

KvdDatabase::~KvdDatabase()
{
    // Statement handles must go before the connection they belong to. The rollback still needs the
    // connection, so it comes before SQLDisconnect.
    m_statements.clear();
    mvRollback();
    SQLDisconnect(m_dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

void KvdDatabase::Direct(const std::wstring& sql)
{
    SQLHSTMT h = SQL_NULL_HSTMT;
    Check(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &h), SQL_HANDLE_DBC, m_dbc, L"SQLAllocHandle(STMT)");
    std::wstring text = sql;
    SQLRETURN rc = SQLExecDirectW(h, reinterpret_cast<SQLWCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size()));
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        try {
            // Throw reads the diagnostics from h, so the handle may be freed only afterwards.
            Throw(SQL_HANDLE_STMT, h, L"SQLExecDirect()");
        } catch (...) {
            SQLFreeHandle(SQL_HANDLE_STMT, h);
            throw;
        }
    }
    SQLFreeHandle(SQL_HANDLE_STMT, h);
}

// Entries stay until the destructor, which keeps the returned reference valid but also means that
// each distinct text holds a handle. Pass changing values as parameters, not inside the SQL. A
// text that fails to prepare never enters the map, and its handle is freed with the unique_ptr.
KvdDatabase::Statement& KvdDatabase::Prepare(std::wstring_view sql)
{
    auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return *it->second;
    auto st = std::make_unique<Statement>();
    Check(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &st->h), SQL_HANDLE_DBC, m_dbc, L"SQLAllocHandle(STMT)");
    std::wstring text(sql);
    Check(SQLPrepareW(st->h, reinterpret_cast<SQLWCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size())),
          SQL_HANDLE_STMT, st->h, L"SQLPrepare()");
    return *m_statements.emplace(std::move(text), std::move(st)).first->second;
}

void KvdDatabase::Bind(Statement& st, Params params)
{
    // An earlier run may have left its cursor open, for instance when a row callback threw, and a
    // statement with an open cursor cannot be executed again.
    SQLFreeStmt(st.h, SQL_CLOSE);
    SQLFreeStmt(st.h, SQL_RESET_PARAMS);
    // Sizes only grow, so repeated runs of a statement reuse the buffers.
    st.ints.resize(params.size());
    // All resizing happens before the loop, because growing a vector later would move buffers that
    // are already bound.
    st.texts.resize(params.size());
    st.lengths.resize(params.size());
    for (size_t i = 0; i < params.size(); ++i) {
        SQLUSMALLINT n = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN rc;
        if (auto p = std::get_if<int64_t>(&params[i])) {
            st.ints[i] = *p;
            st.lengths[i] = 0;
            rc = SQLBindParameter(st.h, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &st.ints[i], 0, &st.lengths[i]);
        } else if (auto s = std::get_if<std::wstring>(&params[i])) {
            st.texts[i] = *s;
            st.lengths[i] = static_cast<SQLLEN>(st.texts[i].size() * sizeof(wchar_t));
            // The length is in bytes and the column size in characters: "abc" has length 6 and
            // size 3. Empty text gets size 1, as drivers may refuse a size of 0.
            rc = SQLBindParameter(st.h, n, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                  st.texts[i].empty() ? 1 : st.texts[i].size(), 0, st.texts[i].data(),
                                  st.lengths[i], &st.lengths[i]);
        } else {
            // The indicator alone makes the value NULL; the integer buffer is not read.
            st.lengths[i] = SQL_NULL_DATA;
            rc = SQLBindParameter(st.h, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &st.ints[i], 0, &st.lengths[i]);
        }
        Check(rc, SQL_HANDLE_STMT, st.h, L"SQLBindParameter()");
    }
}

// Binds the result columns to the statement's buffers, integers by their
// described type, the rest as texts.
void KvdDatabase::Describe(Statement& st)
{
    SQLSMALLINT count = 0;
    SQLNumResultCols(st.h, &count);
    std::vector<bool> integer(count > 0 ? static_cast<size_t>(count) : 0);
    for (SQLSMALLINT c = 0; c < count; ++c) {
        SQLWCHAR name[128];
        SQLSMALLINT nameLength = 0, type = SQL_VARCHAR, decimals = 0, nullable = 0;
        SQLULEN size = 0;
        SQLDescribeColW(st.h, c + 1, name, 128, &nameLength, &type, &size, &decimals, &nullable);
        integer[c] = IsIntegerType(type);
    }
    Check(st.columns.Bind(st.h, std::move(integer), m_textsBound), SQL_HANDLE_STMT, st.h, L"SQLBindCol()");
    st.described = true;
}

int64_t KvdDatabase::mlExecute(std::wstring_view sql, Params params)
{
    Statement& st = Prepare(sql);
    Bind(st, params);
    Check(SQLExecute(st.h), SQL_HANDLE_STMT, st.h, L"SQLExecute()");
    SQLLEN rows = 0;
    SQLRowCount(st.h, &rows);
    SQLFreeStmt(st.h, SQL_CLOSE);
    return rows;
}

// The callback must not run the same SQL text on this object, because it would get the same cached
// statement and close the cursor being read. Other texts have their own handles.
void KvdDatabase::mvForEachRow(std::wstring_view sql, Params params, const std::function<void(KvdRow&)>& fn)
{
    Statement& st = Prepare(sql);
    Bind(st, params);
    Check(SQLExecute(st.h), SQL_HANDLE_STMT, st.h, L"SQLExecute()");
    // The column bindings survive closing the cursor, so later runs of the same text skip this.
    if (!st.described)
        Describe(st);
    const size_t columns = st.columns.Count();
    KvdRow row(columns);
    for (;;) {
        SQLRETURN rc = SQLFetch(st.h);
        if (rc == SQL_NO_DATA)
            break;
        Check(rc, SQL_HANDLE_STMT, st.h, L"SQLFetch()");
        for (size_t c = 0; c < columns; ++c)
            Check(st.columns.Read(st.h, c, row[c]), SQL_HANDLE_STMT, st.h, L"SQLGetData()");
        fn(row);
    }
    SQLFreeStmt(st.h, SQL_CLOSE);
}

std::vector<KvdRow> KvdDatabase::mvQuery(std::wstring_view sql, Params params)
{
    std::vector<KvdRow> rows;
    // The row is copied, not moved: moving it out would leave it without elements for the next
    // fetch to write to.
    mvForEachRow(sql, params, [&](KvdRow& row) { rows.push_back(row); });
    return rows;
}

// Fetches the result to its end even though only the first row counts, so a query that can match
// many rows should limit itself. No row and a NULL value give the same result.
KvdValue KvdDatabase::mvScalar(std::wstring_view sql, Params params)
{
    KvdValue first;
    bool seen = false;
    mvForEachRow(sql, params, [&](KvdRow& row) {
        if (!seen && !row.empty())
            first = row[0];
        seen = true;
    });
    return first;
}

// SQLite keeps this value per connection, so inserts by other processes do not change it.
int64_t KvdDatabase::mlLastInsertId()
{
    return giKvdInt(mvScalar(L"SELECT last_insert_rowid()"));
}

// Splits in one pass: "INSERT INTO t VALUES('a;b'); -- x; y" runs one statement, as semicolons in
// quotes or comments do not count. It opens no transaction, so statements before a failing one
// keep their effect unless the caller began one.
void KvdDatabase::mvRunScript(const std::string& utf8Script)
{
    std::wstring script = gsWiden(utf8Script, CP_UTF8), current;
    bool quoted = false, comment = false;
    auto flush = [&] {
        if (current.find_first_not_of(L" \t\r\n") != std::wstring::npos)
            Direct(current);
        current.clear();
    };
    for (size_t i = 0; i < script.size(); ++i) {
        wchar_t c = script[i];
        if (comment) {
            if (c == L'\n')
                comment = false;
            continue;
        }
        if (!quoted && c == L'-' && i + 1 < script.size() && script[i + 1] == L'-') {
            comment = true;
            continue;
        }
        // A doubled quote inside a text toggles twice, so 'it''s' stays one quoted text.
        if (c == L'\'')
            quoted = !quoted;
        if (c == L';' && !quoted) {
            flush();
            continue;
        }
        current += c;
    }
    // The last statement needs no semicolon.
    flush();
}

// IMMEDIATE takes the write lock at once, waiting up to the busy timeout. The flag is set only
// after success, so a failed BEGIN leaves nothing to roll back.
void KvdDatabase::mvBegin()
{
    Direct(L"BEGIN IMMEDIATE");
    m_inTransaction = true;
}

// SQLite fixes the snapshot at the first read, not at BEGIN.
void KvdDatabase::mvBeginRead()
{
    Direct(L"BEGIN");
    m_inTransaction = true;
}

void KvdDatabase::mvCommit()
{
    // If COMMIT throws, the flag stays set and a later mvRollback still ends the transaction.
    Direct(L"COMMIT");
    m_inTransaction = false;
}

void KvdDatabase::mvRollback() noexcept
{
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    // Statements still open would keep the transaction's read lock.
    for (auto& [sql, st] : m_statements)
        SQLFreeStmt(st->h, SQL_CLOSE);
    // This runs from destructors and is noexcept, so a failed ROLLBACK is swallowed.
    try {
        Direct(L"ROLLBACK");
    } catch (...) {
    }
}
