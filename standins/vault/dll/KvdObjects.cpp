// The objects of the vault client: vault, files, folders, versions, users,
// variables, workflows, dictionaries, searches and the utilities.
#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>
#include "KvdCom.h"

// {6A05BA95-7854-41FA-96DF-92E9CE181A24}
const IID IID_IKvdStoreAccess = {0x6a05ba95, 0x7854, 0x41fa, {0x96, 0xdf, 0x92, 0xe9, 0xce, 0x18, 0x1a, 0x24}};

namespace {

using StorePtr = std::shared_ptr<KvdStore>;

// Returns from the function it stands in, without error information. It therefore belongs at the
// start of a method, before ghKvdGuard. Because it expands to a bare if statement, it must not be
// put between another if and its else.
#define KVD_OUT(p)       \
    if (!(p))            \
        return E_POINTER;

// Accepts the 36-character GUID form without braces, in upper or lower case: hexadecimal digits
// with dashes at indexes 8, 13, 18 and 23. The braced form has 38 characters and fails the length
// test. Only the form is checked, not whether the id is known.
bool IsApplicationId(const std::wstring& s)
{
    if (s.size() != 36)
        return false;
    for (size_t i = 0; i < s.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? s[i] != L'-' : !iswxdigit(s[i]))
            return false;
    }
    return true;
}

// Takes the length from the BSTR itself, so embedded null characters survive. A null BSTR, which
// COM treats as an empty string, becomes an empty text.
std::wstring Text(BSTR b)
{
    return b ? std::wstring(b, SysStringLen(b)) : std::wstring();
}

// Position-based walks over a list: position i + 1 names element i.
template <typename List, typename Make, typename Out>
HRESULT NextAt(const List& list, LONGLONG* pos, Make make, Out** out)
{
    KVD_OUT(pos);
    KVD_OUT(out);
    *out = nullptr;
    // Position 0 means the end of the walk and is refused here, so callers must stop when they see
    // it. The upper bound matters as well: several callers fetch the list anew for each step, and
    // it may have become shorter since the position was given out.
    if (*pos <= 0 || static_cast<size_t>(*pos) > list.size())
        return ghKvdFail(E_INVALIDARG, L"The position is not valid.");
    // With three elements, position 1 returns element 0 and becomes 2, while position 3 returns
    // element 2 and becomes 0. The position is moved before make runs, so it has already advanced
    // if making the object throws.
    size_t i = static_cast<size_t>(*pos - 1);
    *pos = i + 1 < list.size() ? static_cast<LONGLONG>(i + 2) : 0;
    return ghKvdOut<Out>(make(list[i]), out);
}

// ---------------------------------------------------------------------------

class CUser final : public KvdObject<IKvdUser> {
public:
    // Keeps its own copy of the user's data, so the object needs no store and does not follow
    // later changes of the user.
    explicit CUser(KvdUserInfo u) : m_u(std::move(u)) {}
    STDMETHODIMP get_ID(long* p) override { KVD_OUT(p); *p = static_cast<long>(m_u.mlID); return S_OK; }
    STDMETHODIMP get_Name(BSTR* p) override { return ghKvdOutText(m_u.msLogin, p); }
    STDMETHODIMP get_FullName(BSTR* p) override { return ghKvdOutText(m_u.msFullName, p); }

protected:
    // Match tests just the interfaces named as template arguments, so a base interface such as
    // IKvdObject has to be answered here. The pointer is returned without AddRef, because
    // QueryInterface adds the reference after this call.
    void* QueryMore(REFIID riid) override
    {
        return riid == __uuidof(IKvdObject) ? static_cast<IKvdObject*>(this) : nullptr;
    }

private:
    KvdUserInfo m_u;
};

// Serves for variables and for workflow states, since both consist of an id and a name. One set of
// overrides implements both interfaces, and the interface the object is handed out through decides
// what the caller sees.
class CNamed final : public KvdObject<IKvdVariable, IKvdState> {
public:
    CNamed(int64_t id, std::wstring name) : m_id(id), m_name(std::move(name)) {}
    STDMETHODIMP get_ID(long* p) override { KVD_OUT(p); *p = static_cast<long>(m_id); return S_OK; }
    STDMETHODIMP get_Name(BSTR* p) override { return ghKvdOutText(m_name, p); }

protected:
    void* QueryMore(REFIID riid) override
    {
        // Goes through the IKvdVariable branch, so that a caller gets the same IKvdObject pointer
        // whichever of the two interfaces it started from.
        return riid == __uuidof(IKvdObject) ? static_cast<IKvdObject*>(static_cast<IKvdVariable*>(this)) : nullptr;
    }

private:
    int64_t m_id;
    std::wstring m_name;
};

// Copies the id and name but asks the store for the states when they are walked. The shared store
// pointer keeps the store alive even after the vault object that made this one is released.
class CWorkflow final : public KvdObject<IKvdWorkflow> {
public:
    CWorkflow(StorePtr s, int64_t id, std::wstring name) : m_store(std::move(s)), m_id(id), m_name(std::move(name)) {}
    STDMETHODIMP get_ID(long* p) override { KVD_OUT(p); *p = static_cast<long>(m_id); return S_OK; }
    STDMETHODIMP get_Name(BSTR* p) override { return ghKvdOutText(m_name, p); }
    STDMETHODIMP GetFirstStatePosition(LONGLONG* pos) override
    {
        KVD_OUT(pos);
        return ghKvdGuard([&] { *pos = m_store->mvGetStates(m_id).empty() ? 0 : 1; return S_OK; });
    }
    STDMETHODIMP GetNextState(LONGLONG* pos, IKvdState** out) override
    {
        // The states are asked for again at each step and the position is a plain index, so a
        // change of the list between two calls can shift which state comes next. NextAt checks
        // both pointers.
        return ghKvdGuard([&] {
            return NextAt(m_store->mvGetStates(m_id), pos,
                          [](const auto& s) { return gpoKvdNew<CNamed>(s.first, s.second); }, out);
        });
    }

protected:
    void* QueryMore(REFIID riid) override
    {
        return riid == __uuidof(IKvdObject) ? static_cast<IKvdObject*>(this) : nullptr;
    }

private:
    StorePtr m_store;
    int64_t m_id;
    std::wstring m_name;
};

// A snapshot of the folder: name, path and parent come from the copy taken when the object was
// made. The local path is the exception, worked out by the store at each call.
class CFolder final : public KvdObject<IKvdFolder5> {
public:
    CFolder(StorePtr s, KvdFolderInfo f) : m_store(std::move(s)), m_f(std::move(f)) {}
    STDMETHODIMP get_ID(long* p) override { KVD_OUT(p); *p = static_cast<long>(m_f.mlID); return S_OK; }
    STDMETHODIMP get_Name(BSTR* p) override { return ghKvdOutText(m_f.msName, p); }
    STDMETHODIMP get_Path(BSTR* p) override { return ghKvdOutText(m_f.msPath, p); }
    STDMETHODIMP get_LocalPath(BSTR* p) override { return ghKvdOutText(m_store->msFolderLocalPath(m_f), p); }
    STDMETHODIMP get_ParentFolderID(long* p) override { KVD_OUT(p); *p = static_cast<long>(m_f.mlParentID); return S_OK; }

protected:
    void* QueryMore(REFIID riid) override
    {
        return riid == __uuidof(IKvdObject) ? static_cast<IKvdObject*>(this) : nullptr;
    }

private:
    StorePtr m_store;
    KvdFolderInfo m_f;
};

class CVersionEnum;

// A version of an enumerator's list. It lives in the enumerator and counts its
// references there: a version handed out keeps its enumerator and list alive.
class CVersion final : public KvdObject<IKvdVersion5> {
public:
    CVersion() = default;
    // Both pointers are borrowed. Counting a reference to the owner here would make the enumerator
    // keep itself alive for ever. Attach must run before the object is handed out, since AddRef
    // and Release use m_owner without a test.
    void Attach(IUnknown* owner, const KvdVersionInfo* v) noexcept { m_owner = owner; m_v = v; }
    // Replaces the counting of KvdObject, whose own counter is not used here. Release must not
    // delete this object, which is an element of the enumerator's array and goes with it.
    STDMETHODIMP_(ULONG) AddRef() override { return m_owner->AddRef(); }
    STDMETHODIMP_(ULONG) Release() override { return m_owner->Release(); }
    STDMETHODIMP get_VersionNo(long* p) override { KVD_OUT(p); *p = static_cast<long>(m_v->mlVersion); return S_OK; }
    STDMETHODIMP get_Comment(BSTR* p) override { return ghKvdOutText(m_v->msComment, p); }
    STDMETHODIMP get_Size(long* p) override { KVD_OUT(p); *p = static_cast<long>(m_v->mlSize); return S_OK; }
    STDMETHODIMP get_LastSavedWith(BSTR* p) override { return ghKvdOutText(m_v->msLastSavedWith, p); }

private:
    IUnknown* m_owner = nullptr;
    const KvdVersionInfo* m_v = nullptr;
};

