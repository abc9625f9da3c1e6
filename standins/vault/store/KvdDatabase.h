#pragma once
// The vault client's connection to its vault database: one ODBC connection
// (SQLite through the "SQLite3" driver) with prepared statements kept per SQL
// text, every value bound as a parameter and result columns bound to buffers
// (one driver call per row; a longer text is read whole with SQLGetData). Not thread-safe: the owner
// serialises its calls. Transactions are explicit (BEGIN IMMEDIATE), so two
// processes writing the same vault wait for each other instead of failing.
#include <windows.h>
#include <sql.h>
#include <sqlext.h>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

using KvdValue = std::variant<std::monostate, int64_t, std::wstring>;
using KvdRow = std::vector<KvdValue>;

// The integer or text of a value (0 or "" for NULL; texts are parsed).
int64_t giKvdInt(const KvdValue& v);
std::wstring gsKvdText(const KvdValue& v);

class KvdDbError : public std::runtime_error {
public:
    KvdDbError(std::wstring text, std::wstring state)
        : std::runtime_error("vault database error"), m_text(std::move(text)), m_state(std::move(state)) {}
    const std::wstring& Text() const noexcept { return m_text; }
    const std::wstring& State() const noexcept { return m_state; }  // SQLSTATE, e.g. "23000" for a constraint

private:
    std::wstring m_text, m_state;
};

class KvdDatabase {
public:
    using Params = std::span<const KvdValue>;

    // Connects, then sets WAL mode and a busy timeout. Throws KvdDbError.
    explicit KvdDatabase(const std::wstring& connection, int busyTimeoutMs = 20000);
    ~KvdDatabase();
    KvdDatabase(const KvdDatabase&) = delete;
    KvdDatabase& operator=(const KvdDatabase&) = delete;

    // Rows affected.
    int64_t mlExecute(std::wstring_view sql, Params params);
    int64_t mlExecute(std::wstring_view sql, const std::vector<KvdValue>& params = {}) { return mlExecute(sql, Params(params)); }
    int64_t mlExecute(std::wstring_view sql, std::initializer_list<KvdValue> params) { return mlExecute(sql, Params(params.begin(), params.size())); }
    // Calls fn with each row; the row is reused between calls (take what is kept).
    void mvForEachRow(std::wstring_view sql, Params params, const std::function<void(KvdRow&)>& fn);
    std::vector<KvdRow> mvQuery(std::wstring_view sql, Params params);
    std::vector<KvdRow> mvQuery(std::wstring_view sql, const std::vector<KvdValue>& params = {}) { return mvQuery(sql, Params(params)); }
    std::vector<KvdRow> mvQuery(std::wstring_view sql, std::initializer_list<KvdValue> params) { return mvQuery(sql, Params(params.begin(), params.size())); }
    // First column of the first row, or NULL.
    KvdValue mvScalar(std::wstring_view sql, Params params);
    KvdValue mvScalar(std::wstring_view sql, const std::vector<KvdValue>& params = {}) { return mvScalar(sql, Params(params)); }
    KvdValue mvScalar(std::wstring_view sql, std::initializer_list<KvdValue> params) { return mvScalar(sql, Params(params.begin(), params.size())); }
    int64_t mlLastInsertId();
    // Runs a script of statements separated by ";" (comments "--" and quoted texts understood).
    void mvRunScript(const std::string& utf8Script);

    void mvBegin();
    // A read transaction (deferred): the reads until mvCommit or mvRollback see one snapshot.
    void mvBeginRead();
    void mvCommit();
    void mvRollback() noexcept;
    bool mbInTransaction() const noexcept { return m_inTransaction; }

private:
    struct Statement;
    Statement& Prepare(std::wstring_view sql);
    void Bind(Statement& st, Params params);
    void Describe(Statement& st);
    void Direct(const std::wstring& sql);

    SQLHENV m_env = SQL_NULL_HENV;
    SQLHDBC m_dbc = SQL_NULL_HDBC;
    std::map<std::wstring, std::unique_ptr<Statement>, std::less<>> m_statements;
    bool m_inTransaction = false;
    bool m_textsBound = false;  // the driver reads bound columns again with SQLGetData
};

// Begins a transaction and rolls it back unless mvCommit was called.
class KvdTransaction {
public:
    explicit KvdTransaction(KvdDatabase& db) : m_db(db) { m_db.mvBegin(); }
    ~KvdTransaction() { if (!m_done) m_db.mvRollback(); }
    void mvCommit() { m_db.mvCommit(); m_done = true; }
    KvdTransaction(const KvdTransaction&) = delete;
    KvdTransaction& operator=(const KvdTransaction&) = delete;

private:
    KvdDatabase& m_db;
    bool m_done = false;
};
