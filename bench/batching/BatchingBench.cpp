// Batching benchmark: records of a generated vault in memory (parts, shared
// subassemblies, top assemblies, drawings, several versions), the whole
// batching per mode with its time and the process's peak working set, then
// the merge of one lot of 50,000 levels on 1 and on 8 threads.
#include <windows.h>
#include <psapi.h>
#include <chrono>
#include <cstdio>
#include <random>
#include "batching/Batching.h"
#include "batching/LevelMerge.h"
#include "NoCadUpgradeMgr.h"

namespace {

class BenchUpgradeMgr : public NoCadUpgradeMgr {
public:
    BenchUpgradeMgr() : NoCadUpgradeMgr(2026) {}
    bool mbIsCadOwnerFile(const std::wstring&) override { return true; }
};

// A run without a debug log.
class QuietHost : public BatchingHost {
public:
    void mvDebug(const std::wstring&, bool) override {}
    bool mbDebugWanted() override { return false; }
    void mvEndDebugBuffer() override {}
    void mvQueryWhereUsed(std::int32_t) override {}
    std::wstring msGetSearchFileType() override { return L""; }
    bool mbReadFreeDiskSpace(std::uint64_t& freeBytes) override
    {
        // 2^40 bytes, 1 TiB. The generated records carry a size of 100,000 bytes, so 100,000
        // documents come to 10 GB and stay far below it.
        freeBytes = 1ull << 40;
        return true;
    }
    bool mbGetToolDWORD(const wchar_t*, std::uint32_t&) override { return false; }
    // Message boxes go to stderr and are answered with OK, so a run never waits for a click and
    // its timing holds no user time.
    int miMessageBox(const std::wstring& text, UINT) override
    {
        std::fwprintf(stderr, L"message: %ls\n", text.c_str());
        return IDOK;
    }
};

// Reads the highest working set since the process began. The figure cannot fall, so a later run
// reports at least the peak of the runs before it.
double gdPeakMegabytes()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof(counters);
    ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
    return static_cast<double>(counters.PeakWorkingSetSize) / (1024.0 * 1024.0);
}

// Fills the manager with documents whose ids run in blocks by kind: for 100,000, parts are 1 to
// 70,000, subassemblies 70,001 to 90,000, top assemblies 90,001 to 95,000 and drawings the rest. A
// reference goes only to an earlier block, so the graph has no cycles and a child exists before
// its parent asks for it. From 5 documents on, the blocks that children are drawn from are not
// empty.
void gvGenerate(CUpgradeMgr& manager, int documents, std::mt19937& rng)
{
    manager.mvDeleteFiles();
    manager.m_recordsOwned = true;
    const int parts = documents * 70 / 100, subs = documents * 20 / 100, tops = documents * 5 / 100;
    // Drawings take what the integer divisions leave, so the four counts add up to documents: 99
    // gives 69, 19, 4 and 7.
    const int drawings = documents - parts - subs - tops;
    std::uniform_int_distribution<int> versions(1, 3);
    auto add = [&](std::int32_t id, std::uint32_t type) {
        auto* r = new CUpgradeMgr::_CONVFILEINFO();
        r->documentId = id;
        r->folderId = 1 + id % 50;
        r->fileType = type;
        r->latestVersion = static_cast<std::int16_t>(versions(rng));
        // Version v lives at index v - 1, so the vector must be as long as latestVersion.
        r->versions.resize(static_cast<size_t>(r->latestVersion));
        r->name = L"D" + std::to_wstring(id) + (type == 1 ? L".vtnprt" : type == 2 ? L".vtnasm" : L".vtndrw");
        r->folder = L"C:\\Vault\\F" + std::to_wstring(r->folderId);
        r->folderPaths[r->folderId] = r->folder + L"\\" + r->name;
        r->selected = true;
        r->size = 100000;
        manager.m_files[id] = r;
        return r;
    };
    // The child must have been added already, because its latestVersion bounds the version drawn
    // here. A child drawn twice is listed twice and also counted twice in referencingParents.
    auto ref = [&](CUpgradeMgr::_CONVFILEINFO* parent, int version, std::int32_t child) {
        auto* c = manager.m_files[child];
        BatchEntry e;
        e.first = child;
        e.second.folderId = c->folderId;
        e.second.version = static_cast<std::int16_t>(std::uniform_int_distribution<int>(1, c->latestVersion)(rng));
        parent->versions[static_cast<size_t>(version - 1)].references.push_back(e);
        ++c->referencingParents;
    };
    std::int32_t id = 1;
    const std::int32_t firstPart = id;
    for (int i = 0; i < parts; ++i)
        add(id++, 1);
    const std::int32_t firstSub = id;
    for (int i = 0; i < subs; ++i) {
        auto* r = add(id++, 2);
        // Each version draws its own five children, so the versions of one document can differ in
        // their references.
        for (int v = 1; v <= r->latestVersion; ++v)
            for (int k = 0; k < 5; ++k)
                ref(r, v, firstPart + std::uniform_int_distribution<int>(0, parts - 1)(rng));
    }
    for (int i = 0; i < tops; ++i) {
        auto* r = add(id++, 2);
        for (int v = 1; v <= r->latestVersion; ++v)
            for (int k = 0; k < 4; ++k)
                ref(r, v, firstSub + std::uniform_int_distribution<int>(0, subs - 1)(rng));
    }
    for (int i = 0; i < drawings; ++i) {
        auto* r = add(id++, 3);
        for (int v = 1; v <= r->latestVersion; ++v)
            ref(r, v, firstSub + std::uniform_int_distribution<int>(0, subs + tops - 1)(rng));
    }
}

