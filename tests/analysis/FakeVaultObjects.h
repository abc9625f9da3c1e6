/*
 * Stands in for the vault so that the analysis runs without a server. A test sets the answers
 * through constructor arguments and public result fields, then hands the object to the code under
 * test as its COM interface. FakeFile also records how it was called, while FakeItems hands out
 * the search items it was given one at a time. Methods the tests do not rely on return E_NOTIMPL.
 */
#pragma once
// In-memory vault objects for the analysis tests: a file with a fixed
// where-used list, search items and their enumerator (users and the vault:
// StubUser.h, StubVault.h). Created with a count of 1 and held by ComPtr (Attach).
#include <windows.h>
#include <oleauto.h>
#include <atomic>
#include <string>
#include <vector>
#include "ComPtr.h"
#include "FakeCom.h"
#include "KorvidVault.h"
#include "StubUser.h"
#include "StubVault.h"

class FakeFile : public FakeCom<IKvdFile5> {
public:
    // The parents are the ids of the documents that use this file; an empty list makes it a
    // top-level document.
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

    // A failure code here makes GetWhereUsed return it with a null array.
    HRESULT m_whereUsedResult = S_OK;
    HRESULT m_enumeratorResult = E_NOTIMPL;
    // Atomic because a worker thread writes these while the test reads them from its own.
    std::atomic<DWORD> m_enumeratorThread{0};
    std::atomic<bool> m_enumeratorWithCom{false};

protected:
    // The same pointer answers for IKvdObject; other interfaces asked for here get null.
    void* mpvQueryOther(REFIID riid) override { return riid == __uuidof(IKvdObject) ? static_cast<IKvdFile5*>(this) : nullptr; }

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
    // The size is written even when m_sizeResult is a failure, so a caller has to check the result
    // and not the value.
    STDMETHODIMP get_FileSize(long* p) override { *p = m_size; return m_sizeResult; }

    HRESULT m_sizeResult = S_OK;

private:
    std::wstring m_path;
    long m_id, m_folder, m_version, m_size;
};

class FakeItems : public FakeCom<IKvdItemEnumerator> {
public:
    // Takes over the reference the item was created with, so the caller must not release it.
    void Add(FakeItem* item) { m_items.emplace_back(); m_items.back().Attach(item); }
    // Moves forward by one item per call. Past the end it gives null and S_FALSE, which is a
    // success code, so a loop testing only for FAILED would not stop.
    STDMETHODIMP Next(IKvdSearchItem** out) override
    {
        if (m_next >= m_items.size()) {
            *out = nullptr;
            return S_FALSE;
        }
        *out = m_items[m_next++].CopyOut();
        return S_OK;
    }
    // Goes back to the first item without changing the list, so the same items can be read again.
    STDMETHODIMP Reset() override { m_next = 0; return S_OK; }
    STDMETHODIMP get_Count(long* p) override { *p = static_cast<long>(m_items.size()); return S_OK; }

private:
    std::vector<ComPtr<IKvdSearchItem>> m_items;
    std::size_t m_next = 0;
};

