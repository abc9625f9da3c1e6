/*
 * Keeps the process-wide progress record; a reply gets a local copy with the reserved field
 * zeroed.
 */
#include "ProgressSnapshot.h"
#include <cstring>

namespace {
ProgressSnapshot gSnapshot = {};
}

ProgressSnapshot& goGetProgressSnapshot() noexcept
{
    return gSnapshot;
}

void gvGetProgressSnapshot(void* buffer, void*) noexcept
{
    if (!buffer)
        return;
    ProgressSnapshot copy = gSnapshot;
    copy.uReserved = 0;
    std::memcpy(buffer, &copy, sizeof(copy));
}
