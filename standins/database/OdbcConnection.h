#pragma once
// One ODBC connection to a vault database, with prepared statements kept by
// their text. Every value reaches SQL as a bound parameter; result columns are
// bound to buffers (one driver call per row). Errors raise OdbcError with the
// driver's diagnostic text. Used by one thread at a time.
#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>
#include "SqlBatch.h"

class OdbcError : public std::exception {
public:
    OdbcError(std::wstring message) : m_message(std::move(message)) {}
    const std::wstring& Message() const noexcept { return m_message; }
    const char* what() const noexcept override { return "OdbcError"; }

private:
    std::wstring m_message;
};

// Type in which a result column is fetched.
enum class SqlColumn { Int, Text };

class OdbcConnection {
public:
    // Connects with the given connection string; without autoCommit, the first
    // statement begins a transaction and changes wait for mvCommit. Throws
    // OdbcError.
    explicit OdbcConnection(const std::wstring& connection, bool autoCommit = false);
    ~OdbcConnection();
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    // Runs a statement with its parameters and appends every row's values, in
    // the given column types, to cells (row after row). A statement without a
    // result set appends nothing. Returns the number of rows.
    size_t muQueryInto(std::wstring_view sql, std::span<const SqlValue> params, std::span<const SqlColumn> columns,
                       std::vector<SqlValue>& cells);
    // The same, one vector per row.
    std::vector<std::vector<SqlValue>> mvQuery(std::wstring_view sql, const std::vector<SqlValue>& params,
                                               const std::vector<SqlColumn>& columns);
    // Runs a statement without rows; returns the number of rows it changed.
    long mlExecute(std::wstring_view sql, std::span<const SqlValue> params = {});
    long mlExecute(std::wstring_view sql, std::initializer_list<SqlValue> params)
    {
        return mlExecute(sql, std::span<const SqlValue>(params.begin(), params.size()));
    }
    // Ends the transaction; without one, does nothing.
    void mvCommit();
    // No-throw: used on failure paths.
    void mvRollback() noexcept;

    // While a scope lives, statements outside a transaction begin none: each
    // runs on its own, as in autocommit. For work that only reads, where a
    // transaction would only add its begin and commit. A transaction begun
    // before stays open and takes the statements as usual.
    class ReadScope {
    public:
        explicit ReadScope(OdbcConnection& db) noexcept : m_db(db), m_was(db.m_readsOnly) { db.m_readsOnly = true; }
        ~ReadScope() { m_db.m_readsOnly = m_was; }
        ReadScope(const ReadScope&) = delete;
        ReadScope& operator=(const ReadScope&) = delete;

    private:
        OdbcConnection& m_db;
        bool m_was;
    };

private:
    struct Statement;
    Statement& Prepare(std::wstring_view sql);
    void Bind(Statement& st, std::span<const SqlValue> params);
    void BindColumns(Statement& st, std::span<const SqlColumn> columns);
    static void Close(Statement& st) noexcept;
    void Run(Statement& st);
    void Direct(const wchar_t* sql);

    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    SQLHSTMT m_direct = SQL_NULL_HSTMT;  // runs the transaction statements
    std::map<std::wstring, std::unique_ptr<Statement>, std::less<>> m_statements;
    bool m_textsBound = false;  // the driver reads bound columns again with SQLGetData
    // The transaction is ours, not the driver's: the driver runs in autocommit
    // and a "BEGIN" before the first statement outside a transaction opens one.
    bool m_manualCommit;
    bool m_inTransaction = false;
    bool m_readsOnly = false;  // a ReadScope lives
};
