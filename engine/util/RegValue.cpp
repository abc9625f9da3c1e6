/*
 * Reads and writes registry strings for callers that hold the key open. Reading asks for type and
 * size, fetches into a zeroed buffer, loops while the value has grown, and expands environment
 * references last. The caller's string changes only on success.
 */
#include "RegValue.h"
#include <vector>

bool gbRegGetString(HKEY key, const wchar_t* name, std::wstring& value, LONG& lastError)
{
    DWORD type = 0;
    DWORD size = 0;
    lastError = ::RegQueryValueExW(key, name, nullptr, &type, nullptr, &size);
    if (lastError != ERROR_SUCCESS)
        return false;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return false;
    // Room for a terminator behind the data (and the odd byte), zeroed, so a
    // value stored without one still ends. Retried when the value grew meanwhile.
    std::vector<BYTE> buf;
    for (;;) {
        // For 5 reported bytes this is 5 + 2 + 1 = 8, so the length is even and a whole zero
        // wchar_t follows the data.
        buf.assign(size + 2 + (size & 1), 0);
        // Offers only size bytes, not the whole buffer, so the call cannot fill the room kept for
        // the terminator.
        DWORD got = size;
        lastError = ::RegQueryValueExW(key, name, nullptr, &type, buf.data(), &got);
        if (lastError == ERROR_MORE_DATA) {
            size = got;
            continue;
        }
        if (lastError != ERROR_SUCCESS)
            return false;
        // Checked again because the value may have been replaced since the size query.
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            return false;
        std::fill(buf.begin() + got, buf.end(), BYTE(0));
        break;
    }
    const wchar_t* text = reinterpret_cast<const wchar_t*>(buf.data());
    if (type == REG_SZ) {
        value.assign(text);
        return true;
    }
    DWORD need = ::ExpandEnvironmentStringsW(text, nullptr, 0);
    if (need == 0)
        return false;
    std::wstring expanded(need, L'\0');
    DWORD n = ::ExpandEnvironmentStringsW(text, expanded.data(), need);
    if (n == 0 || n > need)
        return false;
    // n counts the terminator, which must not become part of the string.
    expanded.resize(n - 1);
    value.swap(expanded);
    return true;
}

bool gbRegSetString(HKEY key, const wchar_t* name, const std::wstring& value, LONG& lastError)
{
    lastError = ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    return lastError == ERROR_SUCCESS;
}
