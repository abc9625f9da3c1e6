// Saves and loads a work instruction file of 100,000 file lines and prints
// the time of each, and of the monitor's single-key reads.
#include <windows.h>
#include <chrono>
#include <cstdio>
#include <string>
#include "NoCadUpgradeMgr.h"
#include "state/WizardState.h"
#include "wif/WifMessage.h"
#include "wif/WifVault.h"
#include "wif/WorkInstructionFile.h"

namespace {

class BenchMgr : public NoCadUpgradeMgr {
public:
    BenchMgr() : NoCadUpgradeMgr(2026) {}
};

// Gives fixed answers, with user id 7 for any user, so that the file can be saved and loaded
// without a real vault.
class BenchVault : public WifVault {
public:
    bool mbGetName(std::wstring& name) override { name = L"Bench Vault"; return true; }
    bool mbGetRootFolderPath(std::wstring& path) override { path = L"C:\\Vaults\\Bench"; return true; }
    HRESULT mhGetUserId(const WizardUser&, int& id) override { id = 7; return S_OK; }
};

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const int lines = argc > 1 ? _wtoi(argv[1]) : 100000;
    const int versionsPerDocument = 2;
    const int batches = 20;
    // Messages go to the error output and are answered with OK, so the run never waits for a
    // person.
    gvSetWifMessageHook([](const std::wstring& text, UINT) {
        std::fwprintf(stderr, L"message: %s\n", text.c_str());
        return IDOK;
    });
    gvSetWifVault(std::make_shared<BenchVault>());
    UpgradeWizardState wizard;
    wizard.m_computerName = L"BENCH";
    // The global pointer now refers to a local object; it is set back to null before main returns.
    gvSetWizard(&wizard);

    BenchMgr mgr;
    mgr.mvSetPathsAndComment(L"", L"C:\\Vaults\\Bench\\Logs", L"Benchmark upgrade");
    std::vector<CUpgradeMgr::Batch> lot(batches);
    for (int i = 0; i < lines; ++i) {
        const std::int32_t doc = 100000 + i / versionsPerDocument;
        const std::int16_t version = static_cast<std::int16_t>(1 + i % versionsPerDocument);
        // A reference to the map's own pointer: the first line of a document finds it null and
        // fills it in, the second finds the record.
        upgrade::ConvFileInfo*& record = mgr.m_files[doc];
        if (!record) {
            record = new upgrade::ConvFileInfo();
            record->documentId = doc;
            // Sized for all versions at once, so version - 1 is a valid index for every line of
            // the document.
            record->versions.resize(versionsPerDocument);
            record->shared = doc % 7 == 0;
        }
        record->versions[version - 1].converted = i % 3 == 0;
        upgrade::FileVersion fv;
        fv.folderId = 10 + doc % 50;
        fv.version = version;
        fv.processed = i % 2 == 0;
        // Spreads the lines evenly and in order: of 100,000 lines, 0 to 4,999 go to batch 0 and
        // the last to batch 19. The product is formed as size_t and before the division, which
        // would otherwise give 0 each time.
        lot[static_cast<size_t>(i) * batches / lines].emplace_back(doc, fv);
    }
    // The records were created with new above and are not deleted in this function; the flag hands
    // them to the manager.
    mgr.m_recordsOwned = true;

    wchar_t temp[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, temp);
    const std::wstring path = std::wstring(temp) + L"Upgrade 1 Batch 1.wrkins";

    auto start = std::chrono::steady_clock::now();
    if (!WorkInstructionFile(&mgr, path).mbSave(lot)) {
        std::fwprintf(stderr, L"save failed\n");
        return 1;
    }
    const double save = Seconds(start);

    // Loads into an empty manager, so what is counted below can only have come from the file.
    BenchMgr loaded;
    start = std::chrono::steady_clock::now();
    if (WorkInstructionFile(&loaded, path).mbLoad() != 1) {
        std::fwprintf(stderr, L"load failed\n");
        return 1;
    }
    const double load = Seconds(start);

    start = std::chrono::steady_clock::now();
    // These reads take the path and not the loaded manager, so each goes to the file by itself.
    const int files = WorkInstructionFile::miGetFileCount(path);
    const int exitCode = WorkInstructionFile::miGetExitCode(path);
    const double keys = Seconds(start);

    size_t entries = 0;
    for (const auto& batch : loaded.m_lots.at(0))
        entries += batch.size();
    std::wprintf(L"lines %d (file says %d, exit code %d), documents %zu, batches %zu\n", lines, files, exitCode,
                 loaded.m_searchResults.size(), loaded.m_lots.at(0).size());
    std::wprintf(L"save %.3f s, load %.3f s, two single keys %.3f s, entries loaded %zu\n", save, load, keys, entries);

    // The exit code goes through the profile functions, which rewrite the file.
    start = std::chrono::steady_clock::now();
    WorkInstructionFile::mvSetExitCode(path, 1);
    const double exitCodeTime = Seconds(start);
    // A third empty manager, for the same reason: its entries show that the rewritten file still
    // loads in full.
    BenchMgr reloaded;
    start = std::chrono::steady_clock::now();
    const bool again = WorkInstructionFile(&reloaded, path).mbLoad() == 1;
    const double reload = Seconds(start);
    size_t reloadedEntries = 0;
    for (const auto& batch : reloaded.m_lots.at(0))
        reloadedEntries += batch.size();
    std::wprintf(L"exit code written %.3f s, load after it %.3f s (%ls, %zu entries, exit code %d)\n", exitCodeTime,
                 reload, again ? L"loaded" : L"failed", reloadedEntries, WorkInstructionFile::miGetExitCode(path));
    // A failed second load, or one with a different number of entries, turns the count to 0, so
    // the single comparison at the end covers both loads.
    entries = again && reloadedEntries == entries ? entries : 0;
    ::DeleteFileW(path.c_str());
    // Cleared while the wizard still exists, so the global pointer never outlives it.
    gvSetWizard(nullptr);
    return entries == static_cast<size_t>(lines) ? 0 : 1;
}
