// The reference structure of the analysis records: the walk that completes the
// set, cycles, exclusions with what depends on them, the ancestor searches
// through the vault's where-used information and the where-used query of the
// batching.
#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include "Bstr.h"
#include "ComError.h"
#include "ComPtr.h"
#include "KorvidVault.h"
#include "Lexara.h"
#include "analysis/AnalysisUi.h"
#include "analysis/AnalysisVault.h"
#include "manager/UpgradeMgr.h"
#include "state/WizardState.h"
#include "util/Str.h"
#include "vault/VaultHelper.h"
#include "util/TranslatedFormat.h"

namespace {

using Record = CUpgradeMgr::_CONVFILEINFO;
using RecordCopies = std::vector<std::unique_ptr<Record>>;

// Takes over the records of raw (new copies) and empties it.
RecordCopies goAdoptCopies(std::vector<Record*>& raw)
{
    // Room is reserved first, so adding an owner does not reallocate, and raw is emptied after
    // each pointer has its owner.
    RecordCopies owned;
    owned.reserve(raw.size());
    for (Record* copy : raw)
        owned.emplace_back(copy);
    raw.clear();
    return owned;
}

// The version entries a loop over versions 1..n may visit: never more than the
// record really has.
std::size_t guVersionBound(const Record* record, long n)
{
    // The sign is tested before the cast, as a negative n would turn into a huge unsigned number.
    // With 3 stored versions, n = 5 gives 3, n = 2 gives 2 and n = -1 gives 0.
    if (!record || n <= 0)
        return 0;
    return std::min<std::size_t>(static_cast<std::size_t>(n), record->versions.size());
}

IUnknown* gpoWizardVaultUnknown()
{
    UpgradeWizardState* wizard = gpoGetWizard();
    return wizard && wizard->m_vault ? reinterpret_cast<IUnknown*>(wizard->m_vault.Get()) : nullptr;
}

// The where-used records of a file asked with a folder id.
std::vector<KvdWhereUsedItem> gvWhereUsed(IKvdFile5* file, long folderId)
{
    // A null or empty array gives an empty list, which callers read as "no parents"; a failed call
    // raises ComError.
    SafeArray parents;
    gvThrowIfFailed(file->GetWhereUsed(folderId, parents.Put()), L"GetWhereUsed()");
    std::vector<KvdWhereUsedItem> items;
    if (!parents.Get())
        return items;
    LONG count = parents.Count();
    if (count <= 0)
        return items;
    SafeArrayData<KvdWhereUsedItem> data(parents.Get());
    items.reserve(static_cast<std::size_t>(count));
    for (LONG i = 0; i < count; ++i) {
        KvdWhereUsedItem item = data[static_cast<std::size_t>(i)];
        item.bsName = nullptr;  // names stay with the array
        items.push_back(item);
    }
    return items;
}

}  // namespace

