/*
 * Runs SQL over one ODBC connection and turns driver errors into OdbcError. A query or command
 * goes through Prepare, which finds or makes the statement for its text, then Bind for the
 * parameters, then Run; a query adds BindColumns and a fetch loop. The order matters: Bind closes
 * a cursor that an earlier run left open, and the number of result columns is known only after
 * Run. Transactions are plain BEGIN, COMMIT and ROLLBACK texts sent through Direct, with
 * m_inTransaction telling whether one is open.
 */
#include "OdbcConnection.h"
#include "OdbcColumns.h"

// A prepared statement together with the memory the driver holds pointers into, so the parameter
// vectors may be resized only once the parameters are reset.
struct OdbcConnection::Statement {
    SQLHSTMT h = SQL_NULL_HSTMT;
    // Storage of the bound parameters; stays put until the statement has run.
    std::vector<int64_t> ints;
    std::vector<std::wstring> texts;
    std::vector<SQLLEN> lengths;
    // What each bound parameter holds (its SqlValue index); empty until bound.
    std::vector<size_t> kinds;
    bool bound = false;
    bool open = false;               // a cursor is open since the last run
    SQLSMALLINT resultColumns = -1;  // known after the first run
    OdbcColumns columns;  // bound for the column types of the last query
    ~Statement() { if (h != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h); }
};

namespace {

// Appends each diagnostic record to what, giving for example "SQLExecute(): [23000] message";
// without a record, what comes back alone.
std::wstring Diagnostics(SQLSMALLINT type, SQLHANDLE handle, const wchar_t* what)
{
    std::wstring text = what;
    SQLWCHAR state[6], message[1024];
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    // Records count from 1. A message longer than the buffer arrives cut with
    // SQL_SUCCESS_WITH_INFO, which still counts as success.
    for (SQLSMALLINT i = 1; SQL_SUCCEEDED(SQLGetDiagRecW(type, handle, i, state, &native, message,
                                                         static_cast<SQLSMALLINT>(std::size(message)), &length)); ++i) {
        text += L": [";
        text += reinterpret_cast<wchar_t*>(state);
        text += L"] ";
        text += reinterpret_cast<wchar_t*>(message);
    }
    return text;
}

// The handle must be the one the driver reports the failure on: for a failed allocation, the
// parent. With null, the error carries only the call's name.
void Check(SQLRETURN rc, SQLSMALLINT type, SQLHANDLE handle, const wchar_t* what)
{
    if (!SQL_SUCCEEDED(rc))
        throw OdbcError(handle ? Diagnostics(type, handle, what) : std::wstring(what));
}

}  // namespace

OdbcConnection::OdbcConnection(const std::wstring& connection, bool autoCommit) : m_manualCommit(!autoCommit)
{
    Check(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &m_env), SQL_HANDLE_ENV, nullptr, L"SQLAllocHandle(ENV)");
    try {
        // The version must be set before a connection handle can be allocated.
        Check(SQLSetEnvAttr(m_env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0),
              SQL_HANDLE_ENV, m_env, L"SQLSetEnvAttr()");
        Check(SQLAllocHandle(SQL_HANDLE_DBC, m_env, &m_dbc), SQL_HANDLE_ENV, m_env, L"SQLAllocHandle(DBC)");
        std::wstring cs = connection;
        SQLWCHAR out[1024];
        SQLSMALLINT outLength = 0;
        Check(SQLDriverConnectW(m_dbc, nullptr, reinterpret_cast<SQLWCHAR*>(cs.data()), static_cast<SQLSMALLINT>(cs.size()),
                                out, static_cast<SQLSMALLINT>(std::size(out)), &outLength, SQL_DRIVER_NOPROMPT),
              SQL_HANDLE_DBC, m_dbc, L"SQLDriverConnect()");
    } catch (...) {
        // The destructor does not run when a constructor throws, so the handles are freed here,
        // the connection before its environment.
        if (m_dbc != SQL_NULL_HDBC)
            SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
        SQLFreeHandle(SQL_HANDLE_ENV, m_env);
        throw;
    }
    m_textsBound = OdbcColumns::gbTextsBound(m_dbc);
}

OdbcConnection::~OdbcConnection()
{
    // The rollback still needs m_direct and the live connection. The statements are cleared by
    // hand because the map's own destruction would come after the connection and environment
    // handles were gone.
    mvRollback();
    m_statements.clear();
    if (m_direct != SQL_NULL_HSTMT)
        SQLFreeHandle(SQL_HANDLE_STMT, m_direct);
    SQLDisconnect(m_dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, m_dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, m_env);
}

