/*
 * Finds the icon library's folder in the registry, loads the library from there and passes icon
 * requests to its exported loader. An icon request first asks for the loader; the lookup builds
 * the path, loads the DLL and keeps the export in a static pointer. Failed lookups are not
 * remembered, so a later request tries again from the registry on.
 */
#include "IconLibrary.h"
#include <algorithm>
#include <cwchar>
#include <mutex>
#include <shlwapi.h>

namespace {

constexpr wchar_t kClientKey[] = L"Software\\Vortan\\Applications\\Korvid";
constexpr wchar_t kLibraryName[] = L"Iconvale.dll";

using IconLoader = HICON(__cdecl*)(const wchar_t* resourceName, int type);

// Looked up until found; then the library stays loaded for the process.
IconLoader FindLoader()
{
    static std::mutex lock;
    static IconLoader loader = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    // Only success is stored, and the library is then never freed, so the pointer stays valid.
    if (loader)
        return loader;
    std::wstring path = gsGetIconDllPath();
    // A bare name would be searched for along the DLL path (the current folder
    // included): only the client's own folder is trusted.
    if (::PathIsRelativeW(path.c_str()))
        return nullptr;
    // With this flag the DLL's own dependencies are searched for from its folder; the flag needs a
    // full path, which the test above ensures.
    HMODULE library = ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!library)
        return nullptr;
    loader = reinterpret_cast<IconLoader>(
        reinterpret_cast<void*>(::GetProcAddress(library, "ghLoadWFPngImageIconAsPerDPI")));
    // Gives back the reference just taken; otherwise each retry would add one more.
    if (!loader)
        ::FreeLibrary(library);
    return loader;
}

}  // namespace

std::wstring gsGetIconDllPathFrom(HKEY root, const wchar_t* subkey)
{
    wchar_t folder[MAX_PATH] = {};
    // The size is in bytes on the way in and out; every failure below sets it to 0, which leads to
    // the bare file name.
    DWORD size = sizeof(folder);
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, subkey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
        DWORD type = 0;
        if (::RegQueryValueExW(key, L"Location", nullptr, &type, reinterpret_cast<BYTE*>(folder), &size) != ERROR_SUCCESS ||
            (type != REG_SZ && type != REG_EXPAND_SZ))
            size = 0;
        ::RegCloseKey(key);
    } else {
        size = 0;
    }
    std::wstring path(folder, std::min<size_t>(size / sizeof(wchar_t), MAX_PATH));
    // Registry text may or may not be stored with its terminator. "C:\K" stored with one is 10
    // bytes, so 5 characters, cut here to 4; without one it is 8 bytes and stays at 4.
    path.resize(wcsnlen(path.c_str(), path.size()));
    if (!path.empty() && path.back() != L'\\')
        path += L'\\';
    return path + kLibraryName;
}

std::wstring gsGetIconDllPath()
{
    return gsGetIconDllPathFrom(HKEY_LOCAL_MACHINE, kClientKey);
}

HICON ghLoadVaultIconByName(const wchar_t* resourceName, int type)
{
    IconLoader loader = FindLoader();
    // The lock covers only the lookup and is released by now, so calls of the loader itself can
    // overlap.
    return loader ? loader(resourceName, type) : nullptr;
}
