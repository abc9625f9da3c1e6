/*
 * Gives a test its own registry key, named after the process, and clears it both on construction
 * and on destruction, so values left by a run that ended early do not leak into the next.
 */
#include "TestKey.h"
#include <vector>

TestKey::TestKey(const std::wstring& name)
    : m_path(L"Software\\TravisoTests\\" + name + L"-" + std::to_wstring(::GetCurrentProcessId()))
{
    ::RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
}

TestKey::~TestKey()
{
    ::RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
}

void TestKey::SetString(const std::wstring& child, const wchar_t* name, const std::wstring& value) const
{
    // An empty child means the key itself; Child() would append a trailing backslash.
    const std::wstring path = child.empty() ? m_path : Child(child);
    HKEY key = nullptr;
    if (::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                     static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
}

std::wstring TestKey::GetString(const std::wstring& child, const wchar_t* name) const
{
    const std::wstring path = child.empty() ? m_path : Child(child);
    // Holds 1023 characters and the terminator; a longer value makes the read fail and gives
    // "<missing>".
    std::vector<wchar_t> buffer(1024);
    DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
    if (::RegGetValueW(HKEY_CURRENT_USER, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) != ERROR_SUCCESS)
        return L"<missing>";
    return buffer.data();
}
