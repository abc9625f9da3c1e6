#pragma once
// String reads and writes shared by the two registry key wrappers.
#include <windows.h>
#include <string>

// Reads a REG_SZ or REG_EXPAND_SZ value (the latter expanded). A value stored
// without its terminator still reads completely. False for other types, a
// failed read or a failed expansion; lastError gets the last registry result.
bool gbRegGetString(HKEY key, const wchar_t* name, std::wstring& value, LONG& lastError);
// Writes a REG_SZ value whose size includes the terminator.
bool gbRegSetString(HKEY key, const wchar_t* name, const std::wstring& value, LONG& lastError);
