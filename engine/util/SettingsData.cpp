/*
 * Opens the user's per-vault and global settings keys, creating them when missing, and looks up
 * per-vault values by number. msGetValue reads the vault key that mbOpen opens when given a vault
 * name; without an open vault key the default comes back.
 */
#include "SettingsData.h"
#include <string>

static bool openOrCreate(Registry& key, const std::wstring& path)
{
    HKEY* out = key.mphPutKey();
    LONG err = ::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                 KEY_READ | KEY_WRITE, nullptr, out, nullptr);
    // Leaves the holder empty after a failure, so its destructor has nothing to close.
    if (err != ERROR_SUCCESS)
        *out = nullptr;
    key.mvSetLastError(err);
    return err == ERROR_SUCCESS;
}

bool SettingsData::mbOpen(const wchar_t* vaultName, const wchar_t* subkeyName)
{
    const std::wstring client(kClientKey);
    if (vaultName) {
        std::wstring vault(vaultName);
        if (vault.find(L'\\') != std::wstring::npos) {
            // Drops a vault key from an earlier mbOpen, so later reads cannot reach the old vault.
            m_vault.mvClose();
            m_vault.mvSetLastError(ERROR_INVALID_NAME);
            return false;
        }
        std::wstring path = client + L"\\Vaults\\" + vault + L"\\Settings\\" + (subkeyName ? subkeyName : L"");
        if (!openOrCreate(m_vault, path))
            return false;
    }
    return openOrCreate(m_global, client + L"\\Vaults\\_-Global\\Settings");
}

std::wstring SettingsData::msGetValue(int number, const wchar_t* defaultText)
{
    std::wstring value;
    if (m_vault.mbGetString(std::to_wstring(number).c_str(), value))
        return value;
    return defaultText ? defaultText : L"";
}