// A file's versions: those read with the file's state, else read in one
// query when a version is first asked for (the count comes from the file's
// state until then). Its version objects are made with the list, so walking
// it allocates nothing.
class CVersionEnum final : public KvdObject<IKvdEnumeratorVersion5> {
public:
    using List = KvdVersionList;
    // When versions are given, count is no longer consulted. Otherwise it answers get_Count and
    // GetFirstPosition until the list has been read.
    CVersionEnum(StorePtr s, int64_t documentId, int64_t count, std::shared_ptr<const List> versions)
        : m_store(std::move(s)), m_id(documentId), m_count(count)
    {
        if (versions)
            Attach(std::move(versions));
    }
    STDMETHODIMP get_Count(long* p) override
    {
        KVD_OUT(p);
        // Asking for the count does not start the query. The lock is needed because another thread
        // may be setting m_v in Versions().
        std::lock_guard<KvdLock> lock(m_lock);
        *p = static_cast<long>(m_v ? static_cast<int64_t>(m_v->size()) : m_count);
        return S_OK;
    }
    STDMETHODIMP GetFirstPosition(LONGLONG* pos) override
    {
        KVD_OUT(pos);
        std::lock_guard<KvdLock> lock(m_lock);
        *pos = (m_v ? !m_v->empty() : m_count > 0) ? 1 : 0;
        return S_OK;
    }
    STDMETHODIMP GetNext(LONGLONG* pos, IKvdVersion5** out) override
    {
        // Versions() runs first, so the first step of a walk pays for the query if the list was
        // not supplied. NextAt then checks pos and out.
        return ghKvdGuard([&] {
            const List& all = Versions();
            // The object already exists in the array, so a bare pointer is passed on and ghKvdOut
            // adds the caller's reference, which lands on the enumerator.
            return NextAt(all, pos, [&](const KvdVersionInfo& v) { return ObjectOf(all, v); }, out);
        });
    }
    STDMETHODIMP GetVersion(long no, IKvdVersion5** out) override
    {
        KVD_OUT(out);
        *out = nullptr;
        return ghKvdGuard([&] {
            // The reference stays good after Versions() has released its lock, because the list is
            // not replaced once it is set.
            const List& all = Versions();
            for (const auto& v : all)
                if (v.mlVersion == no)
                    return ghKvdOut<IKvdVersion5>(ObjectOf(all, v), out);
            // The list is searched by version number instead of being indexed with it, so neither
            // its order nor gaps in the numbering matter.
            return ghKvdFail(KVD_E_VERSIONNOTFOUND, L"Version " + std::to_wstring(no) + L" does not exist.");
        });
    }

private:
    // Finds the object by the element's place in the list: the third element belongs to
    // m_objects[2]. Therefore v must be a reference into all itself; a copy would make the pointer
    // difference meaningless.
    CVersion* ObjectOf(const List& all, const KvdVersionInfo& v) { return &m_objects[&v - all.data()]; }
    // The list and its objects, which never change once set.
    void Attach(std::shared_ptr<const List> versions)
    {
        // The array is allocated before m_v is set. If that throws, m_v stays null and the next
        // call reads the list again, so a set m_v means that the objects exist too.
        m_objects = std::make_unique<CVersion[]>(versions->size());
        // The addresses of the list's elements stay valid after the move below, which hands over
        // the shared pointer but does not move the vector.
        for (size_t i = 0; i < versions->size(); ++i)
            m_objects[i].Attach(static_cast<IKvdEnumeratorVersion5*>(this), &(*versions)[i]);
        m_v = std::move(versions);
    }
    const List& Versions()
    {
        // Held during the query, so that a second thread waits for the first one's list instead of
        // reading it again and replacing objects already handed out.
        std::lock_guard<KvdLock> lock(m_lock);
        // A negative count is passed as 0, because converting it to size_t would turn it into a
        // huge number.
        if (!m_v)
            Attach(std::make_shared<const List>(
                m_store->mvGetVersionList(m_id, m_count > 0 ? static_cast<size_t>(m_count) : 0)));
        return *m_v;
    }

    KvdLock m_lock;
    StorePtr m_store;
    int64_t m_id;
    int64_t m_count;
    std::shared_ptr<const List> m_v;  // null until read
    // Element i describes element i of m_v and points into it, so the two are set together and
    // stay together.
    std::unique_ptr<CVersion[]> m_objects;
};

// A file answers from the state it was made with. It reads that state again
// on Refresh and, before answering, when this client's store noted the
// document as changed since (check-out, check-in, undo, replace, revisions,
// comments, and the lock checks of those operations, which read it fresh).
class CFile final : public KvdObject<IKvdFile5, IKvdRefresh> {
public:
    // The argument seen must be the store's change count from before f was read. Otherwise a
    // change made during the read would go unnoticed.
    CFile(StorePtr s, KvdFileInfo f, uint64_t seen) : m_store(std::move(s)), m_f(std::move(f)), m_seen(seen) {}

    STDMETHODIMP get_ID(long* p) override { KVD_OUT(p); *p = static_cast<long>(m_f.mlID); return S_OK; }
    STDMETHODIMP get_Name(BSTR* p) override
    {
        return State(p, [&](const KvdFileInfo& f) { return ghKvdOutText(f.msName, p); });
    }
    STDMETHODIMP get_FolderID(long* p) override
    {
        return State(p, [&](const KvdFileInfo& f) { *p = static_cast<long>(f.mlFolderID); return S_OK; });
    }
    STDMETHODIMP GetLocalPath(long folder, BSTR* p) override
    {
        KVD_OUT(p);
        *p = nullptr;
        return ghKvdGuard([&] {
            std::wstring path;
            {
                // The lock covers just the use of the state. The store is asked about other
                // folders after it has been released.
                std::lock_guard<KvdLock> lock(m_lock);
                const KvdFileInfo& f = Current();
                // Folder 0 stands for the file's own folder. With the file in folder 12, both 0
                // and 12 are answered from the state, while 15 leaves path empty and goes to the
                // store. An empty msFolderPath takes the same way, so an empty path is the sign to
                // ask.
                if ((folder == 0 || folder == f.mlFolderID) && !f.msFolderPath.empty())
                    path = m_store->msFolderLocalPath(f.msFolderPath) + L"\\" + f.msName;
            }
            return ghKvdOutText(path.empty() ? m_store->msFileLocalPath(m_f.mlID, folder) : path, p);
        });
    }
    STDMETHODIMP get_CurrentVersion(long* p) override
    {
        return State(p, [&](const KvdFileInfo& f) { *p = static_cast<long>(f.mlLatestVersion); return S_OK; });
    }
    STDMETHODIMP get_Revision(BSTR* p) override
    {
        return State(p, [&](const KvdFileInfo& f) { return ghKvdOutText(f.msRevision, p); });
    }
    STDMETHODIMP get_IsLocked(VARIANT_BOOL* p) override
    {
        // VARIANT_TRUE is -1 and not 1, so the bool is mapped and not just cast.
        return State(p, [&](const KvdFileInfo& f) { *p = f.mbLocked ? VARIANT_TRUE : VARIANT_FALSE; return S_OK; });
    }
    STDMETHODIMP get_LockedByUser(IKvdUser** p) override
    {
        // Three outcomes: not checked out, checked out by someone without a login in the state, or
        // a user object built from the lock's data. The first two carry different codes, so a
        // caller can tell a free file from one whose holder is unknown.
        return State(p, [&](const KvdFileInfo& f) {
            if (!f.mbLocked)
                return ghKvdFail(KVD_E_NOTLOCKED, gsKvdErrorText(KVD_E_NOTLOCKED));
            if (f.msLockLogin.empty())
                return ghKvdFail(KVD_E_OBJECTNOTFOUND, L"The user who holds the file is not a user of the vault.");
            return ghKvdOut<IKvdUser>(gpoKvdNew<CUser>(KvdUserInfo{f.mlLockUserID, f.msLockLogin, f.msLockFullName}), p);
        });
    }
    STDMETHODIMP get_LockedOnComputer(BSTR* p) override
    {
        return State(p, [&](const KvdFileInfo& f) { return ghKvdOutText(f.msLockComputer, p); });
    }
    STDMETHODIMP get_LockPath(BSTR* p) override
    {
        return State(p, [&](const KvdFileInfo& f) { return ghKvdOutText(f.msLockPath, p); });
    }
    STDMETHODIMP get_LockFolderID(long* p) override
    {
        return State(p, [&](const KvdFileInfo& f) { *p = static_cast<long>(f.mlLockFolderID); return S_OK; });
    }
    STDMETHODIMP GetLocalVersionNo(long folder, long* p) override
    {
        KVD_OUT(p);
        // The local version is not part of the state held here. It is asked of the store each
        // time, so it needs neither the lock nor a reload.
        return ghKvdGuard([&] { *p = m_store->mlGetLocalVersion(m_f.mlID, folder); return S_OK; });
    }
    STDMETHODIMP GetFileCopy(LONG_PTR, long version, long folder, long flags, BSTR target) override
    {
        // The operation wrapper tries an injected fault first, then journals the outcome and turns
        // exceptions into codes. Of the flags, only KVD_GETCOPY_REFERENCES has an effect; the
        // window handle is ignored.
        return ghKvdOperation(*m_store, L"GetFileCopy", m_f.mlID, folder, version, [&] {
            m_store->mvGetCopy(m_f.mlID, version, folder, Text(target), (flags & KVD_GETCOPY_REFERENCES) != 0);
        });
    }
    STDMETHODIMP LockFile(long folder, LONG_PTR, long) override
    {
        // The object's state is not updated here. The next property call notices the change
        // through Current() and reads the state again.
        return ghKvdOperation(*m_store, L"LockFile", m_f.mlID, folder, 0, [&] { m_store->mvLock(m_f.mlID, folder); });
    }
    STDMETHODIMP GetWhereUsed(long folder, SAFEARRAY** out) override
    {
        KVD_OUT(out);
        *out = nullptr;
        return ghKvdGuard([&] {
            // The records are collected first and the array is made from them at the end, so out
            // stays null if anything fails on the way. A file without parents gives an empty
            // array, not null.
            std::vector<KvdWhereUsedItem> items;
            for (const auto& p : m_store->mvGetParents(m_f.mlID, folder))
                items.push_back({static_cast<long>(p.mlDocumentID), static_cast<long>(p.mlFolderID),
                                 static_cast<long>(p.mlVersion), gbsKvdAlloc(p.msName)});
            *out = gpsaKvdRecords(__uuidof(KvdWhereUsedItem), items);
            return S_OK;
        });
    }
    STDMETHODIMP GetEnumeratorVersion(IKvdEnumeratorVersion5** out) override
    {
        return State(out, [&](const KvdFileInfo& f) {
            // Versions read with the state never change: one enumerator serves every caller.
            if (f.mpVersions) {
                // State holds the lock, so two threads cannot each make one. Keeping the
                // enumerator here causes no reference cycle, because it refers to the store and
                // the list but not to this file.
                if (!m_versions)
                    m_versions = gpoKvdNew<CVersionEnum>(m_store, f.mlID, f.mlVersionCount, f.mpVersions);
                return ghKvdOut<IKvdEnumeratorVersion5>(m_versions, out);
            }
            // Without versions in the state, each call makes a new enumerator, which reads its
            // list from the store when a version is first asked for.
            return ghKvdOut<IKvdEnumeratorVersion5>(
                gpoKvdNew<CVersionEnum>(m_store, f.mlID, f.mlVersionCount, f.mpVersions), out);
        });
    }
    STDMETHODIMP Refresh() override
    {
        return ghKvdGuard([&] {
            // Reads the state again whether or not a change was noted, which also picks up changes
            // the store has no note of.
            std::lock_guard<KvdLock> lock(m_lock);
            Reload();
            return S_OK;
        });
    }

protected:
    void* QueryMore(REFIID riid) override
    {
        return riid == __uuidof(IKvdObject) ? static_cast<IKvdObject*>(static_cast<IKvdFile5*>(this)) : nullptr;
    }

private:
    // Answers an [out] property from the current state.
    template <typename Out, typename Fn>
    HRESULT State(Out* p, Fn&& fn)
    {
        // The pointer is checked before the guard and cleared before any work, so a failed call
        // leaves a null pointer, 0 or VARIANT_FALSE behind.
        KVD_OUT(p);
        *p = Out();
        return ghKvdGuard([&] {
            // Held while fn runs, so the state it reads cannot be replaced by a reload on another
            // thread. A slim lock is not recursive: fn must not call Refresh or a property of this
            // same object, or the thread would wait for itself.
            std::lock_guard<KvdLock> lock(m_lock);
            return fn(Current());
        });
    }
    // The state, read again first when the store noted a change of the document.
    const KvdFileInfo& Current()
    {
        // The caller must hold m_lock and may use the returned reference only while it does,
        // because a reload overwrites m_f.
        if (m_store->mbChangedSince(m_f.mlID, m_seen))
            Reload();
        return m_f;
    }
    void Reload()
    {
        // Taken before the read on purpose. If the count is 7 here and another thread raises it to
        // 8 during the query, m_seen becomes 7 and that change still counts as new, at the price
        // of one more read. Taken afterwards, it would be 8 and the change would be lost.
        uint64_t seen = m_store->mlChangeCount();
        auto f = m_store->moGetFile(m_f.mlID);
        // Nothing has been assigned yet at this point, so a file that has vanished keeps its old
        // state and m_seen, and its name is still there for the message.
        if (!f)
            throw ComError(KVD_E_OBJECTNOTFOUND, L"The file '" + m_f.msName + L"' no longer exists in the vault.");
        m_f = std::move(*f);
        m_seen = seen;
        // The kept enumerator belongs to the old state. Callers that already hold it can go on
        // using it with the old list.
        m_versions.Reset();
    }

