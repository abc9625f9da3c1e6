#pragma once
// General registry key wrapper: typed reads and writes, key enumeration,
// recursive deletion and a choice of registry view. Holds at most one key.
// No call throws or shows a message; each returns false (or -1) and keeps the
// registry result as the last error.
#include <windows.h>
#include <string>

class KazRegistry {
public:
    enum View { kDefaultView = 0, k64BitView = 1, k32BitView = 2 };

    KazRegistry() = default;
    virtual ~KazRegistry();
    KazRegistry(const KazRegistry&) = delete;
    KazRegistry& operator=(const KazRegistry&) = delete;

    // 1 the 64-bit view, 2 the 32-bit view, anything else the default view;
    // applies to every later open and to mbDeleteKey.
    void mvSetView(int view);
    int miGetView() const noexcept { return m_view; }

    // Closes a held key first. With create and a subkey the key is created when missing.
    bool mbOpen(HKEY root, const wchar_t* subkey, REGSAM access = KEY_READ, bool create = false);
    bool mbOpenClassesRoot(const wchar_t* subkey, REGSAM access = KEY_READ, bool create = false);
    bool mbOpenLocalMachine(const wchar_t* subkey, REGSAM access = KEY_READ, bool create = false);
    bool mbOpenCurrentUser(const wchar_t* subkey, REGSAM access = KEY_READ, bool create = false);
    // "Software\<first>\<second>" below HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER.
    bool mbOpenLocalMachineSoftware(const wchar_t* first, const wchar_t* second,
                                    REGSAM access = KEY_READ, bool create = false);
    bool mbOpenCurrentUserSoftware(const wchar_t* first, const wchar_t* second,
                                   REGSAM access = KEY_READ, bool create = false);
    // Replaces the held key by its subkey (created first when asked); the held
    // key stays when that fails.
    bool mbOpenSubKey(const wchar_t* subkey, REGSAM access = KEY_READ, bool create = false);
    // True also when no key was held.
    bool mbClose();
    HKEY mhGetKey() const noexcept { return m_key; }

    // One RegQueryValueExW; data may be null to ask for type and size.
    bool mbQueryValue(const wchar_t* name, DWORD* type, DWORD* size, BYTE* data);
    // A 4-byte REG_DWORD, or REG_DWORD_BIG_ENDIAN turned into machine order;
    // anything else gives false and leaves value unchanged.
    bool mbGetDWORD(const wchar_t* name, DWORD& value);
    // REG_SZ or REG_EXPAND_SZ (expanded); other types give false.
    bool mbGetString(const wchar_t* name, std::wstring& value);
    bool mbSetString(const wchar_t* name, const std::wstring& value);
    bool mbSetValue(const wchar_t* name, const void* data, DWORD size, DWORD type);

    // The subkey at index; every output may be null.
    bool mbEnumKey(DWORD index, std::wstring* name, std::wstring* keyClass = nullptr,
                   FILETIME* lastWrite = nullptr);
    // Number of subkeys, -1 when the query fails.
    int miGetSubKeyCount();
    // Deletes the subkey with all its subkeys, in this object's view. Subkeys
    // that cannot be deleted are skipped, and then the subkey's own deletion fails.
    bool mbDeleteKey(const wchar_t* subkey);

    LONG miGetLastError() const noexcept { return m_lastError; }

private:
    REGSAM viewFlag() const noexcept;

    HKEY m_key = nullptr;
    LONG m_lastError = ERROR_SUCCESS;
    int m_view = kDefaultView;
};
