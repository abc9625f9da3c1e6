#pragma once
// The vault client's icon library. Two copies are used: the vault client's own
// (in its install folder, the "Location" setting), whose two loader exports are
// looked up once per process and kept, and a copy beside the program, loaded by
// each icon cache for icon resources by id. Libraries are loaded by absolute
// path only: a path without a folder is refused, never searched for.
#include <windows.h>
#include <string>

// Path of the vault client's icon library: its "Location" folder (a trailing
// "\" added) followed by "Iconvale.dll"; the bare file name when the folder
// setting is missing or longer than 260 characters.
std::wstring gsGetIconDllPath();
// The same rule over another key (tests).
std::wstring gsGetIconDllPathFrom(HKEY root, const wchar_t* subkey);

// Loaders of the vault client's copy. Each export is looked up on first use and
// kept for the process (the library stays loaded); while the library or the
// export is missing the result is null and the next call tries again.
// The icon for a named resource at the size of an image-use type (CDPIHelper's).
HICON ghLoadVaultIconByName(const wchar_t* resourceName, int imageUseType);
// The icon of a vault icon id, with the library's flags and size.
HICON ghLoadVaultIconById(int iconId, int flags, int cx, int cy);

// Windows Installer codes of the vault client's deployment, for the repair of a
// missing icon library.
struct IconLibraryDeployment {
    const wchar_t* productCode;
    const wchar_t* componentCode;
    const wchar_t* upgradeCode;
};
const IconLibraryDeployment& goVaultClientDeployment();

// Loads the icon library at an absolute path. When that fails, asks Windows
// Installer to install the missing component of the product (or of the first
// product related by upgrade code when the product is unknown) and, when the
// installer succeeds, loads it again. Null when it cannot be loaded.
HMODULE ghLoadIconLibraryCopy(const std::wstring& path, const IconLibraryDeployment& deployment);

// The folder of the running program with "Iconvale.dll".
std::wstring gsGetProgramIconDllPath();

// True for "X:\..." and "\\server\..." paths.
bool gbIsAbsolutePath(const std::wstring& path);
