// Raw read of a vault's database: generates a vault (database rows only, no
// archive files) and reads every document's references and last-saved rows
// through SpMgr, with the batch the analysis sends, on 1 and on 8 connections.
// Next to each pass, the same two queries straight through ODBC (prepared
// once, values fetched into fixed buffers): the floor below SpMgr. Prints rows
// per second for each.
//   dbread [documents] [connection count...]   (defaults: 100000, 1 8)
#include <windows.h>
#include <shellapi.h>
#include <sql.h>
#include <sqlext.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>
#include "ComError.h"
#include "Db.h"
#include "KvdSettings.h"
#include "SpMgr.h"
#include "VaultGenerator.h"

namespace {

struct Pass {
    unsigned connections;
    size_t documents = 0;
    size_t rows = 0;
    size_t failures = 0;
    double seconds = 0;
};

// Times one pass: the documents dealt in blocks to `connections` threads, each
// running read(from, to, failures) on its own connection; read returns the rows.
template <typename Read>
Pass TimePass(size_t documents, unsigned connections, Read read)
{
    Pass pass{connections};
    // Atomic because the workers add to them from several threads, each once at the end of its
    // range.
    std::atomic<size_t> rows{0}, failures{0};
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    // Rounds up so no document is left over: 10 documents on 4 connections give blocks of 3 and
    // the ranges 0-3, 3-6, 6-9 and 9-10. connections must not be 0; wmain turns a 0 into 1 before
    // it gets here.
    size_t block = (documents + connections - 1) / connections;
    for (unsigned w = 0; w < connections; ++w) {
        // w is copied because the loop goes on changing it while the thread starts. The rest may
        // stay references, as the joins below come before the function returns.
        workers.emplace_back([&, w] {
            // The clamp matters when the documents run out early: 3 on 8 connections give blocks
            // of 1, and workers 3 to 7 get the empty range 3-3.
            size_t from = std::min(documents, w * block), to = std::min(documents, (w + 1) * block);
            size_t failed = 0;
            rows += read(from, to, failed);
            failures += failed;
        });
    }
    // The totals are complete only after the joins. The time includes starting the threads and
    // whatever read does to connect.
    for (auto& t : workers)
        t.join();
    pass.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pass.documents = documents;
    pass.rows = rows;
    pass.failures = failures;
    return pass;
}

Pass ReadAll(const std::wstring& connection, const std::vector<std::pair<long, long>>& docs, unsigned connections)
{
    return TimePass(docs.size(), connections, [&](size_t from, size_t to, size_t& failures) -> size_t {
        RefPtr<Db> db = new Db(connection.c_str(), true);
        // Without a connection the whole range counts as failed, not just one document.
        if (FAILED(db->mhOpen(DbAccessAll, L"", nullptr, nullptr, false))) {
            failures = to - from;
            return 0;
        }
        SpMgr* sp = db->mpoGetSp(nullptr);
        size_t mine = 0;
        wchar_t sql[256];
        for (size_t i = from; i < to; ++i) {
            // Both procedures go out in one batch per document. The isolation level is set back at
            // the end because the connection is used again for the next document. Even with
            // ten-digit ids the text has 189 characters, within the 256 of the buffer.
            swprintf(sql, 256,
                     L"Set Transaction Isolation Level READ UNCOMMITTED\nExec KAZ_GetSimpleXRefs %u \n"
                     L"Exec KAZ_GetVNLastSavedWithByVer %u, %u \nSet Transaction Isolation Level READ COMMITTED\n",
                     static_cast<unsigned>(docs[i].first), static_cast<unsigned>(docs[i].first),
                     static_cast<unsigned>(docs[i].second));
            SpResultPtr r;
            // A failed batch costs one document, and the range goes on. A null result is taken as
            // no rows and not as a failure.
            if (FAILED(sp->mhExecute(sql, r, true, false))) {
                ++failures;
                continue;
            }
            if (!r)
                continue;
            for (int s = 0; s < r->miResultSetCount(); ++s, r->mvNextResultSet())
                while (r->mbNextRow())
                    ++mine;
        }
        db->mvClose(false);
        return mine;
    });
}

// The two queries of the batch on one connection of its own, for the
// documents [from, to); returns the rows or -1 when ODBC fails.
long long PlainRange(const std::wstring& connection, const std::vector<std::pair<long, long>>& docs, size_t from,
                     size_t to)
{
    // queries, columns and st share the index q; a changed select list needs its column count
    // changed too. LastSavedWith is the only text column, and COALESCE turns its NULL into an
    // empty string.
    static const wchar_t* const queries[] = {
        L"SELECT Version, RefDocumentID, RefFolderID, RefVersion FROM XRefs WHERE DocumentID = ? "
        L"ORDER BY Version, RefDocumentID, RefFolderID",
        L"SELECT Version, COALESCE(LastSavedWith, '') FROM Versions WHERE DocumentID = ? ORDER BY Version"};
    const SQLSMALLINT columns[] = {4, 2};
    SQLHENV env = SQL_NULL_HENV;
    SQLHDBC dbc = SQL_NULL_HDBC;
    SQLHSTMT st[2] = {SQL_NULL_HSTMT, SQL_NULL_HSTMT};
    // Stays -1 until connecting, preparing and executing have succeeded for the whole range; a
    // count cut short by a failed execute is dropped.
    long long rows = -1;
    // Both statements are bound to the address of param, so storing a new id there is all the next
    // execute needs. A bigint has a fixed size, so paramLength only has to differ from
    // SQL_NULL_DATA.
    SQLBIGINT param = 0, value = 0;
    SQLLEN paramLength = 0, indicator = 0;
    SQLWCHAR text[512];
    std::wstring cs = connection;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env)))
        return -1;
    // The ODBC version has to be set before a connection handle can be allocated from the
    // environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    if (SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc)) &&
        SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(cs.data()), SQL_NTS, nullptr, 0,
                                        nullptr, SQL_DRIVER_NOPROMPT))) {
        bool ok = true;
        for (int q = 0; q < 2 && ok; ++q)
            ok = SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &st[q])) &&
                 SQL_SUCCEEDED(SQLPrepareW(st[q], const_cast<SQLWCHAR*>(reinterpret_cast<const SQLWCHAR*>(queries[q])),
                                           SQL_NTS)) &&
                 SQL_SUCCEEDED(SQLBindParameter(st[q], 1, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &param, 0,
                                                &paramLength));
        long long count = 0;
        for (size_t i = from; i < to && ok; ++i) {
            param = docs[i].first;
            for (int q = 0; q < 2 && ok; ++q) {
                ok = SQL_SUCCEEDED(SQLExecute(st[q]));
                SQLRETURN rc;
                while (ok && SQL_SUCCEEDED(rc = SQLFetch(st[q]))) {
                    for (SQLSMALLINT c = 1; c <= columns[q]; ++c) {
                        // Columns are read in ascending order, as many drivers demand. The values
                        // are thrown away: fetching them is the cost to be measured.
                        if (q == 1 && c == 2)
                            SQLGetData(st[q], c, SQL_C_WCHAR, text, sizeof text, &indicator);
                        else
                            SQLGetData(st[q], c, SQL_C_SBIGINT, &value, sizeof value, &indicator);
                    }
                    ++count;
                }
                // Closes the cursor and keeps the prepared statement and its parameter. With the
                // cursor still open, the next SQLExecute on this handle would be refused.
                SQLFreeStmt(st[q], SQL_CLOSE);
            }
        }
        if (ok)
            rows = count;
        // ODBC wants the handles released from the inside out: statements, then the connection
        // once it is disconnected, then the environment.
        for (SQLHSTMT h : st)
            if (h != SQL_NULL_HSTMT)
                SQLFreeHandle(SQL_HANDLE_STMT, h);
        SQLDisconnect(dbc);
    }
    if (dbc != SQL_NULL_HDBC)
        SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
    return rows;
}

