#pragma once
// The state of one logged-in vault: its database connection, archive folder
// and this user's local view, and every operation the client's objects offer.
// Thread-safe: one lock serialises the calls of all threads. Operations throw
// ComError (the vault's HRESULT and a description) or KvdDbError.
//
// Writes happen in transactions and archive files are written under their
// final name before the transaction that refers to them commits, so a
// process killed in the middle leaves no half-made version or lock.
#include <windows.h>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>
#include "KvdDatabase.h"
#include "KvdSettings.h"

class ReplaceVersionCallback;

struct KvdVersionInfo {
    int64_t mlVersion = 0;
    std::wstring msComment;
    int64_t mlSize = 0;
    std::wstring msLastSavedWith;
    std::wstring msArchiveFile;
};

using KvdVersionList = std::vector<KvdVersionInfo>;

// The state of a file as one query reads it: what its object answers from.
struct KvdFileInfo {
    int64_t mlID = 0;
    std::wstring msName;
    int64_t mlFolderID = 0;
    std::wstring msFolderPath;   // the home folder's path below the root; empty when the folder is missing
    int64_t mlLatestVersion = 0;
    int64_t mlVersionCount = 0;
    std::wstring msRevision;
    bool mbLocked = false;
    int64_t mlLockUserID = 0;
    std::wstring msLockLogin;    // empty when the holder is not a user of the vault
    std::wstring msLockFullName;
    std::wstring msLockComputer;
    std::wstring msLockPath;
    int64_t mlLockFolderID = 0;
    // The versions, when they were read with the state (mvGetFilesWithVersions); else null.
    std::shared_ptr<const KvdVersionList> mpVersions;
};

struct KvdFolderInfo {
    int64_t mlID = 0;
    int64_t mlParentID = 0;
    std::wstring msName;
    std::wstring msPath;  // below the root: "\" or "\A\B\"
};

struct KvdUserInfo {
    int64_t mlID = 0;
    std::wstring msLogin;
    std::wstring msFullName;
};

struct KvdParentInfo {
    int64_t mlDocumentID = 0;
    int64_t mlFolderID = 0;
    int64_t mlVersion = 0;
    std::wstring msName;
};

struct KvdNonLatestInfo {
    int64_t mlDocumentID = 0, mlRefDocumentID = 0;
    std::wstring msDocument, msRefDocument;
    int64_t mlRefVersion = 0, mlLatestVersion = 0;
};

struct KvdBrokenInfo {
    int64_t mlParentDocumentID = 0, mlParentFolderID = 0;
    std::wstring msParentPath;
    int64_t mlRefDocumentID = 0, mlRefVersion = 0;
    std::wstring msRefPath;
};

struct KvdSearchHit {
    int64_t mlDocumentID = 0, mlFolderID = 0, mlVersion = 0, mlSize = 0;
    std::wstring msPath, msName;
};

struct KvdSearchCriteria {
    std::wstring msPattern;
    bool mbFindFiles = true, mbFindLocked = true, mbFindUnlocked = true, mbRecursive = true;
    int64_t mlStartFolderID = 1;
    int64_t mlStateID = -1;
    std::vector<std::pair<int64_t, std::wstring>> mvVariables;
};

// Item states of a batch unlock (besides 0, "can be acted on").
enum : long { KvdItemNotLockedByYou = 2, KvdItemOtherComputer = 5 };

class KvdStore {
public:
    // Logs in to a vault by name. Throws ComError.
    static std::shared_ptr<KvdStore> mpoLogin(const std::wstring& vaultName);
    // Opens a vault view directly (tools and tests), as the given user.
    KvdStore(const KvdViewSettings& view, const std::wstring& login, const std::wstring& computer);

    const KvdViewSettings& View() const noexcept { return m_view; }
    const std::wstring& Login() const noexcept { return m_login; }
    const std::wstring& Computer() const noexcept { return m_computer; }
    int64_t UserID() const noexcept { return m_userId; }
    static constexpr int64_t RootFolderID = 1;

    std::pair<long, long> mpGetApiVersion();

    // Objects. Each call is one query; the batch forms read every id given at once
    // (unknown ids are left out, the order is the database's).
    std::optional<KvdFileInfo> moGetFile(int64_t id);
    // The files with their versions (as mvGetVersionList reads them), in one
    // snapshot: one query for the files with their versions, one for their home
    // folders' paths and one for their locks.
    std::vector<KvdFileInfo> mvGetFilesWithVersions(const std::vector<int64_t>& ids);
    std::optional<KvdFolderInfo> moGetFolder(int64_t id);
    std::vector<KvdFolderInfo> mvGetFolders(const std::vector<int64_t>& ids);
    std::optional<KvdFolderInfo> moGetFolderFromLocalPath(const std::wstring& path);
    std::wstring msFolderLocalPath(const KvdFolderInfo& folder) const;
    std::wstring msFolderLocalPath(const std::wstring& folderPath) const;
    // The file's path in the local view of a folder (0: home folder).
    std::wstring msFileLocalPath(int64_t documentId, int64_t folderId);
    std::vector<KvdVersionInfo> mvGetVersions(int64_t documentId);
    // The versions as the client's objects show them (no archive file names);
    // expected: the number of versions the caller knows of, reserved at once.
    std::vector<KvdVersionInfo> mvGetVersionList(int64_t documentId, size_t expected);
    bool mbIsMine(const KvdFileInfo& f) const;

