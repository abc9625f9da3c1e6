// From a vault selection to the manager's records: search results, the
// analysis record of one document, and the small record tests.
#include <algorithm>
#include <memory>
#include <cwctype>
#include "Bstr.h"
#include "ComError.h"
#include "ComPtr.h"
#include "KorvidVault.h"
#include "Lexara.h"
#include "analysis/AnalysisUi.h"
#include "analysis/AnalysisVault.h"
#include "analysis/ProjectPaths.h"
#include "manager/UpgradeMgr.h"
#include "state/WizardState.h"
#include "util/Str.h"
#include "vault/VaultHelper.h"
#include "util/TranslatedFormat.h"
#include "util/Text.h"
#include "PathParts.h"

namespace {

using Record = CUpgradeMgr::_CONVFILEINFO;

// Without a wizard the pattern is empty, which both type filters below take as no restriction.
std::wstring gsFilter()
{
    UpgradeWizardState* wizard = gpoGetWizard();
    return wizard ? wizard->m_searchCriteria.fileNamePattern : std::wstring();
}

long glCall(HRESULT hr, const wchar_t* label)
{
    gvThrowIfFailed(hr, label);
    return 0;
}

// The record of a search result or a looked-up item.
Record* gpoRecordFromItem(IKvdSearchItem* item, const std::wstring& path, const wchar_t* versionLabel)
{
    // The unique_ptr frees the half-filled record if one of the reads below throws. On success
    // release() passes the record to the caller, which has to store or delete it.
    auto record = std::make_unique<Record>();
    record->name = gsFileNamePart(path);
    record->folder = gsFolderPart(path);
    long value = 0;
    glCall(item->get_Version(&value), versionLabel);
    record->checkedInVersion = value;
    glCall(item->get_DocumentID(&value), L"GetID()");
    record->documentId = value;
    glCall(item->get_ParentFolderID(&value), L"GetParentFolderID()");
    record->folderId = value;
    glCall(item->get_FileSize(&value), L"GetFileSize()");
    record->size = static_cast<std::uint32_t>(value);
    record->iconIndex = giGetFileIconIndex(path);
    record->fileType = 0;
    return record.release();
}

}  // namespace

// Sorts the search results by document id and folder id and frees every record
// that repeats the one before it; the files map then names the record kept.
static void gvDropDuplicateSearchResults(CUpgradeMgr& manager)
{
    auto& results = manager.m_searchResults;
    // The sort puts repeats side by side, so comparing with the last kept record is enough. Being
    // stable, it keeps the record found first. Records (7,2), (5,1), (7,2) as document and folder
    // ids become (5,1), (7,2), while (7,1) and (7,2) would both stay.
    std::stable_sort(results.begin(), results.end(), [](const Record* a, const Record* b) {
        return a->documentId != b->documentId ? a->documentId < b->documentId : a->folderId < b->folderId;
    });
    std::vector<Record*> kept;
    kept.reserve(results.size());
    for (Record* record : results) {
        if (!kept.empty() && kept.back()->documentId == record->documentId && kept.back()->folderId == record->folderId) {
            auto it = manager.m_files.find(record->documentId);
            // The map entry must move to the kept record before the delete, or it would point to
            // freed memory. A later hit overwrites the map entry of an earlier one, so the repeat
            // is often the one named there. An entry naming a record from another folder is left
            // alone.
            if (it != manager.m_files.end() && it->second == record)
                it->second = kept.back();
            delete record;
            continue;
        }
        kept.push_back(record);
    }
    results.swap(kept);
}

