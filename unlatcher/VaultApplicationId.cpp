/*
 * Reads one registry string into a buffer of 128 characters; a longer value counts as a failed
 * read.
 */
#include "VaultApplicationId.h"
#include <windows.h>

std::wstring gsVaultApplicationId()
{
    wchar_t buf[128] = {};
    DWORD size = sizeof buf;
    if (::RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\TRVT", L"VaultApplicationId", RRF_RT_REG_SZ, nullptr, buf,
                       &size) != ERROR_SUCCESS)
        return {};
    return buf;
}
