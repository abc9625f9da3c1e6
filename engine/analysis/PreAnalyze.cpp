// PreAnalyze: the checked search results become the analysis records of the
// run, with every referenced document, the reference structure and the
// exclusions for cycles, checked-out files and references to older versions.
#include <algorithm>
#include <exception>
#include "Bstr.h"
#include "ComError.h"
#include "ComPtr.h"
#include "KorvidVault.h"
#include "Lexara.h"
#include "analysis/AnalysisPhases.h"
#include "analysis/AnalysisUi.h"
#include "analysis/AnalysisVault.h"
#include "analysis/ProjectPaths.h"
#include "manager/UpgradeMgr.h"
#include "progress/ProgressReporter.h"
#include "state/WizardState.h"
#include "util/Str.h"
#include "vault/VaultHelper.h"
#include "util/Text.h"

namespace {

using Record = CUpgradeMgr::_CONVFILEINFO;

const wchar_t kStageName[] =
    L"PreAnalyze <Working on retrieving all the involved files based on search result and their selection>";

// The prefix and suffix are each joined with an underscore and left out when empty: prefix "A" and
// suffix "B" give "A_TRVTInternalActivity_B".
std::wstring gsStageLogName()
{
    UpgradeWizardState* wizard = gpoGetWizard();
    std::wstring name = L"TRVTInternalActivity";
    if (wizard && !wizard->m_logPrefix.empty())
        name = wizard->m_logPrefix + L"_" + name;
    if (wizard && !wizard->m_logSuffix.empty())
        name += L"_" + wizard->m_logSuffix;
    return name;
}

// Progress calls that tolerate a missing reporter.
struct Progress {
    ProgressReporter* reporter;
    void Total(UINT n) { if (reporter) reporter->mvSetTotal(n); }
    void Step(UINT index, const std::wstring& text, UINT count) { if (reporter) reporter->mvStartStepDefault(index, text, count); }
    void Position(UINT position) { if (reporter) reporter->mvSetPosition(position, std::wstring()); }
};


// Each record once, in the order first met.
std::vector<Record*> gvUnique(const std::vector<Record*>& records)
{
    // Compares pointers, not document ids. The search is linear in the records kept so far, which
    // keeps the order without a second container.
    std::vector<Record*> unique;
    for (Record* record : records)
        if (std::find(unique.begin(), unique.end(), record) == unique.end())
            unique.push_back(record);
    return unique;
}

}  // namespace