// The exact text is the key. The returned reference stays valid while other statements are added,
// and a text that fails to prepare is not kept, so the next call tries it again.
OdbcConnection::Statement& OdbcConnection::Prepare(std::wstring_view sql)
{
    auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return *it->second;
    auto st = std::make_unique<Statement>();
    Check(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &st->h), SQL_HANDLE_DBC, m_dbc, L"SQLAllocHandle(STMT)");
    std::wstring text(sql);
    Check(SQLPrepareW(st->h, reinterpret_cast<SQLWCHAR*>(text.data()), static_cast<SQLINTEGER>(text.size())),
          SQL_HANDLE_STMT, st->h, L"SQLPrepare()");
    return *m_statements.emplace(std::wstring(sql), std::move(st)).first->second;
}

// SQL_CLOSE drops only the cursor and its pending rows; the prepared text and the bindings stay
// for the next run.
void OdbcConnection::Close(Statement& st) noexcept
{
    if (st.open)
        SQLFreeStmt(st.h, SQL_CLOSE);
    st.open = false;
}

void OdbcConnection::Bind(Statement& st, std::span<const SqlValue> params)
{
    Close(st);
    // Integers and nulls in the same places as before only need new values in
    // the bound storage; texts and any other shape are bound afresh.
    bool same = st.bound && st.kinds.size() == params.size();
    // After (7, null), a call with (5, null) matches and only ints[0] changes; (5, 6) does not,
    // since the second place is bound with a null indicator.
    for (size_t i = 0; same && i < params.size(); ++i)
        same = st.kinds[i] == params[i].index() && !std::holds_alternative<std::wstring>(params[i]);
    if (same) {
        for (size_t i = 0; i < params.size(); ++i)
            if (auto v = std::get_if<int64_t>(&params[i]))
                st.ints[i] = *v;
        return;
    }
    // Stays false until every parameter is bound, so that a failure halfway makes the next call
    // bind afresh.
    st.bound = false;
    // The driver must forget the old addresses before the vectors change. All of them get their
    // size before the first SQLBindParameter, because a later resize could move values the driver
    // points to.
    SQLFreeStmt(st.h, SQL_RESET_PARAMS);
    st.ints.assign(params.size(), 0);
    st.texts.assign(params.size(), std::wstring());
    st.lengths.assign(params.size(), 0);
    st.kinds.assign(params.size(), 0);
    for (size_t i = 0; i < params.size(); ++i) {
        SQLUSMALLINT n = static_cast<SQLUSMALLINT>(i + 1);
        SQLRETURN rc;
        st.kinds[i] = params[i].index();
        if (auto v = std::get_if<int64_t>(&params[i])) {
            st.ints[i] = *v;
            rc = SQLBindParameter(st.h, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &st.ints[i], 0, &st.lengths[i]);
        } else if (auto s = std::get_if<std::wstring>(&params[i])) {
            st.texts[i] = *s;
            // This length counts bytes, the column size below counts characters: "abc" gives 6 and
            // 3 with the two-byte wchar_t of Windows. An empty text passes 1, as drivers may
            // refuse a column size of 0.
            st.lengths[i] = static_cast<SQLLEN>(s->size() * sizeof(wchar_t));
            rc = SQLBindParameter(st.h, n, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR,
                                  s->empty() ? 1 : s->size(), 0, st.texts[i].data(), st.lengths[i], &st.lengths[i]);
        } else {
            st.lengths[i] = SQL_NULL_DATA;
            rc = SQLBindParameter(st.h, n, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &st.ints[i], 0, &st.lengths[i]);
        }
        Check(rc, SQL_HANDLE_STMT, st.h, L"SQLBindParameter()");
    }
    st.bound = true;
}

void OdbcConnection::Run(Statement& st)
{
    // Only the first statement outside a transaction sends BEGIN; with autoCommit or inside a
    // ReadScope none does.
    if (m_manualCommit && !m_inTransaction && !m_readsOnly) {
        Direct(L"BEGIN");
        m_inTransaction = true;
    }
    // Set before the run, so that the next Bind also closes a statement whose execution failed.
    st.open = true;
    SQLRETURN rc = SQLExecute(st.h);
    // An UPDATE or DELETE that matches no row may give SQL_NO_DATA, which is no error.
    if (rc != SQL_NO_DATA)
        Check(rc, SQL_HANDLE_STMT, st.h, L"SQLExecute()");
    if (st.resultColumns < 0)
        Check(SQLNumResultCols(st.h, &st.resultColumns), SQL_HANDLE_STMT, st.h, L"SQLNumResultCols()");
}