    KvdLock m_lock;
    StorePtr m_store;
    KvdFileInfo m_f;
    // The store's change count from before m_f was read.
    uint64_t m_seen;
    ComPtr<CVersionEnum> m_versions;  // of the state's versions, once asked for
};

// Refers to the dictionary by id and asks the store at each call, so changes made through another
// object are not hidden by a copy here.
class CDictionary final : public KvdObject<IKvdDictionary> {
public:
    CDictionary(StorePtr s, int64_t id, std::wstring name) : m_store(std::move(s)), m_id(id), m_name(std::move(name)) {}
    STDMETHODIMP get_Name(BSTR* p) override { return ghKvdOutText(m_name, p); }
    STDMETHODIMP GetValue(BSTR key, BSTR* value, VARIANT_BOOL* found) override
    {
        KVD_OUT(value);
        KVD_OUT(found);
        *value = nullptr;
        *found = VARIANT_FALSE;
        // A missing key is not a failure: the call returns S_OK with an empty text and found set
        // to VARIANT_FALSE. Callers need found to tell a missing key from one whose value is
        // empty.
        return ghKvdGuard([&] {
            auto v = m_store->moGetDictionaryValue(m_id, Text(key));
            *found = v ? VARIANT_TRUE : VARIANT_FALSE;
            return ghKvdOutText(v ? *v : std::wstring(), value);
        });
    }
    STDMETHODIMP SetValue(BSTR key, BSTR value) override
    {
        // The journal entry carries the operation's name but no document, so it does not show
        // which key was set.
        return ghKvdOperation(*m_store, L"DictionarySet", 0, 0, 0, [&] {
            m_store->mvSetDictionaryValue(m_id, Text(key), Text(value));
        });
    }
    STDMETHODIMP RemoveValue(BSTR key) override
    {
        // Runs in the plain guard, unlike SetValue, so no journal entry is written here and no
        // injected fault applies.
        return ghKvdGuard([&] { m_store->mvRemoveDictionaryValue(m_id, Text(key)); return S_OK; });
    }

private:
    StorePtr m_store;
    int64_t m_id;
    std::wstring m_name;
};

class CSearchItem final : public KvdObject<IKvdSearchItem> {
public:
    // Owns a copy of the hit, so an item stays usable after its search was reset or run again.
    explicit CSearchItem(KvdSearchHit h) : m_h(std::move(h)) {}
    STDMETHODIMP get_Path(BSTR* p) override { return ghKvdOutText(m_h.msPath, p); }
    STDMETHODIMP get_Name(BSTR* p) override { return ghKvdOutText(m_h.msName, p); }
    STDMETHODIMP get_Version(long* p) override { KVD_OUT(p); *p = static_cast<long>(m_h.mlVersion); return S_OK; }
    STDMETHODIMP get_DocumentID(long* p) override { KVD_OUT(p); *p = static_cast<long>(m_h.mlDocumentID); return S_OK; }
    STDMETHODIMP get_ParentFolderID(long* p) override { KVD_OUT(p); *p = static_cast<long>(m_h.mlFolderID); return S_OK; }
    STDMETHODIMP get_FileSize(long* p) override { KVD_OUT(p); *p = static_cast<long>(m_h.mlSize); return S_OK; }

private:
    KvdSearchHit m_h;
};

// Walks the hits of a batch lookup. The list is fixed when the object is made and the position is
// the only thing that changes, which is why get_Count needs no lock.
class CItemEnum final : public KvdObject<IKvdItemEnumerator> {
public:
    explicit CItemEnum(std::vector<KvdSearchHit> h) : m_hits(std::move(h)) {}
    STDMETHODIMP Next(IKvdSearchItem** out) override
    {
        KVD_OUT(out);
        *out = nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        // The end is a success code with a null item. Callers must test for S_OK or the pointer,
        // since SUCCEEDED is also true for S_FALSE.
        if (m_next >= m_hits.size())
            return S_FALSE;
        return ghKvdGuard([&] { return ghKvdOut<IKvdSearchItem>(gpoKvdNew<CSearchItem>(m_hits[m_next++]), out); });
    }
    STDMETHODIMP Reset() override { std::lock_guard<std::mutex> lock(m_mutex); m_next = 0; return S_OK; }
    STDMETHODIMP get_Count(long* p) override { KVD_OUT(p); *p = static_cast<long>(m_hits.size()); return S_OK; }

private:
    std::mutex m_mutex;
    std::vector<KvdSearchHit> m_hits;
    size_t m_next = 0;
};

// One object holds the criteria, runs the search and walks its results; its separate batch lookup
// uses none of that. The order is: set criteria, GetFirstResult, then GetNextResult until S_FALSE.
// Changing a criterion ends the walk.
class CSearch final : public KvdObject<IKvdSearch, IKvdSearchResults, IKvdBatchLookup> {
public:
    explicit CSearch(StorePtr s) : m_store(std::move(s)) {}
    // Also needed once before first use, because the constructor leaves the start folder at the
    // default of the criteria; CreateSearch does this. m_next and m_faults need no reset, as
    // GetFirstResult sets them before they are read.
    STDMETHODIMP Reset() override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_c = KvdSearchCriteria();
        m_c.mlStartFolderID = KvdStore::RootFolderID;
        m_hits.clear();
        m_ran = false;
        return S_OK;
    }
    STDMETHODIMP SetFileName(BSTR s) override { return Set([&] { m_c.msPattern = Text(s); }); }
    STDMETHODIMP SetFindFiles(VARIANT_BOOL b) override { return Set([&] { m_c.mbFindFiles = b != VARIANT_FALSE; }); }
    // Accepted for callers that set it, but it adds nothing to the criteria. Like every setter it
    // still ends a walk in progress. The same holds for the historic states below.
    STDMETHODIMP SetFindFolders(VARIANT_BOOL) override { return Set([] {}); }
    STDMETHODIMP SetFindHistoricStates(VARIANT_BOOL) override { return Set([] {}); }
    STDMETHODIMP SetFindLockedFiles(VARIANT_BOOL b) override { return Set([&] { m_c.mbFindLocked = b != VARIANT_FALSE; }); }
    STDMETHODIMP SetFindUnlockedFiles(VARIANT_BOOL b) override { return Set([&] { m_c.mbFindUnlocked = b != VARIANT_FALSE; }); }
    STDMETHODIMP SetStartFolderID(long id) override { return Set([&] { m_c.mlStartFolderID = id; }); }
    STDMETHODIMP SetRecursive(VARIANT_BOOL b) override { return Set([&] { m_c.mbRecursive = b != VARIANT_FALSE; }); }
    STDMETHODIMP SetState(long id) override { return Set([&] { m_c.mlStateID = id; }); }
    // Conditions add up over several calls, and the same variable can be added more than once.
    // Only Reset removes them.
    STDMETHODIMP AddVariable(long id, BSTR value) override { return Set([&] { m_c.mvVariables.emplace_back(id, Text(value)); }); }

    STDMETHODIMP GetFirstResult(IKvdSearchItem** out) override
    {
        KVD_OUT(out);
        *out = nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        return ghKvdGuard([&] {
            // The whole result is read here, so the later steps need no further search and see one
            // consistent list. Calling this again runs the search anew and starts from the first
            // hit.
            m_hits = m_store->mvSearch(m_c);
            m_ran = true;
            m_next = 0;
            // Asked once for each run, so that a walk over many hits does not look for a fault at
            // each of them when none is set.
            m_faults = m_store->mbHasFaults(L"SearchResult");
            return Next(out);
        });
    }
    STDMETHODIMP GetNextResult(IKvdSearchItem** out) override
    {
        KVD_OUT(out);
        *out = nullptr;
        std::lock_guard<std::mutex> lock(m_mutex);
        // True before the first search and after any setter or Reset. Without this test a walk
        // could go on through hits that no longer match the criteria.
        if (!m_ran)
            return ghKvdFail(E_UNEXPECTED, L"GetFirstResult was not called.");
        return ghKvdGuard([&] { return Next(out); });
    }
    STDMETHODIMP Lookup(SAFEARRAY** items, IKvdItemEnumerator** out) override
    {
        KVD_OUT(items);
        KVD_OUT(out);
        *out = nullptr;
        // Works from the given records alone and leaves the criteria and the current walk
        // untouched, so it takes no lock. A null array counts as an empty list and gives an
        // enumerator without items.
        return ghKvdGuard([&] {
            std::vector<std::tuple<int64_t, int64_t, int64_t>> wanted;
            for (const auto& r : gvKvdReadRecords<KvdLookupItem>(*items))
                wanted.emplace_back(r.lDocumentID, r.lFolderID, r.lVersion);
            return ghKvdOut<IKvdItemEnumerator>(gpoKvdNew<CItemEnum>(m_store->mvLookup(wanted)), out);
        });
    }