// Walks depth first through the references of the record's versions, adds referenced documents
// that have no record yet, and leaves on each child its parent links, its parent count and the
// shared mark. The cycle test and the exclusions below depend on these.
void CUpgradeMgr::mvWalkReferences(_CONVFILEINFO* record)
{
    if (!record)
        return;
    // Set before the recursion, so a cycle that leads back here ends instead of recursing without
    // limit.
    record->visited = true;
    // A record with a folder is walked up to its latest version, one without a folder up to its
    // selected version.
    const long n = record->folderId != 0 ? record->latestVersion : record->selectedVersion;
    const std::size_t bound = guVersionBound(record, n);
    for (std::size_t index = 0; index < bound; ++index) {
        const std::int16_t v = static_cast<std::int16_t>(index + 1);
        // Works on a copy, so the loop does not depend on the record's own list while the calls
        // below add records and recurse.
        const std::vector<BatchEntry> references = record->versions[index].references;
        for (const BatchEntry& reference : references) {
            const std::int32_t documentId = reference.first;
            const std::int32_t folderId = reference.second.folderId;
            _CONVFILEINFO* child = mpoFindFile(documentId);
            const bool existed = child != nullptr;
            if (!child) {
                _CONVFILEINFO probe;
                probe.documentId = documentId;
                probe.folderId = folderId;
                probe.checkedInVersion = -1;
                probe.size = 0xFFFFFFFFu;
                child = mpoAddFileWithVersions(&probe, false, false);
                if (!child) {
                    // The reference stays in the version's list although it has no record, which
                    // is one reason why later loops test the result of mpoFindFile.
                    gvLogEvent(L"poXref == NULL (%d, %d)", documentId, folderId);
                    continue;
                }
            }
            // The first reference that reaches a shared child with references in its version 1
            // decides the child's folder. For a child in folder 10, a reference naming 20 moves it
            // to 20 and fixes it; a later one naming 30 changes nothing.
            if (existed && child->shared && !mbHasLeafVersion(child, 1) &&
                (!child->folderFixed || child->folderId == folderId)) {
                child->folderFixed = true;
                child->folderId = folderId;
            }
            // The child inherits the record's links before it is walked, so they travel further
            // down. With 1 referencing 2 and 2 referencing 3, each from version 1, document 3 ends
            // with (1,1) and (2,1).
            if (!record->parentLinks.empty())
                child->parentLinks.insert(record->parentLinks.begin(), record->parentLinks.end());
            child->parentLinks.insert({record->documentId, v});
            if (record->shared)
                child->shared = true;
            // Counts references, not distinct parents: two versions of one parent that both
            // reference the child add 2. Exclusion lowers the count by the same measure, reference
            // by reference.
            ++child->referencingParents;
            if (!child->visited)
                mvWalkReferences(child);
        }
    }
}

// A reference is cyclic when the referenced document is among the record's parent links. A hit
// also puts the record's paths into m_cyclicFiles, so the call is more than a query.
bool CUpgradeMgr::mbIsCyclicReference(_CONVFILEINFO* record, std::int32_t documentId)
{
    if (!record)
        return false;
    // The smallest version makes the search land on the document's first link, whatever its
    // version. With links (4,2), (7,1) and (7,3), document 7 lands on (7,1) and matches; document
    // 5 lands there too, and the id test below rejects it.
    auto it = record->parentLinks.lower_bound({documentId, std::numeric_limits<std::int16_t>::min()});
    if (it == record->parentLinks.end() || it->first != documentId)
        return false;
    mvAddPathsToSet(record, m_cyclicFiles);
    return true;
}

void CUpgradeMgr::mvAddPathsToSet(_CONVFILEINFO* record, std::set<std::wstring>& paths)
{
    if (!record)
        return;
    for (const auto& item : record->folderPaths)
        paths.insert(item.second);
}

void CUpgradeMgr::mvGetReferences(_CONVFILEINFO* record, std::int32_t version, std::vector<BatchEntry>& references)
{
    // Emptied first, so a null record or an unknown version gives no references rather than the
    // caller's old content.
    references.clear();
    if (!record)
        return;
    if (const _VERSIONREFS* entry = record->mpoGetVersion(version))
        references = entry->references;
}

// A null record and a version without an entry both count as leaves, so false means that
// references were really found.
bool CUpgradeMgr::mbHasLeafVersion(_CONVFILEINFO* record, std::int32_t version)
{
    if (!record)
        return true;
    const _VERSIONREFS* entry = record->mpoGetVersion(version);
    return !entry || entry->references.empty();
}

