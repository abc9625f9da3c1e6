#pragma once
// A private HKEY_CURRENT_USER key for one test, removed before and after.
#include <windows.h>
#include <string>
#include "TestFiles.h"
#include "UniqueHandle.h"

class TestKey {
public:
    TestKey();
    ~TestKey();
    TestKey(const TestKey&) = delete;
    TestKey& operator=(const TestKey&) = delete;

    const std::wstring& Path() const noexcept { return m_path; }
    std::wstring Sub(const std::wstring& name) const { return m_path + L"\\" + name; }
    void SetString(const std::wstring& sub, const wchar_t* name, const std::wstring& value) const;
    // The subkey, created when missing.
    UniqueHKey Open(const std::wstring& sub) const;
    void SetDword(const std::wstring& sub, const wchar_t* name, DWORD value) const;

private:
    std::wstring m_path;
};

// UTF-16LE bytes of text.
std::string gsUtf16Bytes(const std::wstring& text);
