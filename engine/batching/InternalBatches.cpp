/*
 * Turns the levels of one lot into the manager's internal batches and adds up the size of the file
 * versions they take. The agent's path enters through gbPrepareAgentBatches, which first carries
 * state over from the search results and drops entries without a record, then calls
 * gbCalcInternalBatches on the first lot. That function resets its results on every run, so it can
 * be repeated. Both return false when nothing is left to upgrade or the free space cannot be read.
 */
#include <algorithm>
#include "batching/Batching.h"
#include "batching/BatchingText.h"
#include "wif/WorkInstructionFile.h"

namespace {

using Record = CUpgradeMgr::_CONVFILEINFO;
using Lot = CUpgradeMgr::Lot;

const wchar_t kStage[] = L"mbCalcInternalBatches <Optimizing files in batches>";
constexpr std::uint32_t kUnknownSize = 0xFFFFFFFFu;

bool gbNothingToUpgrade(BatchingHost& host)
{
    gvShowNothingToUpgrade(host);
    return false;
}

// Only describes the batches in the debug log; an entry marked as ignored here stays in its batch.
void gvWriteListing(CUpgradeMgr& manager, BatchingHost& host)
{
    const bool latestParent = manager.mbIsLatestParentMode();
    std::wstring ignored;
    long number = 0;
    for (const auto& batch : manager.m_internalBatches) {
        host.mvDebug(gsFormat(L"BATCH no: %ld and it contains following files:-", ++number), true);
        for (const BatchEntry& entry : batch) {
            const Record* record = manager.mpoFindFile(entry.first);
            const std::wstring path = record ? record->msGetPath(entry.second.folderId) : std::wstring();
            const std::wstring head = gsFormat(L"DocID: %ld, Version: %ld, FilePath: %s ",
                                                    static_cast<long>(entry.first),
                                                    static_cast<long>(entry.second.version), path.c_str());
            std::wstring line = head + ((record && record->selected) ? L"|| SELECTED" : L"|| NOT SELECTED");
            // With latest version 5 and where-used version 4, an entry at version 3 is marked,
            // while entries at 4 or 5 are not.
            if (latestParent && record && entry.second.version < record->latestVersion &&
                entry.second.version != record->whereUsedVersion) {
                line += L"|| Will be ignored from upgrade because it is not referenced as its latest version. "
                        L"Latest Version: " +
                        gsFormat(L"%ld", static_cast<long>(record->latestVersion));
                // Collected as well for one closing list after all batches.
                ignored += head + L"\n";
            }
            host.mvDebug(line, true);
        }
        host.mvDebug(L"\n", false);
    }
    if (!ignored.empty()) {
        host.mvDebug(L"These are the files which will be ignored during upgrade they are not referenced as thier "
                     L"latest version:-",
                     false);
        host.mvDebug(ignored, false);
    }
}

}  // namespace

bool gbCalcInternalBatches(CUpgradeMgr& manager, BatchingHost& host, Lot& lot)
{
    manager.m_internalBatches.clear();
    host.mvDebug(std::wstring(L"\n\nSTAGE START: ") + kStage, true);
    // Tests the manager's lots, not the lot passed in; a lot with only empty levels is caught
    // after the loop.
    if (manager.m_lots.empty())
        return gbNothingToUpgrade(host);

    // The estimate is made afresh: versions counted by an earlier forming of
    // the internal batches count again.
    for (const auto& level : lot)
        for (const BatchEntry& entry : level)
            if (Record* record = manager.mpoFindFile(entry.first))
                record->takenVersions.clear();

    // This needs a pass of its own: a document can stand in several levels, and clearing its list
    // while counting would count a repeated version twice.
    manager.m_takenVersionsSize = 0;
    for (const auto& level : lot) {
        if (level.empty())
            continue;
        // Read again for each level that has entries. A failure ends the run with the levels
        // copied so far still in m_internalBatches.
        if (!host.mbReadFreeDiskSpace(manager.m_freeDiskBytes))
            return false;
        for (const BatchEntry& entry : level) {
            Record* record = manager.mpoFindFile(entry.first);
            if (!record)
                continue;
            const upgrade::TakenVersion taken(static_cast<std::uint32_t>(entry.first), entry.second.version);
            auto& list = record->takenVersions;
            // A version counts once however many levels hold it. For a document of size 100,
            // version 3 in two levels adds 100, while versions 3 and 4 add 200.
            if (std::find(list.begin(), list.end(), taken) == list.end()) {
                // A version of unknown size is still listed as taken but adds nothing; adding the
                // marker would put some 4 GB on the sum.
                if (record->size != kUnknownSize)
                    manager.m_takenVersionsSize += record->size;
                list.push_back(taken);
            }
            // The placements served the forming of levels; clearing them lets a later forming
            // start without old batch numbers.
            record->placements.clear();
        }
        // The level is copied, so the lot keeps its own entries.
        manager.m_internalBatches.push_back(level);
    }
    if (manager.m_internalBatches.empty())
        return gbNothingToUpgrade(host);

    // The listing looks up and formats every entry, so it is skipped when no log would take it.
    if (host.mbDebugWanted())
        gvWriteListing(manager, host);
    host.mvDebug(std::wstring(L"STAGE END: ") + kStage, true);
    host.mvEndDebugBuffer();
    return true;
}

bool gbPrepareAgentBatches(CUpgradeMgr& manager, BatchingHost& host, const std::wstring& workInstructionPath)
{
    // The search results may hold a second record of a document that the manager also keeps; state
    // is copied from that one to the manager's. When both are the same object there is nothing to
    // copy.
    for (const Record* loaded : manager.m_searchResults) {
        if (!loaded)
            continue;
        Record* analysed = manager.mpoFindFile(loaded->documentId);
        if (!analysed || analysed == loaded)
            continue;
        analysed->shared = loaded->shared;
        // Versions are paired by position, and only as far as both lists reach.
        const std::size_t both = std::min(analysed->versions.size(), loaded->versions.size());
        for (std::size_t v = 0; v < both; ++v)
            if (!analysed->versions[v].converted)
                analysed->versions[v].converted = loaded->versions[v].converted;
    }
    // Only the first lot is trimmed, as it is the one used below. A level emptied by this stays in
    // the lot and is skipped when the internal batches are formed.
    if (!manager.m_lots.empty())
        for (auto& level : manager.m_lots.front())
            level.erase(std::remove_if(level.begin(), level.end(),
                                       [&](const BatchEntry& e) { return !manager.mpoFindFile(e.first); }),
                        level.end());
    manager.m_sharedFileDictionary = WorkInstructionFile::msGetUpgradeId(workInstructionPath);
    // The call is still made with an empty lot, so that the user gets the message that there is
    // nothing to upgrade.
    if (manager.m_lots.empty()) {
        Lot none;
        return gbCalcInternalBatches(manager, host, none);
    }
    return gbCalcInternalBatches(manager, host, manager.m_lots.front());
}