// Climbs through the vault's where-used information to parents that have a record. With
// includeSelf, out receives the manager's own records along the way, which the caller must not
// free. Without it, out receives new copies of the topmost records, which the caller must free. An
// int is thrown when a file object cannot be had.
void CUpgradeMgr::mvCollectAncestors(_CONVFILEINFO* record, std::vector<_CONVFILEINFO*>& out, bool includeSelf,
                                     bool allPaths)
{
    ComPtr<IKvdFile5> file;
    // Looks in the cache first, then at the file object the record holds, and asks the vault last.
    auto cached = m_ancestorCache.find(record->documentId);
    if (cached != m_ancestorCache.end() && cached->second) {
        file = cached->second;
    } else {
        if (record->vaultFile) {
            long id = 0;
            // The held object is used if it still answers with this document's id; otherwise the
            // vault is asked.
            if (SUCCEEDED(record->vaultFile->get_ID(&id)) && id == record->documentId)
                file = record->vaultFile;
        }
        if (!file)
            file = VaultHelper(gpoWizardVaultUnknown(), nullptr, nullptr).mpoGetFile(record->documentId);
        if (file)
            m_ancestorCache[record->documentId] = file;
    }
    if (!file)
        throw -1;
    if (includeSelf)
        out.push_back(record);
    bool found = false;
    for (const KvdWhereUsedItem& parent : gvWhereUsed(file.Get(), 0)) {
        _CONVFILEINFO* parentRecord = mpoFindFile(parent.lDocumentID);
        // A parent outside the files map does not count, so "topmost" means topmost within the
        // analysis.
        if (!parentRecord)
            continue;
        if (!allPaths) {
            // Set even for a visited parent, because the record is still not topmost. If 4 has the
            // parents 2 and 3, and both have the parent 1, the way through 3 meets 1 again and
            // yields no second copy.
            found = true;
            if (parentRecord->visited)
                continue;
            parentRecord->visited = true;
            mvCollectAncestors(parentRecord, out, includeSelf, allPaths);
        } else {
            // In this mode the output list takes the place of the visited flags.
            if (std::find(out.begin(), out.end(), parentRecord) != out.end())
                continue;
            found = true;
            mvCollectAncestors(parentRecord, out, includeSelf, allPaths);
        }
    }
    // A copy stays valid when the manager's record is deleted, which the exclusions do while they
    // still work through the ancestors.
    if (!found && !includeSelf)
        out.push_back(new _CONVFILEINFO(*record));
}

bool CUpgradeMgr::mbGetAncestors(const std::list<upgrade::NonLatestReference>& list, std::vector<_CONVFILEINFO*>& out,
                                 bool includeSelf)
{
    // The flags are cleared once for the whole list, not per entry, so an ancestor common to two
    // entries is collected once. The cache also starts empty and is emptied on each way out, so no
    // file objects are held after the search.
    mvClearVisitedFlags();
    m_ancestorCache.clear();
    try {
        for (const upgrade::NonLatestReference& entry : list) {
            _CONVFILEINFO* record = mpoFindFile(entry.referencingId);
            if (!record) {
                std::wstring text = gsFormat(
                    gsTranslatedFormat(23,
                                 L"Error: mbGetAncestors failed to find file ID %d in list of files to convert.")
                        .c_str(),
                    entry.referencingId);
                if (m_mainLog)
                    m_mainLog->mvWriteLine(false, L"%s", text.c_str());
                else
                    giAnalysisMessageBox(nullptr, text, MB_OK | MB_ICONERROR);
                // An entry without a record is reported and skipped; it does not make the search
                // fail.
                continue;
            }
            // This record was already reached from an earlier entry, and its ancestors with it.
            if (record->visited)
                continue;
            record->visited = true;
            mvCollectAncestors(record, out, includeSelf, false);
        }
    } catch (int) {
        m_ancestorCache.clear();
        // out keeps what was collected before the failure, so a caller that asked for copies must
        // free them in this case too.
        return false;
    } catch (const ComError& e) {
        m_ancestorCache.clear();
        gvReportVaultError(e.GetErrorCode(), m_mainLog.get());
        return false;
    }
    m_ancestorCache.clear();
    return true;
}

// Adds parent records from the files map to out as the manager's own pointers. The start record is
// neither added nor marked at the outset. A file that cannot be had throws an int.
void CUpgradeMgr::mvGetParentFiles(_CONVFILEINFO* record, std::vector<_CONVFILEINFO*>& out, bool recursive,
                                   bool skipVisited)
{
    if (!record)
        return;
    ComPtr<IKvdFile5> file = VaultHelper(gpoWizardVaultUnknown(), nullptr, nullptr).mpoGetFile(record->documentId);
    if (!file)
        throw 1;
    for (const KvdWhereUsedItem& parent : gvWhereUsed(file.Get(), record->folderId)) {
        _CONVFILEINFO* parentRecord = mpoFindFile(parent.lDocumentID);
        if (!parentRecord)
            continue;
        if (skipVisited) {
            if (parentRecord->visited)
                continue;
            parentRecord->visited = true;
        } else if (std::find(out.begin(), out.end(), parentRecord) != out.end()) {
            continue;  // already searched: a cycle would recurse for ever
        }
        // Added before the recursion, since the search of out above is what stops a repeated
        // parent.
        out.push_back(parentRecord);
        if (recursive)
            mvGetParentFiles(parentRecord, out, recursive, skipVisited);
    }
}

