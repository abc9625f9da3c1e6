#pragma once
// The statement language of the vault database's batches: a small T-SQL subset.
//   Set Transaction Isolation Level <level>
//   Exec[ute] NAME [arg {, arg}]        arg: integer or N'text' ('' inside is one ')
//   Create Table #name (col Int {, col Int})
//   Insert Into #name Select int [As col] {, int [As col]} {Union All Select ...}
// Statements follow each other, separated by white space or ";". Keywords are
// compared without regard to case. A batch is parsed whole before anything runs.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// One value of a statement or a result: null, a 64-bit integer or a text.
using SqlValue = std::variant<std::monostate, int64_t, std::wstring>;

enum class IsolationLevel { ReadUncommitted, ReadCommitted, RepeatableRead, Serializable, Snapshot };

struct SqlSetIsolation {
    IsolationLevel level;
};

struct SqlExec {
    std::wstring procedure;            // as written
    std::vector<SqlValue> arguments;   // integers and texts, in order
};

struct SqlCreateTemp {
    std::wstring table;                // with its leading '#'
    std::vector<std::wstring> columns; // every column is an integer
};

struct SqlInsertTemp {
    std::wstring table;
    std::vector<std::vector<int64_t>> rows;
};

using SqlStatement = std::variant<SqlSetIsolation, SqlExec, SqlCreateTemp, SqlInsertTemp>;

// Raised for a batch that is not in the language; holds the offset of the fault.
class SqlSyntaxError : public std::exception {
public:
    SqlSyntaxError(std::wstring message, size_t offset) : m_message(std::move(message)), m_offset(offset) {}
    const std::wstring& Message() const noexcept { return m_message; }
    size_t Offset() const noexcept { return m_offset; }
    const char* what() const noexcept override { return "SqlSyntaxError"; }

private:
    std::wstring m_message;
    size_t m_offset;
};

// Parses a whole batch; throws SqlSyntaxError. An empty batch has no statements.
std::vector<SqlStatement> gvParseSqlBatch(std::wstring_view text);
// The same into out, whose statements are reused where they fit (no new storage
// for a batch shaped like the last one). After a throw out holds nothing usable.
void gvParseSqlBatchInto(std::wstring_view text, std::vector<SqlStatement>& out);

// Case-insensitive comparison of names (ASCII letters only, as identifiers are).
bool gbSameSqlName(std::wstring_view a, std::wstring_view b);
