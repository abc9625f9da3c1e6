/*
 * Supplies the default worker count, 1 when the hardware count is unknown.
 */
#include "Parallel.h"

unsigned guiHardwareThreads()
{
    unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}