void CUpgradeMgr::mvExcludeFiles(const std::list<std::int32_t>& documentIds, bool remove)
{
    for (std::int32_t id : documentIds) {
        // Looked up afresh for each id, because excluding one file can delete the records of
        // others further down the list. This is why ids are passed and not pointers.
        _CONVFILEINFO* record = mpoFindFile(id);
        if (record && !record->aborted)
            mvExcludeFile(record, remove);
    }
}

// Excludes a record and then the children that nothing else needs. With remove set the record
// leaves the map and is deleted, so the caller's pointer is invalid afterwards; otherwise it stays
// in the map marked as aborted.
void CUpgradeMgr::mvExcludeFile(_CONVFILEINFO* record, bool remove)
{
    if (!record)
        return;
    const std::size_t bound = guVersionBound(record, record->latestVersion);
    for (std::size_t index = 0; index < bound && index < record->versions.size(); ++index) {
        const std::vector<BatchEntry> references = record->versions[index].references;
        for (const BatchEntry& reference : references) {
            _CONVFILEINFO* child = mpoFindFile(reference.first);
            if (!child || child == record)
                continue;
            // The count is unsigned and must not be lowered below zero; a child already at zero is
            // not excluded from here.
            if (child->referencingParents == 0)
                continue;
            --child->referencingParents;
            // A child referenced twice by this record and by nobody else goes from 2 to 1 to 0 and
            // is excluded at the second reference. One more parent would leave it at 1 and keep
            // it, and so does a referenced version already in the target format.
            if (child->referencingParents == 0 && !mbIsVersionInTargetFormat(child, reference.second.version) &&
                !child->aborted)
                mvExcludeFile(child, remove);
        }
    }
    if (!remove) {
        record->aborted = true;
        return;
    }
    // The paths must be noted while the record still exists.
    mvAddPathsToSet(record, m_excludedFiles);
    auto it = m_files.find(record->documentId);
    if (it != m_files.end() && it->second == record)
        m_files.erase(it);
    delete record;
}

// Takes ownership of the given records, frees them and empties the list. Unlike mvExcludeFile it
// lowers the children's counts without excluding a child that reaches zero.
void CUpgradeMgr::mvDropFiles(std::vector<_CONVFILEINFO*>& records)
{
    for (_CONVFILEINFO* record : records) {
        if (!record)
            continue;
        mvAddPathsToSet(record, m_excludedFiles);
        for (const _VERSIONREFS& entry : record->versions) {
            for (const BatchEntry& reference : entry.references) {
                _CONVFILEINFO* child = mpoFindFile(reference.first);
                if (!child || child == record)
                    continue;
                // Computed as a signed number so that a count of 0 gives -1, which is then stored
                // as 0 instead of wrapping.
                std::int16_t count = static_cast<std::int16_t>(child->referencingParents - 1);
                child->referencingParents = static_cast<std::uint16_t>(count < 0 ? 0 : count);
            }
        }
        m_files.erase(record->documentId);
        delete record;
    }
    records.clear();
}

