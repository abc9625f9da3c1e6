#pragma once
// One ODBC connection to a vault database, with prepared statements kept by
// their text. Every value reaches SQL as a bound parameter. Errors raise
// OdbcError with the driver's diagnostic text. Used by one thread at a time.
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
    // Connects with the given connection string; without autoCommit, changes
    // wait for mvCommit. Throws OdbcError.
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
    void mvCommit();
    // No-throw: used on failure paths.
    void mvRollback() noexcept;

private:
    struct Statement;
    Statement& Prepare(std::wstring_view sql);
    void Bind(Statement& st, std::span<const SqlValue> params);
    static void Close(Statement& st) noexcept;
    void Run(Statement& st);

    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    std::map<std::wstring, std::unique_ptr<Statement>, std::less<>> m_statements;
    std::vector<wchar_t> m_buffer;  // text columns are read through it
};
