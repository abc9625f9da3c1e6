/*
 * Spreads a main file and the documents it references over the levels of a lot. mvBuildLevels ties
 * the builder to the caller's lot and batch number, then chooses its walks by upgrade mode;
 * mvPlaceMissedFiles ties it in the same way for selected files still without their latest
 * version. The walks go depth first, so references are placed before the document that uses them.
 * Each placement is held twice, as an entry in the level and as a (batch, version) pair in the
 * record, and both must change together. m_onPath holds the documents being walked and ends
 * reference cycles.
 */
#include "batching/LevelBuilder.h"
#include <algorithm>
#include <atomic>
#include <cwctype>
#include <vector>
#include "batching/BatchingText.h"

namespace {

// Only the first text is lowered, so the second must be given in lower case.
bool gbSameText(const std::wstring& a, const wchar_t* b)
{
    std::wstring lower(a);
    for (wchar_t& c : lower)
        c = static_cast<wchar_t>(std::towlower(c));
    return lower == b;
}

// Null when the record has no such version, which the callers treat as having no references. The
// record itself must not be null.
const std::vector<BatchEntry>* gpoReferencesOf(const CUpgradeMgr::_CONVFILEINFO* record, std::int32_t version)
{
    const auto* entry = record->mpoGetVersion(version);
    return entry ? &entry->references : nullptr;
}

std::atomic<bool> g_skipRepeatedWalks{true};

}  // namespace

void LevelBuilder::mvSetSkipRepeatedWalks(bool skip)
{
    g_skipRepeatedWalks = skip;
}

// A walk of (document, version) that already finished in the current level
// placed or raised everything it asks for; walking it again would only find
// each document in the level at that version or higher. Not with the where-used
// variants, whose wanted test takes pairs out of the list as it goes.
bool LevelBuilder::mbAlreadyWalked(std::unordered_set<std::uint64_t>& walked, const Record* record,
                                   std::int16_t version)
{
    if (!g_skipRepeatedWalks || m_manager.m_overwriteVersionWithRevision || m_manager.m_overwriteLatestWithRevision)
        return false;
    // Both sets belong to one batch number. They are emptied together when it changes, whichever
    // was passed in, because a new level needs its documents placed again.
    if (m_walkedBatch != *m_batch) {
        m_walkedBatch = *m_batch;
        m_walked.clear();
        m_followed.clear();
    }
    // The version fills the low 16 bits and the document id the bits above: document 5 at version
    // 3 gives 5 * 65536 + 3 = 327683. The unsigned casts keep a negative value from spreading its
    // sign over the other part.
    const std::uint64_t key = (static_cast<std::uint64_t>(static_cast<std::uint32_t>(record->documentId)) << 16) |
                              static_cast<std::uint16_t>(version);
    return !walked.insert(key).second;
}

LevelBuilder::LevelBuilder(CUpgradeMgr& manager, BatchingHost& host)
    : m_manager(manager), m_host(host), m_fileType(host.msGetSearchFileType())
{
    // The types 2 and 3 restrict which documents the completion passes ask for; other patterns
    // leave m_onlyType as it was initialised.
    if (gbSameText(m_fileType, L"%.vtnasm"))
        m_onlyType = 2;
    else if (gbSameText(m_fileType, L"%.vtndrw"))
        m_onlyType = 3;
}

LevelBuilder::Record* LevelBuilder::mpoFind(std::int32_t documentId) const
{
    auto it = m_manager.m_files.find(documentId);
    return it == m_manager.m_files.end() ? nullptr : it->second;
}

// Calls visit for each reference that has a record, until visit returns false; references without
// a record are passed over. The document is on m_onPath meanwhile. Callers must test m_onPath
// first, since a nested walk of the same document would remove the mark while the outer walk still
// needs it.
template <typename Visit>
void LevelBuilder::mvWalkReferences(Record* record, std::int16_t version, Visit visit)
{
    const auto* refs = gpoReferencesOf(record, version);
    if (!refs)
        return;
    m_onPath.insert(record->documentId);
    for (const auto& ref : *refs) {
        Record* child = mpoFind(ref.first);
        if (child && !visit(child, ref.second))
            break;
    }
    m_onPath.erase(record->documentId);
}

bool LevelBuilder::mbMatchesFileType(const Record* record) const
{
    return m_onlyType == 0 || record->fileType == m_onlyType;
}

bool LevelBuilder::mbInBatch(const Record* record) const
{
    return std::any_of(record->placements.begin(), record->placements.end(),
                       [&](const auto& p) { return p.first == *m_batch; });
}