// Replaces the current search results with the items of the enumerator and returns how many remain
// after repeats are dropped. A null enumerator still clears the old results. A vault failure is
// shown and gives 0, with the records read up to then left in the lists.
std::int32_t CUpgradeMgr::miProcessSearchResults2(IKvdItemEnumerator* items)
{
    // The results list and the files map hold pointers to the same records, so they are cleared
    // together.
    mvDeleteSearchResults();
    mvDeleteFiles();
    if (!items)
        return 0;
    try {
        for (;;) {
            ComPtr<IKvdSearchItem> item;
            HRESULT hr = gvThrowIfFailed(items->Next(item.Put()), L"CUpgradeMgr::miProcessSearchResults2");
            // S_FALSE is a success code, so it passes gvThrowIfFailed and has to be tested here as
            // the end of the enumeration.
            if (hr == S_FALSE || !item)
                break;
            Bstr path;
            gvThrowIfFailed(item->get_Path(path.Put()), L"CUpgradeMgr::miProcessSearchResults2");
            std::wstring text = path.Str();
            // mbIsHandledExtension has to run first: it also turns the extension in text to lower
            // case, and the later checks and the record's name use that form.
            if (!mbIsHandledExtension(text) || mbIsCadOwnerFile(text) || !mbMatchesTypeFilter(miGetFileType(text)))
                continue;
            Record* record = nullptr;
            try {
                record = gpoRecordFromItem(item.Get(), text, L"CUpgradeMgr::miProcessSearchResults2");
            } catch (const ComError& e) {
                // Keeps the error code but replaces the label of the single property read with
                // this method's name, which is what the message then shows.
                throw ComError(e.GetErrorCode(), L"CUpgradeMgr::miProcessSearchResults2");
            }
            m_files[record->documentId] = record;
            m_searchResults.push_back(record);
        }
    } catch (const ComError& e) {
        gvShowComFailure(e.GetLabel(), e.GetErrorCode());
        return 0;
    }
    gvDropDuplicateSearchResults(*this);
    return static_cast<std::int32_t>(m_searchResults.size());
}

// Unlike miProcessSearchResults2, it can add to the present results and applies no type filter. It
// returns the growth of the list after repeats are dropped: with 10 records before and 4 hits, one
// of them already listed, the result is 13 - 10 = 3.
std::int32_t CUpgradeMgr::miProcessSearchResults(IKvdSearch* search, bool clearFirst)
{
    if (clearFirst) {
        mvDeleteSearchResults();
        mvDeleteFiles();
    }
    if (!search)
        return 0;
    const std::size_t before = m_searchResults.size();
    try {
        ComPtr<IKvdSearchResults> results = ComPtr<IKvdSearch>(search).QueryTo<IKvdSearchResults>();
        bool first = true;
        for (;;) {
            // The first round has to call GetFirstResult and the later ones GetNextResult. The
            // label follows the call, so a failure names the right one.
            const wchar_t* label = first ? L"GetFirstResult()" : L"GetNextResult()";
            ComPtr<IKvdSearchItem> item;
            HRESULT hr = first ? results->GetFirstResult(item.Put()) : results->GetNextResult(item.Put());
            first = false;
            gvThrowIfFailed(hr, label);
            if (hr == S_FALSE || !item)
                break;
            Bstr path;
            gvThrowIfFailed(item->get_Path(path.Put()), label);
            long version = 0;
            gvThrowIfFailed(item->get_Version(&version), label);
            std::wstring text = path.Str();
            if (!mbIsHandledExtension(text) || mbIsCadOwnerFile(text))
                continue;
            Record* record = gpoRecordFromItem(item.Get(), text, L"CUpgradeMgr::miProcessSearchResults2");
            m_files[record->documentId] = record;
            m_searchResults.push_back(record);
        }
    } catch (const ComError& e) {
        gvShowComFailure(e.GetLabel(), e.GetErrorCode());
        return 0;
    }
    gvDropDuplicateSearchResults(*this);
    return static_cast<std::int32_t>(m_searchResults.size()) - static_cast<std::int32_t>(before);
}

// Maps the extension, in any letter case, to 1, 2 or 3, and everything else to 0. The two type
// filters below depend on these numbers.
std::int32_t CUpgradeMgr::miGetFileType(const std::wstring& pathOrName)
{
    std::wstring ext = gsExtensionPart(pathOrName);
    if (gbSameTextNoCase(ext, L".VTNPRT") || gbSameTextNoCase(ext, L".PRT"))
        return 1;
    if (gbSameTextNoCase(ext, L".VTNASM") || gbSameTextNoCase(ext, L".ASM"))
        return 2;
    if (gbSameTextNoCase(ext, L".VTNDRW") || gbSameTextNoCase(ext, L".DRW"))
        return 3;
    return 0;
}

// Changes its argument: the extension is put in lower case in the caller's string, even if it then
// proves not to be handled. A path without an extension stays as it was.
bool CUpgradeMgr::mbIsHandledExtension(std::wstring& path)
{
    std::size_t dot = path.find_last_of(L'.');
    std::size_t slash = path.find_last_of(L"\\/");
    // A dot before the last slash belongs to a folder name. In C:\v1.2\readme the dot is at 5 and
    // the slash at 7, so the file has no extension.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash))
        return false;
    for (std::size_t i = dot; i < path.size(); ++i)
        path[i] = static_cast<wchar_t>(std::towlower(path[i]));
    // The lookup uses the lower-case extension without its dot, so entries of m_handledExtensions
    // must have the same form to match.
    return m_handledExtensions.count(path.substr(dot + 1)) != 0;
}

