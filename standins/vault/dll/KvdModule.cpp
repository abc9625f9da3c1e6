// The in-process server frame: entry points, class objects, registration of
// the two classes (ThreadingModel "Both") and of the embedded type library.
#include <map>
#include "KvdCom.h"
#include <olectl.h>
#include "comserver/TypeLib.h"

// Counts the live objects derived from KvdObject, whose constructor and destructor change it;
// DllCanUnloadNow keeps the module loaded while it is not zero.
std::atomic<long> g_kvdObjects{0};
HMODULE g_kvdModule = nullptr;

namespace {

std::atomic<long> g_locks{0};

HRESULT Describe(ICreateErrorInfo* c, const std::wstring& text)
{
    c->SetDescription(const_cast<LPOLESTR>(text.c_str()));
    c->SetSource(const_cast<LPOLESTR>(L"Korvid"));
    return S_OK;
}

class CFactory final : public IClassFactory {
public:
    using Create = HRESULT (*)(REFIID, void**);
    explicit CFactory(Create c) : m_create(c) {}
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown || riid == IID_IClassFactory) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The factories live as long as the module, so the counts are constants and Release deletes
    // nothing. They do not enter g_kvdObjects either: a client that holds just a factory keeps the
    // module loaded through LockServer.
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }   // static objects
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        *ppv = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        return m_create(riid, ppv);
    }
    STDMETHODIMP LockServer(BOOL lock) override
    {
        lock ? ++g_locks : --g_locks;
        return S_OK;
    }

private:
    Create m_create;
};

CFactory g_vaultFactory(ghKvdCreateVault);
CFactory g_revisionFactory(ghKvdCreateRevisionMgr);

std::wstring GuidText(REFGUID g)
{
    wchar_t s[64];
    StringFromGUID2(g, s, 64);
    return s;
}

bool SetValue(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& value)
{
    HKEY k = nullptr;
    if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr) != ERROR_SUCCESS)
        return false;
    // The size is in bytes and includes the terminator, as REG_SZ requires: "Both" is written as
    // (4 + 1) * 2 = 10 bytes.
    LONG r = RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
    return r == ERROR_SUCCESS;
}

struct ClassEntry {
    const CLSID* clsid;
    const wchar_t* name;
    const wchar_t* progId;
};
// Registration and unregistration both walk this table. A new class needs a row here and a branch
// in DllGetClassObject.
const ClassEntry kClasses[] = {
    {&CLSID_KvdVault, L"Korvid Vault", L"Korvid.Vault"},
    {&CLSID_KvdRevisionMgr, L"Korvid Revision Manager", L"Korvid.RevisionManager"},
};

const wchar_t* const kClassesRoot = L"Software\\Classes\\";

}  // namespace

// Returns hr even when the error object cannot be made, so a caller can write "return
// ghKvdFail(...)" without losing its code. SetErrorInfo takes its own reference, which is why e is
// released here.
HRESULT ghKvdFail(HRESULT hr, const std::wstring& text)
{
    ICreateErrorInfo* c = nullptr;
    if (SUCCEEDED(CreateErrorInfo(&c)) && c) {
        Describe(c, text);
        IErrorInfo* e = nullptr;
        if (SUCCEEDED(c->QueryInterface(IID_IErrorInfo, reinterpret_cast<void**>(&e))) && e) {
            SetErrorInfo(0, e);
            e->Release();
        }
        c->Release();
    }
    return hr;
}

// Throws when the allocation fails, so it belongs in code that runs inside ghKvdGuard.
// ghKvdOutText returns the failure as a code instead. An empty text gives an allocated empty BSTR,
// not null.
BSTR gbsKvdAlloc(const std::wstring& s)
{
    BSTR b = SysAllocStringLen(s.data(), static_cast<UINT>(s.size()));
    if (!b)
        throw ComError(E_OUTOFMEMORY, L"Out of memory.");
    return b;
}

HRESULT ghKvdOutText(const std::wstring& text, BSTR* out)
{
    if (!out)
        return E_POINTER;
    *out = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return *out ? S_OK : E_OUTOFMEMORY;
}