    // Local view and check-out.
    long mlGetLocalVersion(int64_t documentId, int64_t folderId);
    // Fetches a version (0: latest) into the local view (empty target) or to a
    // path; with references, the documents it references (at the referenced
    // versions, at any depth) that the local view lacks come too.
    void mvGetCopy(int64_t documentId, int64_t version, int64_t folderId, const std::wstring& target,
                   bool withReferences = false);
    // Checks the file out: the latest version into the local view, writable,
    // and the referenced documents the local view lacks.
    void mvLock(int64_t documentId, int64_t folderId);
    std::vector<KvdParentInfo> mvGetParents(int64_t documentId, int64_t folderId);
    std::vector<KvdParentInfo> mvWhereUsed(const std::vector<int64_t>& ids, bool allVersions);

    // Batch unlock.
    long mlItemState(int64_t documentId);
    std::vector<int64_t> mvCheckedOutReferences(int64_t documentId);
    // Returns the new version.
    int64_t mlCheckIn(int64_t documentId, const std::wstring& comment);
    void mvUndoCheckOut(int64_t documentId);

    // Revisions.
    HRESULT mhIncreaseRevision(int64_t documentId, const std::wstring& comment);
    std::vector<KvdNonLatestInfo> mvCheckReferences(const std::vector<std::pair<int64_t, int64_t>>& files);
    void mvUpdateRevisionTag(int64_t documentId);

    // Local cache.
    void mvClearLocalPath(const std::wstring& localPath);
    void mvClearLocalFolder(int64_t folderId, bool recursive);

    void mvSetVersionComments(const std::vector<std::tuple<int64_t, int64_t, std::wstring>>& comments);
    void mvReplaceVersion(int64_t documentId, int64_t version, const std::wstring& localPath,
                          ReplaceVersionCallback* callback);
    std::vector<KvdBrokenInfo> mvBrokenParents(const std::vector<int64_t>& ids);

    // Dictionaries: id 0 when missing and not created.
    int64_t mlOpenDictionary(const std::wstring& name, bool create);
    std::optional<std::wstring> moGetDictionaryValue(int64_t dictionaryId, const std::wstring& key);
    void mvSetDictionaryValue(int64_t dictionaryId, const std::wstring& key, const std::wstring& value);
    void mvRemoveDictionaryValue(int64_t dictionaryId, const std::wstring& key);

    std::vector<KvdUserInfo> mvGetUsers();
    std::optional<KvdUserInfo> moGetUser(int64_t id);
    std::vector<std::pair<int64_t, std::wstring>> mvGetVariables();
    std::wstring msGetVariableValue(int64_t documentId, int64_t version, int64_t variableId);
    std::vector<std::pair<int64_t, std::wstring>> mvGetWorkflows();
    std::vector<std::pair<int64_t, std::wstring>> mvGetStates(int64_t workflowId);

    std::vector<KvdSearchHit> mvSearch(const KvdSearchCriteria& criteria);
    // Every (document, folder, version) at once, in the order given; those that
    // do not exist are left out.
    std::vector<KvdSearchHit> mvLookup(const std::vector<std::tuple<int64_t, int64_t, int64_t>>& items);

    // Changes this client made or saw, per document: the operations that change a
    // file's state or check its lock note the document when they end, whether
    // they succeeded or not (they read the state fresh). File objects compare
    // the count they read at with mbChangedSince and read their state again.
    uint64_t mlChangeCount() const noexcept { return m_changes.load(std::memory_order_acquire); }
    // True when the document changed after count seen; otherwise seen moves on
    // to the current count, so later calls take the quick path again.
    bool mbChangedSince(int64_t documentId, uint64_t& seen);
    void mvNoteChanged(int64_t documentId);

    // Fault injection: the HRESULT an injected fault gives for this call (S_OK: none).
    HRESULT mhConsumeFault(int64_t documentId, const wchar_t* operation);
    // True when a fault is set for the operation on any document (one query), so
    // that calls made once per item need not ask for each one.
    bool mbHasFaults(const wchar_t* operation);
    void mvJournal(const wchar_t* operation, int64_t documentId, int64_t folderId, int64_t version, HRESULT hr,
                   const std::wstring& detail = {});

private:
    KvdFileInfo RequireFile(int64_t id);
    // (id, name) rows of a query whose first two columns are those, under the vault's lock.
    std::vector<std::pair<int64_t, std::wstring>> IdNames(const std::wstring& sql,
                                                          const std::vector<KvdValue>& params = {});
    std::wstring ArchivePath(const std::wstring& archiveFile) const;
    // The archive file of a version, written first from ArchivePending when needed.
    std::wstring EnsureArchive(int64_t documentId, const KvdVersionInfo& version);
    std::wstring ViewID() const;
    void ReadNewVersionData(int64_t documentId, const std::wstring& localPath, int64_t& size, std::wstring& release,
                            std::vector<std::tuple<int64_t, int64_t, int64_t>>* refs);
    void FetchMissingReferences(int64_t documentId, int64_t version, std::set<std::pair<int64_t, int64_t>>& visited);
    void FetchVersion(int64_t documentId, const KvdVersionInfo& version, int64_t folderId, const std::wstring& target,
                      bool writable);