private:
    template <typename Fn>
    HRESULT Set(Fn fn)
    {
        // Every criterion is changed through here, so that the lock and the end of the current
        // walk cannot be forgotten in a single setter.
        std::lock_guard<std::mutex> lock(m_mutex);
        fn();
        m_ran = false;
        return S_OK;
    }
    HRESULT Next(IKvdSearchItem** out)
    {
        // The callers already hold m_mutex. Locking it again here would not work, as a std::mutex
        // is not recursive.
        if (m_next >= m_hits.size())
            return S_FALSE;
        if (m_faults) {
            // An injected "SearchResult" fault fails the result of that document.
            const HRESULT fault = m_store->mhConsumeFault(m_hits[m_next].mlDocumentID, L"SearchResult");
            // Returns before m_next moves on, so the next GetNextResult tries the same document
            // again and no hit is silently skipped.
            if (FAILED(fault)) {
                m_store->mvJournal(L"SearchResult", m_hits[m_next].mlDocumentID, m_hits[m_next].mlFolderID, 0, fault,
                                   L"injected");
                return ghKvdFail(fault, gsKvdErrorText(fault));
            }
        }
        return ghKvdOut<IKvdSearchItem>(gpoKvdNew<CSearchItem>(m_hits[m_next++]), out);
    }

    std::mutex m_mutex;
    StorePtr m_store;
    KvdSearchCriteria m_c;
    std::vector<KvdSearchHit> m_hits;
    size_t m_next = 0;
    bool m_ran = false;
    bool m_faults = false;  // a "SearchResult" fault was set when the search ran
};

// --- Utilities ---------------------------------------------------------------

class CUnlockItem final : public KvdObject<IKvdBatchUnlockItem> {
public:
    // An item checked out on another computer keeps what the preparation gave
    // it: marking it here is refused.
    CUnlockItem(int64_t doc, int64_t folder, std::wstring path, long state, long flags)
        : m_doc(doc), m_folder(folder), m_path(std::move(path)), m_state(state),
          m_checkIn((flags & KVD_UNLOCK_CHECKIN) != 0), m_undo((flags & KVD_UNLOCK_UNDO) != 0)
    {
    }
    STDMETHODIMP GetProperty(long prop, VARIANT* v) override
    {
        KVD_OUT(v);
        VariantInit(v);
        std::lock_guard<std::mutex> lock(m_mutex);
        switch (prop) {
        case KVD_PROP_DOCUMENTID: v->vt = VT_I4; v->lVal = static_cast<long>(m_doc); return S_OK;
        case KVD_PROP_FOLDERID: v->vt = VT_I4; v->lVal = static_cast<long>(m_folder); return S_OK;
        case KVD_PROP_PATH: v->vt = VT_BSTR; v->bstrVal = gbsKvdAlloc(m_path); return S_OK;
        case KVD_PROP_CHECKIN: v->vt = VT_BOOL; v->boolVal = m_checkIn ? VARIANT_TRUE : VARIANT_FALSE; return S_OK;
        case KVD_PROP_UNDO: v->vt = VT_BOOL; v->boolVal = m_undo ? VARIANT_TRUE : VARIANT_FALSE; return S_OK;
        // The value is filled in for any state, and the code adds a hint: S_OK for state 0,
        // S_FALSE for the others. A caller must not take S_FALSE for a missing value.
        case KVD_PROP_STATE: v->vt = VT_I4; v->lVal = m_state; return m_state == 0 ? S_OK : S_FALSE;
        default: return ghKvdFail(E_INVALIDARG, L"Unknown item property " + std::to_wstring(prop) + L".");
        }
    }
    STDMETHODIMP SetProperty(long prop, VARIANT v) override
    {
        // Document, folder, path and state describe what Prepare found and cannot be changed. Only
        // the two marks are the caller's choice.
        if (prop != KVD_PROP_CHECKIN && prop != KVD_PROP_UNDO)
            return ghKvdFail(E_INVALIDARG, L"The item property " + std::to_wstring(prop) + L" cannot be set.");
        VARIANT b;
        VariantInit(&b);
        // Lets callers pass other types than VT_BOOL: a VT_I4 of 1 becomes VARIANT_TRUE and 0
        // becomes VARIANT_FALSE. The result holds no allocated data, so b needs no VariantClear.
        HRESULT hr = VariantChangeType(&b, &v, 0, VT_BOOL);
        if (FAILED(hr))
            return ghKvdFail(hr, L"The item property needs a boolean.");
        std::lock_guard<std::mutex> lock(m_mutex);
        // Only setting a mark is refused for a file checked out on another computer. Clearing one
        // is allowed, so a caller can still take the item out of the batch.
        if (m_state == KVD_ITEMSTATE_OTHERCOMPUTER && b.boolVal != VARIANT_FALSE)
            return ghKvdFail(KVD_E_LOCKEDELSEWHERE, gsKvdErrorText(KVD_E_LOCKEDELSEWHERE));
        (prop == KVD_PROP_CHECKIN ? m_checkIn : m_undo) = b.boolVal != VARIANT_FALSE;
        return S_OK;
    }
    // The document and folder do not change after construction and are read without the lock,
    // unlike the marks, which a client may change until Commit reads them.
    int64_t Doc() const { return m_doc; }
    int64_t Folder() const { return m_folder; }
    bool CheckIn() { std::lock_guard<std::mutex> lock(m_mutex); return m_checkIn; }
    bool Undo() { std::lock_guard<std::mutex> lock(m_mutex); return m_undo; }

private:
    std::mutex m_mutex;
    int64_t m_doc, m_folder;
    std::wstring m_path;
    long m_state;
    bool m_checkIn, m_undo;
};

class CUnlockItemList final : public KvdObject<IKvdBatchUnlockItemList> {
public:
    // Shares the items with the batch by reference, so marks set through this list take effect in
    // Commit. A later Prepare makes new items, and then a list fetched earlier no longer
    // influences the batch.
    explicit CUnlockItemList(std::vector<ComPtr<CUnlockItem>> items) : m_items(std::move(items)) {}
    STDMETHODIMP get_Count(long* p) override { KVD_OUT(p); *p = static_cast<long>(m_items.size()); return S_OK; }
    STDMETHODIMP GetItem(long i, IKvdBatchUnlockItem** out) override
    {
        KVD_OUT(out);
        *out = nullptr;
        // Indexes start at 0, unlike the positions of the enumerators, which start at 1. A
        // negative index is caught before the cast to size_t.
        if (i < 0 || static_cast<size_t>(i) >= m_items.size())
            return ghKvdFail(E_INVALIDARG, L"The item index is out of range.");
        return ghKvdOut<IKvdBatchUnlockItem>(m_items[i], out);
    }

private:
    std::vector<ComPtr<CUnlockItem>> m_items;
};

// Checks in or undoes several files in steps that must follow this order: SetSelection, Prepare,
// if wanted GetItemList to change marks, then Commit. m_prepared enforces it, and a new selection
// or a finished Commit requires another Prepare.
class CBatchUnlock final : public KvdObject<IKvdBatchUnlock> {
public:
    explicit CBatchUnlock(StorePtr s) : m_store(std::move(s)) {}
    STDMETHODIMP put_Comment(BSTR c) override { std::lock_guard<std::mutex> l(m_mutex); m_comment = Text(c); return S_OK; }
    STDMETHODIMP SetSelection(IUnknown* vault, SAFEARRAY** sel) override
    {
        KVD_OUT(sel);
        return ghKvdGuard([&] {
            // The ids in the selection belong to the given vault, so the batch moves over to its
            // store. With a null vault it stays with the store it has.
            StorePtr store = vault ? gpoStoreOf(vault) : m_store;
            // The store and the records are fetched before any member changes, so an array of the
            // wrong kind leaves the earlier selection as it was.
            auto items = gvKvdReadRecords<KvdSelItem>(*sel);
            std::lock_guard<std::mutex> l(m_mutex);
            m_store = store;
            m_selection = std::move(items);
            m_items.clear();
            m_prepared = false;
            return S_OK;
        });
    }
    STDMETHODIMP Prepare(LONG_PTR, long flags, long, VARIANT_BOOL* goOn) override
    {
        KVD_OUT(goOn);
        *goOn = VARIANT_FALSE;
        std::lock_guard<std::mutex> l(m_mutex);
        return ghKvdGuard([&] {
            if (m_selection.empty())
                return ghKvdFail(KVD_E_NOTSELECTED, gsKvdErrorText(KVD_E_NOTSELECTED));
            m_items.clear();
            m_prepared = false;
            // Makes each document appear once, even when it was selected in two folders or is
            // referenced by several files. The first folder met is the one kept.
            std::set<int64_t> seen;
            for (const auto& s : m_selection) {
                HRESULT fault = m_store->mhConsumeFault(s.lDocumentID, L"Prepare");
                // Compared with S_OK instead of tested with FAILED, because a success code such as
                // S_FALSE has a meaning of its own: the user declined. The call then succeeds with
                // goOn false and the batch stays unprepared.
                if (fault != S_OK) {
                    m_store->mvJournal(L"Prepare", s.lDocumentID, s.lFolderID, 0, fault, L"injected");
                    if (FAILED(fault))
                        return ghKvdFail(fault, gsKvdErrorText(fault));
                    m_items.clear();
                    return S_OK;  // declined: nothing to do
                }
                Add(s.lDocumentID, s.lFolderID, flags, seen);
            }
            // Runs after all selected documents were added, so a document both selected and
            // referenced keeps its selected folder. With documents 5 in folder 3 and 7 in folder
            // 4, where 5 references 7, the item for 7 gets folder 4. Done in one loop, it would
            // get folder 0.
            for (const auto& s : m_selection)
                for (int64_t ref : m_store->mvCheckedOutReferences(s.lDocumentID))
                    Add(ref, 0, flags, seen);
            m_flags = flags;
            // Set after the last step that collects items, so an exception on the way leaves a
            // batch that Commit refuses.
            m_prepared = true;
            m_store->mvJournal(L"Prepare", m_selection[0].lDocumentID, m_selection[0].lFolderID, flags, S_OK);
            *goOn = VARIANT_TRUE;
            return S_OK;
        });
    }
    STDMETHODIMP GetItemList(long which, IKvdBatchUnlockItemList** out) override
    {
        KVD_OUT(out);
        *out = nullptr;
        std::lock_guard<std::mutex> l(m_mutex);
        if (which != KVD_ITEMLIST_FILES)
            return ghKvdFail(E_INVALIDARG, L"Unknown item list " + std::to_wstring(which) + L".");
        // The items exist only after a successful Prepare. After Commit they can no longer be
        // fetched, since it clears the same flag.
        if (!m_prepared)
            return ghKvdFail(E_UNEXPECTED, L"The batch was not prepared.");
        return ghKvdGuard([&] { return ghKvdOut<IKvdBatchUnlockItemList>(gpoKvdNew<CUnlockItemList>(m_items), out); });
    }
    STDMETHODIMP Commit(LONG_PTR, long) override
    {
        std::lock_guard<std::mutex> l(m_mutex);
        if (!m_prepared)
            return ghKvdFail(E_UNEXPECTED, L"The batch was not prepared.");
        // Cleared before the work, so a batch that fails half-way cannot simply be committed
        // again; Prepare has to read the items' states afresh.
        m_prepared = false;
        for (const auto& item : m_items) {
            HRESULT hr = S_OK;
            // An item needs both the flag given to Prepare and its own mark. Check-in is tested
            // first and wins if both apply. An item with neither is passed over and counts as
            // done.
            if ((m_flags & KVD_UNLOCK_CHECKIN) && item->CheckIn())
                hr = ghKvdOperation(*m_store, L"CheckIn", item->Doc(), item->Folder(), 0,
                                    [&] { m_store->mlCheckIn(item->Doc(), m_comment); });
            else if ((m_flags & KVD_UNLOCK_UNDO) && item->Undo())
                hr = ghKvdOperation(*m_store, L"UndoCheckOut", item->Doc(), item->Folder(), 0,
                                    [&] { m_store->mvUndoCheckOut(item->Doc()); });
            // The first failure ends the batch without undoing anything: if the second of three
            // items fails, the first stays checked in and the third is untouched.
            if (FAILED(hr))
                return hr;
        }
        return S_OK;
    }

private:
    void Add(int64_t doc, int64_t folder, long flags, std::set<int64_t>& seen)
    {
        // Called with m_mutex held. A document already in seen is dropped before the store is
        // asked, so duplicates cost nothing.
        if (!seen.insert(doc).second)
            return;
        // State and path are read once at this point. The item does not notice if the check-out
        // changes between Prepare and Commit.
        long state = m_store->mlItemState(doc);
        std::wstring path = m_store->msFileLocalPath(doc, folder);
        m_items.push_back(gpoKvdNew<CUnlockItem>(doc, folder, path, state, flags));
    }

