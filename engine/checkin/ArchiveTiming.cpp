/*
 * Keeps the wait settings in one function-local static, so a replaced sleep function reaches every
 * later gvArchiveSleep.
 */
#include "checkin/ArchiveTiming.h"

ArchiveTiming& grArchiveTiming() noexcept
{
    static ArchiveTiming timing;
    return timing;
}

void gvArchiveSleep(DWORD ms)
{
    const ArchiveTiming& t = grArchiveTiming();
    if (t.fnSleep)
        t.fnSleep(ms);
    else
        ::Sleep(ms);
}