// Looks at placements in all batches, unlike mbInBatch and mbHasPlacement, which look at one.
bool LevelBuilder::mbHasVersion(const Record* record, std::int16_t version)
{
    return std::any_of(record->placements.begin(), record->placements.end(),
                       [&](const auto& p) { return p.second == version; });
}

bool LevelBuilder::mbHasPlacement(const Record* record, std::uint32_t batch, std::int16_t version) const
{
    return std::any_of(record->placements.begin(), record->placements.end(),
                       [&](const auto& p) { return p.first == batch && p.second == version; });
}

// Makes sure the last level is empty. An empty one is reused and the batch number stays, so the
// number rises only when a level is really added. The lot must already have a level.
void LevelBuilder::mvOpenLevel()
{
    if (m_lot->back().empty())
        return;
    m_lot->emplace_back();
    ++*m_batch;
}

// Does not look for an earlier entry of the document, so callers check first. The level must be
// the one that *m_batch stands for, or the record and the lot would disagree.
void LevelBuilder::mvPlace(Record* record, std::size_t level, std::int32_t folderId, std::int16_t version)
{
    BatchEntry entry;
    entry.first = record->documentId;
    entry.second.folderId = folderId;
    entry.second.version = version;
    (*m_lot)[level].push_back(std::move(entry));
    record->placements.emplace_back(*m_batch, version);
}

// Returns false when the document is not in the current batch, and the caller then places it.
// Otherwise the one entry is kept at the higher version: placed at 3 and asked for 5 it becomes 5,
// asked for 2 it stays 3.
bool LevelBuilder::mbKeepHighest(Record* record, std::size_t level, std::int16_t version)
{
    bool inBatch = false;
    std::int16_t highest = 0;
    for (const auto& p : record->placements) {
        if (p.first == *m_batch) {
            highest = inBatch ? std::max(highest, p.second) : p.second;
            inBatch = true;
        }
    }
    if (!inBatch)
        return false;
    if (highest != version) {
        const std::int16_t kept = std::max(highest, version);
        for (auto& entry : (*m_lot)[level])
            if (entry.first == record->documentId)
                entry.second.version = kept;
        // The record's pair is raised along with the entry, or mbHasVersion would go on reporting
        // the lower version.
        for (auto& p : record->placements)
            if (p.first == *m_batch)
                p.second = kept;
    }
    return true;
}

// With neither revision option everything is wanted. Otherwise a pair from the where-used list is
// wanted once: asking removes it, so a second question about the same pair gives false. A forced
// question leaves the list alone.
bool LevelBuilder::mbWanted(std::int32_t documentId, std::int16_t version, bool force)
{
    if (!m_manager.m_overwriteVersionWithRevision && !m_manager.m_overwriteLatestWithRevision)
        return true;
    if (force)
        return true;
    auto& pairs = m_manager.m_whereUsedPairs;
    auto it = std::find(pairs.begin(), pairs.end(), upgrade::DocVersion(documentId, version));
    if (it == pairs.end())
        return false;
    pairs.erase(it);
    return true;
}

bool LevelBuilder::mbIsComplete(Record* record)
{
    std::unordered_map<std::int32_t, bool> memo;
    return mbIsCompleteMemo(record, memo);
}

// Completeness has no side effects, so each document is judged once per
// question; a document met again while it is being judged counts as complete.
bool LevelBuilder::mbIsCompleteMemo(Record* record, std::unordered_map<std::int32_t, bool>& memo)
{
    // A document outside the file type restriction counts as complete, and its references are not
    // looked at.
    if (!record || !mbMatchesFileType(record))
        return true;
    auto known = memo.find(record->documentId);
    if (known != memo.end())
        return known->second;
    // This provisional answer is what ends a reference cycle; the real one replaces it below.
    memo[record->documentId] = true;
    const bool latestParent = m_manager.mbIsLatestParentMode();
    bool complete = true;
    if (const auto* refs = gpoReferencesOf(record, record->latestVersion)) {
        for (const auto& ref : *refs) {
            Record* child = mpoFind(ref.first);
            if (!child || !mbMatchesFileType(child))
                continue;
            // A selected child must be placed at its latest version in some batch, and must be
            // complete itself.
            if ((latestParent && child->selected && !mbHasVersion(child, child->latestVersion)) ||
                !mbIsCompleteMemo(child, memo)) {
                complete = false;
                break;
            }
        }
    }
    if (complete) {
        // The references are in order, so the document's own placement decides. In modes that
        // match neither case nothing more is asked of it.
        if (latestParent && record->selected)
            complete = mbHasVersion(record, record->latestVersion);
        else if (m_manager.m_upgradeMode == UpgradeMode::OverwriteAllVersions ||
                 (m_manager.m_overwriteLatestVersion && m_manager.m_overwriteVersionWithRevision))
            complete = mbHasVersion(record, record->latestVersion) || record->folderId == 0;
    }
    memo[record->documentId] = complete;
    return complete;
}

