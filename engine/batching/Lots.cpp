/*
 * Computes the upgrade lots from the analysed files. Files without referencing parents are
 * weighted by their reference totals, dealt heaviest first to the lots, and expanded into levels
 * by one LevelBuilder. The levels are then ordered, freed of repeats, merged and stripped of
 * empties before files are marked as shared or unplaced. The first lot finally goes on to
 * gbCalcInternalBatches. The steps build on each other through the manager's records and their
 * placements, so their order matters.
 */
#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include "batching/Batching.h"
#include "batching/BatchingText.h"
#include "batching/LevelBuilder.h"
#include "batching/LevelMerge.h"
#include "batching/LevelOrder.h"

namespace {

using Record = CUpgradeMgr::_CONVFILEINFO;
using Lot = CUpgradeMgr::Lot;

const wchar_t kStage[] = L"mbCalcBatches <Assessing involved files and which upgrade batch should they belong to>";

// Reference totals of the latest versions, one per document.
class ReferenceTotals {
public:
    explicit ReferenceTotals(CUpgradeMgr& manager) : m_manager(manager) {}

    // Counts references along every path, not distinct documents. If A references B and C, and
    // both reference the leaf D, then B and C total 1 each and A totals 2 + 1 + 1 = 4. Each result
    // is memoized, so a shared subtree is walked once.
    std::int32_t miTotal(const Record* record)
    {
        auto known = m_totals.find(record->documentId);
        if (known != m_totals.end())
            return known->second;
        // A document reached again while its own total is open (a cycle the
        // analysis did not cut) adds nothing.
        m_totals[record->documentId] = 0;
        // Summed in 64 bits, because adding two clamped 32-bit totals could overflow.
        std::int64_t total = 0;
        if (const auto* latest = record->mpoGetVersion(record->latestVersion)) {
            total = static_cast<std::int64_t>(latest->references.size());
            for (const auto& ref : latest->references) {
                if (total >= kMax)
                    break;
                auto it = m_manager.m_files.find(ref.first);
                // A leaf is already counted by the size of the reference list and adds nothing
                // more.
                if (it == m_manager.m_files.end() || !it->second || mbIsLeaf(it->second))
                    continue;
                total += miTotal(it->second);
            }
        }
        const std::int32_t value = static_cast<std::int32_t>(std::min<std::int64_t>(total, kMax));
        // Looked up again rather than through a kept iterator, since the recursion inserts into
        // the map and may rehash it.
        m_totals[record->documentId] = value;
        return value;
    }

private:
    static constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();

    // Version 1 without references.
    static bool mbIsLeaf(const Record* record)
    {
        const auto* first = record->mpoGetVersion(1);
        return !first || first->references.empty();
    }

    CUpgradeMgr& m_manager;
    std::unordered_map<std::int32_t, std::int32_t> m_totals;
};

bool gbRunCalcBatches(CUpgradeMgr& manager, BatchingHost& host)
{
    host.mvDebug(std::wstring(L"\n\nSTAGE START: ") + kStage, true);
    manager.m_lots.clear();

    std::vector<std::pair<std::int32_t, std::int32_t>> mainFiles;
    std::int64_t total = 0;
    gvGetMainFileWeights(manager, mainFiles, total);
    // Stable, so files of equal weight keep the order in which they were collected.
    std::stable_sort(mainFiles.begin(), mainFiles.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });

    const std::size_t lotCount = static_cast<std::size_t>(std::max(1, manager.m_workInstructionFileCount));
    // Each lot starts with one empty level, because the builder addresses the last level as size()
    // - 1. At least one lot exists, which the use of m_lots[0] below relies on.
    manager.m_lots.assign(lotCount, Lot(1));
    const auto dealt = gvDealMainFiles(mainFiles, total, lotCount);

    host.mvDebug(L"::Going through reference structure of all the identified main files (START)", true);
    LevelBuilder builder(manager, host);
    std::uint32_t batchNumber = 0;
    for (std::size_t i = 0; i < lotCount; ++i) {
        for (std::int32_t id : dealt[i])
            builder.mvBuildLevels(id, batchNumber, manager.m_lots[i]);
        // Moves past the last level of this lot, so that the next lot's first level gets a number
        // of its own.
        ++batchNumber;
    }
    host.mvDebug(L"::Going through reference structure of all the identified main files(END)", true);

    host.mvDebug(L"::Checking if we missed any files which were selected in the search result but are not part of "
                 L"any upgrade batch (START)",
                 true);
    // Runs after all lots are built, since only then is it known which files no walk has placed.
    builder.mvPlaceMissedFiles(batchNumber, manager.m_lots[0]);
    host.mvDebug(L"::Checking if we missed any files which were selected in the search result but are not part of "
                 L"any upgrade batch (END)",
                 true);

    for (Lot& lot : manager.m_lots) {
        for (auto& level : lot)
            gvOrderLevelByReferences(manager, level);
        // Done before merging: a repeated entry would share its key with an earlier level and keep
        // the two from being joined.
        gvRemoveRepeatedVersions(lot);
    }

    std::uint32_t disabled = 0;
    if (!(host.mbGetToolDWORD(L"Disable Concatenation", disabled) && disabled == 1))
        for (Lot& lot : manager.m_lots)
            gvMergeRecordLevels(manager, lot, manager.m_workerCount);

