#pragma once
// A private registry key below HKCU for one test, removed before and after.
#include <windows.h>
#include <string>

class TestKey {
public:
    // name: a part that tells the tests apart ("SettingsLight", ...).
    explicit TestKey(const std::wstring& name);
    ~TestKey();
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    // The key's path below HKCU.
    const std::wstring& Path() const noexcept { return m_path; }
    // Path() + "\" + child.
    std::wstring Child(const std::wstring& child) const { return m_path + L"\\" + child; }
    // Writes a REG_SZ value into the key (child below Path()), creating it.
    void SetString(const std::wstring& child, const wchar_t* name, const std::wstring& value) const;
    // A REG_SZ value, or "<missing>".
    std::wstring GetString(const std::wstring& child, const wchar_t* name) const;

private:
    std::wstring m_path;
};
