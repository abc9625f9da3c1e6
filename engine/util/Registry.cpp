/*
 * Holds at most one open registry key and passes string reads and writes on to the shared helpers.
 * Opening through mphPutKey releases the earlier key first; string calls without a key fail with
 * ERROR_INVALID_HANDLE.
 */
#include "Registry.h"
#include "RegValue.h"

Registry::~Registry()
{
    mvClose();
}

HKEY* Registry::mphPutKey()
{
    mvClose();
    return &m_key;
}

void Registry::mvClose()
{
    if (m_key) {
        // Closing overwrites the stored error, so read an earlier result first.
        m_lastError = ::RegCloseKey(m_key);
        m_key = nullptr;
    }
}

bool Registry::mbGetString(const wchar_t* name, std::wstring& value)
{
    if (!m_key) {
        m_lastError = ERROR_INVALID_HANDLE;
        return false;
    }
    return gbRegGetString(m_key, name, value, m_lastError);
}

bool Registry::mbSetString(const wchar_t* name, const std::wstring& value)
{
    if (!m_key) {
        m_lastError = ERROR_INVALID_HANDLE;
        return false;
    }
    return gbRegSetString(m_key, name, value, m_lastError);
}
