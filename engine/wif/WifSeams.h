#pragma once
// What the work instruction file operations take from their surroundings and
// tests replace: the clock of the name stamps, the wait between attempts to
// replace a file, the write of a lock file's owner and the per-user registry
// key of the remembered file.
#include <windows.h>
#include <cstdint>
#include <functional>
#include <string>

using WifClock = std::function<std::int64_t()>;

// Seconds since 1970-01-01 UTC; an empty clock restores the system time.
void gvSetWifClock(WifClock clock);
std::int64_t giWifNow();

// Wait between the attempts to move a saved file over one that a reader holds
// open (the monitor reads single keys while a station saves); 200 ms unless
// a test chose another.
void gvSetWifMoveRetryDelay(unsigned milliseconds);
unsigned giGetWifMoveRetryDelay();
const int kWifMoveAttempts = 5;

// Writes the owner's name into a new lock file (WriteFile unless a test chose
// another); false with the thread's last error set when it fails.
using WifLockWriter = std::function<bool(HANDLE file, const void* data, DWORD size, DWORD* written)>;
void gvSetWifLockWriter(WifLockWriter writer);
bool gbWriteWifLock(HANDLE file, const void* data, DWORD size, DWORD* written);

// Key below HKEY_CURRENT_USER that holds "Work Instruction File";
// "Software\Traviso" unless a test chose another (empty restores it).
void gvSetWifRememberKey(const std::wstring& key);
std::wstring gsGetWifRememberKey();
