/*
 * Answers the vault client's COM interfaces from plain public fields, so a test can set the state,
 * queue failures and read back what the code under test asked for. FakeVault is the centre: it
 * owns the files, dictionaries, users, failure queues and journals, and hands out the other
 * objects through GetObject, GetDictionary and CreateUtility. The utilities keep only a reference
 * into the vault, so a journal or queue carries on from one utility object to the next, and the
 * vault must outlive them. A queued failure is used up by one call; an empty queue means success.
 */
#pragma once
// In-memory fakes of the vault client's interfaces for VaultHelper's unit
// tests: a vault with files, dictionaries, users and the utilities it uses,
// with failures queued per call and a record of what was asked.
#include <windows.h>
#include <atomic>
#include <deque>
#include <map>
#include <string>
#include <vector>
#include "ComPtr.h"
#include "FakeCom.h"
#include "KorvidVault.h"
#include "StubUser.h"

// Pops the next queued failure; S_OK when none is left.
inline HRESULT gvNextResult(std::deque<HRESULT>& queue)
{
    // The value is returned as queued, success codes included. A queue of E_FAIL, E_FAIL gives two
    // failing calls and then S_OK from the third call on.
    if (queue.empty())
        return S_OK;
    HRESULT hr = queue.front();
    queue.pop_front();
    return hr;
}