// Places the whole reference tree into one level, references first. With useLatest each child is
// taken at its latest version and placed once; without it the version named by the reference
// counts, and a document met at several versions keeps the highest.
void LevelBuilder::mvPlaceWithReferences(Record* record, std::size_t level, std::int32_t folderId,
                                         std::int16_t version, bool force, bool useLatest)
{
    // With use-latest a document already in the batch was placed after its
    // whole reference tree, so walking it again changes nothing.
    if (m_onPath.count(record->documentId) || (useLatest && mbInBatch(record)))
        return;
    if (!useLatest && mbAlreadyWalked(m_walked, record, version))
        return;
    // Asked before the walk, as the answer goes down as force: below a wanted document everything
    // is placed, while below an unwanted one each child needs a pair of its own.
    const bool wanted = mbWanted(record->documentId, version, force);
    mvWalkReferences(record, version, [&](Record* child, const auto& ref) {
        mvPlaceWithReferences(child, level, ref.folderId, useLatest ? child->latestVersion : ref.version, wanted,
                              useLatest);
        return true;
    });
    if (useLatest) {
        if (!mbInBatch(record))
            mvPlace(record, level, folderId, version);
        return;
    }
    // An unwanted document is left out although its references have been walked, and one already
    // in the level is only raised.
    if (!wanted || mbKeepHighest(record, level, version))
        return;
    mvPlace(record, level, folderId, version);
}

// Adds what is still lacking below a document. With direct, references count at the version they
// name and must be in the current batch; without it, the child's latest version in any batch is
// enough. For a reference to version 2 of a child whose latest is 4, the target is 2 when direct
// and 4 otherwise.
void LevelBuilder::mvCompleteReferences(Record* record, std::size_t level, std::int32_t folderId,
                                        std::int16_t version, bool direct, bool allow)
{
    if (m_onPath.count(record->documentId))
        return;
    const bool latestParent = m_manager.mbIsLatestParentMode();
    mvWalkReferences(record, version, [&](Record* child, const auto& ref) {
        const std::int16_t target = direct ? ref.version : child->latestVersion;
        const bool done =
            direct ? mbHasPlacement(child, *m_batch, ref.version) : mbHasVersion(child, child->latestVersion);
        if (done) {
            // A child already placed is still walked, because documents below it may be lacking.
            mvCompleteReferences(child, level, ref.folderId, target, false, true);
            return true;
        }
        const bool matching = mbMatchesFileType(child) || direct;
        // An unselected child is walked at the version referenced but not placed itself: allow is
        // false, which in latest-parent mode bars the placement at the end.
        if (latestParent && matching && !direct && !child->selected)
            mvCompleteReferences(child, level, ref.folderId, ref.version, false, false);
        else
            mvCompleteReferences(child, level, ref.folderId, target, matching, true);
        return true;
    });
    // Tested after the walk, so the references are dealt with even when the document itself needs
    // no placing.
    if ((mbHasVersion(record, version) || !mbMatchesFileType(record)) && !direct)
        return;
    if ((!latestParent || allow) && !mbKeepHighest(record, level, version))
        mvPlace(record, level, folderId, version);
}