// Looks the record type up in the module's own type library and keeps it by GUID. The mutex covers
// the whole lookup, so two threads cannot load the library or add the same entry twice. The map
// keeps the one reference it got, hence callers must not release the result.
IRecordInfo* gpoKvdRecordInfo(REFGUID guid)
{
    static std::mutex mutex;
    static std::map<GUID, IRecordInfo*, bool (*)(const GUID&, const GUID&)> infos(
        [](const GUID& a, const GUID& b) { return memcmp(&a, &b, sizeof(GUID)) < 0; });
    static ITypeLib* lib = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = infos.find(guid);
    if (it != infos.end())
        return it->second;
    // The library stays loaded for later lookups. REGKIND_NONE loads it without writing to the
    // registry.
    if (!lib) {
        wchar_t path[MAX_PATH];
        GetModuleFileNameW(g_kvdModule, path, MAX_PATH);
        gvThrowIfFailed(LoadTypeLibEx(path, REGKIND_NONE, &lib), L"Couldn't load the vault type library.");
    }
    ITypeInfo* ti = nullptr;
    gvThrowIfFailed(lib->GetTypeInfoOfGuid(guid, &ti), L"Couldn't get record info from guids.");
    IRecordInfo* ri = nullptr;
    HRESULT hr = GetRecordInfoFromTypeInfo(ti, &ri);
    // Released before the result is checked, because gvThrowIfFailed leaves the function on
    // failure.
    ti->Release();
    gvThrowIfFailed(hr, L"Couldn't get record info from guids.");
    infos[guid] = ri;
    return ri;
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_kvdModule = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

extern "C" HRESULT __stdcall DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (clsid == CLSID_KvdVault)
        return g_vaultFactory.QueryInterface(riid, ppv);
    if (clsid == CLSID_KvdRevisionMgr)
        return g_revisionFactory.QueryInterface(riid, ppv);
    return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" HRESULT __stdcall DllCanUnloadNow()
{
    // Both counts must be zero: objects in use and LockServer calls each keep the module loaded.
    return g_kvdObjects == 0 && g_locks == 0 ? S_OK : S_FALSE;
}

extern "C" HRESULT __stdcall DllRegisterServer()
{
    std::wstring module = gsGetModulePath(g_kvdModule);
    for (const auto& c : kClasses) {
        std::wstring key = std::wstring(kClassesRoot) + L"CLSID\\" + GuidText(*c.clsid);
        // The chain stops at the first value that cannot be written, for instance when the caller
        // may not write to HKEY_LOCAL_MACHINE.
        bool ok = SetValue(HKEY_LOCAL_MACHINE, key, nullptr, c.name) &&
                  SetValue(HKEY_LOCAL_MACHINE, key + L"\\InprocServer32", nullptr, module) &&
                  SetValue(HKEY_LOCAL_MACHINE, key + L"\\InprocServer32", L"ThreadingModel", L"Both") &&
                  SetValue(HKEY_LOCAL_MACHINE, key + L"\\ProgID", nullptr, c.progId) &&
                  SetValue(HKEY_LOCAL_MACHINE, key + L"\\TypeLib", nullptr, GuidText(LIBID_KorvidVaultLib)) &&
                  SetValue(HKEY_LOCAL_MACHINE, std::wstring(kClassesRoot) + c.progId, nullptr, c.name) &&
                  SetValue(HKEY_LOCAL_MACHINE, std::wstring(kClassesRoot) + c.progId + L"\\CLSID", nullptr,
                           GuidText(*c.clsid));
        if (!ok)
            return SELFREG_E_CLASS;
    }
    // The client's install folder, unless an installation already names one.
    wchar_t location[MAX_PATH];
    DWORD size = sizeof(location);
    // A value that is already there is kept. Otherwise the module's folder is written with its
    // closing backslash: "C:\Apps\x.dll" gives "C:\Apps\".
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Vortan\\Applications\\Korvid", L"Location", RRF_RT_REG_SZ,
                     nullptr, location, &size) != ERROR_SUCCESS)
        SetValue(HKEY_LOCAL_MACHINE, L"Software\\Vortan\\Applications\\Korvid", L"Location",
                 module.substr(0, module.find_last_of(L'\\') + 1));
    HRESULT hr = ghRegisterTypeLib(module, false);
    return FAILED(hr) ? SELFREG_E_TYPELIB : S_OK;
}

// Removes the class and ProgID trees and the type library, but leaves the Location value in place.
// The results of the single steps are ignored, so it also succeeds when the keys are already gone.
extern "C" HRESULT __stdcall DllUnregisterServer()
{
    for (const auto& c : kClasses) {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kClassesRoot) + L"CLSID\\" + GuidText(*c.clsid)).c_str());
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kClassesRoot) + c.progId).c_str());
    }
    ghUnregisterTypeLib(gsGetModulePath(g_kvdModule), false);
    return S_OK;
}
