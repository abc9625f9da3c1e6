/*
 * Stands in for a spreadsheet program that is driven through late-bound automation. A client asks
 * for the id of a name, then calls Invoke, which checks the id, copies the arguments, records the
 * call and lets OnCall of the derived class give the answer. The application and its workbooks
 * object write into one shared journal, so a test can check the order of calls across both.
 */
#pragma once
// A spreadsheet application of the viewer's tests: an automation object with
// "Version", "Workbooks" (a second object with "OpenText") and "Visible",
// answering by name and recording each call with its arguments (first
// argument first).
#include <windows.h>
#include <oaidl.h>
#include <map>
#include <string>
#include <vector>
#include "Bstr.h"
#include "FakeCom.h"

struct FakeCall {
    std::wstring name;
    WORD flags = 0;
    std::vector<Variant> arguments;
};

// The journal is held by reference and belongs to someone else, so it must outlive each object
// that writes to it.
class FakeDispatch : public FakeCom<IDispatch> {
public:
    // The members the object answers, by name; calls go to OnCall.
    explicit FakeDispatch(std::vector<std::wstring> members, std::vector<FakeCall>& journal)
        : m_members(std::move(members)), m_journal(journal) {}

    STDMETHODIMP GetTypeInfoCount(UINT* count) override { *count = 0; return S_OK; }
    STDMETHODIMP GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    STDMETHODIMP GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        HRESULT hr = S_OK;
        for (UINT i = 0; i < count; ++i) {
            ids[i] = DISPID_UNKNOWN;
            // Ids are the position in the member list plus 1, so "Workbooks" of the application is
            // 2. Case does not matter. An unknown name makes the call fail, but the remaining
            // names are still looked up.
            for (size_t m = 0; m < m_members.size(); ++m)
                if (_wcsicmp(m_members[m].c_str(), names[i]) == 0)
                    ids[i] = static_cast<DISPID>(m + 1);
            if (ids[i] == DISPID_UNKNOWN)
                hr = DISP_E_UNKNOWNNAME;
        }
        return hr;
    }
    STDMETHODIMP Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                        EXCEPINFO* exception, UINT*) override
    {
        if (id < 1 || static_cast<size_t>(id) > m_members.size())
            return DISP_E_MEMBERNOTFOUND;
        FakeCall call;
        call.name = m_members[static_cast<size_t>(id - 1)];
        call.flags = flags;
        // Automation passes arguments last first: OpenText(a, b) arrives as b, a. Counting down
        // restores the order, and the loop is skipped when there are none.
        for (UINT i = parameters->cArgs; i-- > 0;) {
            Variant copy;
            ::VariantCopy(copy.Put(), &parameters->rgvarg[i]);
            call.arguments.push_back(copy);
        }
        // A property put has to name its value with DISPID_PROPERTYPUT. A call without it is
        // refused before it is recorded.
        if ((flags & DISPATCH_PROPERTYPUT) &&
            (parameters->cNamedArgs != 1 || parameters->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT))
            return DISP_E_PARAMNOTOPTIONAL;
        // Recorded before it is answered, so a call that then fails is in the journal too.
        m_journal.push_back(call);
        return OnCall(call, result, exception);
    }

protected:
    virtual HRESULT OnCall(const FakeCall&, VARIANT*, EXCEPINFO*) { return S_OK; }

private:
    std::vector<std::wstring> m_members;
    std::vector<FakeCall>& m_journal;
};

class FakeWorkbooks : public FakeDispatch {
public:
    explicit FakeWorkbooks(std::vector<FakeCall>& journal) : FakeDispatch({L"OpenText"}, journal) {}
    // Not 0: OpenText raises an automation exception with this code.
    HRESULT m_openTextError = 0;

protected:
    HRESULT OnCall(const FakeCall&, VARIANT*, EXCEPINFO* exception) override
    {
        if (!m_openTextError)
            return S_OK;
        // The caller may pass no exception record; otherwise it receives the description and has
        // to free it.
        if (exception) {
            *exception = {};
            exception->bstrDescription = ::SysAllocString(L"The file could not be opened.");
            exception->scode = m_openTextError;
        }
        return DISP_E_EXCEPTION;
    }
};

class FakeSpreadsheet : public FakeDispatch {
public:
    // m_calls is not constructed yet when the base class receives it, so the base constructor may
    // only bind the reference.
    FakeSpreadsheet() : FakeDispatch({L"Version", L"Workbooks", L"Visible"}, m_calls)
    {
        m_workbooks.Attach(new FakeWorkbooks(m_calls));
    }

    std::vector<FakeCall> m_calls;  // the application's and the workbooks' calls, in order
    std::wstring m_version = L"16.0";
    ComPtr<FakeWorkbooks> m_workbooks;

    // Finds the first call of that name, spelled as in the member list, or gives null. The pointer
    // is valid only until the next call is recorded, as the vector may then move.
    const FakeCall* Find(const std::wstring& name) const
    {
        for (const FakeCall& call : m_calls)
            if (call.name == name)
                return &call;
        return nullptr;
    }

protected:
    HRESULT OnCall(const FakeCall& call, VARIANT* result, EXCEPINFO*) override
    {
        // A caller that wants no value passes a null result. Setting "Visible" needs no answer and
        // simply succeeds.
        if (call.name == L"Version" && result) {
            result->vt = VT_BSTR;
            result->bstrVal = ::SysAllocString(m_version.c_str());
        } else if (call.name == L"Workbooks" && result) {
            result->vt = VT_DISPATCH;
            result->pdispVal = m_workbooks.CopyOut();
        }
        return S_OK;
    }
};
