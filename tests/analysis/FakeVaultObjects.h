#pragma once
// In-memory vault objects for the unit tests: a file with a fixed where-used
// list, search items and their enumerator, users. Reference counted; created
// with a count of 1 and held by ComPtr (Attach).
#include <windows.h>
#include <oleauto.h>
#include <atomic>
#include <string>
#include <vector>
#include "ComPtr.h"
#include "KorvidVault.h"

template <typename I>
class FakeCom : public I {
public:
    virtual ~FakeCom() = default;
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == __uuidof(I) || Extra(riid)) {
            *ppv = static_cast<I*>(this);
            this->AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++m_refs; }
    STDMETHODIMP_(ULONG) Release() override
    {
        ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }

protected:
    virtual bool Extra(REFIID) { return false; }

private:
    std::atomic<ULONG> m_refs{1};
};

class FakeFile : public FakeCom<IKvdFile5> {
public:
    FakeFile(long id, std::vector<long> parents) : m_id(id), m_parents(std::move(parents)) {}
    STDMETHODIMP get_ID(long* p) override { *p = m_id; return S_OK; }
    STDMETHODIMP get_Name(BSTR* p) override { *p = ::SysAllocString(L"fake.vtnasm"); return S_OK; }
    STDMETHODIMP GetLocalPath(long, BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_CurrentVersion(long*) override { return E_NOTIMPL; }
    STDMETHODIMP get_FolderID(long*) override { return E_NOTIMPL; }
    STDMETHODIMP get_IsLocked(VARIANT_BOOL*) override { return E_NOTIMPL; }
    STDMETHODIMP get_LockedByUser(IKvdUser**) override { return E_NOTIMPL; }
    STDMETHODIMP get_LockedOnComputer(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_LockPath(BSTR*) override { return E_NOTIMPL; }
    STDMETHODIMP get_LockFolderID(long*) override { return E_NOTIMPL; }
    STDMETHODIMP GetLocalVersionNo(long, long*) override { return E_NOTIMPL; }
    STDMETHODIMP GetFileCopy(LONG_PTR, long, long, long, BSTR) override { return E_NOTIMPL; }
    STDMETHODIMP LockFile(long, LONG_PTR, long) override { return E_NOTIMPL; }
    // One record per parent document, version 1; failure when asked to fail.
    STDMETHODIMP GetWhereUsed(long, SAFEARRAY** out) override;
    // Notes the calling thread and whether COM is initialised on it.
    STDMETHODIMP GetEnumeratorVersion(IKvdEnumeratorVersion5**) override;
    STDMETHODIMP get_Revision(BSTR*) override { return E_NOTIMPL; }

    HRESULT m_whereUsedResult = S_OK;
    HRESULT m_enumeratorResult = E_NOTIMPL;
    std::atomic<DWORD> m_enumeratorThread{0};
    std::atomic<bool> m_enumeratorWithCom{false};

protected:
    bool Extra(REFIID riid) override { return riid == __uuidof(IKvdObject); }

private:
    long m_id;
    std::vector<long> m_parents;
};

class FakeItem : public FakeCom<IKvdSearchItem> {
public:
    FakeItem(std::wstring path, long id, long folder, long version = 1, long size = 100)
        : m_path(std::move(path)), m_id(id), m_folder(folder), m_version(version), m_size(size) {}
    STDMETHODIMP get_Path(BSTR* p) override { *p = ::SysAllocString(m_path.c_str()); return S_OK; }
    STDMETHODIMP get_Name(BSTR* p) override { *p = ::SysAllocString(L""); return S_OK; }
    STDMETHODIMP get_Version(long* p) override { *p = m_version; return S_OK; }
    STDMETHODIMP get_DocumentID(long* p) override { *p = m_id; return S_OK; }
    STDMETHODIMP get_ParentFolderID(long* p) override { *p = m_folder; return S_OK; }
    STDMETHODIMP get_FileSize(long* p) override { *p = m_size; return m_sizeResult; }

    HRESULT m_sizeResult = S_OK;

private:
    std::wstring m_path;
    long m_id, m_folder, m_version, m_size;
};

class FakeItems : public FakeCom<IKvdItemEnumerator> {
public:
    void Add(FakeItem* item) { m_items.emplace_back(); m_items.back().Attach(item); }
    STDMETHODIMP Next(IKvdSearchItem** out) override
    {
        if (m_next >= m_items.size()) {
            *out = nullptr;
            return S_FALSE;
        }
        *out = m_items[m_next++].CopyOut();
        return S_OK;
    }
    STDMETHODIMP Reset() override { m_next = 0; return S_OK; }
    STDMETHODIMP get_Count(long* p) override { *p = static_cast<long>(m_items.size()); return S_OK; }

private:
    std::vector<ComPtr<IKvdSearchItem>> m_items;
    std::size_t m_next = 0;
};

class FakeUser : public FakeCom<IKvdUser> {
public:
    explicit FakeUser(long id, HRESULT idResult = S_OK) : m_id(id), m_idResult(idResult) {}
    STDMETHODIMP get_ID(long* p) override { *p = m_id; return m_idResult; }
    STDMETHODIMP get_Name(BSTR* p) override { *p = ::SysAllocString(L"user"); return S_OK; }
    STDMETHODIMP get_FullName(BSTR* p) override { *p = ::SysAllocString(L"User"); return S_OK; }

private:
    long m_id;
    HRESULT m_idResult;
};

// A vault whose batch object fetch fails; every other call is not offered.
class FakeVault : public FakeCom<IKvdVault> {
public:
    explicit FakeVault(HRESULT objectsResult) : m_objectsResult(objectsResult) {}
    STDMETHODIMP LoginEx(BSTR, BSTR, LONG_PTR) override { return S_OK; }
    STDMETHODIMP CheckVersion(long, long) override { return S_OK; }
    STDMETHODIMP GetApiVersion(long* major, long* minor) override { *major = 9; *minor = 0; return S_OK; }
    STDMETHODIMP get_Name(BSTR* p) override { *p = ::SysAllocString(L"Fake"); return S_OK; }
    STDMETHODIMP get_RootFolderPath(BSTR* p) override { *p = ::SysAllocString(L"C:\\Fake"); return S_OK; }
    STDMETHODIMP get_RootFolderID(long* p) override { *p = 1; return S_OK; }
    STDMETHODIMP GetErrorString(long, BSTR* p) override { *p = ::SysAllocString(L"The vault is not reachable."); return S_OK; }
    STDMETHODIMP GetVaultViews(SAFEARRAY**) override { return E_NOTIMPL; }
    STDMETHODIMP GetObject(long, long, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP GetObjects(SAFEARRAY**, SAFEARRAY** out) override { *out = nullptr; return m_objectsResult; }
    STDMETHODIMP GetFolderFromPath(BSTR, IKvdFolder5**) override { return E_NOTIMPL; }
    STDMETHODIMP CreateSearch(IKvdSearch**) override { return E_NOTIMPL; }
    STDMETHODIMP GetDictionary(BSTR, VARIANT_BOOL, IKvdDictionary**) override { return E_NOTIMPL; }
    STDMETHODIMP get_IsLoggedIn(VARIANT_BOOL* p) override { *p = VARIANT_TRUE; return S_OK; }

private:
    HRESULT m_objectsResult;
};