void gvRunMode(const wchar_t* name, UpgradeMode mode, bool latestParent, int documents, int lots)
{
    BenchUpgradeMgr manager;
    // The same seed in each call gives the modes identical vaults, which makes their times
    // comparable.
    std::mt19937 rng(42);
    gvGenerate(manager, documents, rng);
    manager.m_upgradeMode = mode;
    manager.m_overwriteLatestVersion = latestParent;
    manager.m_workInstructionFileCount = lots;
    QuietHost host;
    const auto start = std::chrono::steady_clock::now();
    const bool ok = gbCalcBatches(manager, host);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    size_t levels = 0, entries = 0;
    for (const auto& lot : manager.m_lots) {
        levels += lot.size();
        for (const auto& level : lot)
            entries += level.size();
    }
    std::wprintf(L"%-28ls documents %d: %ls, %zu lots, %zu levels, %zu entries, %zu internal batches, "
                 L"%.2f s, %.0f documents/s, peak working set %.1f MB\n",
                 name, documents, ok ? L"ok" : L"failed", manager.m_lots.size(), levels, entries,
                 manager.m_internalBatches.size(), seconds, documents / seconds, gdPeakMegabytes());
}

void gvRunMerge(unsigned threads)
{
    // The fixed seed gives the 1-thread and the 8-thread run the same lot.
    std::mt19937 rng(7);
    CUpgradeMgr::Lot lot;
    const int levels = 50000, pool = 400;
    for (int i = 0; i < levels; ++i) {
        CUpgradeMgr::Batch level;
        for (int k = 0; k < 4; ++k) {
            BatchEntry e;
            // 200,000 entries over 400 ids repeat each id about 500 times, so the levels have many
            // documents in common.
            e.first = std::uniform_int_distribution<int>(1, pool)(rng);
            e.second.folderId = 1;
            e.second.version = 1;
            level.push_back(e);
        }
        lot.push_back(level);
    }
    const auto start = std::chrono::steady_clock::now();
    // Document 7 uses document 8, and so on up to 400, which names 401, an id outside the pool.
    // The callback captures nothing and writes only to its out vector, so threads share no state
    // through it.
    gvMergeLevelsOfLot(lot, threads, [](std::int32_t d, std::int16_t, std::vector<std::int32_t>& out) {
        out.push_back(d + 1);  // each entry uses the next document
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::wprintf(L"merge of %d levels on %u thread(s): %zu levels after, %.2f s, peak working set %.1f MB\n",
                 levels, threads, lot.size(), seconds, gdPeakMegabytes());
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    const int documents = argc > 1 ? _wtoi(argv[1]) : 100000;
    gvRunMode(L"new versions (mode 0)", UpgradeMode::NewVersion, false, documents, 4);
    gvRunMode(L"overwrite all versions (3)", UpgradeMode::OverwriteAllVersions, false, documents, 4);
    gvRunMode(L"latest parent (mode 4)", UpgradeMode::OverwriteVersion, true, documents, 4);
    gvRunMerge(1);
    gvRunMerge(8);
    return 0;
}
