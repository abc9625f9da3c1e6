// PreAnalyze on a generated vault with 8 workers and with 1, next to the raw
// read of the vault database (every document's references and last-saved rows
// through SpMgr, the batch the analysis sends) on 8 connections and on 1,
// measured in the same run. Prints documents per second, the speed-up of 8
// workers over 1 and the peak memory.
//   analysisbench [documents]   (default 100000)
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <psapi.h>
#include <shellapi.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include "Bstr.h"
#include "ComError.h"
#include "ComPtr.h"
#include "Db.h"
#include "KorvidVault.h"
#include "KvdSettings.h"
#include "SpMgr.h"
#include "VaultGenerator.h"
#include "analysis/AnalysisUi.h"
#include "NoCadUpgradeMgr.h"
#include "state/WizardState.h"
#include "vault/ApplicationId.h"
#include "vault/VaultDatabase.h"

namespace {

class BenchManager : public NoCadUpgradeMgr {
public:
    BenchManager()
    {
        for (const wchar_t* ext : {L"vtnprt", L"prt", L"vtnasm", L"asm", L"vtndrw", L"drw"})
            m_handledExtensions.insert(ext);
        m_cadBuildName = L"12000";
        mvSetCoordinator(true);
    }
};

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The raw read: the analysis' versions batch for every document, blocks of
// documents on `connections` connections at once.
double RawRead(const std::wstring& connection, const std::vector<std::pair<long, long>>& docs, unsigned connections,
               size_t& rows)
{
    std::atomic<size_t> total{0};
    auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> workers;
    size_t block = (docs.size() + connections - 1) / connections;
    for (unsigned w = 0; w < connections; ++w) {
        workers.emplace_back([&, w] {
            RefPtr<Db> db = new Db(connection.c_str(), true);
            if (FAILED(db->mhOpen(DbAccessAll, L"", nullptr, nullptr, false)))
                return;
            SpMgr* sp = db->mpoGetSp(nullptr);
            size_t mine = 0;
            wchar_t sql[256];
            for (size_t i = w * block; i < docs.size() && i < (w + 1) * block; ++i) {
                _snwprintf(sql, 255,
                           L"Set Transaction Isolation Level READ UNCOMMITTED\nExec KAZ_GetSimpleXRefs %u \n"
                           L"Exec KAZ_GetVNLastSavedWithByVer %u, %u \nSet Transaction Isolation Level READ COMMITTED\n",
                           static_cast<unsigned>(docs[i].first), static_cast<unsigned>(docs[i].first),
                           static_cast<unsigned>(docs[i].second));
                sql[255] = L'\0';
                SpResultPtr r;
                if (FAILED(sp->mhExecute(sql, r, true, false)) || !r)
                    continue;
                for (int s = 0; s < r->miResultSetCount(); ++s, r->mvNextResultSet())
                    while (r->mbNextRow())
                        ++mine;
            }
            total += mine;
            db->mvClose(false);
        });
    }
    for (auto& t : workers)
        t.join();
    rows = total;
    return Seconds(start);
}

void Select(CUpgradeMgr& manager, const VaultGenResult& generated)
{
    for (const VaultGenDocument& d : generated.mvDocuments) {
        auto* record = new CUpgradeMgr::_CONVFILEINFO();
        record->documentId = static_cast<std::int32_t>(d.mlID);
        record->folderId = static_cast<std::int32_t>(d.mlFolderID);
        record->name = d.msName;
        manager.m_searchResults.push_back(record);
    }
}

struct AnalysisPass {
    double total = 0;     // the whole PreAnalyze
    double parallel = 0;  // the parallel read alone, on records made beforehand
    size_t records = 0;
};

AnalysisPass Analyze(const VaultGenResult& generated, unsigned workers)
{
    AnalysisPass pass;
    {
        BenchManager manager;
        manager.m_workerCount = static_cast<std::uint16_t>(workers);
        Select(manager, generated);
        auto start = std::chrono::steady_clock::now();
        manager.PreAnalyze(nullptr);
        pass.total = Seconds(start);
        pass.records = manager.m_files.size();
    }
    {
        BenchManager manager;
        manager.m_workerCount = static_cast<std::uint16_t>(workers);
        manager.m_recordsOwned = true;
        Select(manager, generated);
        for (auto* result : manager.m_searchResults)
            manager.mpoAddFileWithVersions(result, false, true);
        auto start = std::chrono::steady_clock::now();
        manager.mvReadReferencesParallel();
        pass.parallel = Seconds(start);
    }
    return pass;
}

void DeleteTree(const std::wstring& folder)
{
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
    ::CoInitialize(nullptr);
    gvSetAnalysisMessageBoxHook([](HWND, const std::wstring&, UINT) { return IDOK; });
    gvSetShowFilesHook([](bool, const std::wstring&, const std::wstring&, const std::wstring&, HWND) -> INT_PTR {
        return IDYES;
    });
    gvSetEventReportHook([](const std::wstring&) {});

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"trv_analysisbench_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);

    KvdViewSettings view;
    VaultGenResult generated;
    auto genStart = std::chrono::steady_clock::now();
    try {
        KvdCreateOptions create;
        create.msVaultName = L"AnalysisBench" + std::to_wstring(GetCurrentProcessId());
        create.msDataFolder = folder + L"\\data";
        create.msLocalViewFolder = folder + L"\\view";
        create.msLogin = L"bench";
        view = gvCreateVault(create);
        VaultGenOptions options;
        options.miDocuments = static_cast<int>(documents);
        options.miFolders = static_cast<int>(documents / 200 + 1);
        options.mbWriteArchiveFiles = false;
        options.miCycles = 10;
        generated = gvGenerateVault(view, options);
    } catch (const ComError& e) {
        fwprintf(stderr, L"analysisbench: the vault could not be generated: %ls\n", e.Message().c_str());
        return 1;
    }
    wprintf(L"generated %zu documents in %.1f s\n", generated.mvDocuments.size(), Seconds(genStart));

    UpgradeWizardState wizard;
    gvSetWizard(&wizard);
    int rc = 0;
    try {
        ComPtr<IUnknown> unknown;
        gvThrowIfFailed(CoCreateInstance(CLSID_KvdVault, nullptr, CLSCTX_ALL, IID_IUnknown, unknown.PutVoid()),
                        L"CoCreateInstance()");
        gvThrowIfFailed(OleRun(unknown.Get()), L"OleRun()");
        ComPtr<IKvdVault> vault = unknown.QueryTo<IKvdVault>();
        gvThrowIfFailed(vault->LoginEx(Bstr(gszTravisoApplicationId).Get(), Bstr(view.msVaultName).Get(), 0),
                        L"LoginEx()");
        wizard.m_vault = ComRef<IKvdVault>(vault.Get());
        wizard.m_vaultName = view.msVaultName;
        wizard.m_database = gpoOpenVaultDatabase(view.msVaultName);
        wizard.m_computerName = gsKvdComputerName();

        std::vector<std::pair<long, long>> docs;
        for (const auto& d : generated.mvDocuments)
            docs.emplace_back(static_cast<long>(d.mlID), static_cast<long>(d.mlFolderID));
        const double n = static_cast<double>(docs.size());
        double raws[2] = {}, totals[2] = {}, parallels[2] = {};
        for (unsigned workers : {8u, 1u}) {
            size_t rows = 0;
            double raw = RawRead(view.msDatabaseConnection, docs, workers, rows);
            AnalysisPass pass = Analyze(generated, workers);
            const int at = workers == 1 ? 1 : 0;
            raws[at] = raw;
            totals[at] = pass.total;
            parallels[at] = pass.parallel;
            wprintf(L"%u worker(s): raw read %.2f s (%.0f documents/s, %zu rows); PreAnalyze %.2f s (%.0f documents/s, "
                    L"%zu records, %.2f x the raw read); its parallel read %.2f s (%.0f documents/s)\n",
                    workers, raw, n / raw, rows, pass.total, n / pass.total, pass.records, pass.total / raw,
                    pass.parallel, n / pass.parallel);
        }
        wprintf(L"8 workers against 1: PreAnalyze %.2f x as fast, its parallel read %.2f x, raw read %.2f x\n",
                totals[1] / totals[0], parallels[1] / parallels[0], raws[1] / raws[0]);
    } catch (const ComError& e) {
        fwprintf(stderr, L"analysisbench: %ls\n", e.Message().c_str());
        rc = 1;
    }
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)))
        wprintf(L"peak working set %.1f MB, peak private bytes %.1f MB\n", counters.PeakWorkingSetSize / 1048576.0,
                counters.PeakPagefileUsage / 1048576.0);

    if (wizard.m_database)
        wizard.m_database->mvClose(false);
    wizard.m_database = nullptr;
    wizard.m_vault.Reset();
    gvSetWizard(nullptr);
    gvDeleteVaultView(view.msVaultName);
    DeleteTree(folder);
    return rc;
}
