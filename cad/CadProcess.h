#pragma once
// Process helpers of the CAD automation. Nothing here terminates a process by
// its name alone: an exit process must lie in the CAD folder and run in this
// session, and the CAD process itself is only ever reached through the handle
// of the process the manager started.
#include <windows.h>
#include <string>
#include <vector>

// Full image path of a process (empty when it cannot be read).
std::wstring gsProcessImagePath(HANDLE process);
std::wstring gsProcessImagePath(DWORD pid);
// The folder part of a path, with a trailing "\" (empty without one).
std::wstring gsFolderOf(const std::wstring& path);
// Number of processes whose image file name equals name (without regard to
// case); -1 when the process list cannot be read.
int giCountProcessImages(const wchar_t* name);
// Processes whose image is folder + name, running in this session, created
// from since to until (FILETIMEs as 64-bit; 0 = no bound).
std::vector<DWORD> gvFindProcesses(const std::wstring& folder, const wchar_t* name, ULONGLONG since = 0,
                                   ULONGLONG until = 0);
// Terminates (exit code 255) every process gvFindProcesses finds; the number terminated.
int giTerminateProcesses(const std::wstring& folder, const wchar_t* name, ULONGLONG since = 0, ULONGLONG until = 0);
// The current time as a 64-bit FILETIME.
ULONGLONG giNowFileTime();
// Working set of a process in bytes; 0 when it cannot be read.
ULONGLONG giProcessWorkingSet(HANDLE process);