// Works in two ways. Without follow, each referenced document not yet expanded gets a level opened
// for each of its versions, from 1 to the latest. With follow, the references are placed at the
// versions they name, in the level now open.
void LevelBuilder::mvExpandReferencedVersions(Record* record, std::int32_t folderId, std::int16_t version,
                                              bool follow)
{
    if (m_onPath.count(record->documentId) || (follow && mbAlreadyWalked(m_followed, record, version)))
        return;
    const bool assembliesOnly = m_onlyType == 2;
    mvWalkReferences(record, version, [&](Record* child, const auto& ref) {
        if (follow) {
            mvExpandReferencedVersions(child, ref.folderId, ref.version, true);
            return true;
        }
        if (child->expanded || (assembliesOnly && child->fileType != 2))
            return true;
        for (std::int16_t w = 1; w <= child->latestVersion; ++w) {
            // Read before the recursion, which may place this version. A version that already has
            // a placement is not followed but only searched for further documents to expand.
            const bool unplaced = !mbHasVersion(child, w);
            mvOpenLevel();
            mvExpandReferencedVersions(child, ref.folderId, w, unplaced);
        }
        // Set once all versions are done, so a document shared by several parents is expanded
        // once.
        child->expanded = true;
        return !assembliesOnly;
    });
    if (mbHasVersion(record, version) && !follow)
        return;
    // miLast() is asked only now, since the walk may have opened further levels and moved the
    // batch number on.
    if (!mbKeepHighest(record, miLast(), version))
        mvPlace(record, miLast(), folderId, version);
}

// Places the versions of the main file that the where-used list names, then the listed pairs of
// other documents that are still left.
void LevelBuilder::mvPlaceWhereUsed(Record* main)
{
    // The query appends to the list, so pairs of the previous main file must go first.
    m_manager.m_whereUsedPairs.clear();
    m_host.mvQueryWhereUsed(main->documentId);
    for (std::int16_t v = 1; v <= main->latestVersion; ++v) {
        mvOpenLevel();
        // This takes the pair out of the list. The result is passed on as force, because asking
        // again inside the walk would no longer find the pair.
        const bool wanted = mbWanted(main->documentId, v, false);
        mvPlaceWithReferences(main, miLast(), main->folderId, v, wanted, false);
        if (!mbHasPlacement(main, *m_batch, v) && wanted && !mbKeepHighest(main, miLast(), v))
            mvPlace(main, miLast(), main->folderId, v);
    }
    // The walks take pairs out of the list as they place them: only the pairs
    // still listed when their turn comes are handled.
    const std::vector<upgrade::DocVersion> pending = m_manager.m_whereUsedPairs;
    // The loop runs over a copy, since the walks erase from the list itself.
    for (const auto& pair : pending) {
        const auto& now = m_manager.m_whereUsedPairs;
        if (std::find(now.begin(), now.end(), pair) == now.end())
            continue;
        Record* record = mpoFind(pair.first);
        if (!record || mbHasVersion(record, pair.second))
            continue;
        mvOpenLevel();
        mvPlaceWithReferences(record, miLast(), record->folderId, pair.second, true, false);
        if (!mbHasPlacement(record, *m_batch, pair.second) && !mbKeepHighest(record, miLast(), pair.second))
            mvPlace(record, miLast(), record->folderId, pair.second);
    }
}

void LevelBuilder::mvBuildLatestParent(Record* main)
{
    const std::int16_t latest = main->latestVersion;
    // With either revision option mvPlaceWhereUsed has already placed the wanted versions, so only
    // the completion below remains.
    if (!m_manager.m_overwriteVersionWithRevision && !m_manager.m_overwriteLatestWithRevision) {
        mvOpenLevel();
        mvPlaceWithReferences(main, miLast(), main->folderId, latest, false, false);
        if (!mbInBatch(main))
            mvPlace(main, miLast(), main->folderId, latest);
    }
    mvCompleteMainFile(main, true);
}

// Completion passes until the main file is complete. A pass that placed
// nothing leaves the last level empty, so the next opening reuses it and the
// batch number stays: the loop then stops instead of repeating for ever.
void LevelBuilder::mvCompleteMainFile(Record* main, bool overwriteOneVersion)
{
    const std::int16_t latest = main->latestVersion;
    // A flag is needed beside lastBatch because 0 could be a real batch number in the first pass.
    bool remembered = false;
    std::uint32_t lastBatch = 0;
    while (!mbIsComplete(main)) {
        mvOpenLevel();
        // If the pass for batch 7 placed nothing, opening a level leaves the number at 7, which
        // equals lastBatch, and the loop ends with the file still incomplete.
        if (remembered && *m_batch == lastBatch) {
            m_host.mvDebug(L"Hitting a corner case for the file, fix already in place: " + msPathOf(main), true);
            return;
        }
        // The main file is walked as direct only while its latest version has no placement.
        mvCompleteReferences(main, miLast(), main->folderId, latest, !mbHasVersion(main, latest), true);
        // With overwriteOneVersion a main file outside the file type restriction is not placed
        // here.
        if ((!overwriteOneVersion || mbMatchesFileType(main)) && !mbHasVersion(main, latest))
            mvPlace(main, miLast(), main->folderId, latest);
        remembered = true;
        lastBatch = *m_batch;
        // What follows only logs the level just filled.
        if (!overwriteOneVersion || !m_host.mbDebugWanted())
            continue;
        const auto& level = m_lot->back();
        m_host.mvDebug(gsFormat(L"BatchIndex(%ld) Size(%ld) ", static_cast<long>(*m_batch),
                                     static_cast<long>(level.size())),
                       true);
        m_host.mvDebug(L"Batch Start", true);
        for (const auto& entry : level) {
            const Record* record = mpoFind(entry.first);
            m_host.mvDebug(L"Version: " + gsFormat(L" %ld ", static_cast<long>(entry.second.version)) +
                               (record ? msPathOf(record) : std::wstring()),
                           true);
        }
        m_host.mvDebug(L"Batch End", false);
        m_host.mvDebug(L"\n\n", false);
    }
}

