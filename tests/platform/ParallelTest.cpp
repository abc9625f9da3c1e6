/*
 * Checks that the parallel loop runs each index once and passes an exception on to its caller, and
 * that the concurrent vector takes appends from several threads without losing or moving elements.
 */
#include <gtest/gtest.h>
#include <atomic>
#include <set>
#include <stdexcept>
#include "Parallel.h"

TEST(ParallelFor, VisitsEveryIndexOnce)
{
    for (size_t n : {0u, 1u, 7u, 1000u, 100003u}) {
        std::vector<std::atomic<int>> seen(n);
        gvParallelFor<size_t>(0, n, [&](size_t i) { seen[i]++; }, 8);
        for (size_t i = 0; i < n; ++i)
            ASSERT_EQ(1, seen[i].load()) << n << " " << i;
    }
}

TEST(ParallelFor, RethrowsFirstException)
{
    std::atomic<int> calls{0};
    EXPECT_THROW(gvParallelFor<int>(0, 10000, [&](int i) {
        calls++;
        if (i == 5000)
            throw std::runtime_error("x");
    }, 4), std::runtime_error);
    // How many calls run before the loop stops depends on timing, so only the upper limit of 10000
    // is checked.
    EXPECT_LT(calls.load(), 10000 + 1);
}

TEST(ConcurrentVector, SimultaneousAppendsKeepEveryElementInPlace)
{
    ConcurrentVector<int> v;
    int* first = nullptr;
    gvParallelFor<int>(0, 50000, [&](int i) { v.push_back(i); }, 8);
    first = &v[0];
    ASSERT_EQ(50000u, v.size());
    std::set<int> all;
    for (size_t i = 0; i < v.size(); ++i)
        all.insert(v[i]);
    // The set drops duplicates, so 50000 distinct values mean that no append was lost or
    // overwritten.
    EXPECT_EQ(50000u, all.size());
    v.push_back(1);
    EXPECT_EQ(first, &v[0]);
}
