#pragma once
// A station's own local view of a vault, as a user sets it up once on each
// computer: the view this computer already has (the copy of the machine's),
// with a local view folder of its own.
#include <windows.h>
#include <optional>
#include <string>
#include "KvdSettings.h"

// The folder a station uses when none is given: within its temporary folder.
inline std::wstring gsStationLocalViewFolder(const std::wstring& vaultName)
{
    wchar_t temp[MAX_PATH + 1] = {};
    ::GetTempPathW(MAX_PATH + 1, temp);
    return std::wstring(temp) + L"View-" + vaultName;
}

// False, with the last error set, when the vault has no view here
// (ERROR_NOT_FOUND), the folder cannot be made or the view cannot be written
// (ERROR_CANTWRITE).
inline bool gbSetUpLocalView(const std::wstring& vaultName, const std::wstring& folder)
{
    std::optional<KvdViewSettings> view = goReadVaultView(vaultName);
    if (!view) {
        ::SetLastError(ERROR_NOT_FOUND);
        return false;
    }
    if (!gbKvdMakeFolders(folder))
        return false;
    view->msLocalViewFolder = folder;
    if (!gbWriteVaultView(*view)) {
        ::SetLastError(ERROR_CANTWRITE);
        return false;
    }
    return true;
}