// Collects the topmost ancestors first, then excludes the given files, and finally drops the
// ancestors. The search needs the records that the exclusion deletes, so the order cannot be
// turned round.
void CUpgradeMgr::mvExcludeWithAncestors(std::vector<_CONVFILEINFO*>& records)
{
    mvClearVisitedFlags();
    m_ancestorCache.clear();
    std::vector<_CONVFILEINFO*> collected;  // new copies, owned at once below
    std::list<std::int32_t> ids;
    try {
        for (_CONVFILEINFO* record : records) {
            mvCollectAncestors(record, collected, false, false);
            // The id is kept, not the pointer, since the exclusion below can delete the record
            // before its turn comes.
            ids.push_back(record->documentId);
            mvAddPathsToSet(record, m_excludedFiles);
        }
    } catch (...) {
        m_ancestorCache.clear();
        // Takes over the copies made so far, so they are freed when the exception leaves.
        RecordCopies dropped = goAdoptCopies(collected);
        throw;
    }
    m_ancestorCache.clear();
    RecordCopies copies = goAdoptCopies(collected);
    mvExcludeFiles(ids, true);
    // A copy whose record the exclusion has already removed (an excluded
    // record that was itself top level) would lower its children a second time.
    std::erase_if(copies, [this](const std::unique_ptr<_CONVFILEINFO>& copy) { return !mpoFindFile(copy->documentId); });
    // Two copies of one record: the second finds no record any more.
    auto byId = [](const std::unique_ptr<_CONVFILEINFO>& a, const std::unique_ptr<_CONVFILEINFO>& b) {
        return a->documentId < b->documentId;
    };
    // std::unique removes equal neighbours only, so the copies must be sorted by id first.
    std::sort(copies.begin(), copies.end(), byId);
    copies.erase(std::unique(copies.begin(), copies.end(),
                             [](const std::unique_ptr<_CONVFILEINFO>& a, const std::unique_ptr<_CONVFILEINFO>& b) {
                                 return a->documentId == b->documentId;
                             }),
                 copies.end());
    std::vector<_CONVFILEINFO*> unique;
    // With the room reserved, push_back cannot fail after release() has given up a copy.
    unique.reserve(copies.size());
    for (std::unique_ptr<_CONVFILEINFO>& copy : copies)
        unique.push_back(copy.release());  // mvDropFiles frees them
    mvDropFiles(unique);
}

bool CUpgradeMgr::mvAbortAncestors(_CONVFILEINFO* record)
{
    if (!record)
        return false;
    std::list<upgrade::NonLatestReference> list;
    upgrade::NonLatestReference entry;
    entry.referencingId = record->documentId;
    list.push_back(entry);
    std::vector<_CONVFILEINFO*> collected;
    // With includeSelf set the list holds the manager's own records, so the flag below lands on
    // them and nothing is freed. If the search fails, the ancestors found up to then are still
    // marked and false is returned.
    bool result = mbGetAncestors(list, collected, true);
    for (_CONVFILEINFO* ancestor : collected)
        ancestor->aborted = true;
    return result;
}

bool CUpgradeMgr::mbHasConvertedReference(_CONVFILEINFO* record, std::int32_t version)
{
    if (!record)
        return false;
    const _VERSIONREFS* entry = record->mpoGetVersion(version);
    if (!entry)
        return false;
    for (const BatchEntry& reference : entry->references) {
        const _CONVFILEINFO* child = mpoFindFile(reference.first);
        if (!child)
            continue;
        // Looks at the version that is referenced, not at the child's latest: a reference to
        // version 2 is judged by version 2 alone. References further down are not followed.
        const _VERSIONREFS* childVersion = child->mpoGetVersion(reference.second.version);
        if (childVersion && childVersion->converted && !childVersion->noArchiveAction)
            return true;
    }
    return false;
}

// The list is both the result and the guard against repeats. For 1 referencing 2 and 3, and 2
// referencing 3, it ends as 2, 3.
void CUpgradeMgr::mvCollectDescendants(_CONVFILEINFO* record, std::list<std::int32_t>& documentIds)
{
    if (!record)
        return;
    const std::size_t bound = guVersionBound(record, record->latestVersion);
    for (std::size_t index = 0; index < bound; ++index) {
        for (const BatchEntry& reference : record->versions[index].references) {
            if (std::find(documentIds.begin(), documentIds.end(), reference.first) != documentIds.end())
                continue;
            // Added before the recursion, which ends cycles, and before the lookup, so documents
            // without a record are listed too.
            documentIds.push_back(reference.first);
            if (_CONVFILEINFO* child = mpoFindFile(reference.first))
                mvCollectDescendants(child, documentIds);
        }
    }
}