    // Levels go first, so that a lot with nothing but empty levels is itself empty for the next
    // step. A lot that was dealt no main file is such a case.
    for (Lot& lot : manager.m_lots)
        lot.erase(std::remove_if(lot.begin(), lot.end(), [](const auto& level) { return level.empty(); }), lot.end());
    manager.m_lots.erase(
        std::remove_if(manager.m_lots.begin(), manager.m_lots.end(), [](const Lot& lot) { return lot.empty(); }),
        manager.m_lots.end());
    if (manager.m_lots.empty()) {
        gvShowNothingToUpgrade(host);
        return false;
    }

    if (manager.m_lots.size() > 1) {
        // Number of lots that hold each document. The set per lot makes a document found in
        // several levels of one lot count once.
        std::unordered_map<std::int32_t, int> lotsOf;
        for (const Lot& lot : manager.m_lots) {
            std::unordered_set<std::int32_t> here;
            for (const auto& level : lot)
                for (const auto& entry : level)
                    if (here.insert(entry.first).second)
                        ++lotsOf[entry.first];
        }
        for (auto& [id, record] : manager.m_files)
            if (record && record->placements.size() > 1 && lotsOf[id] >= 2)
                record->shared = true;
    }

    manager.m_notReferencedByLatestParent.clear();
    // Collects every folder path of files that have parents but were placed nowhere by the
    // builder.
    for (auto& [id, record] : manager.m_files)
        if (record && record->referencingParents > 0 && record->placements.empty())
            for (const auto& [folderId, path] : record->folderPaths)
                manager.m_notReferencedByLatestParent.insert(path);

    host.mvDebug(L"::Removing internal files from batches if there are any (START)", true);
    // Comes after the shared flags and the unplaced paths are computed, so those still take
    // internal files into account.
    for (Lot& lot : manager.m_lots)
        for (auto& level : lot)
            level.erase(std::remove_if(level.begin(), level.end(),
                                       [&](const BatchEntry& entry) {
                                           const Record* r = manager.mpoFindFile(entry.first);
                                           return r && r->folderId == 0;
                                       }),
                        level.end());
    host.mvDebug(L"::Removing internal files from batches if there are any (END)", true);

    host.mvDebug(std::wstring(L"STAGE END: ") + kStage, true);
    return gbCalcInternalBatches(manager, host, manager.m_lots[0]);
}

}  // namespace

void gvShowNothingToUpgrade(BatchingHost& host)
{
    host.miMessageBox(gsText(194, L"All files were excluded from the upgrading process. Nothing to upgrade."),
                      MB_OK);
}

void gvGetMainFileWeights(CUpgradeMgr& manager, std::vector<std::pair<std::int32_t, std::int32_t>>& mainFiles,
                          std::int64_t& total)
{
    mainFiles.clear();
    total = 0;
    ReferenceTotals totals(manager);
    for (auto& [id, record] : manager.m_files) {
        if (!record)
            continue;
        // Cleared for referenced files as well, hence before the parent check. The builder records
        // new placements afterwards, so this function must run ahead of it.
        record->placements.clear();
        if (record->referencingParents != 0)
            continue;
        // The file itself counts as 1, so no weight is 0. The sum is formed in 64 bits and
        // clamped, as a total already at the 32-bit maximum would overflow.
        const std::int64_t weight = std::min<std::int64_t>(1 + static_cast<std::int64_t>(totals.miTotal(record)),
                                                           std::numeric_limits<std::int32_t>::max());
        mainFiles.emplace_back(id, static_cast<std::int32_t>(weight));
        total += weight;
    }
}

// Fills one lot until it reaches the average weight, then moves to the next. Weights 5, 3, 2, 2
// for two lots have the target 12 / 2 = 6: the first lot takes 5 and 3, because 5 is still below
// 6, and the second takes 2 and 2.
std::vector<std::vector<std::int32_t>> gvDealMainFiles(
    const std::vector<std::pair<std::int32_t, std::int32_t>>& sortedMainFiles, std::int64_t total,
    std::size_t lots)
{
    lots = std::max<std::size_t>(1, lots);
    std::vector<std::vector<std::int32_t>> dealt(lots);
    const std::int64_t target = total / static_cast<std::int64_t>(lots);
    std::size_t current = 0;
    std::int64_t accumulated = 0;
    for (const auto& [id, weight] : sortedMainFiles) {
        if (accumulated >= target) {
            accumulated = 0;
            // The last lot takes whatever is left once the others have been passed.
            current = std::min(current + 1, lots - 1);
        }
        dealt[current].push_back(id);
        accumulated += weight;
    }
    return dealt;
}

bool gbCalcBatches(CUpgradeMgr& manager, BatchingHost& host)
{
    // Turns any exception from the calculation into a message and false; the manager's lots may be
    // half built at that point.
    try {
        return gbRunCalcBatches(manager, host);
    } catch (...) {
        host.miMessageBox(gsText(43, L"Failed to calculate batches."), MB_OK | MB_ICONSTOP);
        return false;
    }
}

void gvMergeRecordLevels(CUpgradeMgr& manager, Lot& lot, unsigned hardwareThreads)
{
    // The callback runs on the calling thread while the levels are numbered, before the parallel
    // part starts, so the record lookups need no locking. An unknown document or version
    // contributes no references.
    gvMergeLevelsOfLot(lot, hardwareThreads,
                       [&](std::int32_t documentId, std::int16_t version, std::vector<std::int32_t>& out) {
                           const Record* record = manager.mpoFindFile(documentId);
                           const auto* entry = record ? record->mpoGetVersion(version) : nullptr;
                           if (entry)
                               for (const auto& ref : entry->references)
                                   out.push_back(ref.first);
                       });
}
