// Raw read of a vault's database: every document's references and last-saved
// rows through SpMgr, with the batch the analysis sends, on 1 and on 8
// connections. Prints rows per second for each.
//   dbread [documents] [connection count...]   (defaults: 100000, 1 8)
#include <windows.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>
#include "Db.h"
#include "OdbcConnection.h"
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

Pass ReadAll(const std::wstring& connection, const std::vector<std::pair<long, long>>& docs, unsigned connections)
{
    Pass pass{connections};
    std::atomic<size_t> rows{0}, failures{0};
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    size_t block = (docs.size() + connections - 1) / connections;
    for (unsigned w = 0; w < connections; ++w) {
        workers.emplace_back([&, w] {
            RefPtr<Db> db = new Db(connection.c_str(), true);
            if (FAILED(db->mhOpen(DbAccessAll, L"", nullptr, nullptr, false))) {
                failures += block;
                return;
            }
            SpMgr* sp = db->mpoGetSp(nullptr);
            size_t mine = 0;
            wchar_t sql[256];
            for (size_t i = w * block; i < docs.size() && i < (w + 1) * block; ++i) {
                swprintf(sql, 256,
                         L"Set Transaction Isolation Level READ UNCOMMITTED\nExec KAZ_GetSimpleXRefs %u \n"
                         L"Exec KAZ_GetVNLastSavedWithByVer %u, %u \nSet Transaction Isolation Level READ COMMITTED\n",
                         static_cast<unsigned>(docs[i].first), static_cast<unsigned>(docs[i].first),
                         static_cast<unsigned>(docs[i].second));
                SpResultPtr r;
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
            rows += mine;
            db->mvClose(false);
        });
    }
    for (auto& t : workers)
        t.join();
    pass.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    pass.documents = docs.size();
    pass.rows = rows;
    pass.failures = failures;
    return pass;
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
    GeneratedVault vault;
    try {
        vault = gvGenerateBenchVault(folder, documents);
    } catch (const std::exception& e) {
        fwprintf(stderr, L"dbread: the vault could not be generated (%hs)\n", e.what());
        return 1;
    }
    double genSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - genStart).count();
    wprintf(L"generated %zu documents in %.1f s\n", vault.documents.size(), genSeconds);

    int rc = 0;
    for (unsigned n : passes) {
        Pass p = ReadAll(vault.connection, vault.documents, n ? n : 1);
        wprintf(L"connections %u: %zu documents, %zu rows in %.2f s: %.0f rows/s, %.0f documents/s%s\n", p.connections,
                p.documents, p.rows, p.seconds, p.rows / p.seconds, p.documents / p.seconds,
                p.failures ? L" (with failures)" : L"");
        if (p.failures)
            rc = 1;
    }
    gvRemoveBenchVault(vault);
    return rc;
}
