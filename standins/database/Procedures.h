#pragma once
// The stored procedures of the vault database, as queries over the vault schema
// (standins/vault/schema.sql) with every argument bound as a parameter.
#include <span>
#include <string>
#include <vector>
#include "SpResult.h"
#include "SqlBatch.h"
#include "TRVTLogRow.h"

class OdbcConnection;

enum class SqlArg { Int, Text };

// A temporary table of the running batch.
struct SqlTempTable {
    std::wstring name;
    std::vector<std::wstring> columns;
    std::vector<std::vector<int64_t>> rows;
};

struct ProcedureCall {
    OdbcConnection& db;
    const std::vector<SqlValue>& args;         // checked against the definition
    const std::vector<SqlTempTable>& temps;    // the batch's temporary tables
    SpResultSets& results;                     // result sets are appended here
};

// Several calls of one procedure that follow each other in a batch.
struct ProcedureCalls {
    OdbcConnection& db;
    std::span<const SqlExec* const> calls;     // each checked against the definition
    SpResultSets& results;                     // one result set per call is appended, in order
};

struct ProcedureDef {
    const wchar_t* name;
    std::vector<SqlArg> args;
    bool writes;
    void (*run)(ProcedureCall& call);          // throws OdbcError
    // Null, or the same calls run as one set query: the result sets the calls
    // one by one would give, read at one moment. Throws OdbcError.
    void (*runMany)(ProcedureCalls& calls) = nullptr;
};

// The definition of a procedure by name (without regard to case); null when unknown.
const ProcedureDef* gpoFindProcedure(const std::wstring& name);

// Inserts the rows of one log; throws OdbcError. The caller commits.
void gvInsertLogRows(OdbcConnection& db, const std::wstring& logName, const std::vector<TRVTLogRow>& rows,
                     const std::wstring& prefix, const std::wstring& suffix);
