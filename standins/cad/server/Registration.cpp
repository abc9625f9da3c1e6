/*
 * Writes and removes the machine-wide registry entries of the COM classes, driven by one table of
 * release years. Registration writes the keys of each year, then registers the type library held
 * in this executable; unregistration walks the same table. The command written for a class carries
 * /Release with its year, which tells the started process which class to serve.
 */
#include "Registration.h"
#include <oleauto.h>
#include <string>
#include <ComPtr.h>
#include <UniqueHandle.h>
#include <VortappLib.h>

namespace {

const CadClassInfo kClasses[] = {
    {2024, &CLSID_VortApp2024},
    {2025, &CLSID_VortApp2025},
    {2026, &CLSID_VortApp2026},
};

std::wstring gsGuid(REFGUID g)
{
    wchar_t text[64];
    ::StringFromGUID2(g, text, 64);
    return text;
}

// A null name sets the key's default value. The byte count includes the terminating null, as
// REG_SZ requires.
LSTATUS glSetKey(const std::wstring& path, const wchar_t* name, const std::wstring& value)
{
    UniqueHKey key;
    LSTATUS s = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, (L"Software\\Classes\\" + path).c_str(), 0, nullptr, 0,
                                  KEY_WRITE | KEY_WOW64_64KEY, nullptr, key.Put(), nullptr);
    if (s != ERROR_SUCCESS) return s;
    return ::RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The version number is the year less 1992: 2024 gives Vortapp.Application.32.
std::wstring gsProgId(int year) { return L"Vortapp.Application." + std::to_wstring(year - 1992); }

} // namespace

const CadClassInfo* gpoFindCadClass(int year)
{
    for (const auto& c : kClasses)
        if (c.miYear == year) return &c;
    return nullptr;
}

HRESULT ghRegisterServer()
{
    wchar_t exe[MAX_PATH];
    ::GetModuleFileNameW(nullptr, exe, MAX_PATH);
    // The first key that cannot be written ends the registration with its error; the type library
    // is then not registered.
    for (const auto& c : kClasses) {
        std::wstring clsid = gsGuid(*c.mpClsid);
        std::wstring progId = gsProgId(c.miYear);
        std::wstring base = L"CLSID\\" + clsid;
        LSTATUS s = glSetKey(base, nullptr, L"VORTAN " + std::to_wstring(c.miYear) + L" Application");
        if (s == ERROR_SUCCESS) s = glSetKey(base + L"\\LocalServer32", nullptr,
                                             L"\"" + std::wstring(exe) + L"\" /Release " + std::to_wstring(c.miYear));
        if (s == ERROR_SUCCESS) s = glSetKey(base + L"\\ProgID", nullptr, progId);
        if (s == ERROR_SUCCESS) s = glSetKey(base + L"\\TypeLib", nullptr, gsGuid(LIBID_VortappLib));
        if (s == ERROR_SUCCESS) s = glSetKey(progId, nullptr, L"VORTAN " + std::to_wstring(c.miYear) + L" Application");
        if (s == ERROR_SUCCESS) s = glSetKey(progId + L"\\CLSID", nullptr, clsid);
        if (s != ERROR_SUCCESS) return HRESULT_FROM_WIN32(s);
    }
    ComPtr<ITypeLib> lib;
    // REGKIND_NONE only loads the library, so the registration happens in the explicit call below
    // and its result is the one returned.
    HRESULT hr = ::LoadTypeLibEx(exe, REGKIND_NONE, lib.Put());
    if (SUCCEEDED(hr)) hr = ::RegisterTypeLib(lib.Get(), exe, nullptr);
    return hr;
}

HRESULT ghUnregisterServer()
{
    // Results are not checked, so a key that is already absent does not stop the removal of the
    // others.
    for (const auto& c : kClasses) {
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"Software\\Classes\\CLSID\\" + gsGuid(*c.mpClsid)).c_str());
        ::RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"Software\\Classes\\" + gsProgId(c.miYear)).c_str());
    }
    ::UnRegisterTypeLib(LIBID_VortappLib, 1, 0, LOCALE_NEUTRAL, SYS_WIN64);
    return S_OK;
}