Pass PlainRead(const std::wstring& connection, const std::vector<std::pair<long, long>>& docs, unsigned connections)
{
    return TimePass(docs.size(), connections, [&](size_t from, size_t to, size_t& failures) -> size_t {
        long long n = PlainRange(connection, docs, from, to);
        // -1 becomes zero rows and a fully failed range, the same accounting ReadAll uses when it
        // cannot connect.
        if (n < 0)
            failures = to - from;
        return n < 0 ? 0 : static_cast<size_t>(n);
    });
}

void Print(const wchar_t* how, const Pass& p)
{
    wprintf(L"%ls, connections %u: %Iu documents, %Iu rows in %.2f s: %.0f rows/s, %.0f documents/s%ls\n", how,
            p.connections, p.documents, p.rows, p.seconds, p.rows / p.seconds, p.documents / p.seconds,
            p.failures ? L" (with failures)" : L"");
}

void RemoveVault(const std::wstring& vaultName, const std::wstring& folder)
{
    gvDeleteVaultView(vaultName);
    std::wstring from = folder + L'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    size_t documents = argc > 1 ? wcstoul(argv[1], nullptr, 10) : 100000;
    std::vector<unsigned> passes;
    for (int i = 2; i < argc; ++i)
        passes.push_back(static_cast<unsigned>(wcstoul(argv[i], nullptr, 10)));
    if (passes.empty())
        passes = {1, 8};

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"trv_dbread_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);

    auto genStart = std::chrono::steady_clock::now();
    KvdViewSettings view;
    std::vector<std::pair<long, long>> docs;
    // Made outside the try block so that the handler can remove a vault that was only half
    // generated.
    const std::wstring vaultName = L"DbReadBench" + std::to_wstring(GetCurrentProcessId());
    try {
        KvdCreateOptions create;
        create.msVaultName = vaultName;
        create.msDataFolder = folder + L"\\data";
        create.msLocalViewFolder = folder + L"\\view";
        create.msLogin = L"bench";
        view = gvCreateVault(create);
        VaultGenOptions options;
        options.miDocuments = static_cast<int>(documents);
        options.miFolders = static_cast<int>(documents / 200 + 1);
        options.mbWriteArchiveFiles = false;
        VaultGenResult generated = gvGenerateVault(view, options);
        for (const auto& d : generated.mvDocuments)
            docs.emplace_back(static_cast<long>(d.mlID), static_cast<long>(d.mlFolderID));
    } catch (const ComError& e) {
        fwprintf(stderr, L"dbread: the vault could not be generated: %s\n", e.Message().c_str());
        RemoveVault(vaultName, folder);
        return 1;
    }
    double genSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - genStart).count();
    wprintf(L"generated %Iu documents in %.1f s\n", docs.size(), genSeconds);

    int rc = 0;
    for (unsigned n : passes) {
        // A connection count of 0, which is also what text without digits parses to, runs as 1.
        // Both ways read the same documents with the same number of threads.
        Pass p = ReadAll(view.msDatabaseConnection, docs, n ? n : 1);
        Print(L"SpMgr", p);
        Pass plain = PlainRead(view.msDatabaseConnection, docs, n ? n : 1);
        Print(L"plain ODBC", plain);
        // A failure sets the exit code, but the remaining passes still run.
        if (p.failures || plain.failures)
            rc = 1;
    }
    RemoveVault(vaultName, folder);
    return rc;
}