// The length is passed explicitly, so embedded nulls survive and an empty string becomes an
// allocated empty BSTR, not null. The receiver owns the result and frees it with SysFreeString.
inline BSTR gbsAlloc(const std::wstring& s) { return ::SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

// A file whose answers are its public fields. Calls never change those fields except for using up
// the failure queues: LockFile records the request but leaves lockUser alone, so a test that needs
// a locked file sets lockUser itself.
class FakeFile : public FakeCom<IKvdFile5> {
public:
    STDMETHODIMP get_ID(LONG* p) override { *p = id; return S_OK; }
    STDMETHODIMP get_Name(BSTR* p) override { *p = gbsAlloc(name); return S_OK; }
    STDMETHODIMP GetLocalPath(LONG, BSTR* p) override { *p = gbsAlloc(localPath); return S_OK; }
    STDMETHODIMP get_CurrentVersion(LONG* p) override { *p = currentVersion; return S_OK; }
    STDMETHODIMP get_FolderID(LONG* p) override { *p = folderId; return S_OK; }
    // The lock state is derived from lockUser, so this answer and get_LockedByUser cannot
    // disagree.
    STDMETHODIMP get_IsLocked(VARIANT_BOOL* p) override { *p = lockUser ? VARIANT_TRUE : VARIANT_FALSE; return S_OK; }
    STDMETHODIMP get_LockedByUser(IKvdUser** p) override { *p = lockUser.CopyOut(); return S_OK; }
    STDMETHODIMP get_LockedOnComputer(BSTR* p) override { *p = gbsAlloc(lockComputer); return S_OK; }
    STDMETHODIMP get_LockPath(BSTR* p) override { *p = gbsAlloc(localPath); return S_OK; }
    STDMETHODIMP get_LockFolderID(LONG* p) override { *p = folderId; return S_OK; }
    STDMETHODIMP GetLocalVersionNo(LONG, LONG* p) override
    {
        // On failure the output stays untouched, so the caller keeps whatever it had put there.
        HRESULT hr = gvNextResult(localVersionFailures);
        if (SUCCEEDED(hr))
            *p = localVersion;
        return hr;
    }
    STDMETHODIMP GetFileCopy(LONG_PTR, LONG version, LONG folder, LONG flags, BSTR target) override
    {
        // The call is recorded before the queue is asked, so failed tries count too: two queued
        // failures and a success leave three entries.
        getCopyCalls.push_back({version, folder, flags});
        // A null target is stored as an empty string. That keeps this list in step with
        // getCopyCalls, where the same index means the same call.
        getCopyTargets.push_back(target ? target : L"");
        return gvNextResult(getCopyFailures);
    }
    STDMETHODIMP LockFile(LONG folder, LONG_PTR window, LONG flags) override
    {
        // The entry holds folder, window and flags in that order. The window handle is narrowed to
        // long, which is 32 bits on Windows, so compare it only with small values such as 0.
        lockCalls.push_back({folder, static_cast<long>(window), flags});
        return gvNextResult(lockFailures);
    }
    STDMETHODIMP GetWhereUsed(LONG, SAFEARRAY**) override { return E_NOTIMPL; }
    STDMETHODIMP GetEnumeratorVersion(IKvdEnumeratorVersion5**) override { return E_NOTIMPL; }
    STDMETHODIMP get_Revision(BSTR* p) override { *p = gbsAlloc(L""); return S_OK; }

    // A new file has version 1 both in the vault and locally, so it counts as up to date until a
    // test changes one of the two.
    long id = 0, folderId = 0, currentVersion = 1, localVersion = 1;
    std::wstring name, localPath, lockComputer;
    ComPtr<IKvdUser> lockUser;
    std::deque<HRESULT> lockFailures, getCopyFailures, localVersionFailures;
    std::vector<std::vector<long>> lockCalls, getCopyCalls;
    std::vector<std::wstring> getCopyTargets;
};

// A folder with fixed answers; only the ID varies. GetObject makes a new one for each folder
// request, so tests cannot keep state in it.
class FakeFolder : public FakeCom<IKvdFolder5> {
public:
    STDMETHODIMP get_ID(LONG* p) override { *p = id; return S_OK; }
    STDMETHODIMP get_Name(BSTR* p) override { *p = gbsAlloc(L"folder"); return S_OK; }
    STDMETHODIMP get_Path(BSTR* p) override { *p = gbsAlloc(L"\\"); return S_OK; }
    STDMETHODIMP get_LocalPath(BSTR* p) override { *p = gbsAlloc(L"C:\\Vault"); return S_OK; }
    STDMETHODIMP get_ParentFolderID(LONG* p) override { *p = 0; return S_OK; }
    long id = 0;
};

// A key and value store. GetValue and SetValue draw from the same failure queue in call order, so
// one queued failure hits whichever of them comes next; RemoveValue does not use the queue.
class FakeDictionary : public FakeCom<IKvdDictionary> {
public:
    STDMETHODIMP get_Name(BSTR* p) override { *p = gbsAlloc(name); return S_OK; }
    STDMETHODIMP GetValue(BSTR key, BSTR* value, VARIANT_BOOL* found) override
    {
        HRESULT hr = gvNextResult(failures);
        if (FAILED(hr))
            return hr;
        // A missing key is not an error: the call returns S_OK with found set to false and an
        // allocated empty string, which the caller still has to free. A null key is treated as the
        // empty key.
        auto it = values.find(key ? key : L"");
        *found = it != values.end() ? VARIANT_TRUE : VARIANT_FALSE;
        *value = gbsAlloc(it != values.end() ? it->second : L"");
        return S_OK;
    }
    STDMETHODIMP SetValue(BSTR key, BSTR value) override
    {
        HRESULT hr = gvNextResult(failures);
        // Only S_OK stores the value. A queued S_FALSE is returned and nothing is written, whereas
        // GetValue carries on after S_FALSE and answers S_OK.
        if (hr == S_OK)
            values[key ? key : L""] = value ? value : L"";
        return hr;
    }
    // Removing a key that is not there succeeds as well.
    STDMETHODIMP RemoveValue(BSTR key) override { values.erase(key ? key : L""); return S_OK; }
    std::wstring name;
    std::map<std::wstring, std::wstring> values;
    std::deque<HRESULT> failures;
};

// What the batch-unlock utilities of one vault were asked, in call order.
struct UnlockJournal {
    // One list serves the utility, its item lists and their items, so the order of calls across
    // these objects can be checked. Setting property 18 to true on item 0 adds "Set:0:18:true".
    std::vector<std::wstring> calls;   // "Comment:x", "Selection:id,folder", "Prepare:flags", "Set:item:prop:value", "Commit"
};

// One selected file of a batch unlock. It stores no properties, only journals them, so GetProperty
// gives the integer 0 even after a SetProperty.
class FakeUnlockItem : public FakeCom<IKvdBatchUnlockItem> {
public:
    FakeUnlockItem(UnlockJournal& journal, long index) : m_journal(journal), m_index(index) {}
    STDMETHODIMP GetProperty(LONG, VARIANT* v) override { ::VariantInit(v); v->vt = VT_I4; v->lVal = 0; return S_OK; }
    STDMETHODIMP SetProperty(LONG property, VARIANT value) override
    {
        // Only a VT_BOOL variant with a nonzero value is written as true. An integer 1 would show
        // up as false, which lets a test notice a wrong variant type.
        m_journal.calls.push_back(L"Set:" + std::to_wstring(m_index) + L":" + std::to_wstring(property) + L":" +
                                  (value.vt == VT_BOOL && value.boolVal ? L"true" : L"false"));
        return S_OK;
    }

private:
    UnlockJournal& m_journal;
    long m_index;
};

// Items are created on request and carry just their index, so asking twice for one index gives two
// objects that journal alike.
class FakeUnlockList : public FakeCom<IKvdBatchUnlockItemList> {
public:
    FakeUnlockList(UnlockJournal& journal, long count) : m_journal(journal), m_count(count) {}
    STDMETHODIMP get_Count(LONG* p) override { *p = m_count; return S_OK; }
    STDMETHODIMP GetItem(LONG i, IKvdBatchUnlockItem** p) override
    {
        *p = new FakeUnlockItem(m_journal, i);
        return S_OK;
    }

private:
    UnlockJournal& m_journal;
    long m_count;
};

// Declared ahead because the utilities below refer to the vault, while the vault creates them.
// Their methods that touch its members are therefore defined after the class.
class FakeVault;

// Holds no state of its own: answers, failures and journal live in the vault. A retry that creates
// a new utility thus continues the same queues instead of starting over.
class FakeBatchUnlock : public FakeCom<IKvdBatchUnlock> {
public:
    explicit FakeBatchUnlock(FakeVault& vault) : m_vault(vault) {}
    STDMETHODIMP put_Comment(BSTR comment) override;
    STDMETHODIMP SetSelection(IUnknown* vault, SAFEARRAY** selection) override;
    STDMETHODIMP Prepare(LONG_PTR, LONG flags, LONG, VARIANT_BOOL* goOn) override;
    STDMETHODIMP GetItemList(LONG which, IKvdBatchUnlockItemList** list) override;
    STDMETHODIMP Commit(LONG_PTR, LONG) override;

private:
    FakeVault& m_vault;
};

// Journals the requests only; nothing on disk is cleared.
class FakeLocalCache : public FakeCom<IKvdLocalCacheUtil> {
public:
    explicit FakeLocalCache(std::vector<std::wstring>& journal) : m_journal(journal) {}
    STDMETHODIMP AddPath(BSTR path) override { m_journal.push_back(std::wstring(L"Path:") + (path ? path : L"")); return S_OK; }
    STDMETHODIMP AddFolderID(VARIANT id, LONG depth) override
    {
        // The variant's type is journaled with its value, so a wrong type is visible. Folder 1
        // passed as VT_I4, which is 3, with depth 0 gives "Folder:3:1:0".
        m_journal.push_back(L"Folder:" + std::to_wstring(id.vt) + L":" + std::to_wstring(id.lVal) + L":" + std::to_wstring(depth));
        return S_OK;
    }
    STDMETHODIMP Run(LONG options) override { m_journal.push_back(L"Run:" + std::to_wstring(options)); return S_OK; }

private:
    std::vector<std::wstring>& m_journal;
};

// Collects ids and answers Run from the vault's queued failures and prepared failure list. No
// revision of a file changes.
class FakeRevisions : public FakeCom<IKvdRevisionUtil> {
public:
    explicit FakeRevisions(FakeVault& vault) : m_vault(vault) {}
    STDMETHODIMP AddID(LONG id) override;
    STDMETHODIMP Run(BSTR comment, SAFEARRAY** failures) override;

private:
    FakeVault& m_vault;
};

// One object serves as vault, utility factory and user manager, so all three views share the
// fields at the end of the class. Those fields are public for tests to fill before a call and read
// after it.
class FakeVault : public FakeCom<IKvdVault, IKvdUtilityFactory, IKvdUserMgr> {
public:
    // IKvdVault
    STDMETHODIMP LoginEx(BSTR appId, BSTR name, LONG_PTR) override
    {
        // Both names are noted before the result is drawn, so the list lengths give the number of
        // login attempts, failed ones included.
        loginAppIds.push_back(appId ? appId : L"");
        loginNames.push_back(name ? name : L"");
        return gvNextResult(loginFailures);
    }
    STDMETHODIMP CheckVersion(LONG major, LONG minor) override
    {
        versionChecks.push_back({major, minor});
        return gvNextResult(versionFailures);
    }
    STDMETHODIMP GetApiVersion(LONG* major, LONG* minor) override { *major = 9; *minor = 0; return S_OK; }
    STDMETHODIMP get_Name(BSTR* p) override { *p = gbsAlloc(vaultName); return S_OK; }
    STDMETHODIMP get_RootFolderPath(BSTR* p) override { *p = gbsAlloc(rootPath); return S_OK; }
    STDMETHODIMP get_RootFolderID(LONG* p) override { *p = rootFolderId; return S_OK; }
    STDMETHODIMP GetErrorString(LONG hr, BSTR* text) override
    {
        wchar_t buf[64];
        // Formats the code as eight upper-case hex digits: E_FAIL gives "Vault error 80004005".
        swprintf(buf, 64, L"Vault error %08X", static_cast<unsigned>(hr));
        *text = gbsAlloc(buf);
        return S_OK;
    }
    STDMETHODIMP GetVaultViews(SAFEARRAY**) override { return E_NOTIMPL; }
    STDMETHODIMP GetObject(LONG kind, LONG id, IUnknown** object) override
    {
        *object = nullptr;
        // The queue is drawn from before the kind and id are looked at, so a queued failure hits
        // the next lookup of any kind, even one for an unknown file.
        HRESULT hr = gvNextResult(getObjectFailures);
        if (FAILED(hr))
            return hr;
        if (kind == KVD_OBJECT_FILE) {
            auto it = files.find(id);
            // Files must have been added with AddFile, while the folder branch below accepts any
            // id.
            if (it == files.end())
                return KVD_E_OBJECTNOTFOUND;
            it->second->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
            return S_OK;
        }
        if (kind == KVD_OBJECT_FOLDER) {
            auto f = gpoOwnFake<FakeFolder>(new FakeFolder);
            f->id = id;
            // The reference taken here keeps the new folder alive once the local pointer goes out
            // of scope.
            f->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(object));
            return S_OK;
        }
        return E_INVALIDARG;
    }
    // The arrays are not touched. With the default S_FALSE the call counts as succeeded by
    // SUCCEEDED() yet delivers no objects, so callers need a way to fetch files one by one.
    STDMETHODIMP GetObjects(SAFEARRAY**, SAFEARRAY**) override { return batchResult; }
    STDMETHODIMP GetFolderFromPath(BSTR, IKvdFolder5**) override { return E_NOTIMPL; }
    STDMETHODIMP CreateSearch(IKvdSearch**) override { return E_NOTIMPL; }
    STDMETHODIMP GetDictionary(BSTR name, VARIANT_BOOL create, IKvdDictionary** out) override
    {
        *out = nullptr;
        HRESULT hr = gvNextResult(dictionaryFailures);
        if (FAILED(hr))
            return hr;
        std::wstring n = name ? name : L"";
        auto it = dictionaries.find(n);
        if (it == dictionaries.end()) {
            // Without the create flag an unknown name is an error, and the map stays as it was.
            if (!create)
                return KVD_E_OBJECTNOTFOUND;
            auto d = gpoOwnFake<FakeDictionary>(new FakeDictionary);
            d->name = n;
            // A created dictionary stays in the map, so a later request for that name gets the
            // same object with the values written so far.
            it = dictionaries.emplace(n, d).first;
        }
        *out = ComPtr<IKvdDictionary>(it->second.Get()).CopyOut();
        return S_OK;
    }
    STDMETHODIMP get_IsLoggedIn(VARIANT_BOOL* p) override { *p = VARIANT_TRUE; return S_OK; }

    // IKvdUtilityFactory
    STDMETHODIMP CreateUtility(LONG kind, IUnknown** out) override
    {
        *out = nullptr;
        // Recorded before the kind is checked, so refused kinds appear in the list too.
        utilityKinds.push_back(kind);
        ComPtr<IUnknown> u;
        if (kind == KVD_UTIL_BATCHUNLOCK)
            u = gpoOwnFake<IUnknown>(static_cast<IKvdBatchUnlock*>(new FakeBatchUnlock(*this)));
        else if (kind == KVD_UTIL_LOCALCACHE)
            u = gpoOwnFake<IUnknown>(static_cast<IKvdLocalCacheUtil*>(new FakeLocalCache(cacheJournal)));
        else if (kind == KVD_UTIL_REVISION)
            u = gpoOwnFake<IUnknown>(static_cast<IKvdRevisionUtil*>(new FakeRevisions(*this)));
        else
            return E_INVALIDARG;
        *out = u.Detach();
        return S_OK;
    }

    // IKvdUserMgr
    STDMETHODIMP GetFirstUserPosition(LONGLONG* pos) override { *pos = users.empty() ? 0 : 1; return S_OK; }
    // A position is the user's index plus one, because 0 marks the end. With two users the
    // position goes from 1 to 2 and then to 0. A caller must stop at 0 and not pass it in.
    STDMETHODIMP GetNextUser(LONGLONG* pos, IKvdUser** user) override
    {
        // A failure leaves the position where it was, so a repeated call asks for the same user
        // again.
        HRESULT hr = gvNextResult(userFailures);
        if (FAILED(hr))
            return hr;
        size_t i = static_cast<size_t>(*pos - 1);
        *user = users.at(i).CopyOut();
        *pos = i + 1 < users.size() ? *pos + 1 : 0;
        return S_OK;
    }
    // The first user in the list counts as the one logged in. With no users the call still returns
    // S_OK, with a null user.
    STDMETHODIMP GetLoggedInUser(IKvdUser** user) override { *user = users.empty() ? nullptr : users[0].CopyOut(); return S_OK; }
    STDMETHODIMP GetUser(LONG, IKvdUser**) override { return E_NOTIMPL; }

    // A file of the vault.
    FakeFile& AddFile(long id, long folder, const std::wstring& name)
    {
        // The map shares ownership, so the returned reference stays usable while the entry exists;
        // adding the same id again replaces that entry. The local path uses a fixed root and does
        // not follow rootPath.
        auto f = gpoOwnFake<FakeFile>(new FakeFile);
        f->id = id;
        f->folderId = folder;
        f->name = name;
        f->localPath = L"C:\\Vault\\" + name;
        files[id] = f;
        return *f.Get();
    }

    std::map<long, ComPtr<FakeFile>> files;
    std::map<std::wstring, ComPtr<FakeDictionary>> dictionaries;
    std::vector<ComPtr<IKvdUser>> users;
    long rootFolderId = 1;
    std::wstring vaultName = L"Fake", rootPath = L"C:\\Vault";
    HRESULT batchResult = S_FALSE;
    std::deque<HRESULT> loginFailures, versionFailures, getObjectFailures, dictionaryFailures, userFailures;
    std::vector<std::wstring> loginAppIds, loginNames;
    std::vector<std::vector<long>> versionChecks;
    std::vector<long> utilityKinds;
    std::vector<std::wstring> cacheJournal;

    // Batch unlock: item count, prepare answers, commit failures.
    UnlockJournal unlock;
    long unlockItems = 1;
    // Used one per Prepare call that does not fail; a failing call leaves the next answer in
    // place.
    std::deque<bool> prepareAnswers;          // false: decline; none left: go on
    std::deque<HRESULT> prepareFailures, commitFailures;
    // Revisions: ids added, failures returned, run failures.
    std::vector<long> revisionIds;
    std::vector<std::pair<long, HRESULT>> revisionFailures;
    std::deque<HRESULT> revisionRunFailures;
};