// An empty pattern accepts every type. Otherwise the whole pattern must equal one of the three
// below and fit the type: "%.vtnasm" accepts 2 and refuses 1, and any other pattern accepts
// nothing.
bool CUpgradeMgr::mbMatchesTypeFilter(std::int32_t fileType)
{
    std::wstring filter = gsFilter();
    if (filter.empty())
        return true;
    if (fileType == 0)
        return false;
    return (gbSameTextNoCase(filter, L"%.vtnprt") && fileType == 1) ||
           (gbSameTextNoCase(filter, L"%.vtnasm") && fileType == 2) ||
           (gbSameTextNoCase(filter, L"%.vtndrw") && fileType == 3);
}

// Differs from mbMatchesTypeFilter in one case: the pattern "%.vtnprt" accepts every type here,
// even 0, so an assembly of type 2 passes under it.
bool CUpgradeMgr::mbPassesBatchTypeFilter(std::int32_t fileType)
{
    std::wstring filter = gsFilter();
    if (filter.empty() || gbSameTextNoCase(filter, L"%.vtnprt"))
        return true;
    if (fileType == 0)
        return false;
    return (gbSameTextNoCase(filter, L"%.vtnasm") && fileType == 2) ||
           (gbSameTextNoCase(filter, L"%.vtndrw") && fileType == 3);
}

// Compares the computer holding the lock with the wizard's computer name, ignoring case. Gives
// false without a file or a wizard. A failed read throws, so callers need a handler.
bool CUpgradeMgr::mbIsCheckedOutHere(IKvdFile5* file)
{
    if (!file)
        return false;
    Bstr computer;
    gvThrowIfFailed(file->get_LockedOnComputer(computer.Put()), L"get_LockedOnComputer()");
    UpgradeWizardState* wizard = gpoGetWizard();
    return wizard && gbSameTextNoCase(computer.Str(), wizard->m_computerName);
}

// Finds the record by pointer, not by document id, and gives -1 if it is absent. The index is
// valid only until the list is next changed or sorted, as each processing of search results does.
std::int32_t CUpgradeMgr::miGetSearchResultIndex(const _CONVFILEINFO* record)
{
    auto it = std::find(m_searchResults.begin(), m_searchResults.end(), record);
    return it == m_searchResults.end() ? -1 : static_cast<std::int32_t>(it - m_searchResults.begin());
}

bool CUpgradeMgr::mbIsSearchResultInSet(const _CONVFILEINFO* record, const std::set<std::int32_t>& rows)
{
    // A record outside the list is looked up as row -1, so it gives false as long as the set holds
    // no -1.
    return rows.count(miGetSearchResultIndex(record)) != 0;
}

// One document can be listed under several folders. The first match wins, which in the sorted list
// is the one with the lowest folder id. On a miss, record is set to null.
bool CUpgradeMgr::mbFindSearchResult(std::int32_t documentId, _CONVFILEINFO*& record)
{
    record = nullptr;
    for (_CONVFILEINFO* candidate : m_searchResults) {
        if (candidate && candidate->documentId == documentId) {
            record = candidate;
            return true;
        }
    }
    return false;
}

// False also covers a null record and a version without an entry, so it does not prove that the
// version exists in another format.
bool CUpgradeMgr::mbIsVersionInTargetFormat(const _CONVFILEINFO* record, std::int32_t version)
{
    if (!record)
        return false;
    const _VERSIONREFS* entry = record->mpoGetVersion(version);
    return entry && entry->converted;
}

bool CUpgradeMgr::mbHasBatchNumber(std::int32_t documentId, std::int32_t batchNumber)
{
    const _CONVFILEINFO* record = mpoFindFile(documentId);
    if (!record)
        return false;
    for (const auto& placement : record->placements)
        if (static_cast<std::int32_t>(placement.first) == batchNumber)
            return true;
    return false;
}

