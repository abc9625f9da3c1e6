#pragma once
// The vault client's settings of one vault view (per user) and its global
// settings, both below HKEY_CURRENT_USER.
#include "Registry.h"

class SettingsData {
public:
    static constexpr const wchar_t* kClientKey = L"Software\\Vortan\\Applications\\Korvid";

    SettingsData() = default;
    virtual ~SettingsData() = default;

    // With a vault name opens (creating when missing) the key
    // <client>\Vaults\<vault>\Settings\<subkey>; then, in every case, the global
    // key <client>\Vaults\_-Global\Settings. False when either fails, or when the
    // vault name holds a backslash (it would name another key).
    bool mbOpen(const wchar_t* vaultName, const wchar_t* subkeyName);
    // The string value named by number ("%d") in the per-vault key, or the default.
    std::wstring msGetValue(int number, const wchar_t* defaultText);

    Registry& moVaultKey() noexcept { return m_vault; }
    Registry& moGlobalKey() noexcept { return m_global; }

private:
    Registry m_vault;
    Registry m_global;
};
