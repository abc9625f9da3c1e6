#pragma once
// A vault user object of the unit tests: an id (or a failure reading it), a
// login and a full name. Also answers as IKvdObject.
#include <oleauto.h>
#include <string>
#include "FakeCom.h"
#include "KorvidVault.h"

class StubUser : public FakeCom<IKvdUser> {
public:
    explicit StubUser(long id, HRESULT idResult = S_OK) : m_id(id), m_idResult(idResult) {}
    StubUser(long id, std::wstring login, std::wstring fullName)
        : m_id(id), m_login(std::move(login)), m_fullName(std::move(fullName)) {}

    STDMETHODIMP get_ID(long* id) override
    {
        *id = m_id;
        return m_idResult;
    }
    STDMETHODIMP get_Name(BSTR* name) override { return Answer(m_login, name); }
    STDMETHODIMP get_FullName(BSTR* name) override { return Answer(m_fullName, name); }

protected:
    void* mpvQueryOther(REFIID iid) override
    {
        return iid == __uuidof(IKvdObject) ? static_cast<IKvdUser*>(this) : nullptr;
    }

private:
    static HRESULT Answer(const std::wstring& text, BSTR* out)
    {
        *out = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
        return S_OK;
    }
    long m_id;
    HRESULT m_idResult = S_OK;
    std::wstring m_login = L"user";
    std::wstring m_fullName = L"User";
};
