#pragma once
// The waits of the check-in and overwrite steps. The defaults are the run's;
// tests shorten them (and may count them) through the process-wide instance.
#include <windows.h>
#include <functional>

struct ArchiveTiming {
    DWORD dwReuseWaitMs = 2000;         // before a new check-in server object replaces a used-up one
    DWORD dwReplaceWaitUnitMs = 5000;   // after failed replace attempt n: n x this
    DWORD dwOverwriteFlagWaitMs = 10000;  // between two reads of another station's overwrite flag
    DWORD dwOverwriteFlagWaits = 200;     // reads before the step goes on regardless
    // Waits; null sleeps. Tests record the waits instead.
    std::function<void(DWORD ms)> fnSleep;
};

ArchiveTiming& grArchiveTiming() noexcept;
// Waits through the instance's sleep function.
void gvArchiveSleep(DWORD ms);
