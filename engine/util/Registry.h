#pragma once
// Plain holder of a registry key that its user opens itself (RegOpenKeyExW or
// RegCreateKeyExW into mphPutKey()), with string reads and writes. Closes the
// key when destroyed.
#include <windows.h>
#include <string>

class Registry {
public:
    Registry() = default;
    virtual ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Closes a held key and hands out the key field for an open call.
    HKEY* mphPutKey();
    HKEY mhGetKey() const noexcept { return m_key; }
    void mvClose();

    // Same rules as KazRegistry::mbGetString.
    bool mbGetString(const wchar_t* name, std::wstring& value);
    // REG_SZ, size including the terminator.
    bool mbSetString(const wchar_t* name, const std::wstring& value);

    LONG miGetLastError() const noexcept { return m_lastError; }
    void mvSetLastError(LONG error) noexcept { m_lastError = error; }

private:
    HKEY m_key = nullptr;
    LONG m_lastError = ERROR_SUCCESS;
};
