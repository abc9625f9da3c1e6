#pragma once
// A small reader of the vault client's settings: the user interface language
// and the language folder. Each key is opened on first use and kept open until
// the object goes.
#include <windows.h>
#include <memory>
#include <optional>
#include <string>
#include "util/Registry.h"

// Where the vault client's product keys live; tests point both at keys of their own.
struct SettingsLightKeys {
    HKEY userRoot = HKEY_CURRENT_USER;
    std::wstring userPath = L"Software\\Vortan\\Applications\\Korvid";
    HKEY machineRoot = HKEY_LOCAL_MACHINE;
    std::wstring machinePath = L"Software\\Vortan\\Applications\\Korvid";
};

class SettingsLight {
public:
    enum class PathKind { LanguageFolder };

    explicit SettingsLight(SettingsLightKeys keys = SettingsLightKeys()) : m_keys(std::move(keys)) {}
    virtual ~SettingsLight() = default;
    SettingsLight(const SettingsLight&) = delete;
    SettingsLight& operator=(const SettingsLight&) = delete;

    // The language code; "GB" whenever the settings do not give one. Writes the
    // result back to the client's places when the per-user settings key opens
    // (those writes may fail; that is ignored).
    std::wstring GetLanguage();
    // The language folder, ending with a backslash (relative "Lang\<language>\"
    // when neither "LangDir" nor "Location" is set).
    std::wstring GetPath(PathKind kind);

private:
    Registry* mpoUserKey();
    Registry* mpoMachineKey();
    Registry* mpoMachineKey64();
    const std::wstring& msLocation();
    void mvWriteBack(Registry& global, const std::wstring& language);

    SettingsLightKeys m_keys;
    std::unique_ptr<Registry> m_user;       // read and write, created when missing
    std::unique_ptr<Registry> m_machine;    // read, default view
    std::unique_ptr<Registry> m_machine64;  // read, 64-bit view
    bool m_userTried = false, m_machineTried = false, m_machine64Tried = false;
    std::optional<std::wstring> m_location;
};
