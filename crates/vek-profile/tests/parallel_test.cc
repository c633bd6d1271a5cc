/*
 * Checks that run_parts calls its function once for each part index whatever the thread count, and
 * passes on an exception, and that balanced_ranges cuts weighted items into consecutive half-open
 * ranges. Callbacks that may run on several threads count in atomics.
 */
#include "vek_profile/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace vek_profile {
namespace {

TEST(Parallel, EveryPartRunsOnceForAnyThreadCount) {
    for (const std::size_t threads : {0, 1, 2, 3, 8, 100}) {
        for (const std::size_t parts : {0, 1, 2, 7, 64}) {
            // One counter a part, so a part run twice cannot hide one left out.
            std::vector<std::atomic<int>> runs(parts);
            run_parts(parts, threads, [&](std::size_t part) { ++runs[part]; });
            for (std::size_t part = 0; part < parts; ++part) {
                EXPECT_EQ(runs[part].load(), 1) << "threads " << threads << " part " << part;
            }
        }
    }
}

TEST(Parallel, OneThreadRunsThePartsInOrder) {
    // A plain vector will do, since one thread makes no two calls at once.
    std::vector<std::size_t> order;
    run_parts(5, 1, [&](std::size_t part) { order.push_back(part); });
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
}

TEST(Parallel, AThrowingPartIsRethrownAfterEveryThreadStops) {
    for (const std::size_t threads : {1, 2, 4}) {
        std::atomic<int> ran{0};
        EXPECT_THROW(run_parts(100, threads,
                               [&](std::size_t part) {
                                   // Counted before the throw, so part 3 itself is included.
                                   ++ran;
                                   if (part == 3) {
                                       throw std::runtime_error("part 3");
                                   }
                               }),
                     std::runtime_error)
            << "threads " << threads;
        // Parts 0 to 3 have started by the time part 3 throws. How many more ran depends on the
        // threads, so there is no upper bound.
        EXPECT_GE(ran.load(), 4);
    }
}

TEST(Parallel, BalancedRangesCoverEveryItemInOrder) {
    struct Case {
        const char* name;
        std::vector<std::uint64_t> weights;
        // An upper limit: two items asked for in 8 parts give 2 ranges.
        std::size_t part_count;
        std::vector<PartRange> expected;
    };
    const std::uint64_t huge = UINT64_MAX;
    // In "skewed" the weights sum to 12, so a third is 4: the first four items make 4, the last
    // weighs 6 alone, and the two between form the middle range.
    const std::vector<Case> cases = {
        {"no items", {}, 4, {}},
        {"one part", {5, 5, 5}, 1, {{0, 3}}},
        {"zero parts means one", {5, 5}, 0, {{0, 2}}},
        {"equal weights", {1, 1, 1, 1}, 2, {{0, 2}, {2, 4}}},
        {"more parts than items", {3, 4}, 8, {{0, 1}, {1, 2}}},
        {"one heavy item first", {100, 0, 0, 0}, 2, {{0, 1}, {1, 4}}},
        {"one heavy item last", {0, 0, 0, 100}, 2, {{0, 3}, {3, 4}}},
        {"all zero", {0, 0, 0, 0}, 2, {{0, 1}, {1, 4}}},
        {"weights near 2^64 do not wrap", {huge, huge, huge, huge}, 2, {{0, 2}, {2, 4}}},
        {"skewed", {1, 1, 1, 1, 1, 1, 6}, 3, {{0, 4}, {4, 6}, {6, 7}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(balanced_ranges(c.weights, c.part_count), c.expected) << c.name;
    }
}

TEST(Parallel, HardwareThreadsIsAtLeastOne) {
    // The count depends on the machine, so only the lower bound can be checked.
    EXPECT_GE(hardware_threads(), 1U);
}

}  // namespace
}  // namespace vek_profile
