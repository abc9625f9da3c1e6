/*
 * Manages one registry key handle together with the result of the last registry call. The
 * root-specific openers lead to mbOpen, which applies the chosen view; the value and enumeration
 * methods then use the key it holds, so a successful open comes first. Moving to a subkey and
 * recursive deletion work through a temporary object with the same view, which leaves the held key
 * in place while it runs. The handle is released by mbClose, by the next open or by the
 * destructor.
 */
#include "KazRegistry.h"
#include "RegValue.h"

KazRegistry::~KazRegistry()
{
    mbClose();
}

void KazRegistry::mvSetView(int view)
{
    m_view = (view == k64BitView || view == k32BitView) ? view : kDefaultView;
}

REGSAM KazRegistry::viewFlag() const noexcept
{
    switch (m_view) {
    case k64BitView: return KEY_WOW64_64KEY;
    case k32BitView: return KEY_WOW64_32KEY;
    default: return 0;
    }
}

bool KazRegistry::mbOpen(HKEY root, const wchar_t* subkey, REGSAM access, bool create)
{
    // The old key goes first even if the new open then fails. So root must not be this object's
    // own key; mbDeleteKey and mbOpenSubKey pass theirs to a temporary object instead.
    mbClose();
    access |= viewFlag();
    // Without a subkey name there is nothing to create, so create is ignored and a plain open is
    // made.
    if (create && subkey && *subkey)
        m_lastError = ::RegCreateKeyExW(root, subkey, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr,
                                        &m_key, nullptr);
    else
        m_lastError = ::RegOpenKeyExW(root, subkey, 0, access, &m_key);
    if (m_lastError != ERROR_SUCCESS)
        m_key = nullptr;
    return m_lastError == ERROR_SUCCESS;
}

bool KazRegistry::mbOpenClassesRoot(const wchar_t* subkey, REGSAM access, bool create)
{
    return mbOpen(HKEY_CLASSES_ROOT, subkey, access, create);
}

bool KazRegistry::mbOpenLocalMachine(const wchar_t* subkey, REGSAM access, bool create)
{
    return mbOpen(HKEY_LOCAL_MACHINE, subkey, access, create);
}

bool KazRegistry::mbOpenCurrentUser(const wchar_t* subkey, REGSAM access, bool create)
{
    return mbOpen(HKEY_CURRENT_USER, subkey, access, create);
}

static std::wstring softwarePath(const wchar_t* first, const wchar_t* second)
{
    return std::wstring(L"Software\\") + (first ? first : L"") + L"\\" + (second ? second : L"");
}

bool KazRegistry::mbOpenLocalMachineSoftware(const wchar_t* first, const wchar_t* second, REGSAM access,
                                             bool create)
{
    return mbOpen(HKEY_LOCAL_MACHINE, softwarePath(first, second).c_str(), access, create);
}

bool KazRegistry::mbOpenCurrentUserSoftware(const wchar_t* first, const wchar_t* second, REGSAM access,
                                            bool create)
{
    return mbOpen(HKEY_CURRENT_USER, softwarePath(first, second).c_str(), access, create);
}