    // Notes the document as changed when the operation ends (after its commit).
    class ChangeNote {
    public:
        ChangeNote(KvdStore& store, int64_t documentId) : m_store(store), m_id(documentId) {}
        ~ChangeNote()
        {
            try {
                m_store.mvNoteChanged(m_id);
            } catch (...) {
                // Out of memory: the objects keep the state they have.
            }
        }
        ChangeNote(const ChangeNote&) = delete;
        ChangeNote& operator=(const ChangeNote&) = delete;

    private:
        KvdStore& m_store;
        int64_t m_id;
    };

    // The vault's lock, recording the thread that holds it.
    class Lock {
    public:
        explicit Lock(KvdStore& store);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        KvdStore& m_store;
    };
    // Runs a read on the writer's connection when this thread holds the
    // vault's lock (it sees its own transaction), else on a pooled reader
    // connection, so that threads read in parallel.
    template <typename Fn>
    auto Read(Fn&& fn)
    {
        if (m_lockOwner.load() == GetCurrentThreadId())
            return fn(*m_db);
        std::unique_ptr<KvdDatabase> db = BorrowReader();
        struct Back {
            KvdStore& s;
            std::unique_ptr<KvdDatabase>& d;
            ~Back() { s.ReturnReader(std::move(d)); }
        } back{*this, db};
        return fn(*db);
    }
    // The rows of a query through Read, each made into a T.
    template <typename T>
    std::vector<T> ReadRows(std::wstring_view sql, KvdDatabase::Params params, T (*fromRow)(const KvdRow&));
    std::unique_ptr<KvdDatabase> BorrowReader();
    void ReturnReader(std::unique_ptr<KvdDatabase> db);

    std::recursive_mutex m_mutex;
    std::atomic<DWORD> m_lockOwner{0};
    int m_lockDepth = 0;
    std::mutex m_poolMutex;
    std::vector<std::unique_ptr<KvdDatabase>> m_pool;
    KvdViewSettings m_view;
    std::wstring m_login, m_computer;
    int64_t m_userId = 0;
    std::unique_ptr<KvdDatabase> m_db;
    std::atomic<uint64_t> m_changes{0};
    std::mutex m_changeMutex;
    std::unordered_map<int64_t, uint64_t> m_changedAt;
};

// Fault injection and journal through a database connection of the vault
// (tests and other processes): the next count calls of operation on the
// document (0: any) fail with hr; count -1: every call.
void gvKvdSetFault(KvdDatabase& db, int64_t documentId, const std::wstring& operation, HRESULT hr, int64_t count);
void gvKvdClearFaults(KvdDatabase& db);
struct KvdJournalEntry {
    int64_t mlEntryID = 0, mlProcessID = 0;
    std::wstring msComputer, msLogin, msOperation;
    int64_t mlDocumentID = 0, mlFolderID = 0, mlVersion = 0;
    HRESULT mhResult = S_OK;
    std::wstring msDetail;
};
std::vector<KvdJournalEntry> gvKvdReadJournal(KvdDatabase& db, const std::wstring& operation = {});

// The versions of a file from the JSON array of [version, comment, size,
// release] arrays that the batch lookup reads (SQLite's json_array), in
// version order. Throws KvdDbError for any other text.
void gvParseVersionList(std::wstring_view json, KvdVersionList& out);

// Archive file names: "<hex of id & 0xFFF>\<id>_<version>[_r<n>]<ext>".
std::wstring gsKvdArchiveName(int64_t documentId, int64_t version, const std::wstring& fileName, int64_t replaced = 0);
// Texts of the vault's failure codes; the system's text or "Unknown error" otherwise.
std::wstring gsKvdErrorText(HRESULT hr);
// Wildcard match without case ("*" or "%" for any run, "?" for one character;
// several patterns separated by ";").
bool gbKvdMatch(const std::wstring& name, const std::wstring& patterns);
// Copies a file through a temporary file beside the target, replacing a
// read-only target; sets or clears the read-only attribute.
bool gbKvdCopyFile(const std::wstring& source, const std::wstring& target, bool readOnly);
// "" -> "A" -> "B" ... "Z" -> "AA"; a number counts up.
std::wstring gsKvdNextRevision(const std::wstring& revision);
