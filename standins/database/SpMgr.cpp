/*
 * Parses a batch of SQL text, checks its procedure calls and runs its statements in order,
 * collecting the result sets. Temporary tables and the isolation level are kept in memory here,
 * and only the procedures reach the database, through the functions that gpoFindProcedure
 * supplies. Parsing and checking come before the first statement runs, so the run loop relies on
 * known procedures and matching arguments. A failure comes back as a code, with its reason in
 * m_lastError.
 */
#include "SpMgr.h"
#include <optional>
#include "OdbcConnection.h"
#include "Procedures.h"
#include "SpTrvt.h"

namespace {

std::wstring ArgKindName(SqlArg a) { return a == SqlArg::Int ? L"an integer" : L"a text"; }

// Checks every Exec of the batch against its procedure; returns the reason of
// the first mismatch, empty when all match. writes: some procedure writes.
std::wstring CheckCalls(const std::vector<SqlStatement>& batch, bool mayWrite, bool& writes)
{
    writes = false;
    for (const auto& s : batch) {
        const auto* e = std::get_if<SqlExec>(&s);
        if (!e)
            continue;
        const ProcedureDef* def = gpoFindProcedure(e->procedure);
        if (!def)
            return L"unknown procedure " + e->procedure;
        if (e->arguments.size() != def->args.size())
            return e->procedure + L" takes " + std::to_wstring(def->args.size()) + L" arguments, not " +
                   std::to_wstring(e->arguments.size());
        for (size_t i = 0; i < def->args.size(); ++i) {
            // Only integer or not is tested, so a null is refused for an integer but passes for a
            // text.
            bool isInt = std::holds_alternative<int64_t>(e->arguments[i]);
            if (isInt != (def->args[i] == SqlArg::Int))
                return e->procedure + L": argument " + std::to_wstring(i + 1) + L" must be " + ArgKindName(def->args[i]);
        }
        if (def->writes && !mayWrite)
            return e->procedure + L" writes to the database, which this connection may not";
        writes = writes || def->writes;
    }
    return {};
}

}  // namespace

SpMgr::SpMgr(OdbcConnection* connection, bool mayWrite)
    : m_connection(connection), m_mayWrite(mayWrite), m_trvt(std::make_unique<SpTrvt>(*this)) {}

// Defined here because destroying m_trvt needs the complete SpTrvt, which the header only
// declares.
SpMgr::~SpMgr() = default;

SpTrvt* SpMgr::mpoGetTrvt() { return m_trvt.get(); }

HRESULT SpMgr::mhExecute(const wchar_t* sql, bool bFetchAll, bool bAsync)
{
    SpResultPtr ignored;
    return mhExecute(sql, ignored, bFetchAll, bAsync);
}

HRESULT SpMgr::mhExecute(const wchar_t* sql, SpResultPtr& result, bool, bool bAsync)
{
    // A result handed in lends its storage to this batch's sets and is filled again.
    SpResultPtr reused = std::move(result);
    m_lastError.clear();
    if (bAsync) {
        m_lastError = L"asynchronous execution is not offered";
        return SP_E_ASYNC;
    }
    if (!m_connection) {
        m_lastError = L"the database connection is closed";
        return SP_E_NOTOPEN;
    }
    std::vector<SqlStatement>& batch = m_batch;
    try {
        gvParseSqlBatchInto(sql ? std::wstring_view(sql) : std::wstring_view(), batch);
    } catch (const SqlSyntaxError& e) {
        m_lastError = L"syntax error at offset " + std::to_wstring(e.Offset()) + L": " + e.Message();
        return SP_E_SYNTAX;
    }
    bool writes = false;
    // A batch refused here has not touched the database, so there is nothing to roll back.
    std::wstring fault = CheckCalls(batch, m_mayWrite, writes);
    if (!fault.empty()) {
        m_lastError = fault;
        return SP_E_SYNTAX;
    }

    SpResultSets sets(reused ? reused->mvTakeSets() : std::vector<SpResultSet>());
    sets.Reserve(4);
    std::vector<SqlTempTable> temps;
    // Works on a copy, so that a batch that fails leaves the session's level as it was.
    IsolationLevel level = m_level;
    try {
        // A batch that only reads needs no transaction: each query runs on its own.
        std::optional<OdbcConnection::ReadScope> reads;
        // The scope ends with the try block, also when an exception leaves it, and gives the
        // connection back its former setting.
        if (!writes)
            reads.emplace(*m_connection);
        for (size_t i = 0; i < batch.size(); ++i) {
            const SqlStatement& s = batch[i];
            if (const auto* iso = std::get_if<SqlSetIsolation>(&s)) {
                level = iso->level;
            } else if (const auto* c = std::get_if<SqlCreateTemp>(&s)) {
                // The table starts empty and a procedure sees just the rows inserted by statements
                // before its call.
                temps.push_back({c->table, c->columns, {}});
            } else if (const auto* ins = std::get_if<SqlInsertTemp>(&s)) {
                for (auto& t : temps)
                    if (gbSameSqlName(t.name, ins->table))
                        t.rows.insert(t.rows.end(), ins->rows.begin(), ins->rows.end());
            } else if (const auto* e = std::get_if<SqlExec>(&s)) {
                const ProcedureDef* def = gpoFindProcedure(e->procedure);
                // Calls of one procedure in a row run as one set query where it has one.
                size_t end = i + 1;
                // Finds the end of a run of calls to one procedure; comparing pointers is enough,
                // as each procedure has one definition. With calls A, A, B and i at 0, end stops
                // at 2 and both A calls go to runMany. Any other statement in between ends the
                // run, and a lone call uses run.
                if (def->runMany)
                    for (const SqlExec* next; end < batch.size() && (next = std::get_if<SqlExec>(&batch[end])) &&
                                              gpoFindProcedure(next->procedure) == def;)
                        ++end;
                if (end - i > 1) {
                    std::vector<const SqlExec*>& calls = m_calls;
                    // The pointers lead into batch, which must not change until runMany returns.
                    calls.clear();
                    for (size_t k = i; k < end; ++k)
                        calls.push_back(&std::get<SqlExec>(batch[k]));
                    ProcedureCalls many{*m_connection, calls, sets};
                    def->runMany(many);
                    // The loop's own increment then moves on to the first statement after the run.
                    i = end - 1;
                } else {
                    ProcedureCall call{*m_connection, e->arguments, temps, sets};
                    def->run(call);
                }
            }
        }
        // Does nothing after a batch that only read, unless a transaction was already open.
        m_connection->mvCommit();
    } catch (const OdbcError& e) {
        m_connection->mvRollback();
        // The sets gathered so far are dropped with the local variables, and result stays empty
        // since its content was moved out at the start.
        m_lastError = e.Message();
        return SP_E_FAILED;
    } catch (const std::bad_alloc&) {
        m_connection->mvRollback();
        m_lastError = L"out of memory";
        return E_OUTOFMEMORY;
    }
    // Temporary tables live for one batch; the isolation level stays with the session.
    m_level = level;
    // Without sets the result stays empty, even if the caller passed one in.
    if (sets.Count() == 0)
        return S_OK;
    if (reused) {
        // The caller gets the same result object back, now holding the new sets.
        reused->mvReset(sets.Take());
        result = std::move(reused);
    } else {
        result.reset(new SpResult(sets.Take()));
    }
    return S_OK;
}