// Fills the manager's file and folder caches with one batch call for the search results. An object
// that does not come back, or comes back without the expected interface, is simply left out of its
// cache; a failed call raises ComError.
void gvPrefetchVaultObjects(CUpgradeMgr& manager)
{
    UpgradeWizardState* wizard = gpoGetWizard();
    if (!wizard || !wizard->m_vault)
        return;
    std::vector<KvdObjectRef> wanted;
    std::set<std::int32_t> files, folders;
    for (const Record* result : manager.m_searchResults) {
        if (!result)
            continue;
        // The set lets an id through once: two results for document 12 ask for it a single time.
        // Ids already in the cache are not asked for again.
        if (!manager.m_fileCache.count(result->documentId) && files.insert(result->documentId).second)
            wanted.push_back({KVD_OBJECT_FILE, result->documentId});
        // Folder id 0 stands for no folder here and is not requested.
        if (result->folderId != 0 && !manager.m_folderCache.count(result->folderId) &&
            folders.insert(result->folderId).second)
            wanted.push_back({KVD_OBJECT_FOLDER, result->folderId});
    }
    if (wanted.empty())
        return;
    ComPtr<IRecordInfo> info;
    // A safe array of structures needs the type's record description, which comes from the
    // registered type library.
    gvThrowIfFailed(::GetRecordInfoFromGuids(LIBID_KorvidVaultLib, 5, 29, 0, __uuidof(KvdObjectRef), info.Put()),
                    L"GetRecordInfoFromGuids()");
    SafeArray refs(::SafeArrayCreateVectorEx(VT_RECORD, 0, static_cast<ULONG>(wanted.size()), info.Get()));
    if (!refs.Get())
        throw ComError(E_OUTOFMEMORY, L"SafeArrayCreateVectorEx()");
    {
        // The block ends the accessor's life before the array is handed to the vault call.
        SafeArrayData<KvdObjectRef> data(refs.Get());
        for (std::size_t i = 0; i < wanted.size(); ++i)
            data[i] = wanted[i];
    }
    VaultHelper helper(reinterpret_cast<IUnknown*>(wizard->m_vault.Get()), nullptr, nullptr);
    SafeArray objects;
    SAFEARRAY* input = refs.Get();
    gvThrowIfFailed(helper.mhGetObjectsBatch(&input, objects.Put()), L"GetObjects()");
    if (!objects.Get())
        return;
    // Answers are matched to requests by position, so the smaller of the two counts keeps
    // wanted[i] in range: 5 answers to 3 requests are read as 3.
    LONG count = std::min<LONG>(objects.Count(), static_cast<LONG>(wanted.size()));
    if (count <= 0)
        return;
    SafeArrayData<VARIANT> data(objects.Get());
    for (LONG i = 0; i < count; ++i) {
        const VARIANT& value = data[static_cast<std::size_t>(i)];
        // An element without an object is passed over and the index still moves on, so later
        // answers stay in line with their requests.
        if (value.vt != VT_UNKNOWN || !value.punkVal)
            continue;
        ComPtr<IUnknown> object(value.punkVal);
        const KvdObjectRef& ref = wanted[static_cast<std::size_t>(i)];
        if (ref.lObjectType == KVD_OBJECT_FILE) {
            if (ComPtr<IKvdFile5> file = object.TryQuery<IKvdFile5>())
                manager.m_fileCache[ref.lObjectID] = file;
        } else if (ComPtr<IKvdFolder5> folder = object.TryQuery<IKvdFolder5>()) {
            manager.m_folderCache[ref.lObjectID] = folder;
        }
    }
}

// The checked-out files: listed for the user, then those held elsewhere are
// dropped and those held here excluded with their top-level ancestors.
static void gvHandleLockedFiles(CUpgradeMgr& manager)
{
    if (manager.m_lockedFiles.empty())
        return;
    const bool newVersions = manager.mbCreatesNewVersions();
    std::wstring message =
        newVersions ? gsText(353, L"Some files that you are trying to upgrade are checked out. They will be ignored "
                                  L"during the upgrade.")
                    : gsText(124, L"Some files cannot be processed because they are checked out on this workstation. "
                                  L"These files will be ignored during the upgrade.");
    std::vector<Record*> here, elsewhere;
    std::wstring lines;
    for (const upgrade::LockedFile& entry : manager.m_lockedFiles) {
        // When no new versions are created, files checked out elsewhere do not matter and are
        // neither listed nor dropped.
        if (!newVersions && !entry.lockedHere)
            continue;
        Record* record = manager.mpoFindFile(entry.documentId);
        if (!record)
            continue;
        if (entry.lockedHere) {
            here.push_back(record);
            lines += entry.text + L"\r\n";
        } else {
            elsewhere.push_back(record);
            // A file held elsewhere gets one line per version: versions 2 and 5 of "a" give "a -
            // 2" and "a - 5".
            for (std::int16_t version : entry.versions)
                lines += gsFormat(L"%s - %d", entry.text.c_str(), static_cast<int>(version)) + L"\r\n";
        }
    }
    if (here.empty() && elsewhere.empty())
        return;
    // Shown before anything is removed; when no entry has an analysis record the method has
    // already returned, so no empty list appears.
    giShowFilesDialog(false, gsText(13, L"Warning"), message, lines, nullptr);
    manager.mvClearVisitedFlags();
    // A document reached twice has two entries; its record is dropped once.
    std::vector<Record*> drop = gvUnique(elsewhere);
    std::vector<Record*> exclude = gvUnique(here);
    // Dropping comes first, so the ancestor search that follows no longer finds the dropped
    // records in the files map.
    manager.mvDropFiles(drop);
    manager.mvExcludeWithAncestors(exclude);
}

