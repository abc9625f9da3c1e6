#pragma once
// Type library support of a COM server: loading the library embedded in a
// module, registering it for the machine or the current user, and the
// dispatch half of a dual interface driven by the library's type information.
#include <windows.h>
#include <oaidl.h>
#include <string>
#include "ComPtr.h"

// The full path of a module (the executable for null).
std::wstring gsGetModulePath(HMODULE module = nullptr);

// Loads the type library of a file (resource 1 of a module) without
// registering it. Throws ComError.
ComPtr<ITypeLib> gpoLoadTypeLib(const std::wstring& path);

// Machine registration goes through the system's RegisterTypeLib; per-user
// registration writes the same TypeLib and Interface keys under
// HKCU\Software\Classes itself.
HRESULT ghRegisterTypeLib(const std::wstring& path, bool perUser) noexcept;
HRESULT ghUnregisterTypeLib(const std::wstring& path, bool perUser) noexcept;

// The type information of an interface's vtable: for a dual interface the
// interface half, which the system's DispInvoke calls through.
HRESULT ghGetVtableTypeInfo(ITypeLib* lib, REFIID iid, ITypeInfo** info) noexcept;

// IDispatch for an object that implements the dual interface TDual. The type
// information is read once from the executable's embedded type library.
template <typename TDual>
class CDualDispatch : public TDual {
public:
    STDMETHODIMP GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    STDMETHODIMP GetTypeInfo(UINT index, LCID, ITypeInfo** info) override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        ITypeInfo* ti = nullptr;
        HRESULT hr = TypeInfo(&ti);
        if (SUCCEEDED(hr)) {
            ti->AddRef();
            *info = ti;
        }
        return hr;
    }
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* ti = nullptr;
        HRESULT hr = TypeInfo(&ti);
        return FAILED(hr) ? hr : ::DispGetIDsOfNames(ti, names, count, ids);
    }
    STDMETHODIMP Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                        EXCEPINFO* excep, UINT* argErr) override
    {
        if (riid != IID_NULL)
            return DISP_E_UNKNOWNINTERFACE;
        ITypeInfo* ti = nullptr;
        HRESULT hr = TypeInfo(&ti);
        return FAILED(hr) ? hr
                          : ::DispInvoke(static_cast<TDual*>(this), ti, id, flags, params, result, excep, argErr);
    }

private:
    static HRESULT TypeInfo(ITypeInfo** info) noexcept
    {
        static ComPtr<ITypeInfo> s_info;  // one apartment: no lock needed
        if (!s_info) {
            try {
                ComPtr<ITypeLib> lib = gpoLoadTypeLib(gsGetModulePath());
                HRESULT hr = ghGetVtableTypeInfo(lib.Get(), __uuidof(TDual), s_info.Put());
                if (FAILED(hr))
                    return hr;
            } catch (const ComError& e) {
                return e.GetErrorCode();
            }
        }
        *info = s_info.Get();
        return S_OK;
    }
};
