/*
 * Looks up a vault's connection string in the registry, under the current user first and then
 * under the machine. A missing value, a value of another type and an empty text all count as none,
 * so in each of these cases the machine's entry is tried.
 */
#include "VaultDbSettings.h"
#include <windows.h>
#include <vector>

const wchar_t* const gszVaultViewsKey = L"Software\\Vortan\\Applications\\Korvid\\Vaults";
const wchar_t* const gszDatabaseConnectionValue = L"DatabaseConnection";

namespace {

std::optional<std::wstring> ReadString(HKEY root, const std::wstring& key, const wchar_t* value)
{
    DWORD type = 0, bytes = 0;
    // Without a buffer this call only yields the size in bytes, terminator included.
    if (RegGetValueW(root, key.c_str(), value, RRF_RT_REG_SZ, &type, nullptr, &bytes) != ERROR_SUCCESS || bytes == 0)
        return std::nullopt;
    // One element more than the size asks for: 10 bytes give 10 / 2 + 1 = 6 characters.
    std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1);
    bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    // A value that has outgrown the buffer since the size query fails here and counts as none.
    if (RegGetValueW(root, key.c_str(), value, RRF_RT_REG_SZ, &type, buffer.data(), &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    // Copies up to the first terminator, so the spare element stays out of the text.
    std::wstring s(buffer.data());
    if (s.empty())
        return std::nullopt;
    return s;
}

}  // namespace

std::optional<std::wstring> gsGetVaultConnectionString(const std::wstring& vaultName)
{
    // The name selects a subkey; it must not be able to reach another key.
    if (vaultName.empty() || vaultName.find(L'\\') != std::wstring::npos || vaultName == L"." || vaultName == L"..")
        return std::nullopt;
    std::wstring key = std::wstring(gszVaultViewsKey) + L"\\" + vaultName;
    if (auto s = ReadString(HKEY_CURRENT_USER, key, gszDatabaseConnectionValue))
        return s;
    return ReadString(HKEY_LOCAL_MACHINE, key, gszDatabaseConnectionValue);
}