// Runs the stage in a fixed order: prefetch, records with their project paths, references, cycles,
// locked files, validation. Each step works on the files map as the one before left it. The result
// is false when a step fails and also when no file remains, so false does not imply that an error
// was shown.
bool CUpgradeMgr::PreAnalyze(ProgressReporter* reporter)
{
    Progress progress{reporter};
    m_debugLog.mvOpen(m_logFolder, gsStageLogName(), true, false);
    m_debugLog.mvWrite(std::wstring(L"\n\nSTAGE START: ") + kStageName, true);
    try {
        mvResetAnalysis();
        mvDeleteFiles();
        // Set before records are added: the paged path read deletes a record it has to drop when
        // this flag is on.
        m_recordsOwned = true;

        progress.Total(4);
        gvReportEventText(L"Retrieving file information...");
        progress.Step(0, gsText(56, L"Retrieving file information..."), static_cast<UINT>(m_searchResults.size()));
        gvPrefetchVaultObjects(*this);
        gvAnalysisPhaseEnded(analysis_phase::kPrefetch);

        // Counts the records really added, so a result that yields no record does not move the
        // progress.
        UINT given = 0;
        {
            // The records' project paths are read a page of records at a time.
            UpgradeWizardState* wizard = gpoGetWizard();
            // While this object lives, new records queue their path reads with it. The enclosing
            // block ends it before the reference walk, so records added there read their paths at
            // once.
            ProjectPathPages paths(*this, wizard ? wizard->m_database : RefPtr<Db>());
            for (Record* result : m_searchResults) {
                if (!result || !result->upgrade)
                    continue;
                if (mpoAddFileWithVersions(result, false, true))
                    progress.Position(given++);
                // A page read can delete queued records. That is harmless to this loop, which
                // keeps no pointer returned by mpoAddFileWithVersions.
                paths.mvReadIfFull();
            }
            // Reads the last, partly filled page; the destructor does not read it, and those
            // records would keep empty paths.
            paths.mvRead();
        }
        gvAnalysisPhaseEnded(analysis_phase::kRecords);

        m_debugLog.mvWrite(L"::Going through references of all the files involved 1 (START)", true);
        mvReadReferencesParallel();
        m_debugLog.mvWrite(L"::Going through references of all the files involved 1  (END)", true);
        mvClearFileCaches();
        gvAnalysisPhaseEnded(analysis_phase::kParallelRead);

        progress.Step(1, gsText(57, L"Searching for the referenced documents..."), static_cast<UINT>(m_files.size()));
        // The walk skips visited records, so a flag left from earlier work would hide a record and
        // all that is reached through it.
        mvClearVisitedFlags();
        m_debugLog.mvWrite(L"::Going through references of all the files involved 2 (START)", true);
        UINT index = 0;
        // The walk can add records to the map while this loop runs. It also walks them at once, so
        // meeting one here just moves the progress, which may then pass the total taken before the
        // loop.
        for (auto it = m_files.begin(); it != m_files.end(); ++it, ++index) {
            if (!it->second->visited)
                mvWalkReferences(it->second);
            progress.Position(index);
        }
        m_debugLog.mvWrite(L"::Going through references of all the files involved 2  (END)", true);
        gvAnalysisPhaseEnded(analysis_phase::kReferenceWalk);

        m_debugLog.mvWrite(L"::Removing cyclic references if there are any(START)", true);
        // Runs after the whole walk because it relies on the parent links gathered there. With
        // document 1 referencing 2 and 2 referencing 1, the walk gives 2 a link to 1 and 1 a link
        // to 2, so both references are erased. The links themselves are not changed here, and the
        // order of the records therefore does not matter.
        for (auto& item : m_files) {
            Record* record = item.second;
            for (_VERSIONREFS& entry : record->versions) {
                auto& references = entry.references;
                for (auto ref = references.begin(); ref != references.end();) {
                    if (!mbIsCyclicReference(record, ref->first)) {
                        ++ref;
                        continue;
                    }
                    if (Record* child = mpoFindFile(ref->first)) {
                        // The count must follow the erased reference, since exclusion later uses
                        // it to decide whether a child is still needed. The test keeps the
                        // unsigned count from wrapping below zero.
                        if (child->referencingParents > 0)
                            --child->referencingParents;
                        // With no parent left, no reference holds the child to its folder any
                        // more.
                        if (child->referencingParents == 0)
                            child->folderFixed = false;
                    }
                    // erase returns the next element, so this branch must not advance the iterator
                    // as well.
                    ref = references.erase(ref);
                }
            }
        }
        m_debugLog.mvWrite(L"::Removing cyclic references if there are any (END)", true);

        // Marks the search result and the analysis record of the same document. The record may be
        // absent, for instance when its project paths could not be read.
        for (Record* result : m_searchResults) {
            if (!result || !result->upgrade)
                continue;
            result->selected = true;
            if (Record* record = mpoFindFile(result->documentId))
                record->selected = true;
        }
        gvReportEventText(L"Got to the end");

        // Comes after the cycles are removed, because excluding a file recurses through the
        // references that remain.
        gvHandleLockedFiles(*this);
        gvAnalysisPhaseEnded(analysis_phase::kCyclesAndLocks);

        if (m_coordinator) {
            progress.Step(2, gsText(58, L"Validating references..."), 1);
            // Files that are relinked to new versions skip both the validation and the handling of
            // references to older versions.
            if (!m_relinkToNewVersion) {
                if (!mbValidateReferences()) {
                    m_debugLog.mvWrite(std::wstring(L"STAGE END: ") + kStageName, true);
                    return false;
                }
                if (!m_nonLatestReferences.empty()) {
                    // References to older versions are handled in two ways: a run that creates new
                    // versions excludes the topmost files above them, while other runs keep the
                    // files and note the referenced version.
                    if (mbCreatesNewVersions()) {
                        std::vector<Record*> copies;
                        // With false as the last argument the list receives new copies of the
                        // topmost records, which belong to this code. They are freed after their
                        // ids are taken and before the result is tested, so a failed search leaks
                        // nothing.
                        bool found = mbGetAncestors(m_nonLatestReferences, copies, false);
                        std::list<std::int32_t> ids;
                        for (Record* copy : copies)
                            ids.push_back(copy->documentId);
                        for (Record* copy : copies)
                            delete copy;
                        if (!found) {
                            m_debugLog.mvWrite(std::wstring(L"STAGE END: ") + kStageName, true);
                            return false;
                        }
                        mvExcludeFiles(ids, true);
                    } else {
                        for (const upgrade::NonLatestReference& finding : m_nonLatestReferences) {
                            Record* record = mpoFindFile(finding.referencedId);
                            // A reference to version 3 sets 3; zero or a negative version leaves
                            // the record as it is. If several findings name one document, the last
                            // in the list decides.
                            if (record && finding.referencedVersion > 0)
                                record->checkedInVersion = finding.referencedVersion;
                        }
                    }
                }
                progress.Position(1);
            }
        }
    } catch (const ComError& e) {
        m_debugLog.mvWrite(L"::PreAnalyze stopped: " + e.Message(), true);
        gvShowVaultError(e.GetErrorCode());
        return false;
    } catch (int) {
        // The ancestor search throws a plain int when it cannot get a file object, and
        // mvExcludeWithAncestors passes it on to here.
        m_debugLog.mvWrite(L"::PreAnalyze stopped: a vault file could not be reached", true);
        return false;
    } catch (const std::exception& e) {
        m_debugLog.mvWrite(L"::PreAnalyze stopped: unexpected failure", true);
        gvShowComFailure(L"CUpgradeMgr::PreAnalyze", E_UNEXPECTED);
        return false;
    }
    gvAnalysisPhaseEnded(analysis_phase::kValidation);
    m_debugLog.mvWrite(std::wstring(L"STAGE END: ") + kStageName, true);
    return !m_files.empty();
}
