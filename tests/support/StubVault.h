#pragma once
// A vault object of the unit tests that knows its name, root folder path and
// error text: name and root fail with m_error when that is set, the batch
// object fetch answers m_objectsResult, login and version checks succeed (API
// 9.0), the rest is not offered. On a test's stack or on the heap (FakeCom.h).
#include <oleauto.h>
#include <string>
#include "FakeCom.h"
#include "KorvidVault.h"

class StubVault : public FakeCom<IKvdVault> {
public:
    StubVault() = default;
    explicit StubVault(std::wstring root, HRESULT error = S_OK) : m_root(std::move(root)), m_error(error) {}

    std::wstring m_name = L"Fake";
    std::wstring m_root = L"C:\\Fake";
    HRESULT m_error = S_OK;
    HRESULT m_objectsResult = E_NOTIMPL;

    STDMETHODIMP LoginEx(BSTR, BSTR, LONG_PTR) override { return S_OK; }
    STDMETHODIMP CheckVersion(long, long) override { return S_OK; }
    STDMETHODIMP GetApiVersion(long* major, long* minor) override { *major = 9; *minor = 0; return S_OK; }
    STDMETHODIMP get_Name(BSTR* name) override { return Answer(m_name, name); }
    STDMETHODIMP get_RootFolderPath(BSTR* path) override { return Answer(m_root, path); }
    STDMETHODIMP get_RootFolderID(long* id) override { *id = 1; return S_OK; }
    STDMETHODIMP GetErrorString(long, BSTR* text) override
    {
        *text = ::SysAllocString(L"The vault is not reachable.");
        return S_OK;
    }
    STDMETHODIMP GetVaultViews(SAFEARRAY**) override { return E_NOTIMPL; }
    STDMETHODIMP GetObject(long, long, IUnknown**) override { return E_NOTIMPL; }
    STDMETHODIMP GetObjects(SAFEARRAY**, SAFEARRAY** out) override { *out = nullptr; return m_objectsResult; }
    STDMETHODIMP GetFolderFromPath(BSTR, IKvdFolder5**) override { return E_NOTIMPL; }
    STDMETHODIMP CreateSearch(IKvdSearch**) override { return E_NOTIMPL; }
    STDMETHODIMP GetDictionary(BSTR, VARIANT_BOOL, IKvdDictionary**) override { return E_NOTIMPL; }
    STDMETHODIMP get_IsLoggedIn(VARIANT_BOOL* in) override { *in = VARIANT_TRUE; return S_OK; }

private:
    HRESULT Answer(const std::wstring& text, BSTR* out) const
    {
        if (FAILED(m_error))
            return m_error;
        *out = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return S_OK;
    }
};
