// An icon handler for the shell icon tests: an in-process COM object with
// IExtractIconW and IPersistFile. For every file it names its own DLL with
// resource id 3 as the icon (1 for a name with "locked", 2 with "shared"), per instance; for a file whose name contains
// "notfile" it draws the icon itself (GIL_NOTFILENAME), and for one whose name
// contains "fail" its GetIconLocation fails.
#include <windows.h>
#include <shlobj.h>
#include <atomic>
#include <string>
#include "ComBoundary.h"
#include "TestIconHandlerIds.h"

namespace {

std::atomic<long> g_objects{0};
HMODULE g_module = nullptr;

class Handler : public IExtractIconW, public IPersistFile {
public:
    Handler() { ++g_objects; }
    virtual ~Handler() { --g_objects; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IExtractIconW)
            *out = static_cast<IExtractIconW*>(this);
        else if (iid == IID_IPersistFile || iid == IID_IPersist)
            *out = static_cast<IPersistFile*>(this);
        else {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_refs; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        ULONG n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }

    HRESULT STDMETHODCALLTYPE GetIconLocation(UINT, LPWSTR location, UINT size, int* index, UINT* flags) override
    {
        if (m_path.find(L"fail") != std::wstring::npos)
            return E_FAIL;
        if (!::GetModuleFileNameW(g_module, location, size))
            return E_FAIL;
        // Files that the vault shows locked or shared get the red or green icon.
        *index = m_path.find(L"locked") != std::wstring::npos ? 1 : m_path.find(L"shared") != std::wstring::npos ? 2 : 3;
        *flags = GIL_PERINSTANCE;
        if (m_path.find(L"notfile") != std::wstring::npos)
            *flags |= GIL_NOTFILENAME;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Extract(LPCWSTR, UINT index, HICON* large, HICON* small, UINT sizes) override
    {
        // The yellow icon (id 7), so a test sees that this path was taken.
        (void)index;
        int largeSize = LOWORD(sizes), smallSize = HIWORD(sizes);
        if (large)
            *large = static_cast<HICON>(::LoadImageW(g_module, MAKEINTRESOURCEW(7), IMAGE_ICON, largeSize, largeSize, 0));
        if (small)
            *small = static_cast<HICON>(::LoadImageW(g_module, MAKEINTRESOURCEW(7), IMAGE_ICON, smallSize, smallSize, 0));
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override
    {
        *clsid = CLSID_TestIconHandler;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE Load(LPCOLESTR path, DWORD) override
    try {
        m_path = path ? path : L"";
        return S_OK;
    } catch (...) {
        return ghResultFromCaughtException();
    }
    HRESULT STDMETHODCALLTYPE Save(LPCOLESTR, BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SaveCompleted(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetCurFile(LPOLESTR*) override { return E_NOTIMPL; }

private:
    std::atomic<ULONG> m_refs{1};
    std::wstring m_path;
};

class Factory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (iid != IID_IUnknown && iid != IID_IClassFactory) {
            *out = nullptr;
            return E_NOINTERFACE;
        }
        *out = this;
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override
    {
        if (outer)
            return CLASS_E_NOAGGREGATION;
        auto* handler = new (std::nothrow) Handler();
        if (!handler)
            return E_OUTOFMEMORY;
        HRESULT hr = handler->QueryInterface(iid, out);
        handler->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

Factory g_factory;

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        g_module = module;
    return TRUE;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (clsid != CLSID_TestIconHandler)
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(iid, out);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE DllCanUnloadNow()
{
    return g_objects == 0 ? S_OK : S_FALSE;
}
