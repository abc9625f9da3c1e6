/*
 * Gives tests a vault user by interface pointer, with a reference count that starts at one for its
 * creator and deletes the object at the last Release. The full name is the login as well.
 */
#pragma once
// A vault user object that only knows its id and names (for notification recipients).
#include <windows.h>
#include <atomic>
#include <string>
#include "KorvidVault.h"

class FakeVaultUser : public IKvdUser {
public:
    FakeVaultUser(long id, std::wstring login) : m_id(id), m_login(std::move(login)) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == __uuidof(IKvdObject) || iid == __uuidof(IKvdUser)) {
            *out = static_cast<IKvdUser*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const ULONG left = --m_refs;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE get_ID(long* id) override
    {
        *id = m_id;
        return S_OK;
    }
    // Each call allocates a new string, which the caller must free.
    HRESULT STDMETHODCALLTYPE get_Name(BSTR* name) override
    {
        *name = ::SysAllocString(m_login.c_str());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_FullName(BSTR* name) override
    {
        *name = ::SysAllocString(m_login.c_str());
        return S_OK;
    }

private:
    // Private, so the object cannot live on the stack: it is made with new and ends through
    // Release.
    virtual ~FakeVaultUser() = default;
    std::atomic<ULONG> m_refs{1};
    long m_id;
    std::wstring m_login;
};
