/*
 * Works out the interface language and the language folder from the registry. The keys held as
 * members go through OpenOnce, which remembers a failure as well as a success. GetPath finds the
 * folder in the machine settings and calls GetLanguage for its last part, so asking for the path
 * can write settings too. The location is cached, while the language is looked up anew on each
 * call.
 */
#include "SettingsLight.h"

namespace {

constexpr wchar_t kGlobalSettings[] = L"Vaults\\_-Global\\Settings";

bool IsS(const std::wstring& value) { return ::lstrcmpiW(value.c_str(), L"S") == 0; }

std::wstring WithBackslash(std::wstring folder)
{
    if (!folder.empty() && folder.back() != L'\\')
        folder += L'\\';
    return folder;
}

// Opens the key into holder on its first use; null when it does not open.
Registry* OpenOnce(std::unique_ptr<Registry>& holder, bool& tried, HKEY root, const std::wstring& path,
                   REGSAM access, bool create)
{
    if (!tried) {
        // Set before the attempt, so a key that failed to open is not tried again: later calls
        // return the null holder at once.
        tried = true;
        auto key = std::make_unique<Registry>();
        LONG result = create ? ::RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, access, nullptr, key->mphPutKey(), nullptr)
                             : ::RegOpenKeyExW(root, path.c_str(), 0, access, key->mphPutKey());
        if (result == ERROR_SUCCESS)
            holder = std::move(key);
    }
    return holder.get();
}

}  // namespace

Registry* SettingsLight::mpoUserKey()
{
    return OpenOnce(m_user, m_userTried, m_keys.userRoot, m_keys.userPath, KEY_READ | KEY_WRITE, true);
}

Registry* SettingsLight::mpoMachineKey()
{
    return OpenOnce(m_machine, m_machineTried, m_keys.machineRoot, m_keys.machinePath, KEY_READ, false);
}

Registry* SettingsLight::mpoMachineKey64()
{
    return OpenOnce(m_machine64, m_machine64Tried, m_keys.machineRoot, m_keys.machinePath,
                    KEY_READ | KEY_WOW64_64KEY, false);
}

const std::wstring& SettingsLight::msLocation()
{
    // An empty location is cached too, since the optional then holds an empty string;
    // WithBackslash leaves it empty instead of making it a root path.
    if (!m_location) {
        std::wstring location;
        Registry* key = mpoMachineKey64();
        if (!key || !key->mbGetString(L"Location", location))
            location.clear();
        m_location = WithBackslash(location);
    }
    return *m_location;
}

std::wstring SettingsLight::GetLanguage()
{
    Registry* user = mpoUserKey();
    if (!user)
        return L"GB";
    Registry global;
    bool globalOpen = ::RegCreateKeyExW(user->mhGetKey(), kGlobalSettings, 0, nullptr, 0, KEY_READ | KEY_WRITE,
                                        nullptr, global.mphPutKey(), nullptr) == ERROR_SUCCESS;
    std::wstring language;
    // An empty value names no language: it counts as missing.
    if (globalOpen && global.mbGetString(L"0", language) && !language.empty() && !IsS(language))
        return language;

    // The machine's language is only read here: a user without write access to
    // the machine key still gets it. The write-back below is tried on its own.
    Registry machine;
    // This GB is returned without a write-back, so nothing is stored and the next call looks
    // again.
    if (::RegOpenKeyExW(m_keys.machineRoot, m_keys.machinePath.c_str(), 0, KEY_READ, machine.mphPutKey()) != ERROR_SUCCESS ||
        !machine.mbGetString(L"DefaultLanguage", language) || language.empty())
        return L"GB";
    if (IsS(language))
        language = L"GB";
    // For example, with "S" in the user's value and "DE" in DefaultLanguage, "DE" is stored here
    // and the next call returns it from the user's value.
    if (globalOpen)
        mvWriteBack(global, language);
    return language;
}

void SettingsLight::mvWriteBack(Registry& global, const std::wstring& language)
{
    global.mbSetString(L"0", language);
    if (Registry* user = mpoUserKey())
        user->mbSetString(L"Language", language);
    Registry machine;
    if (::RegOpenKeyExW(m_keys.machineRoot, m_keys.machinePath.c_str(), 0, KEY_SET_VALUE, machine.mphPutKey()) == ERROR_SUCCESS)
        machine.mbSetString(L"DefaultLanguage", language);
    Registry machine32;
    std::wstring existing;
    // The 32-bit view is updated only where it already has a DefaultLanguage; the value is never
    // added there.
    if (::RegOpenKeyExW(m_keys.machineRoot, m_keys.machinePath.c_str(), 0, KEY_READ | KEY_SET_VALUE | KEY_WOW64_32KEY,
                        machine32.mphPutKey()) == ERROR_SUCCESS &&
        machine32.mbGetString(L"DefaultLanguage", existing))
        machine32.mbSetString(L"DefaultLanguage", language);
}

std::wstring SettingsLight::GetPath(PathKind)
{
    std::wstring folder;
    Registry* machine = mpoMachineKey();
    if (!machine || !machine->mbGetString(L"LangDir", folder) || folder.empty())
        folder = msLocation() + L"Lang\\";
    // With no LangDir, a Location of C:\App and the language GB, this gives C:\App\Lang\GB\.
    return WithBackslash(folder) + GetLanguage() + L"\\";
}