    std::mutex m_mutex;
    StorePtr m_store;
    std::wstring m_comment;
    std::vector<KvdSelItem> m_selection;
    std::vector<ComPtr<CUnlockItem>> m_items;
    long m_flags = 0;
    bool m_prepared = false;
};

class CIdList {
protected:
    HRESULT AddIdTo(long id) { std::lock_guard<std::mutex> l(m_idMutex); m_ids.push_back(id); return S_OK; }
    // Empties the list for the next run and hands its content to this one. Ids added by another
    // thread while a run is working go to the following run.
    std::vector<int64_t> TakeIds()
    {
        std::lock_guard<std::mutex> l(m_idMutex);
        std::vector<int64_t> ids = std::move(m_ids);
        // A vector that was moved from is valid but its content is unspecified, so it is cleared
        // explicitly.
        m_ids.clear();
        return ids;
    }

private:
    std::mutex m_idMutex;
    std::vector<int64_t> m_ids;
};

class CWhereUsed final : public KvdObject<IKvdWhereUsedUtil>, private CIdList {
public:
    explicit CWhereUsed(StorePtr s) : m_store(std::move(s)) {}
    STDMETHODIMP AddID(long id) override { return AddIdTo(id); }
    STDMETHODIMP Run(long options, SAFEARRAY** out) override
    {
        KVD_OUT(out);
        *out = nullptr;
        // Taken before the operation starts, so the ids are used up even when the run fails, and a
        // retry must add them again.
        std::vector<int64_t> ids = TakeIds();
        // The journal has room for one document, so the first id stands for the whole run, and the
        // options are noted in the version field.
        return ghKvdOperation(*m_store, L"WhereUsed", ids.empty() ? 0 : ids[0], 0, options, [&] {
            std::vector<KvdWhereUsedItem> items;
            for (const auto& p : m_store->mvWhereUsed(ids, (options & KVD_WHEREUSED_ALLVERSIONS) != 0))
                items.push_back({static_cast<long>(p.mlDocumentID), static_cast<long>(p.mlFolderID),
                                 static_cast<long>(p.mlVersion), gbsKvdAlloc(p.msName)});
            *out = gpsaKvdRecords(__uuidof(KvdWhereUsedItem), items);
        });
    }

private:
    StorePtr m_store;
};

// Keeps the order and any duplicates of the selection, as pairs of document and folder id.
std::vector<std::pair<int64_t, int64_t>> Pairs(const std::vector<KvdSelItem>& items)
{
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const auto& i : items)
        out.emplace_back(i.lDocumentID, i.lFolderID);
    return out;
}

// Two interfaces on one object: raising revisions for ids collected with AddID, and checks and tag
// updates for files passed directly. The latter do not touch the collected ids.
class CRevisionUtil final : public KvdObject<IKvdRevisionUtil, IKvdRefTagUtil>, private CIdList {
public:
    explicit CRevisionUtil(StorePtr s) : m_store(std::move(s)) {}
    STDMETHODIMP AddID(long id) override { return AddIdTo(id); }
    // Each distinct non-zero id once, in the order given.
    STDMETHODIMP Run(BSTR comment, SAFEARRAY** out) override
    {
        KVD_OUT(out);
        *out = nullptr;
        std::vector<int64_t> ids = TakeIds();
        return ghKvdGuard([&] {
            std::vector<KvdRevisionFailure> failures;
            std::set<int64_t> seen;
            for (int64_t id : ids) {
                // For the ids 4, 0, 4, 9 the revision is raised for 4 and then for 9.
                if (id == 0 || !seen.insert(id).second)
                    continue;
                // The store reports a failure here as a code, so the loop can record it and go on
                // with the next document. The call itself then still returns S_OK: callers must
                // look into the array to learn which documents failed. An empty array means that
                // none did.
                HRESULT hr = m_store->mhIncreaseRevision(id, Text(comment));
                m_store->mvJournal(L"IncreaseRevision", id, 0, 0, hr);
                if (FAILED(hr))
                    failures.push_back({static_cast<long>(id), hr});
            }
            *out = gpsaKvdRecords(__uuidof(KvdRevisionFailure), failures);
            return S_OK;
        });
    }
    STDMETHODIMP CheckReferences(SAFEARRAY** files, SAFEARRAY** out) override
    {
        KVD_OUT(files);
        KVD_OUT(out);
        *out = nullptr;
        // One journal entry covers the whole selection and names no document. The folder of each
        // record goes to the store along with its id.
        return ghKvdOperation(*m_store, L"CheckReferences", 0, 0, 0, [&] {
            std::vector<KvdNonLatestRef> items;
            for (const auto& r : m_store->mvCheckReferences(Pairs(gvKvdReadRecords<KvdSelItem>(*files))))
                items.push_back({static_cast<long>(r.mlDocumentID), static_cast<long>(r.mlRefDocumentID),
                                 gbsKvdAlloc(r.msDocument), gbsKvdAlloc(r.msRefDocument), static_cast<long>(r.mlRefVersion),
                                 static_cast<long>(r.mlLatestVersion)});
            *out = gpsaKvdRecords(__uuidof(KvdNonLatestRef), items);
        });
    }
    STDMETHODIMP UpdateRevisionTags(SAFEARRAY** files) override
    {
        KVD_OUT(files);
        return ghKvdGuard([&] {
            for (const auto& r : gvKvdReadRecords<KvdSelItem>(*files)) {
                if (r.lDocumentID == 0)
                    continue;
                // Unlike Run, this stops at the first failure, and files already done keep their
                // new tag. The operation has set the error information by then, so the code is
                // just passed on.
                HRESULT hr = ghKvdOperation(*m_store, L"UpdateRevisionTags", r.lDocumentID, r.lFolderID, 0,
                                            [&] { m_store->mvUpdateRevisionTag(r.lDocumentID); });
                if (FAILED(hr))
                    return hr;
            }
            return S_OK;
        });
    }

private:
    StorePtr m_store;
};

// Collects paths and folders to be cleared and handles them together in Run. A run empties both
// lists, whether it succeeds or not.
class CLocalCache final : public KvdObject<IKvdLocalCacheUtil> {
public:
    explicit CLocalCache(StorePtr s) : m_store(std::move(s)) {}
    STDMETHODIMP AddPath(BSTR path) override { std::lock_guard<std::mutex> l(m_mutex); m_paths.push_back(Text(path)); return S_OK; }
    STDMETHODIMP AddFolderID(VARIANT id, long depth) override
    {
        VARIANT v;
        VariantInit(&v);
        // Converts whatever integer type or numeric text the client sends to a 32-bit integer. The
        // result owns no memory, so v is not cleared.
        HRESULT hr = VariantChangeType(&v, &id, 0, VT_I4);
        if (FAILED(hr))
            return ghKvdFail(hr, L"The folder id must be an integer.");
        std::lock_guard<std::mutex> l(m_mutex);
        m_folders.emplace_back(v.lVal, depth);
        return S_OK;
    }
    STDMETHODIMP Run(long) override
    {
        std::lock_guard<std::mutex> l(m_mutex);
        // Moved out before the operation, so a failed run does not repeat its entries next time.
        // The mutex stays held until the end, which makes AddPath and AddFolderID on other threads
        // wait.
        auto paths = std::move(m_paths);
        auto folders = std::move(m_folders);
        m_paths.clear();
        m_folders.clear();
        // Paths are handled before folders. An exception stops the rest, and the journal names the
        // first folder, or 0 when only paths were given.
        return ghKvdOperation(*m_store, L"ClearLocalCache", 0, folders.empty() ? 0 : folders[0].first, 0, [&] {
            for (const auto& p : paths)
                m_store->mvClearLocalPath(p);
            // The depth is reduced to yes or no for the store: 1 and 5 mean the same.
            for (const auto& [id, depth] : folders)
                m_store->mvClearLocalFolder(id, depth != 0);
        });
    }

private:
    std::mutex m_mutex;
    StorePtr m_store;
    std::vector<std::wstring> m_paths;
    std::vector<std::pair<long, long>> m_folders;
};

