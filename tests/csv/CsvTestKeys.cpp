/*
 * Gives each TestKey a registry key of its own under HKEY_CURRENT_USER and deletes the whole tree
 * in the destructor. The setters and Open build their paths with Sub, relative to that key.
 */
#include "CsvTestKeys.h"
#include <atomic>

TestKey::TestKey()
{
    static std::atomic<int> n{0};
    // The process id separates test programs running side by side, the counter separates keys
    // within one: _1, then _2. Process ids are reused, so an old tree of the same name is deleted
    // first.
    m_path = L"Software\\TravisoTests\\Csv_" + std::to_wstring(::GetCurrentProcessId()) + L"_" + std::to_wstring(++n);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
    HKEY key = nullptr;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (key)
        ::RegCloseKey(key);
}

TestKey::~TestKey()
{
    ::RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
}

void TestKey::SetString(const std::wstring& sub, const wchar_t* name, const std::wstring& value) const
{
    ::RegSetKeyValueW(HKEY_CURRENT_USER, Sub(sub).c_str(), name, REG_SZ, value.c_str(),
                      static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void TestKey::SetDword(const std::wstring& sub, const wchar_t* name, DWORD value) const
{
    ::RegSetKeyValueW(HKEY_CURRENT_USER, Sub(sub).c_str(), name, REG_DWORD, &value, sizeof(value));
}

std::string gsUtf16Bytes(const std::wstring& text)
{
    return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

UniqueHKey TestKey::Open(const std::wstring& sub) const
{
    UniqueHKey key;
    ::RegCreateKeyExW(HKEY_CURRENT_USER, Sub(sub).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Put(), nullptr);
    return key;
}
