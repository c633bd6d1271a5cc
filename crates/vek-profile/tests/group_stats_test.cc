/*
 * Tests the arithmetic behind a group's summary, first piece by piece and then as a whole.
 * Interval unions, percentiles and the conversion from cycles to milliseconds each have a table.
 * The summaries follow the path of real use: start_group opens an accumulator, add_sample is
 * called once for each sample, and summarise consumes the accumulator. Floating-point results are
 * compared exactly, so the order of operations is part of what is checked.
 */
#include "vek_profile/group_stats.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "report_printers.h"

namespace vek_profile {
namespace {

using Interval = std::pair<std::uint64_t, std::uint64_t>;
using vek_package::ProfileStepKind;

// Pairs are half-open, in any order, and may overlap: {0, 10}, {5, 20} and {30, 31} cover 20 + 1 =
// 21. The last row has a length of 4294967295 plus 1, a total that no longer fits in 32 bits.
TEST(GroupStats, UnionLength) {
    struct Case {
        const char* name;
        std::vector<Interval> intervals;
        std::uint64_t expected;
    } cases[] = {
        {"empty", {}, 0},
        {"one", {{3, 10}}, 7},
        {"apart", {{0, 5}, {10, 15}}, 10},
        {"apart, other order", {{10, 15}, {0, 5}}, 10},
        {"contained", {{0, 100}, {10, 20}}, 100},
        {"touching join", {{0, 10}, {10, 20}}, 20},
        {"overlapping", {{0, 10}, {5, 20}, {30, 31}}, 21},
        {"same start, shorter second", {{0, 20}, {0, 5}}, 20},
        {"empty pair adds nothing", {{0, 10}, {15, 15}, {20, 30}}, 20},
        {"reversed pair adds nothing", {{0, 10}, {25, 12}, {20, 30}}, 20},
        {"beyond 32 bits", {{4294967295u, 8589934590u}, {0, 1}}, 4294967296u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<Interval> before = c.intervals;
        EXPECT_EQ(union_length(c.intervals), c.expected);
        EXPECT_EQ(c.intervals, before);  // the input is left alone
    }
}

// The input must be sorted ascending. The result is the element at zero-based rank (count - 1) *
// percentage / 100, rounded down, with no interpolation: four values at 95 give 3 * 95 / 100 =
// 2.85, so rank 2 and the third value. An empty list gives 0.
TEST(GroupStats, Percentile) {
    // Each value is its zero-based rank plus one, so an expected 19 at 95 percent shows directly
    // that rank 18 was taken, from 19 * 95 / 100 = 18.05.
    std::vector<std::uint32_t> one_to_twenty;
    for (std::uint32_t value = 1; value <= 20; ++value) {
        one_to_twenty.push_back(value);
    }
    struct Case {
        const char* name;
        std::vector<std::uint32_t> sorted;
        std::size_t percentage;
        std::uint32_t expected;
    } cases[] = {
        {"empty at 0", {}, 0, 0},
        {"empty at 95", {}, 95, 0},
        {"single at 0", {7}, 0, 7},
        {"single at 50", {7}, 50, 7},
        {"single at 100", {7}, 100, 7},
        {"four at 50 takes the second", {1, 2, 3, 4}, 50, 2},
        {"four at 95 takes the third", {1, 2, 3, 4}, 95, 3},
        {"twenty at 95", one_to_twenty, 95, 19},
        {"twenty at 50", one_to_twenty, 50, 10},
        {"twenty at 100", one_to_twenty, 100, 20},
        {"twenty at 0", one_to_twenty, 0, 1},
        {"two at 99 rounds down", {5, 9}, 99, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(percentile(c.sorted, c.percentage), c.expected);
    }
}

// The rank's formula without the product must equal the product's, up to counts near 2^64.
TEST(GroupStats, PercentileRank) {
    // The 128-bit type is a compiler extension; __extension__ keeps pedantic builds from warning
    // about it.
    __extension__ typedef unsigned __int128 Wide;
    struct Case {
        const char* name;
        std::uint64_t count;
    } cases[] = {
        {"one", 1},
        {"two", 2},
        {"a hundred", 100},
        {"a hundred and one", 101},
        {"past 2^64 / 95", 194176015473197548ull},
        {"2^63", 9223372036854775808ull},
        {"the largest", 18446744073709551615ull},
    };
    for (const Case& c : cases) {
        for (const std::uint64_t percentage : {0ull, 1ull, 50ull, 95ull, 99ull, 100ull}) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(percentage));
            // The widening comes before the multiplication, since for the largest count the
            // product needs more than 64 bits. For a count of 100 at 95 it is 99 * 95 / 100 = 94.
            const Wide expected = Wide{c.count - 1} * percentage / 100;
            EXPECT_TRUE(percentile_rank(c.count, percentage) == expected);
        }
    }
}

// A clock of 0 gives 0.0 and not a division by zero. The largest cycle count checks that the
// product is formed in floating point, where an integer product would overflow.
TEST(GroupStats, CyclesToMs) {
    struct Case {
        std::uint64_t cycles;
        std::uint64_t clock_hz;
        double expected;
    } cases[] = {
        {1000000, 1000000000, 1.0},
        {30, 1000000000, 30000.0 / 1000000000.0},
        {20, 1000000000, 0.00002},
        {12345, 0, 0.0},
        {0, 1500000000, 0.0},
        // The multiplication comes first: 1 * 1000.0 / 3.0, not 1 / 3.0 * 1000.0.
        {1, 3, 1000.0 / 3.0},
        {18446744073709551615u, 1, 18446744073709551615.0 * 1000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cycles);
        EXPECT_EQ(cycles_to_ms(c.cycles, c.clock_hz), c.expected);
    }
}

// The arguments of one add_sample call: a sample that runs on the tile from offset for duration
// cycles and belongs to the given phase and epoch.
struct Added {
    std::uint32_t tile;
    std::uint32_t phase;
    std::uint32_t epoch;
    std::uint64_t offset;
    std::uint32_t duration;
};

// The list must not be empty, because its first entry supplies the offset that opens the group.
GroupSummary summarise_added(const std::vector<Added>& added, std::uint64_t clock_hz) {
    Accumulator accumulator = start_group({{"phase", "0"}}, added.front().offset);
    for (const Added& a : added) {
        // The sample's own interval is always 0 to 1 and differs from the offset and duration
        // passed below. The expected totals therefore show that add_sample works from its
        // arguments.
        auto sample = tests::sample(a.phase, ProfileStepKind::Compute, "k", 0, 1);
        sample.step.epoch = a.epoch;
        add_sample(accumulator, a.tile, sample, a.offset, a.duration);
    }
    return summarise("group", std::move(accumulator), clock_hz);
}

// Repeats on one tile add to the total but not to the tile count, and phases count by phase and
// epoch together: 4/0, 4/1 and 4/0 make 2. In the sequential case the intervals cover 20 cycles
// and the durations add up to 36, so the ratio is 1.8 and the mean 9.
TEST(GroupStats, Summaries) {
    struct Case {
        const char* name;
        std::vector<Added> added;
        // Filled by position. For the parallel case: 2 samples, 2 tiles, 2 phases, 30 cycles
        // covered, the same in milliseconds, 50 cycles in total, the ratio 50 / 30, a mean of 25,
        // then 20 and 20, which agree with percentile at 50 and 95, the longest 30, the first
        // offset 0 and the last 30.
        GroupSummary expected;
    } cases[] = {
        {"parallel samples",
         {{2, 0, 0, 0, 20}, {3, 1, 0, 0, 30}},
         {"group",
          {{"phase", "0"}},
          2,
          2,
          2,
          30,
          30000.0 / 1000000000.0,
          50,
          50.0 / 30.0,
          25.0,
          20,
          20,
          30,
          0,
          30}},
        {"sequential repeats",
         {{2, 0, 0, 0, 10}, {2, 0, 0, 10, 10}, {3, 0, 0, 0, 8}, {3, 0, 0, 8, 8}},
         {"group",
          {{"phase", "0"}},
          4,
          2,
          1,
          20,
          20000.0 / 1000000000.0,
          36,
          1.8,
          9.0,
          8,
          10,
          10,
          0,
          20}},
        {"back to back on one tile",
         {{5, 1, 0, 40, 10}, {5, 2, 0, 50, 10}, {5, 3, 0, 60, 10}},
         {"group",
          {{"phase", "0"}},
          3,
          1,
          3,
          30,
          30000.0 / 1000000000.0,
          30,
          1.0,
          10.0,
          10,
          10,
          10,
          40,
          70}},
        {"same interval on three tiles",
         {{1, 1, 0, 5, 10}, {2, 1, 0, 5, 10}, {3, 1, 0, 5, 10}},
         {"group",
          {{"phase", "0"}},
          3,
          3,
          1,
          10,
          10000.0 / 1000000000.0,
          30,
          3.0,
          10.0,
          10,
          10,
          10,
          5,
          15}},
        {"first offset only decreases, epochs count apart",
         {{1, 4, 0, 100, 1}, {1, 4, 1, 20, 3}, {1, 4, 0, 300, 2}},
         {"group",
          {{"phase", "0"}},
          3,
          1,
          2,
          6,
          6000.0 / 1000000000.0,
          6,
          1.0,
          2.0,
          2,
          2,
          3,
          20,
          302}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(summarise_added(c.added, 1000000000), c.expected);
    }
}

TEST(GroupStats, AccumulatorFollowsEachAddition) {
    // The first offset starts at the value given and can only fall, while the last starts at 0 and
    // can only rise.
    Accumulator accumulator = start_group({}, 50);
    EXPECT_EQ(accumulator.first_offset, 50u);
    EXPECT_EQ(accumulator.last_offset, 0u);
    const auto sample = tests::sample(3, ProfileStepKind::Compute, "k", 0, 1);
    add_sample(accumulator, 9, sample, 50, 5);
    // Starts before the group's opening offset, so first_offset drops to 40; its end, 42, leaves
    // the last offset at 55.
    add_sample(accumulator, 9, sample, 40, 2);
    add_sample(accumulator, 4, sample, 70, 1);
    // Durations and intervals stay in the order added, unsorted and unmerged, while tile 9 and
    // phase 3/0 appear once despite the repeats. The total is 5 + 2 + 1 = 8, and the last offset
    // is 70 + 1 = 71.
    const Accumulator expected{{}, {5, 2, 1}, {4, 9}, {{3, 0}}, {{50, 55}, {40, 42}, {70, 71}},
                               8,  40,        71};
    EXPECT_EQ(accumulator, expected);
}

// Only the conversion to milliseconds depends on the clock; the cycle count is still reported in
// full.
TEST(GroupStats, ZeroClockGivesZeroMilliseconds) {
    const GroupSummary summary = summarise_added({{1, 0, 0, 0, 10}}, 0);
    EXPECT_EQ(summary.phase_ms, 0.0);
    EXPECT_EQ(summary.phase_cycles, 10u);
}

}  // namespace
}  // namespace vek_profile