class CVersionComment final : public KvdObject<IKvdVersionCommentUtil> {
public:
    explicit CVersionComment(StorePtr s) : m_store(std::move(s)) {}
    STDMETHODIMP SetComment(long doc, long version, BSTR text) override
    {
        std::lock_guard<std::mutex> l(m_mutex);
        // Nothing is written yet. The comments wait here in the order given until Commit.
        m_comments.emplace_back(doc, version, Text(text));
        return S_OK;
    }
    STDMETHODIMP Commit() override
    {
        std::lock_guard<std::mutex> l(m_mutex);
        auto comments = std::move(m_comments);
        m_comments.clear();
        int64_t doc = comments.empty() ? 0 : std::get<0>(comments[0]);
        int64_t version = comments.empty() ? 0 : std::get<1>(comments[0]);
        // All comments go to the store in one call. The journal entry names the document and
        // version of the first one only, or zeros for an empty list, which is still passed on and
        // journalled.
        return ghKvdOperation(*m_store, L"SetVersionComment", doc, 0, version,
                              [&] { m_store->mvSetVersionComments(comments); });
    }

private:
    std::mutex m_mutex;
    StorePtr m_store;
    std::vector<std::tuple<int64_t, int64_t, std::wstring>> m_comments;
};

class CReplace final : public KvdObject<IKvdReplaceUtil> {
public:
    explicit CReplace(StorePtr s) : m_store(std::move(s)) {}
    STDMETHODIMP ReplaceVersion(long doc, long version, BSTR path, long, LONG_PTR callback) override
    {
        // The callback travels through COM as an integer, so the caller must be in the same
        // process and pass exactly a ReplaceVersionCallback pointer, which has to stay valid
        // during this call.
        return ghKvdOperation(*m_store, L"Replace", doc, 0, version, [&] {
            m_store->mvReplaceVersion(doc, version, Text(path), reinterpret_cast<ReplaceVersionCallback*>(callback));
        });
    }
    STDMETHODIMP GetBrokenReferences(SAFEARRAY** ids, SAFEARRAY** out) override
    {
        KVD_OUT(ids);
        KVD_OUT(out);
        *out = nullptr;
        return ghKvdGuard([&] {
            std::vector<int64_t> list;
            // A null array is allowed and gives an empty list, which is passed to the store as
            // such.
            if (*ids) {
                VARTYPE vt = VT_EMPTY;
                SafeArrayGetVartype(*ids, &vt);
                // gvKvdReadRecords compares only the element size, which a VT_R4 array shares with
                // VT_I4, so the element type is tested here first.
                if (vt != VT_I4 || SafeArrayGetDim(*ids) != 1)
                    return ghKvdFail(E_INVALIDARG, L"The array must hold 32-bit document ids.");
                for (long id : gvKvdReadRecords<long>(*ids))
                    list.push_back(id);
            }
            std::vector<KvdBrokenParent> items;
            for (const auto& b : m_store->mvBrokenParents(list))
                items.push_back({static_cast<long>(b.mlParentDocumentID), static_cast<long>(b.mlParentFolderID),
                                 gbsKvdAlloc(b.msParentPath), static_cast<long>(b.mlRefDocumentID),
                                 static_cast<long>(b.mlRefVersion), gbsKvdAlloc(b.msRefPath)});
            *out = gpsaKvdRecords(__uuidof(KvdBrokenParent), items);
            return S_OK;
        });
    }

private:
    StorePtr m_store;
};

// --- The vault object -------------------------------------------------------------

std::pair<long, long> ClientVersion()
{
    // The defaults remain when a registry value is missing, so a client without these values
    // counts as version 10.0. The size is an in-out argument and has to be set again before the
    // second call.
    DWORD major = 10, minor = 0, size = sizeof(DWORD);
    RegGetValueW(HKEY_CURRENT_USER, L"Software\\Vortan\\Applications\\Korvid", L"ClientMajorVersion", RRF_RT_REG_DWORD,
                 nullptr, &major, &size);
    size = sizeof(DWORD);
    RegGetValueW(HKEY_CURRENT_USER, L"Software\\Vortan\\Applications\\Korvid", L"ClientMinorVersion", RRF_RT_REG_DWORD,
                 nullptr, &minor, &size);
    return {static_cast<long>(major), static_cast<long>(minor)};
}

