#pragma once
// One ODBC connection to a vault database, with prepared statements kept by
// their text. Every value reaches SQL as a bound parameter. Errors raise
// OdbcError with the driver's diagnostic text. Used by one thread at a time.
#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <map>
#include <memory>
#include <string>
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

    // Runs a statement with its parameters and fetches every row in the given
    // column types. A statement without a result set gives no rows.
    std::vector<std::vector<SqlValue>> mvQuery(const std::wstring& sql, const std::vector<SqlValue>& params,
                                               const std::vector<SqlColumn>& columns);
    // Runs a statement without rows; returns the number of rows it changed.
    long mlExecute(const std::wstring& sql, const std::vector<SqlValue>& params = {});
    void mvCommit();
    // No-throw: used on failure paths.
    void mvRollback() noexcept;

private:
    struct Statement;
    Statement& Prepare(const std::wstring& sql);
    void Bind(Statement& st, const std::vector<SqlValue>& params);
    void Run(Statement& st);

    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    std::map<std::wstring, std::unique_ptr<Statement>> m_statements;
};
