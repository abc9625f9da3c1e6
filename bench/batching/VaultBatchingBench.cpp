// The batching after a real analysis: a generated vault, PreAnalyze on 8
// workers, then the whole batching per mode on the analysed records, each with
// its time, and the peak memory of the process.
//   batching_vault_bench [documents]   (default 100000)
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <psapi.h>
#include <shellapi.h>
#include <chrono>
#include <cstdio>
#include <string>
#include "Bstr.h"
#include "ComError.h"
#include "ComPtr.h"
#include "KorvidVault.h"
#include "KvdSettings.h"
#include "VaultGenerator.h"
#include "analysis/AnalysisUi.h"
#include "batching/BatchingText.h"
#include "NoCadUpgradeMgr.h"
#include "state/WizardState.h"
#include "ApplicationId.h"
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

double PeakMegabytes()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters));
    return counters.PeakWorkingSetSize / 1048576.0;
}

// Each mode gets a manager of its own, so no analysed state passes from one mode to the next. The
// records start with id, folder and name only; versions and references have to come out of
// PreAnalyze, so the batching depends on it.
void Run(const VaultGenResult& generated, const wchar_t* name, UpgradeMode mode, bool latestParent)
{
    BenchManager manager;
    manager.m_workerCount = 8;
    manager.m_upgradeMode = mode;
    manager.m_overwriteLatestVersion = latestParent;
    manager.m_workInstructionFileCount = 4;
    for (const VaultGenDocument& d : generated.mvDocuments) {
        auto* record = new CUpgradeMgr::_CONVFILEINFO();
        record->documentId = static_cast<std::int32_t>(d.mlID);
        record->folderId = static_cast<std::int32_t>(d.mlFolderID);
        record->name = d.msName;
        manager.m_searchResults.push_back(record);
    }
    auto start = std::chrono::steady_clock::now();
    const bool analysed = manager.PreAnalyze(nullptr);
    const double analysis = Seconds(start);
    start = std::chrono::steady_clock::now();
    // A failed analysis skips the batching. The line then says failed, and the batching time next
    // to it covers no work.
    const bool batched = analysed && manager.mbCalcBatches();
    const double batching = Seconds(start);
    size_t levels = 0;
    for (const auto& lot : manager.m_lots)
        levels += lot.size();
    const double n = static_cast<double>(generated.mvDocuments.size());
    // Both rates divide by the number of generated documents, while the record count is what
    // m_files holds after the analysis.
    wprintf(L"%-26ls PreAnalyze %.2f s (%.0f documents/s, %zu records); batching %.2f s (%.0f documents/s) %ls: "
            L"%zu lots, %zu levels, %zu internal batches; peak working set %.1f MB\n",
            name, analysis, n / analysis, manager.m_files.size(), batching, n / batching,
            batched ? L"ok" : L"failed", manager.m_lots.size(), levels, manager.m_internalBatches.size(),
            PeakMegabytes());
}

void DeleteTree(const std::wstring& folder)
{
    // pFrom is a list of names closed by an empty one, so it needs two terminators: the one
    // appended here and the one c_str() supplies.
    std::wstring from = folder + L'\0';
    SHFILEOPSTRUCTW op{};
    op.wFunc = FO_DELETE;
    op.pFrom = from.c_str();
    // No prompt or error box may stop the run. Without FOF_ALLOWUNDO the tree is removed for good
    // instead of going to the recycle bin.
    op.fFlags = FOF_NO_UI;
    SHFileOperationW(&op);
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const size_t documents = argc > 1 ? wcstoul(argv[1], nullptr, 10) : 100000;
    ::CoInitialize(nullptr);
    // The hooks answer each question at once. An open dialog would stall the run and count into
    // the measured seconds.
    gvSetAnalysisMessageBoxHook([](HWND, const std::wstring&, UINT) { return IDOK; });
    gvSetShowFilesHook([](bool, const std::wstring&, const std::wstring&, const std::wstring&, HWND) -> INT_PTR {
        return IDYES;
    });
    gvSetEventReportHook([](const std::wstring&) {});
    gvSetBatchingMessageHook([](const std::wstring& text, UINT) {
        fwprintf(stderr, L"message: %ls\n", text.c_str());
        return IDOK;
    });

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id in the folder and the vault name keeps two runs at the same time apart.
    const std::wstring folder = std::wstring(temp) + L"trv_batchingbench_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);

    KvdViewSettings view;
    VaultGenResult generated;
    try {
        KvdCreateOptions create;
        create.msVaultName = L"BatchingBench" + std::to_wstring(GetCurrentProcessId());
        create.msDataFolder = folder + L"\\data";
        create.msLocalViewFolder = folder + L"\\view";
        create.msLogin = L"bench";
        view = gvCreateVault(create);
        VaultGenOptions options;
        options.miDocuments = static_cast<int>(documents);
        // About 200 documents to a folder: 100,000 give 501, and the added one leaves a small
        // vault with at least one folder.
        options.miFolders = static_cast<int>(documents / 200 + 1);
        options.mbWriteArchiveFiles = false;
        options.miCycles = 10;
        generated = gvGenerateVault(view, options);
    } catch (const ComError& e) {
        fwprintf(stderr, L"batching_vault_bench: the vault could not be generated: %ls\n", e.Message().c_str());
        return 1;
    }

    // Run hands its managers no connection, so the logged-in vault and the open database are
    // placed in this object, registered through gvSetWizard. It lives on the stack of wmain and
    // must be unregistered before it goes away.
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
        wizard.m_vault = vault;
        wizard.m_vaultName = view.msVaultName;
        wizard.m_database = gpoOpenVaultDatabase(view.msVaultName);
        wizard.m_computerName = gsKvdComputerName();
        wprintf(L"%zu documents\n", generated.mvDocuments.size());
        Run(generated, L"new versions (mode 0)", UpgradeMode::NewVersion, false);
        Run(generated, L"overwrite all versions (3)", UpgradeMode::OverwriteAllVersions, false);
        Run(generated, L"latest parent (mode 4)", UpgradeMode::OverwriteVersion, true);
    } catch (const ComError& e) {
        fwprintf(stderr, L"batching_vault_bench: %ls\n", e.Message().c_str());
        rc = 1;
    }
    // The database is null when the login or the open threw. It is closed and the vault released
    // before the view and the folder are deleted, since files still held open can resist deletion.
    if (wizard.m_database)
        wizard.m_database->mvClose(false);
    wizard.m_database = nullptr;
    wizard.m_vault.Reset();
    gvSetWizard(nullptr);
    gvDeleteVaultView(view.msVaultName);
    DeleteTree(folder);
    // Only an exception sets 1; a mode whose batching failed says so in its line and leaves the
    // code at 0.
    return rc;
}
