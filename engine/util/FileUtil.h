#pragma once
// File helpers used across the engine.
#include <windows.h>
#include <string>

// True when a file (not a folder) exists at the path. Tested with the
// wide-character attribute call, so long and non-ANSI paths work.
bool gbFileExists(const std::wstring& path);
// True when a folder exists at the path.
bool gbFolderExists(const std::wstring& path);
// Deletes the file when it exists; false when it does not or the delete fails.
bool gbDeleteFile(const std::wstring& path);
// The system's message text for a Win32 error code, in the default language.
std::wstring gsGetSystemErrorText(DWORD code);
// Reads the whole file (others may read, write or delete it meanwhile);
// false with the system error code when it cannot, and with
// ERROR_FILE_TOO_LARGE (nothing read) when it is larger than maxBytes.
bool gbReadWholeFile(const std::wstring& path, std::string& bytes, DWORD& error,
                     unsigned long long maxBytes = ~0ull);