// One object behind the vault, user, variable, workflow and utility interfaces, with LoginEx as
// the step most of them depend on. Until then m_store is null and methods that go through Store()
// fail with KVD_E_NOTLOGGEDIN. Objects handed out hold the store themselves, so they outlive this
// one and stay with their store after another log-in.
class CVault final
    : public KvdObject<IKvdVault, IKvdUserMgr, IKvdVariableMgr5, IKvdWorkflowMgr, IKvdUtilityFactory, IKvdStoreAccess> {
    using Base = KvdObject<IKvdVault, IKvdUserMgr, IKvdVariableMgr5, IKvdWorkflowMgr, IKvdUtilityFactory, IKvdStoreAccess>;

public:
    std::shared_ptr<KvdStore> GetStore() override
    {
        // Returns a copy of the pointer, so a caller keeps a living store even if another thread
        // logs in to a different vault meanwhile. It is null before the log-in; Store() is the
        // variant that throws.
        std::lock_guard<std::mutex> l(m_mutex);
        return m_store;
    }
    // The variable manager can be refused (the fault "VariableMgr"), as an
    // older client without it does: the code alone, no error information.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // A null ppv falls through to the base, which answers E_POINTER. Other interfaces skip the
        // fault check altogether.
        if (ppv && riid == __uuidof(IKvdVariableMgr5)) {
            const HRESULT fault = ghKvdGuard([&] { return SessionFault(m_variableMgrFault, L"VariableMgr"); });
            if (FAILED(fault)) {
                *ppv = nullptr;
                return fault;
            }
        }
        return Base::QueryInterface(riid, ppv);
    }

    STDMETHODIMP LoginEx(BSTR appId, BSTR vaultName, LONG_PTR) override
    {
        return ghKvdGuard([&] {
            // Checked before the store is opened, so a malformed id is reported even when the
            // vault name is wrong too.
            if (!IsApplicationId(Text(appId)))
                return ghKvdFail(KVD_E_BADAPPID, gsKvdErrorText(KVD_E_BADAPPID));
            StorePtr store = KvdStore::mpoLogin(Text(vaultName));
            // The operation itself is empty. It is there to journal the log-in and to let an
            // injected "Login" fault refuse it.
            HRESULT hr = ghKvdOperation(*store, L"Login", 0, 0, 0, [] {});
            if (FAILED(hr))
                return hr;
            // Read once for each log-in, so the frequent calls need not ask the database. A fault
            // of these two names that is set later has no effect until the next log-in.
            m_rootPathFault = store->mbHasFaults(L"RootFolderPath");
            m_variableMgrFault = store->mbHasFaults(L"VariableMgr");
            std::lock_guard<std::mutex> l(m_mutex);
            // Assigned last, so a refused or failed log-in leaves an earlier session in use.
            m_store = store;
            return S_OK;
        });
    }
    STDMETHODIMP CheckVersion(long major, long minor) override
    {
        auto [cm, cn] = ClientVersion();
        // Passes when the client is as new as asked for or newer. A 10.0 client meets 9.5 and 10.0
        // but not 10.1 or 11.0. No log-in is needed.
        if (cm < major || (cm == major && cn < minor))
            return ghKvdFail(KVD_E_OLDCLIENT, gsKvdErrorText(KVD_E_OLDCLIENT));
        return S_OK;
    }
    STDMETHODIMP GetApiVersion(long* major, long* minor) override
    {
        KVD_OUT(major);
        KVD_OUT(minor);
        return ghKvdGuard([&] {
            auto v = Store()->mpGetApiVersion();
            *major = v.first;
            *minor = v.second;
            return S_OK;
        });
    }
    STDMETHODIMP get_Name(BSTR* p) override
    {
        KVD_OUT(p);
        return ghKvdGuard([&] { return ghKvdOutText(Store()->View().msVaultName, p); });
    }
    STDMETHODIMP get_RootFolderPath(BSTR* p) override
    {
        KVD_OUT(p);
        return ghKvdGuard([&] {
            // Comes first, so that a missing log-in is reported as such before any fault is looked
            // for.
            StorePtr store = Store();
            // SessionFault sets no error information, so the text is added here, unlike in
            // QueryInterface.
            if (const HRESULT fault = SessionFault(m_rootPathFault, L"RootFolderPath"); FAILED(fault))
                return ghKvdFail(fault, gsKvdErrorText(fault));
            return ghKvdOutText(store->View().msLocalViewFolder, p);
        });
    }
    STDMETHODIMP get_RootFolderID(long* p) override
    {
        KVD_OUT(p);
        // Store() is called for its exception alone: the root folder's id is a constant, but it is
        // given out only after a log-in.
        return ghKvdGuard([&] { Store(); *p = static_cast<long>(KvdStore::RootFolderID); return S_OK; });
    }
    STDMETHODIMP get_IsLoggedIn(VARIANT_BOOL* p) override
    {
        KVD_OUT(p);
        *p = GetStore() ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    STDMETHODIMP GetErrorString(long hr, BSTR* p) override
    {
        KVD_OUT(p);
        return ghKvdGuard([&] { return ghKvdOutText(gsKvdErrorText(hr), p); });
    }
    STDMETHODIMP GetVaultViews(SAFEARRAY** out) override
    {
        KVD_OUT(out);
        *out = nullptr;
        // Works without a log-in, so a client can list the vaults before it chooses one.
        return ghKvdGuard([&] {
            std::vector<KvdVaultView> items;
            for (const auto& v : gvReadVaultViews())
                items.push_back({gbsKvdAlloc(v.msVaultName), gbsKvdAlloc(v.msLocalViewFolder)});
            *out = gpsaKvdRecords(__uuidof(KvdVaultView), items);
            return S_OK;
        });
    }
    STDMETHODIMP GetObject(long type, long id, IUnknown** out) override
    {
        KVD_OUT(out);
        *out = nullptr;
        return ghKvdGuard([&] {
            ComPtr<IUnknown> o = Make(Store(), type, id);
            // Null means that the id was not found. Make throws for an unknown type, so the
            // message only has to tell folders from files.
            if (!o)
                return ghKvdFail(KVD_E_OBJECTNOTFOUND, (type == KVD_OBJECT_FOLDER ? L"The folder with id " : L"The file with id ") +
                                                           std::to_wstring(id) + L" does not exist in the vault.");
            *out = o.Detach();
            return S_OK;
        });
    }
    STDMETHODIMP GetObjects(SAFEARRAY** refs, SAFEARRAY** out) override
    {
        KVD_OUT(refs);
        KVD_OUT(out);
        *out = nullptr;
        // Element i of the result belongs to reference i of the input. An object that does not
        // exist leaves its VARIANT empty instead of failing the call, whereas an unknown type
        // fails it as a whole.
        return ghKvdGuard([&] {
            StorePtr store = Store();
            auto list = gvKvdReadRecords<KvdObjectRef>(*refs);
            SAFEARRAY* psa = SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(list.size()));
            if (!psa)
                return ghKvdFail(E_OUTOFMEMORY, L"Cannot create the result array.");
            VARIANT* v = nullptr;
            SafeArrayAccessData(psa, reinterpret_cast<void**>(&v));
            try {
                // One query for the files, one for their versions and one for the folders.
                std::vector<int64_t> fileIds, folderIds;
                for (const auto& ref : list) {
                    if (ref.lObjectType == KVD_OBJECT_FILE)
                        fileIds.push_back(ref.lObjectID);
                    else if (ref.lObjectType == KVD_OBJECT_FOLDER)
                        folderIds.push_back(ref.lObjectID);
                    else
                        throw ComError(E_INVALIDARG, L"Unknown object kind " + std::to_wstring(ref.lObjectType) + L".");
                }
                // Read before the files, for the same reason as in CFile::Reload. One value serves
                // for all of them, since they come from one read.
                const uint64_t seen = store->mlChangeCount();
                // By id; a file asked for once hands its state over, one asked for again gets copies.
                std::vector<KvdFileInfo> files = store->mvGetFilesWithVersions(fileIds);
                // The order in which the store returns the files is not relied on. Sorting by id
                // is what makes the binary search in fileOf work.
                std::sort(files.begin(), files.end(),
                          [](const KvdFileInfo& a, const KvdFileInfo& b) { return a.mlID < b.mlID; });
                auto fileOf = [&](int64_t id) -> KvdFileInfo* {
                    auto it = std::lower_bound(files.begin(), files.end(), id,
                                               [](const KvdFileInfo& f, int64_t v) { return f.mlID < v; });
                    return it != files.end() && it->mlID == id ? &*it : nullptr;
                };
                // Counts how often each file is still needed. For the ids 5, 8, 5 the count is 2
                // for 5 and 1 for 8, and ids that were not found are not counted.
                std::vector<unsigned> uses(files.size());
                for (int64_t id : fileIds)
                    if (KvdFileInfo* f = fileOf(id))
                        ++uses[static_cast<size_t>(f - files.data())];
                std::unordered_map<int64_t, KvdFolderInfo> folders;
                for (auto& f : store->mvGetFolders(folderIds))
                    folders.emplace(f.mlID, std::move(f));
                for (size_t i = 0; i < list.size(); ++i) {
                    ComPtr<IUnknown> o;
                    if (list[i].lObjectType == KVD_OBJECT_FILE) {
                        if (KvdFileInfo* f = fileOf(list[i].lObjectID)) {
                            // The state may be moved out only at the last use. In 5, 8, 5 the
                            // first 5 gets a copy and the second one takes the original; moving it
                            // at once would leave the second object with emptied texts.
                            ComPtr<CFile> file = --uses[static_cast<size_t>(f - files.data())] == 0
                                                     ? gpoKvdNew<CFile>(store, std::move(*f), seen)
                                                     : gpoKvdNew<CFile>(store, *f, seen);
                            o.Attach(static_cast<IKvdFile5*>(file.Detach()));
                        }
                    } else {
                        // Folders are copied out of the map, so a folder asked for twice can be
                        // served twice.
                        auto it = folders.find(list[i].lObjectID);
                        if (it != folders.end())
                            o.Attach(static_cast<IKvdFolder5*>(gpoKvdNew<CFolder>(store, it->second).Detach()));
                    }
                    if (o) {
                        // The reference passes to the array, which releases it when it is
                        // destroyed.
                        v[i].vt = VT_UNKNOWN;
                        v[i].punkVal = o.Detach();
                    }
                }
            } catch (...) {
                // The access lock has to be given back first, as a locked array cannot be
                // destroyed. Destroying it also releases the objects already placed in it.
                SafeArrayUnaccessData(psa);
                SafeArrayDestroy(psa);
                throw;
            }
            SafeArrayUnaccessData(psa);
            *out = psa;
            return S_OK;
        });
    }
    STDMETHODIMP GetFolderFromPath(BSTR path, IKvdFolder5** out) override
    {
        KVD_OUT(out);
        *out = nullptr;
        return ghKvdGuard([&] {
            StorePtr store = Store();
            if (const HRESULT fault = ghKvdInjectedFault(*store, L"GetFolderFromPath"); FAILED(fault))
                return fault;
            auto f = store->moGetFolderFromLocalPath(Text(path));
            // A path that matches no folder is a normal answer: S_FALSE with a null folder.
            // Callers must test the pointer and not rely on SUCCEEDED.
            if (!f)
                return S_FALSE;
            return ghKvdOut<IKvdFolder5>(gpoKvdNew<CFolder>(store, *f), out);
        });
    }
    STDMETHODIMP CreateSearch(IKvdSearch** out) override
    {
        KVD_OUT(out);
        *out = nullptr;
        return ghKvdGuard([&] {
            auto s = gpoKvdNew<CSearch>(Store());
            // Sets the start folder to the root, which a new CSearch does not have yet.
            s->Reset();
            return ghKvdOut<IKvdSearch>(s, out);
        });
    }
    STDMETHODIMP GetDictionary(BSTR name, VARIANT_BOOL create, IKvdDictionary** out) override
    {
        KVD_OUT(out);
        *out = nullptr;
        return ghKvdGuard([&] {
            StorePtr store = Store();
            int64_t id = 0;
            // The operation returns just a code, so the id comes back through the captured
            // variable.
            HRESULT hr = ghKvdOperation(*store, L"OpenDictionary", 0, 0, 0,
                                        [&] { id = store->mlOpenDictionary(Text(name), create != VARIANT_FALSE); });
            if (FAILED(hr))
                return hr;
            // An id of 0 means that there is no such dictionary. It is reported as S_FALSE with a
            // null pointer, not as an error.
            if (id == 0)
                return S_FALSE;
            return ghKvdOut<IKvdDictionary>(gpoKvdNew<CDictionary>(store, id, Text(name)), out);
        });
    }

    // IKvdUserMgr
    STDMETHODIMP GetFirstUserPosition(LONGLONG* pos) override
    {
        KVD_OUT(pos);
        return ghKvdGuard([&] { *pos = Store()->mvGetUsers().empty() ? 0 : 1; return S_OK; });
    }
    STDMETHODIMP GetNextUser(LONGLONG* pos, IKvdUser** out) override
    {
        return ghKvdGuard([&] {
            // The users are asked for again at each step and the position is an index into that
            // list, so the walk assumes that the list keeps its order between calls.
            return NextAt(Store()->mvGetUsers(), pos, [](const auto& u) { return gpoKvdNew<CUser>(u); }, out);
        });
    }
    STDMETHODIMP GetLoggedInUser(IKvdUser** out) override
    {
        KVD_OUT(out);
        *out = nullptr;
        return ghKvdGuard([&] {
            StorePtr store = Store();
            auto u = store->moGetUser(store->UserID());
            // A session whose user is no longer found in the vault is reported in the same way as
            // a missing log-in.
            if (!u)
                return ghKvdFail(KVD_E_NOTLOGGEDIN, gsKvdErrorText(KVD_E_NOTLOGGEDIN));
            return ghKvdOut<IKvdUser>(gpoKvdNew<CUser>(*u), out);
        });
    }
    STDMETHODIMP GetUser(long id, IKvdUser** out) override
    {
        KVD_OUT(out);
        *out = nullptr;
        return ghKvdGuard([&] {
            auto u = Store()->moGetUser(id);
            if (!u)
                return ghKvdFail(KVD_E_OBJECTNOTFOUND, L"The user with id " + std::to_wstring(id) + L" does not exist.");
            return ghKvdOut<IKvdUser>(gpoKvdNew<CUser>(*u), out);
        });
    }

    // IKvdVariableMgr5
    STDMETHODIMP GetFirstVariablePosition(LONGLONG* pos) override
    {
        KVD_OUT(pos);
        return ghKvdGuard([&] {
            StorePtr store = Store();
            // The fault is looked for only at the start of a walk. GetNextVariable does not check
            // it, so a walk that has begun is not interrupted by it. The workflows below follow
            // the same pattern.
            if (const HRESULT fault = ghKvdInjectedFault(*store, L"Variables"); FAILED(fault))
                return fault;
            *pos = store->mvGetVariables().empty() ? 0 : 1;
            return S_OK;
        });
    }
    STDMETHODIMP GetNextVariable(LONGLONG* pos, IKvdVariable** out) override
    {
        return ghKvdGuard([&] {
            return NextAt(Store()->mvGetVariables(), pos,
                          [](const auto& v) { return gpoKvdNew<CNamed>(v.first, v.second); }, out);
        });
    }
    STDMETHODIMP GetValue(long doc, long version, long variable, BSTR* out) override
    {
        KVD_OUT(out);
        return ghKvdGuard([&] { return ghKvdOutText(Store()->msGetVariableValue(doc, version, variable), out); });
    }

    // IKvdWorkflowMgr
    STDMETHODIMP GetFirstWorkflowPosition(LONGLONG* pos) override
    {
        KVD_OUT(pos);
        return ghKvdGuard([&] {
            StorePtr store = Store();
            if (const HRESULT fault = ghKvdInjectedFault(*store, L"Workflows"); FAILED(fault))
                return fault;
            *pos = store->mvGetWorkflows().empty() ? 0 : 1;
            return S_OK;
        });
    }
    STDMETHODIMP GetNextWorkflow(LONGLONG* pos, IKvdWorkflow** out) override
    {
        return ghKvdGuard([&] {
            // Kept in a variable because each workflow object takes the store along, to read its
            // states later.
            StorePtr store = Store();
            return NextAt(store->mvGetWorkflows(), pos,
                          [&](const auto& w) { return gpoKvdNew<CWorkflow>(store, w.first, w.second); }, out);
        });
    }

    // IKvdUtilityFactory
    STDMETHODIMP CreateUtility(long kind, IUnknown** out) override
    {
        KVD_OUT(out);
        *out = nullptr;
        return ghKvdGuard([&] {
            // Each call makes a new utility with its own lists and its own hold on the store, so
            // two clients do not mix their selections.
            StorePtr s = Store();
            ComPtr<IUnknown> u;
            switch (kind) {
            case KVD_UTIL_BATCHUNLOCK: u.Attach(static_cast<IKvdBatchUnlock*>(gpoKvdNew<CBatchUnlock>(s).Detach())); break;
            case KVD_UTIL_WHEREUSED: u.Attach(static_cast<IKvdWhereUsedUtil*>(gpoKvdNew<CWhereUsed>(s).Detach())); break;
            // CRevisionUtil has two interfaces and therefore two IUnknown bases, so the cast has
            // to choose one. A client reaches the tag interface through QueryInterface.
            case KVD_UTIL_REVISION: u.Attach(static_cast<IKvdRevisionUtil*>(gpoKvdNew<CRevisionUtil>(s).Detach())); break;
            case KVD_UTIL_LOCALCACHE: u.Attach(static_cast<IKvdLocalCacheUtil*>(gpoKvdNew<CLocalCache>(s).Detach())); break;
            case KVD_UTIL_VERSIONCOMMENT:
                u.Attach(static_cast<IKvdVersionCommentUtil*>(gpoKvdNew<CVersionComment>(s).Detach()));
                break;
            case KVD_UTIL_REPLACE: u.Attach(static_cast<IKvdReplaceUtil*>(gpoKvdNew<CReplace>(s).Detach())); break;
            default: return ghKvdFail(E_INVALIDARG, L"Unknown utility kind " + std::to_wstring(kind) + L".");
            }
            *out = u.Detach();
            return S_OK;
        });
    }