inline STDMETHODIMP FakeBatchUnlock::put_Comment(BSTR comment)
{
    m_vault.unlock.calls.push_back(std::wstring(L"Comment:") + (comment ? comment : L""));
    return S_OK;
}

inline STDMETHODIMP FakeBatchUnlock::SetSelection(IUnknown*, SAFEARRAY** selection)
{
    // The element size is compared to catch an array of another type. Only the first element is
    // journaled, so the selection must hold at least one.
    if (!selection || !*selection || (*selection)->cbElements != sizeof(KvdSelItem))
        return E_INVALIDARG;
    auto* items = static_cast<KvdSelItem*>((*selection)->pvData);
    m_vault.unlock.calls.push_back(L"Selection:" + std::to_wstring(items[0].lDocumentID) + L"," +
                                   std::to_wstring(items[0].lFolderID));
    return S_OK;
}

inline STDMETHODIMP FakeBatchUnlock::Prepare(LONG_PTR, LONG flags, LONG, VARIANT_BOOL* goOn)
{
    m_vault.unlock.calls.push_back(L"Prepare:" + std::to_wstring(flags));
    // Failures come before answers. With one queued E_FAIL and one queued false, the first call
    // fails, the second succeeds but declines, and the third goes on.
    HRESULT hr = gvNextResult(m_vault.prepareFailures);
    if (FAILED(hr))
        return hr;
    bool answer = true;
    if (!m_vault.prepareAnswers.empty()) {
        answer = m_vault.prepareAnswers.front();
        m_vault.prepareAnswers.pop_front();
    }
    *goOn = answer ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

inline STDMETHODIMP FakeBatchUnlock::GetItemList(LONG, IKvdBatchUnlockItemList** list)
{
    *list = new FakeUnlockList(m_vault.unlock, m_vault.unlockItems);
    return S_OK;
}

inline STDMETHODIMP FakeBatchUnlock::Commit(LONG_PTR, LONG)
{
    // Journaled before the result is drawn, so a failed commit is visible as well.
    m_vault.unlock.calls.push_back(L"Commit");
    return gvNextResult(m_vault.commitFailures);
}

inline STDMETHODIMP FakeRevisions::AddID(LONG id)
{
    // Run does not empty this list, so ids from several runs on one vault add up.
    m_vault.revisionIds.push_back(id);
    return S_OK;
}

inline STDMETHODIMP FakeRevisions::Run(BSTR, SAFEARRAY** failures)
{
    HRESULT hr = gvNextResult(m_vault.revisionRunFailures);
    if (FAILED(hr))
        return hr;
    // The array is built by hand because its elements are plain structs without an IRecordInfo.
    // Element size and bounds must be set before the data is allocated, since the allocation size
    // is computed from them.
    SAFEARRAY* raw = nullptr;
    ::SafeArrayAllocDescriptorEx(VT_RECORD, 1, &raw);
    raw->cbElements = sizeof(KvdRevisionFailure);
    // With no record information attached, the flag is cleared so that OLE does not handle the
    // elements as described records.
    raw->fFeatures &= ~FADF_RECORD;
    // The lower bound is 3, not 0, so a reader has to ask for the bounds. Two failures have the
    // indices 3 and 4; none gives an upper bound of 2, below the lower one.
    raw->rgsabound[0] = SAFEARRAYBOUND{static_cast<ULONG>(m_vault.revisionFailures.size()), 3};
    ::SafeArrayAllocData(raw);
    // Raw access to the data starts at 0 whatever the lower bound is.
    auto* items = static_cast<KvdRevisionFailure*>(raw->pvData);
    for (size_t i = 0; i < m_vault.revisionFailures.size(); ++i)
        items[i] = {m_vault.revisionFailures[i].first, m_vault.revisionFailures[i].second};
    *failures = raw;
    return S_OK;
}