// The locked-file entry of a locked vault file.
static void gvAddLockedFile(CUpgradeMgr& manager, IKvdFile5* file, std::int32_t documentId, long versions)
{
    upgrade::LockedFile entry;
    entry.documentId = documentId;
    entry.lockedHere = manager.mbIsCheckedOutHere(file);
    Bstr lockPath, computer, userName;
    gvThrowIfFailed(file->get_LockPath(lockPath.Put()), L"get_LockPath()");
    gvThrowIfFailed(file->get_LockedOnComputer(computer.Put()), L"get_LockedOnComputer()");
    ComPtr<IKvdUser> user;
    // The user's name is optional: if it can't be read, the entry is still made with the name left
    // blank. A failure to read the lock path or computer throws instead.
    if (SUCCEEDED(file->get_LockedByUser(user.Put())) && user) {
        if (FAILED(user->get_Name(userName.Put())))
            userName.Reset();
    }
    std::wstring lockedBy = gsFormat(gsTranslatedFormat(106, L"Locked by '%s' on '%s'.").c_str(), userName.CStr(), computer.CStr());
    // The path comes first, then an indented line such as "Locked by 'user1' on 'PC1'."
    entry.text = lockPath.Str() + L"\r\n\t" + lockedBy;
    // The coordinator enters every version from 1 to the count. Other instances ask the shared
    // dictionary about each version and enter it only if a value is found there and it is not 1.
    if (manager.mbIsCoordinator()) {
        for (long v = 1; v <= versions; ++v)
            manager.mvAddLockedVersion(entry, static_cast<std::int16_t>(v));
    } else {
        UpgradeWizardState* wizard = gpoGetWizard();
        VaultHelper helper(wizard && wizard->m_vault ? reinterpret_cast<IUnknown*>(wizard->m_vault.Get()) : nullptr,
                           nullptr, nullptr);
        for (long v = 1; v <= versions; ++v) {
            long value = 0;
            if (helper.mbReadDictionaryInt(manager.m_sharedFileDictionary, documentId, value, v) && value != 1)
                manager.mvAddLockedVersion(entry, static_cast<std::int16_t>(v));
        }
    }
    // Must stay after the loops, which still use the entry: the move leaves it without its
    // contents.
    manager.m_lockedFiles.push_back(std::move(entry));
}

