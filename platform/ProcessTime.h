#pragma once
// When a process was created, as one number: with its id, what names that
// process and no later one that is given the id once it has gone.
#include <windows.h>

// The creation time in FILETIME units; 0 when it cannot be read.
inline ULONGLONG gullProcessCreated(HANDLE process)
{
    FILETIME created, exited, kernel, user;
    if (!process || !::GetProcessTimes(process, &created, &exited, &kernel, &user))
        return 0;
    return (static_cast<ULONGLONG>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}
