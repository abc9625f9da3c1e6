#pragma once
// Test helpers around the Unlatcher executable: running it with a switch,
// finding its processes, reading registry texts.
#include <windows.h>
#include <optional>
#include <string>
#include <vector>

// The Windows path of the built Unlatcher.exe.
std::wstring gsUnlatcherExePath();
// Runs Unlatcher.exe with the arguments and returns its exit code.
DWORD gdwRunUnlatcher(const std::wstring& arguments);
// Ids of the running Unlatcher.exe processes.
std::vector<DWORD> gvUnlatcherProcesses();
// Waits until no Unlatcher.exe runs; false when one still runs after the limit.
bool gbWaitNoUnlatcher(DWORD limitMs);
// The text of a registry value (the default value for null), or nothing.
std::optional<std::wstring> goReadRegText(HKEY root, const std::wstring& sub, const wchar_t* name = nullptr);
bool gbRegKeyExists(HKEY root, const std::wstring& sub);
