#pragma once
// The stored procedures of the vault database, as queries over the vault schema
// (standins/vault/schema.sql) with every argument bound as a parameter.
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
    std::vector<SpResultSet>& results;         // result sets are appended here
};

struct ProcedureDef {
    const wchar_t* name;
    std::vector<SqlArg> args;
    bool writes;
    void (*run)(ProcedureCall& call);          // throws OdbcError
};

// The definition of a procedure by name (without regard to case); null when unknown.
const ProcedureDef* gpoFindProcedure(const std::wstring& name);

// Inserts the rows of one log; throws OdbcError. The caller commits.
void gvInsertLogRows(OdbcConnection& db, const std::wstring& logName, const std::vector<TRVTLogRow>& rows,
                     const std::wstring& prefix, const std::wstring& suffix);