std::wstring LevelBuilder::msPathOf(const Record* record) const
{
    std::wstring path = record->folder;
    if (!path.empty() && path.back() != L'\\')
        path += L'\\';
    return path + record->name;
}

// The caller's number and lot are changed in place, so they carry on from one main file to the
// next. An unknown document leaves the lot with at least one level and changes nothing else.
void LevelBuilder::mvBuildLevels(std::int32_t mainDocumentId, std::uint32_t& batchNumber, Lot& levels)
{
    m_batch = &batchNumber;
    m_lot = &levels;
    if (levels.empty())
        levels.emplace_back();
    Record* main = mpoFind(mainDocumentId);
    if (!main)
        return;
    m_host.mvDebug(L"::Identified main file: " + msPathOf(main), true);
    const std::int16_t latest = main->latestVersion;
    switch (m_manager.m_upgradeMode) {
    case UpgradeMode::OverwriteAllVersions: {
        // Each version is given its own level, oldest first. If the last level is still empty,
        // version 1 uses it under the number passed in.
        for (std::int16_t v = 1; v <= latest; ++v) {
            mvOpenLevel();
            mvPlaceWithReferences(main, miLast(), main->folderId, v, true, false);
            // The walk skips a version it has already walked in this batch, so the main file is
            // checked for separately.
            if (!mbInBatch(main))
                mvPlace(main, miLast(), main->folderId, v);
        }
        mvCompleteMainFile(main, false);
        // Documents below the main file get all their versions only without a file type pattern,
        // or when type 2 is asked for and the main file is of another type.
        if (m_fileType.empty() || (m_onlyType == 2 && main->fileType != 2))
            for (std::int16_t v = 1; v <= latest; ++v)
                mvExpandReferencedVersions(main, main->folderId, v, false);
        break;
    }
    case UpgradeMode::OverwriteVersion:
        // The two steps can both run; the where-used placement comes first, so the completion sees
        // what it placed.
        if (m_manager.m_overwriteVersionWithRevision || m_manager.m_overwriteLatestWithRevision)
            mvPlaceWhereUsed(main);
        if (m_manager.m_overwriteLatestVersion)
            mvBuildLatestParent(main);
        break;
    default:
        // The other modes put the whole tree at latest versions into level 0 and open no level, so
        // the batch number stays as passed in.
        mvPlaceWithReferences(main, 0, main->folderId, latest, false, true);
        if (!mbInBatch(main))
            mvPlace(main, 0, main->folderId, latest);
        break;
    }
}

// Runs only in latest-parent mode, for selected files with a folder whose latest version no batch
// holds.
void LevelBuilder::mvPlaceMissedFiles(std::uint32_t& batchNumber, Lot& levels)
{
    if (!m_manager.mbIsLatestParentMode())
        return;
    m_batch = &batchNumber;
    m_lot = &levels;
    if (levels.empty())
        levels.emplace_back();
    for (const auto& [id, record] : m_manager.m_files) {
        // Tested anew for each record, because the walk of an earlier one may have placed this
        // file as a reference.
        if (!record || mbHasVersion(record, record->latestVersion) || !record->selected || record->folderId == 0)
            continue;
        // mvOpenLevel is not used here, as it would raise the number together with the level; in
        // this loop the number is raised after each record.
        if (!levels.back().empty())
            levels.emplace_back();
        mvCompleteReferences(record, miLast(), record->folderId, record->latestVersion, false, true);
        // The first record handled is placed under the number passed in. The number counts
        // records, not levels: one that places nothing leaves its empty level to the next record
        // but still uses up a number.
        ++batchNumber;
    }
}