// Adds the versions found for a document and its descendants to m_whereUsedPairs, which
// mbTakeWhereUsedPair later uses up. A vault failure is shown to the user, and the reduction at
// the end still runs on the pairs gathered so far.
void CUpgradeMgr::mvQueryWhereUsed(std::int32_t documentId)
{
    try {
        ComPtr<IKvdVault> vault = gpoGetAnalysisVault();
        if (!vault)
            throw ComError(E_POINTER, L"CreateUtility()");
        ComPtr<IKvdUtilityFactory> factory = vault.QueryTo<IKvdUtilityFactory>();
        ComPtr<IUnknown> unknown;
        gvThrowIfFailed(factory->CreateUtility(KVD_UTIL_WHEREUSED, unknown.Put()), L"CreateUtility()");
        ComPtr<IKvdWhereUsedUtil> whereUsed = unknown.QueryTo<IKvdWhereUsedUtil>();
        if (_CONVFILEINFO* record = mpoFindFile(documentId)) {
            gvThrowIfFailed(whereUsed->AddID(documentId), L"AddID()");
            std::list<std::int32_t> descendants;
            mvCollectDescendants(record, descendants);
            // The document and its descendants go into one query, so a single Run answers for all
            // of them.
            for (std::int32_t id : descendants)
                gvThrowIfFailed(whereUsed->AddID(id), L"AddID()");
            SafeArray results;
            gvThrowIfFailed(whereUsed->Run(KVD_WHEREUSED_ALLVERSIONS, results.Put()), L"Run()");
            if (results.Get() && results.Count() > 0) {
                SafeArrayData<KvdWhereUsedItem> data(results.Get());
                for (LONG i = 0, n = results.Count(); i < n; ++i) {
                    const KvdWhereUsedItem& item = data[static_cast<std::size_t>(i)];
                    // Entries without a name are not taken over as pairs.
                    if (!item.bsName || ::SysStringLen(item.bsName) == 0)
                        continue;
                    upgrade::DocVersion pair{item.lDocumentID, static_cast<std::int16_t>(item.lVersion)};
                    // The list grows over several calls, so a pair found by an earlier one must
                    // not be added again.
                    if (std::find(m_whereUsedPairs.begin(), m_whereUsedPairs.end(), pair) == m_whereUsedPairs.end())
                        m_whereUsedPairs.push_back(pair);
                }
            }
        }
    } catch (const ComError& e) {
        gvShowVaultError(e.GetErrorCode());
    }
    // Keeps the highest version of each document: (4,1), (4,3) and (6,2) become (4,3) and (6,2).
    // Since the list spans calls, a later call can replace a version kept earlier.
    if (m_overwriteLatestWithRevision) {
        std::map<std::int32_t, std::int16_t> highest;
        for (const auto& pair : m_whereUsedPairs) {
            auto it = highest.find(pair.first);
            if (it == highest.end() || it->second < pair.second)
                highest[pair.first] = pair.second;
        }
        std::vector<upgrade::DocVersion> kept;
        for (const auto& pair : m_whereUsedPairs)
            if (highest[pair.first] == pair.second &&
                std::find(kept.begin(), kept.end(), pair) == kept.end())
                kept.push_back(pair);
        m_whereUsedPairs.swap(kept);
        for (const auto& pair : m_whereUsedPairs)
            if (_CONVFILEINFO* record = mpoFindFile(pair.first))
                record->whereUsedVersion = pair.second;
    }
}

// Tells whether this version may be processed and uses up its pair, so asking twice for the same
// version gives true and then false. If neither overwrite option is on, or the call is forced, the
// answer is true and the list is left alone.
bool CUpgradeMgr::mbTakeWhereUsedPair(bool forced, std::int32_t documentId, std::int16_t version)
{
    if ((!m_overwriteVersionWithRevision && !m_overwriteLatestWithRevision) || forced)
        return true;
    auto it = std::find(m_whereUsedPairs.begin(), m_whereUsedPairs.end(), upgrade::DocVersion{documentId, version});
    if (it == m_whereUsedPairs.end())
        return false;
    m_whereUsedPairs.erase(it);
    return true;
}
