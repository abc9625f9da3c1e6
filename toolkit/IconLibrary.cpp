/*
 * Locates the icon library, loads it and calls its icon loaders. The vault client's copy is found
 * through the registry and reached through two exports resolved on first use; the other copy is
 * loaded for a caller, with a Windows Installer repair as fallback. Both go through loadAbsolute,
 * so a path that came out as a bare file name ends as a failed load.
 */
#include "IconLibrary.h"
#include <msi.h>
#include <mutex>
#include "util/KazRegistry.h"

namespace {

constexpr const wchar_t* kLibraryName = L"Iconvale.dll";

using LoadByNameFn = HICON(__cdecl*)(const wchar_t*, int);
using LoadByIdFn = HICON(__cdecl*)(int, int, int, int);

// LOAD_WITH_ALTERED_SEARCH_PATH is defined for absolute paths only, hence the check first.
HMODULE loadAbsolute(const std::wstring& path)
{
    if (!gbIsAbsolutePath(path))
        return nullptr;
    // The library's own folder comes first for its dependencies; the current
    // directory and PATH play no part.
    return ::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// One export of the vault client's copy, kept once found.
template <typename Fn>
class VaultExport {
public:
    explicit VaultExport(const char* name) : m_name(name) {}

    // The lock lets simultaneous first callers resolve the export once. The path is read anew on
    // each attempt, so a library that appears later is picked up.
    Fn Get()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_fn)
            return m_fn;
        HMODULE module = loadAbsolute(gsGetIconDllPath());
        if (!module)
            return nullptr;
        m_fn = reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(module, m_name)));
        // Gives back the reference just taken; otherwise each failed attempt would add one.
        if (!m_fn)
            ::FreeLibrary(module);
        return m_fn;  // the library stays loaded with a found export
    }

private:
    // Kept as a pointer, so the name must outlive the object, as the string literals below do.
    const char* m_name;
    std::mutex m_mutex;
    Fn m_fn = nullptr;
};

VaultExport<LoadByNameFn>& byNameExport()
{
    static VaultExport<LoadByNameFn> e("ghLoadWFPngImageIconAsPerDPI");
    return e;
}

VaultExport<LoadByIdFn>& byIdExport()
{
    static VaultExport<LoadByIdFn> e("ghLoadWfPNGImageIconImpl");
    return e;
}

}  // namespace

// "C:\x" and "\\server\x" pass; "C:x", "\x" and a bare file name do not, since they depend on the
// current drive or folder.
bool gbIsAbsolutePath(const std::wstring& path)
{
    if (path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/'))
        return true;
    return path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\';
}

std::wstring gsGetIconDllPath()
{
    return gsGetIconDllPathFrom(HKEY_LOCAL_MACHINE, L"Software\\Vortan\\Applications\\Korvid");
}

std::wstring gsGetIconDllPathFrom(HKEY root, const wchar_t* subkey)
{
    std::wstring folder;
    KazRegistry key;
    if (key.mbOpen(root, subkey, KEY_QUERY_VALUE)) {
        if (!key.mbGetString(L"Location", folder) || folder.size() > MAX_PATH)
            folder.clear();
    }
    // An empty folder gets no backslash, as "\Iconvale.dll" would point at the root of the current
    // drive.
    if (!folder.empty() && folder.back() != L'\\')
        folder += L'\\';
    return folder + kLibraryName;
}

HICON ghLoadVaultIconByName(const wchar_t* resourceName, int imageUseType)
{
    LoadByNameFn fn = byNameExport().Get();
    return fn ? fn(resourceName, imageUseType) : nullptr;
}

HICON ghLoadVaultIconById(int iconId, int flags, int cx, int cy)
{
    LoadByIdFn fn = byIdExport().Get();
    return fn ? fn(iconId, flags, cx, cy) : nullptr;
}

const IconLibraryDeployment& goVaultClientDeployment()
{
    static const IconLibraryDeployment codes{L"{5D2A8C41-7B3E-4F19-A6D2-0C8E4B1F7A35}",
                                             L"{A7E3C915-2F4B-4D8A-9B61-3E0D5C72F481}",
                                             L"{E1B4F6A2-93C7-4E25-8D0F-6A2B9C4E1D73}"};
    return codes;
}

HMODULE ghLoadIconLibraryCopy(const std::wstring& path, const IconLibraryDeployment& deployment)
{
    if (HMODULE module = loadAbsolute(path))
        return module;
    // loadAbsolute returns null for a refused path as well as a failed load. Stopping here keeps a
    // relative path from starting an installation.
    if (!gbIsAbsolutePath(path))
        return nullptr;
    UINT answer = ::MsiInstallMissingComponentW(deployment.productCode, deployment.componentCode,
                                                INSTALLSTATE_DEFAULT);
    if (answer == ERROR_UNKNOWN_PRODUCT) {
        // Room for a product code of 38 characters with its braces, and the terminating null.
        wchar_t related[39] = {};
        if (::MsiEnumRelatedProductsW(deployment.upgradeCode, 0, 0, related) == ERROR_SUCCESS)
            answer = ::MsiInstallMissingComponentW(related, deployment.componentCode, INSTALLSTATE_DEFAULT);
    }
    return answer == ERROR_SUCCESS ? loadAbsolute(path) : nullptr;
}

std::wstring gsGetProgramIconDllPath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        // A result equal to the buffer size means the path was cut off, so the buffer doubles from
        // 260 to 520 and so on.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    size_t slash = path.find_last_of(L'\\');
    // Keeps the last backslash: "C:\App\run.exe" becomes "C:\App\Iconvale.dll".
    return path.substr(0, slash == std::wstring::npos ? 0 : slash + 1) + kLibraryName;
}