// Returns the record of the source's document in m_files, building it from the vault if it is not
// there yet. The source is only read and stays with the caller. Null means that the file, its
// folder, its versions or its project paths could not be read, and no new record is then added.
CUpgradeMgr::_CONVFILEINFO* CUpgradeMgr::mpoAddFileWithVersions(_CONVFILEINFO* source, bool keepUnshared,
                                                               bool skipDatabase)
{
    if (!source)
        return nullptr;
    UpgradeWizardState* wizard = gpoGetWizard();
    IUnknown* vaultUnknown = wizard && wizard->m_vault ? reinterpret_cast<IUnknown*>(wizard->m_vault.Get()) : nullptr;
    // Owns the new record until it enters m_files, so each early return or exception before that
    // frees it.
    std::unique_ptr<_CONVFILEINFO> record;
    try {
        VaultHelper helper(vaultUnknown, nullptr, nullptr);
        ComPtr<IKvdFile5> file;
        auto cached = m_fileCache.find(source->documentId);
        // Only files that were found are cached, so a failed lookup is tried again at the next
        // call. The folder cache below works the same way.
        if (cached != m_fileCache.end() && cached->second) {
            file = cached->second;
        } else {
            file = helper.mpoGetFile(source->documentId);
            if (file)
                m_fileCache[source->documentId] = file;
        }
        if (!file)
            return nullptr;

        ComPtr<IKvdEnumeratorVersion5> versions;
        if (FAILED(file->GetEnumeratorVersion(versions.Put())) || !versions) {
            giAnalysisMessageBox(
                nullptr,
                gsFormat(gsTranslatedFormat(14, L"Failed to get IKvdEnumeratorVersion5 interface for ID: %d.").c_str(),
                         source->documentId),
                MB_OK | MB_ICONERROR);
            return nullptr;
        }
        long count = 0;
        gvThrowIfFailed(versions->get_Count(&count), L"get_Count()");

        VARIANT_BOOL locked = VARIANT_FALSE;
        gvThrowIfFailed(file->get_IsLocked(&locked), L"get_IsLocked()");
        if (locked)
            gvAddLockedFile(*this, file.Get(), source->documentId, count);

        if (_CONVFILEINFO* existing = mpoFindFile(source->documentId)) {
            // A document met again keeps its first record, and the source's folder, version and
            // size are ignored. It is marked as shared unless the caller asked otherwise.
            if (!keepUnshared)
                existing->shared = true;
            return existing;
        }

        std::wstring folderName;
        // Folder id 0 means that no folder is known: the name stays empty, and the version
        // comments further down are not read.
        if (source->folderId != 0) {
            ComPtr<IKvdFolder5> folder;
            auto cachedFolder = m_folderCache.find(source->folderId);
            if (cachedFolder != m_folderCache.end() && cachedFolder->second) {
                folder = cachedFolder->second;
            } else {
                folder = helper.mpoGetFolder(source->folderId);
                if (folder)
                    m_folderCache[source->folderId] = folder;
            }
            if (!folder)
                return nullptr;
            Bstr name;
            gvThrowIfFailed(folder->get_Name(name.Put()), L"get_Name()");
            folderName = name.Str();
        }

        record = std::make_unique<_CONVFILEINFO>();
        record->documentId = source->documentId;
        record->folderId = source->folderId;
        Bstr fileName;
        gvThrowIfFailed(file->get_Name(fileName.Put()), L"get_Name()");
        record->name = fileName.Str();
        record->folder = folderName;
        record->fileType = static_cast<std::uint32_t>(miGetFileType(record->name));
        long selected = source->checkedInVersion;
        // -1 stands for a version not chosen yet and is replaced by the file's current one. If
        // that is 4 and the vault counts 6 versions, the record gets 4 as checked-in and selected
        // version and 6 as latest.
        if (selected == -1)
            gvThrowIfFailed(file->get_CurrentVersion(&selected), L"get_CurrentVersion()");
        record->checkedInVersion = selected;
        record->selectedVersion = static_cast<std::int16_t>(selected);
        record->latestVersion = static_cast<std::int16_t>(count);
        // Room for an entry per version, which the versions read fills in place.
        record->versions.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
        record->vaultFile = file;
        // 0xFFFFFFFF marks a size that is not known yet. It is then read from the selected
        // version, so this step must follow the replacement of -1 above.
        if (source->size != 0xFFFFFFFFu) {
            record->size = source->size;
        } else {
            ComPtr<IKvdVersion5> version;
            gvThrowIfFailed(versions->GetVersion(selected, version.Put()), L"GetVersion()");
            long size = 0;
            gvThrowIfFailed(version->get_Size(&size), L"get_Size()");
            record->size = static_cast<std::uint32_t>(size);
        }

        RefPtr<Db> database = wizard ? wizard->m_database : RefPtr<Db>();
        // With skipDatabase the versions and references are not read here, and the version
        // comments are skipped with them.
        if (!skipDatabase) {
            if (!mbReadVersionsAndReferences(record.get(), database))
                return nullptr;
            LONGLONG position = 0;
            if (record->folderId != 0)
                gvThrowIfFailed(versions->GetFirstPosition(&position), L"GetFirstPosition()");
            // Entries and vault versions are matched by position alone: the third entry gets the
            // comment of the third version returned. The entries must therefore be in the order in
            // which the vault enumerates them.
            for (_VERSIONREFS& entry : record->versions) {
                if (record->folderId == 0) {
                    entry.versionText.clear();
                    continue;
                }
                ComPtr<IKvdVersion5> version;
                gvThrowIfFailed(versions->GetNext(&position, version.Put()), L"GetNext()");
                Bstr comment;
                gvThrowIfFailed(version->get_Comment(comment.Put()), L"get_Comment()");
                entry.versionText = comment.Str();
            }
        }
        // With paging on, the record enters m_files and is queued, and the caller gets it back
        // without its project paths having been read here. Without paging they are read at once,
        // and the record is added only if that succeeds.
        if (m_projectPathPages) {
            _CONVFILEINFO* queued = record.release();
            m_files[queued->documentId] = queued;
            m_projectPathPages->mvQueue(queued);
            return queued;
        }
        if (!gbReadProjectPaths(record.get(), database)) {
            // The note has to be made before the return, which frees the record.
            gvNoteUnreadProjectPaths(*this, record.get());
            return nullptr;
        }
        _CONVFILEINFO* added = record.release();
        m_files[added->documentId] = added;
        return added;
    } catch (const ComError& e) {
        gvShowVaultError(e.GetErrorCode());
        return nullptr;
    } catch (int) {
        // An int thrown on the way ends the call without a message, unlike a ComError, which is
        // shown.
        return nullptr;
    }
}