protected:
private:
    StorePtr Store()
    {
        // The way for methods that need a session. It throws, so it must be called inside
        // ghKvdGuard, which turns the exception into the returned code.
        StorePtr s = GetStore();
        if (!s)
            throw ComError(KVD_E_NOTLOGGEDIN, gsKvdErrorText(KVD_E_NOTLOGGEDIN));
        return s;
    }
    // The injected fault of a call the engine makes often, journalled; asked
    // of the database only while the log-in found one set (or one is left).
    // S_OK otherwise. Sets no error information. Raises KvdDbError.
    HRESULT SessionFault(std::atomic<bool>& set, const wchar_t* name)
    {
        // The usual case ends here without touching the database.
        if (!set.load(std::memory_order_acquire))
            return S_OK;
        StorePtr store = GetStore();
        const HRESULT fault = store ? store->mhConsumeFault(0, name) : S_OK;
        // No fault is left, so the flag is cleared and later calls return at the test above until
        // a new log-in sets it again.
        if (!FAILED(fault)) {
            set.store(false, std::memory_order_release);
            return S_OK;
        }
        // Reached only with a failing code, which can come only from a store, so store is not null
        // here.
        store->mvJournal(name, 0, 0, 0, fault, L"injected");
        return fault;
    }
    static ComPtr<IUnknown> Make(const StorePtr& store, long type, long id)
    {
        ComPtr<IUnknown> o;
        if (type == KVD_OBJECT_FILE) {
            // Taken before the file is read, so that a change made in between still triggers a
            // reload in CFile.
            const uint64_t seen = store->mlChangeCount();
            if (auto f = store->moGetFile(id))
                o.Attach(static_cast<IKvdFile5*>(gpoKvdNew<CFile>(store, std::move(*f), seen).Detach()));
        } else if (type == KVD_OBJECT_FOLDER) {
            if (auto f = store->moGetFolder(id))
                o.Attach(static_cast<IKvdFolder5*>(gpoKvdNew<CFolder>(store, *f).Detach()));
        } else {
            throw ComError(E_INVALIDARG, L"Unknown object kind " + std::to_wstring(type) + L".");
        }
        return o;
    }

    std::mutex m_mutex;
    StorePtr m_store;
    // Atomic because SessionFault reads and clears the flags without holding m_mutex.
    std::atomic<bool> m_rootPathFault{false};
    std::atomic<bool> m_variableMgrFault{false};
};

// --- The older revision object ---------------------------------------------------

class CRevisionMgr final : public KvdObject<IKvdRevisionMgr> {
public:
    STDMETHODIMP Init(IUnknown* vault) override
    {
        return ghKvdGuard([&] {
            // Fetched before the lock and the assignment, so a failing Init keeps the vault set
            // earlier. A second successful call switches to the new vault.
            StorePtr s = gpoStoreOf(vault);
            std::lock_guard<std::mutex> l(m_mutex);
            m_store = s;
            return S_OK;
        });
    }
    STDMETHODIMP CheckReferences(long count, KvdSelItem* files, SAFEARRAY** ids, BSTR* text) override
    {
        KVD_OUT(ids);
        KVD_OUT(text);
        *ids = nullptr;
        *text = nullptr;
        // A count of 0 is valid even with a null pointer and gives empty results. Bad arguments
        // return the bare code without error text.
        if (count < 0 || (count > 0 && !files))
            return E_INVALIDARG;
        return ghKvdGuard([&] {
            StorePtr s = Require();
            std::vector<KvdSelItem> list(files, files + count);
            auto refs = s->mvCheckReferences(Pairs(list));
            std::vector<long> docs;
            std::wstring report;
            std::set<int64_t> seen;
            for (const auto& r : refs) {
                // The ids are listed once each, in the order they are first met, while the report
                // gets a line for every reference. If two files both refer to an old version of
                // document 9, the array holds one 9 and the text has two lines.
                if (seen.insert(r.mlRefDocumentID).second)
                    docs.push_back(static_cast<long>(r.mlRefDocumentID));
                report += r.msDocument + L" references version " + std::to_wstring(r.mlRefVersion) + L" of " +
                          r.msRefDocument + L" (latest " + std::to_wstring(r.mlLatestVersion) + L")\r\n";
            }
            SAFEARRAY* psa = SafeArrayCreateVector(VT_I4, 0, static_cast<ULONG>(docs.size()));
            if (!psa)
                return ghKvdFail(E_OUTOFMEMORY, L"Cannot create the result array.");
            // With nothing to report the array is returned empty, not null. The copy is skipped
            // then, because data() of an empty vector may be null.
            if (!docs.empty()) {
                void* data = nullptr;
                SafeArrayAccessData(psa, &data);
                memcpy(data, docs.data(), docs.size() * sizeof(long));
                SafeArrayUnaccessData(psa);
            }
            *ids = psa;
            *text = gbsKvdAlloc(report);
            // The remark tells this entry from the one that CRevisionUtil writes under the same
            // name.
            s->mvJournal(L"CheckReferences", 0, 0, 0, S_OK, L"older revision object");
            return S_OK;
        });
    }
    STDMETHODIMP UpdateTags(long count, long* ids) override
    {
        if (count < 0 || (count > 0 && !ids))
            return E_INVALIDARG;
        return ghKvdGuard([&] {
            StorePtr s = Require();
            for (long i = 0; i < count; ++i) {
                // Zeros are skipped, as in CRevisionUtil::UpdateRevisionTags, and here too the
                // first failure ends the loop with the earlier documents already done. The journal
                // gets folder 0, because the caller passes ids alone.
                if (ids[i] == 0)
                    continue;
                HRESULT hr = ghKvdOperation(*s, L"UpdateRevisionTags", ids[i], 0, 0, [&] { s->mvUpdateRevisionTag(ids[i]); });
                if (FAILED(hr))
                    return hr;
            }
            return S_OK;
        });
    }

private:
    StorePtr Require()
    {
        // Returns a copy of the pointer, so an Init on another thread does not pull the store away
        // from a running call. It throws before Init and so has to run inside ghKvdGuard.
        std::lock_guard<std::mutex> l(m_mutex);
        if (!m_store)
            throw ComError(E_UNEXPECTED, L"The revision manager was not initialised with a vault.");
        return m_store;
    }
    std::mutex m_mutex;
    StorePtr m_store;
};

}  // namespace

std::shared_ptr<KvdStore> gpoStoreOf(IUnknown* vault)
{
    if (!vault)
        throw ComError(E_POINTER, L"No vault was given.");
    ComPtr<IKvdStoreAccess> access;
    // The private interface is what identifies a vault object of this library. CVault answers for
    // it, and an object that does not know it is refused here.
    if (FAILED(vault->QueryInterface(IID_IKvdStoreAccess, reinterpret_cast<void**>(access.Put()))) || !access)
        throw ComError(E_INVALIDARG, L"The object is not a vault of this client.");
    // The returned pointer shares ownership, so the store stays alive even if the caller releases
    // the vault object afterwards.
    auto store = access->GetStore();
    if (!store)
        throw ComError(KVD_E_NOTLOGGEDIN, gsKvdErrorText(KVD_E_NOTLOGGEDIN));
    return store;
}

HRESULT ghKvdCreateVault(REFIID riid, void** ppv)
{
    return ghKvdGuard([&] {
        // The object starts with one reference held by v, and QueryInterface adds the caller's.
        // When v goes out of scope the caller's remains, or, if the interface is not supported,
        // the object is deleted.
        ComPtr<CVault> v = gpoKvdNew<CVault>();
        return v->QueryInterface(riid, ppv);
    });
}

HRESULT ghKvdCreateRevisionMgr(REFIID riid, void** ppv)
{
    return ghKvdGuard([&] {
        // Counted in the same way as the vault above. The new object has no store yet, so a client
        // must call Init before anything else.
        ComPtr<CRevisionMgr> v = gpoKvdNew<CRevisionMgr>();
        return v->QueryInterface(riid, ppv);
    });
}