// Binds the result's first columns in the given types, unless they are bound so.
void OdbcConnection::BindColumns(Statement& st, std::span<const SqlColumn> columns)
{
    const std::vector<bool>& bound = st.columns.Integers();
    bool same = bound.size() == columns.size();
    for (size_t c = 0; same && c < columns.size(); ++c)
        same = bound[c] == (columns[c] == SqlColumn::Int);
    // Column bindings outlive the closing of the cursor, so a repeated query with the same types
    // goes straight to fetching.
    if (same)
        return;
    std::vector<bool> integer(columns.size());
    for (size_t c = 0; c < columns.size(); ++c)
        integer[c] = columns[c] == SqlColumn::Int;
    Check(st.columns.Bind(st.h, std::move(integer), m_textsBound), SQL_HANDLE_STMT, st.h, L"SQLBindCol()");
}

size_t OdbcConnection::muQueryInto(std::wstring_view sql, std::span<const SqlValue> params,
                                   std::span<const SqlColumn> columns, std::vector<SqlValue>& cells)
{
    Statement& st = Prepare(sql);
    Bind(st, params);
    Run(st);
    const SQLSMALLINT resultColumns = st.resultColumns;
    if (resultColumns == 0) {
        Close(st);
        return 0;
    }
    if (static_cast<size_t>(resultColumns) < columns.size())
        throw OdbcError(L"the query gives fewer columns than expected");
    BindColumns(st, columns);
    cells.reserve(cells.size() + 16 * columns.size());
    size_t rows = 0;
    for (;;) {
        SQLRETURN rc = SQLFetch(st.h);
        if (rc == SQL_NO_DATA)
            break;
        // An exception in this loop leaves the rows read so far in cells and the cursor open; the
        // next Bind of this statement closes it.
        Check(rc, SQL_HANDLE_STMT, st.h, L"SQLFetch()");
        for (size_t c = 0; c < columns.size(); ++c)
            Check(st.columns.Read(st.h, c, cells.emplace_back()), SQL_HANDLE_STMT, st.h, L"SQLGetData()");
        ++rows;
    }
    Close(st);
    return rows;
}

std::vector<std::vector<SqlValue>> OdbcConnection::mvQuery(std::wstring_view sql, const std::vector<SqlValue>& params,
                                                           const std::vector<SqlColumn>& columns)
{
    std::vector<SqlValue> cells;
    size_t n = muQueryInto(sql, params, columns, cells);
    std::vector<std::vector<SqlValue>> rows(n);
    // Row r owns the cells from r * columns.size() on: with 3 columns, row 1 takes cells 3 to 5.
    for (size_t r = 0; r < n; ++r)
        rows[r].assign(std::make_move_iterator(cells.begin() + r * columns.size()),
                       std::make_move_iterator(cells.begin() + (r + 1) * columns.size()));
    return rows;
}

long OdbcConnection::mlExecute(std::wstring_view sql, std::span<const SqlValue> params)
{
    Statement& st = Prepare(sql);
    Bind(st, params);
    Run(st);
    SQLLEN count = 0;
    SQLRowCount(st.h, &count);
    Close(st);
    return static_cast<long>(count);
}

// Runs a statement without parameters or rows ("BEGIN", "COMMIT", "ROLLBACK")
// on a handle of its own.
void OdbcConnection::Direct(const wchar_t* sql)
{
    if (m_direct == SQL_NULL_HSTMT)
        Check(SQLAllocHandle(SQL_HANDLE_STMT, m_dbc, &m_direct), SQL_HANDLE_DBC, m_dbc, L"SQLAllocHandle(STMT)");
    SQLRETURN rc = SQLExecDirectW(m_direct, const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(sql)), SQL_NTS);
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) {
        // Read before SQLFreeStmt, since the next call on a handle clears its diagnostics.
        std::wstring text = Diagnostics(SQL_HANDLE_STMT, m_direct, sql);
        SQLFreeStmt(m_direct, SQL_CLOSE);
        throw OdbcError(std::move(text));
    }
    SQLFreeStmt(m_direct, SQL_CLOSE);
}

void OdbcConnection::mvCommit()
{
    if (!m_inTransaction)
        return;
    // On failure the transaction stays open for the caller's rollback.
    Direct(L"COMMIT");
    m_inTransaction = false;
}

void OdbcConnection::mvRollback() noexcept
{
    if (!m_inTransaction)
        return;
    // Cleared first, so that a ROLLBACK that fails is not sent again by a later call, such as the
    // destructor's.
    m_inTransaction = false;
    try {
        Direct(L"ROLLBACK");
    } catch (...) {
        // Nothing more can be done on a failure path; the driver ends the transaction on disconnect.
    }
}
