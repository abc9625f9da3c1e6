/*
 * Gets objects from a COM server DLL without the registry: the exported entry point supplies a
 * class factory, and the factory makes the object. miLoad has to succeed before mhCreateInstance
 * can work.
 */
#include "ComDll.h"
#include "ComPtr.h"
#include "IconLibrary.h"

ComDll::~ComDll()
{
    mbUnload();
}

int ComDll::miLoad(const std::wstring& dllPath)
{
    mbUnload();
    if (!gbIsAbsolutePath(dllPath))
        return 1;
    m_module = ::LoadLibraryExW(dllPath.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!m_module)
        return 1;
    m_getClassObject = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void*>(::GetProcAddress(m_module, "DllGetClassObject")));
    if (!m_getClassObject) {
        mbUnload();
        return 2;
    }
    return 0;
}

bool ComDll::mbUnload()
{
    if (!m_module)
        return false;
    ::FreeLibrary(m_module);
    // Both fields are cleared together: the entry point lies inside the freed module, and
    // mhCreateInstance tests only that pointer.
    m_module = nullptr;
    m_getClassObject = nullptr;
    return true;
}

HRESULT ComDll::mhCreateInstance(REFCLSID clsid, REFIID iid, void** out)
{
    if (!m_getClassObject)
        return E_UNEXPECTED;
    if (!out)
        return E_INVALIDARG;
    *out = nullptr;
    ComPtr<IClassFactory> factory;
    // The factory is needed for this one call, so the ComPtr holds it locally.
    HRESULT hr = m_getClassObject(clsid, IID_IClassFactory, factory.PutVoid());
    if (FAILED(hr))
        return hr;
    if (!factory)
        return E_UNEXPECTED;
    return factory->CreateInstance(nullptr, iid, out);
}
