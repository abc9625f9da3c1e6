#pragma once
// The vault client's icon library as the wizard uses it: its path, and its
// loader export, looked up until found and then kept for the process.
#include <windows.h>
#include <string>

// "<Location>\Iconvale.dll" from HKLM "Software\Vortan\Applications\Korvid";
// the bare file name when the value is missing or longer than a path.
std::wstring gsGetIconDllPath();
// The same rule over another key (tests).
std::wstring gsGetIconDllPathFrom(HKEY root, const wchar_t* subkey);

// The icon the library's loader makes for a named resource and image-use type
// (3: small icon), sized for the current DPI; null when the library, its loader
// or the icon is missing. The library is loaded only by a full path.
HICON ghLoadVaultIconByName(const wchar_t* resourceName, int imageUseType);