bool KazRegistry::mbOpenSubKey(const wchar_t* subkey, REGSAM access, bool create)
{
    if (!m_key) {
        m_lastError = ERROR_INVALID_HANDLE;
        return false;
    }
    {
        // Created in this object's view too, so no stray key appears in the other view.
        KazRegistry temp;
        temp.mvSetView(m_view);
        if (!temp.mbOpen(m_key, subkey, access, create)) {
            m_lastError = temp.m_lastError;
            return false;
        }
    }
    // The subkey is opened through the held key, so that key may be closed only after this open
    // has succeeded.
    HKEY sub = nullptr;
    m_lastError = ::RegOpenKeyExW(m_key, subkey, 0, access | viewFlag(), &sub);
    if (m_lastError != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(m_key);
    m_key = sub;
    return true;
}

bool KazRegistry::mbClose()
{
    // m_lastError keeps its earlier value when there is nothing to close.
    if (!m_key)
        return true;
    m_lastError = ::RegCloseKey(m_key);
    m_key = nullptr;
    return m_lastError == ERROR_SUCCESS;
}

bool KazRegistry::mbQueryValue(const wchar_t* name, DWORD* type, DWORD* size, BYTE* data)
{
    m_lastError = ::RegQueryValueExW(m_key, name, nullptr, type, data, size);
    return m_lastError == ERROR_SUCCESS;
}

bool KazRegistry::mbGetDWORD(const wchar_t* name, DWORD& value)
{
    BYTE bytes[4] = {};
    DWORD type = 0;
    DWORD size = sizeof bytes;
    // A value longer than four bytes makes the query fail; a shorter one is caught by the size
    // test.
    if (!mbQueryValue(name, &type, &size, bytes) || size != sizeof bytes)
        return false;
    // The bytes 01 00 00 00 give 1 as REG_DWORD, and 00 00 00 01 give 1 as REG_DWORD_BIG_ENDIAN.
    if (type == REG_DWORD)
        value = DWORD(bytes[0]) | DWORD(bytes[1]) << 8 | DWORD(bytes[2]) << 16 | DWORD(bytes[3]) << 24;
    else if (type == REG_DWORD_BIG_ENDIAN)
        value = DWORD(bytes[3]) | DWORD(bytes[2]) << 8 | DWORD(bytes[1]) << 16 | DWORD(bytes[0]) << 24;
    else
        return false;
    return true;
}

bool KazRegistry::mbGetString(const wchar_t* name, std::wstring& value)
{
    return gbRegGetString(m_key, name, value, m_lastError);
}

bool KazRegistry::mbSetString(const wchar_t* name, const std::wstring& value)
{
    return gbRegSetString(m_key, name, value, m_lastError);
}

bool KazRegistry::mbSetValue(const wchar_t* name, const void* data, DWORD size, DWORD type)
{
    m_lastError = ::RegSetValueExW(m_key, name, 0, type, static_cast<const BYTE*>(data), size);
    return m_lastError == ERROR_SUCCESS;
}

bool KazRegistry::mbEnumKey(DWORD index, std::wstring* name, std::wstring* keyClass, FILETIME* lastWrite)
{
    wchar_t nameBuf[1024];
    wchar_t classBuf[1024];
    DWORD nameLen = 1024;
    DWORD classLen = 1024;
    FILETIME written = {};
    m_lastError = ::RegEnumKeyExW(m_key, index, nameBuf, &nameLen, nullptr, classBuf, &classLen, &written);
    if (m_lastError != ERROR_SUCCESS)
        return false;
    if (name)
        name->assign(nameBuf, nameLen);
    if (keyClass)
        keyClass->assign(classBuf, classLen);
    if (lastWrite)
        *lastWrite = written;
    return true;
}

int KazRegistry::miGetSubKeyCount()
{
    DWORD count = 0;
    m_lastError = ::RegQueryInfoKeyW(m_key, nullptr, nullptr, nullptr, &count, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr);
    return m_lastError == ERROR_SUCCESS ? static_cast<int>(count) : -1;
}

bool KazRegistry::mbDeleteKey(const wchar_t* subkey)
{
    if (!subkey || !*subkey) {
        // Never delete the held key itself through an empty name.
        m_lastError = ERROR_INVALID_PARAMETER;
        return false;
    }
    {
        KazRegistry temp;
        temp.mvSetView(m_view);
        if (temp.mbOpen(m_key, subkey, KEY_READ | KEY_WRITE, false)) {
            std::wstring name;
            DWORD index = 0;
            // After a deletion the next subkey moves to the same index, so only a failure advances
            // it. With A, B, C and an undeletable B, index 0 removes A and then fails on B, index
            // 1 removes C, and the next query ends the loop.
            while (temp.mbEnumKey(index, &name)) {
                if (!temp.mbDeleteKey(name.c_str()))
                    ++index;
            }
        }
    }
    // RegDeleteKeyExW refuses a key that still has subkeys, so the loop has to come before it.
    m_lastError = ::RegDeleteKeyExW(m_key, subkey, viewFlag(), 0);
    return m_lastError == ERROR_SUCCESS;
}
