#pragma once
// How the parallel read deals the records (in document id order) into one block
// per worker: B = records / workers; the counter moves to the next slot each
// time it reaches B, never past the last slot. With B >= 1 the first W - 1
// slots get B records and the last the rest; with B = 0 the first slot stays
// empty and the records go one per slot from the second on, any surplus to the
// last.
#include <cstddef>
#include <vector>

template <typename T>
std::vector<std::vector<T>> gvDealIntoSlots(const std::vector<T>& ordered, std::size_t workers)
{
    if (workers == 0)
        workers = 1;
    std::vector<std::vector<T>> slots(workers);
    const std::size_t perSlot = ordered.size() / workers;
    std::size_t counter = 0;
    std::size_t slot = 0;
    for (const T& item : ordered) {
        if (counter >= perSlot) {
            counter = 0;
            if (slot + 1 < workers)
                ++slot;
        }
        slots[slot].push_back(item);
        ++counter;
    }
    return slots;
}
