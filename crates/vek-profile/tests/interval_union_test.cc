/*
 * Feeds half-open intervals to an IntervalUnion and checks the covered length, the latest end and
 * the number of separate runs. A table of small inputs pins single situations, and random inputs
 * are compared with a sweep over the sorted intervals. Both tests also build the union with closed
 * runs forgotten; that one may declare itself incomplete, and its figures are compared only when
 * it does not. The random test further merges two unions built from parts of the same input.
 */
#include "../src/interval_union.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "check_runner/seeded_rng.h"
#include "vek_profile/group_stats.h"

namespace vek_profile::detail {
namespace {

using Interval = std::pair<std::uint64_t, std::uint64_t>;

// Overlaps count once in the length: {0, 10} and {5, 20} give 20, not 25. With nothing added all
// three figures are 0.
struct Expected {
    std::uint64_t length;
    std::uint64_t latest_end;
    std::size_t runs;
};

Expected add_all(const std::vector<Interval>& intervals) {
    IntervalUnion coverage;
    for (const auto& [start, end] : intervals) {
        coverage.add(start, end);
    }
    return {coverage.length(), coverage.latest_end(), coverage.run_count()};
}

// The same with closed runs forgotten; nothing when the union ends up incomplete.
std::optional<Expected> add_all_forgetting(const std::vector<Interval>& intervals) {
    IntervalUnion coverage;
    // Switched on before the first add, so that the whole input goes through the forgetting mode.
    coverage.forget_closed_runs();
    for (const auto& [start, end] : intervals) {
        coverage.add(start, end);
    }
    // Asked before the figures are read: an incomplete union has lost track of some run, so its
    // length and run count mean nothing to the caller.
    if (coverage.incomplete()) {
        return std::nullopt;
    }
    return Expected{coverage.length(), coverage.latest_end(), coverage.run_count()};
}

TEST(IntervalUnion, Cases) {
    // `reaches_back`: some interval starts below a run that a later-starting interval already
    // closed, which a union forgetting closed runs cannot place.
    struct Case {
        const char* name;
        // Kept in the order they are added, which is part of the case: the same intervals sorted
        // by start would not reach back.
        std::vector<Interval> intervals;
        // For "a few runs on: inside, in a gap, up to the next run" the runs left are {0, 10},
        // {20, 30}, {40, 55}, {57, 58} and {60, 90}: 10 + 10 + 15 + 1 + 30 = 66 in 5 runs.
        Expected expected;
        // Starting exactly at the end of a closed run does not count: {10, 20} after {0, 10} and
        // {20, 30} must still join both into one run of 30. {5, 20} after {0, 10} and {50, 60}
        // does count, as 5 lies below 10.
        bool reaches_back = false;
    } cases[] = {
        {"nothing", {}, {0, 0, 0}},
        {"empty and reversed add nothing", {{5, 5}, {9, 3}}, {0, 0, 0}},
        {"one", {{3, 10}}, {7, 10, 1}},
        {"in order, apart", {{0, 5}, {10, 15}, {20, 21}}, {11, 21, 3}},
        {"in order, touching join", {{0, 10}, {10, 20}}, {20, 20, 1}},
        {"in order, overlapping", {{0, 10}, {5, 20}, {30, 31}}, {21, 31, 2}},
        {"inside the last run", {{0, 100}, {10, 20}}, {100, 100, 1}},
        {"extends a run before the last", {{0, 10}, {50, 60}, {5, 20}}, {30, 60, 2}, true},
        {"extends a run up to the next one", {{0, 10}, {50, 60}, {5, 50}}, {60, 60, 1}, true},
        {"reaches into the next run from a gap", {{0, 10}, {50, 60}, {30, 55}}, {40, 60, 2}},
        {"spans several runs", {{0, 10}, {20, 30}, {40, 50}, {60, 70}, {5, 65}}, {70, 70, 1}, true},
        {"before the first run, apart", {{50, 60}, {0, 10}}, {20, 60, 2}},
        {"before the first run, touching", {{50, 60}, {40, 50}}, {20, 60, 1}},
        {"before the first run, covering it", {{50, 60}, {0, 100}}, {100, 100, 1}},
        {"in a gap, apart from both sides", {{0, 10}, {50, 60}, {20, 30}}, {30, 60, 3}},
        {"in a gap, touching the run before", {{0, 10}, {50, 60}, {10, 30}}, {40, 60, 2}},
        {"fills a gap exactly", {{0, 10}, {20, 30}, {10, 20}}, {30, 30, 1}},
        // After {2, 5} the search starts at the first run again.
        {"a few runs on: inside, in a gap, up to the next run",
         {{0, 10},
          {20, 30},
          {40, 50},
          {60, 70},
          {80, 90},
          {2, 5},
          {45, 55},
          {2, 5},
          {57, 58},
          {2, 5},
          {62, 85}},
         {66, 90, 5},
         true},
        {"a few runs on, near the last run",
         {{0, 10}, {20, 30}, {40, 50}, {2, 5}, {45, 58}},
         {38, 58, 3},
         true},
        {"more runs on than a short look ahead",
         {{0, 10},
          {20, 30},
          {40, 50},
          {60, 70},
          {80, 90},
          {100, 110},
          {120, 130},
          {2, 5},
          {125, 135}},
         {75, 135, 7},
         true},
        {"beyond 32 bits", {{4294967295u, 8589934590u}, {0, 1}}, {4294967296u, 8589934590u, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Expected got = add_all(c.intervals);
        EXPECT_EQ(got.length, c.expected.length);
        EXPECT_EQ(got.latest_end, c.expected.latest_end);
        EXPECT_EQ(got.runs, c.expected.runs);
        const std::optional<Expected> forgetting = add_all_forgetting(c.intervals);
        // Checked in both directions: giving up on an input that could be placed fails just as
        // much as missing one that could not.
        EXPECT_EQ(!forgetting, c.reaches_back);
        if (forgetting) {
            EXPECT_EQ(forgetting->length, c.expected.length);
            EXPECT_EQ(forgetting->latest_end, c.expected.latest_end);
            EXPECT_EQ(forgetting->runs, c.expected.runs);
        }
    }
}

// Many intervals, in the orders a profile produces them (ascending within each of several
// tiles) and in no order at all, against the length of the sorted union and the runs counted
// from it.
TEST(IntervalUnion, MatchesTheSortedUnion) {
    struct Case {
        const char* name;
        std::size_t tiles;
        bool shuffled;
        std::uint32_t gap;  // largest gap between two intervals of a tile
    } cases[] = {
        {"one tile in order", 1, false, 40},       {"many tiles in order", 37, false, 40},
        {"many tiles, wide gaps", 37, false, 500}, {"no order", 1, true, 40},
        {"no order, wide gaps", 1, true, 2000},    {"many tiles, no order", 7, true, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fixed seeds, named in the messages, so that a failing input can be built again.
        for (std::uint64_t seed = 1; seed <= 20; ++seed) {
            check_runner::SeededRng rng(seed);
            std::vector<Interval> intervals;
            for (std::size_t tile = 0; tile < c.tiles; ++tile) {
                // Each tile starts again near 0, so with several tiles the intervals of a later
                // one land among or before runs already known.
                std::uint64_t at = rng.u32_closed(0, 300);
                const std::size_t count = rng.size_closed(0, 400);
                for (std::size_t i = 0; i < count; ++i) {
                    // The range starts at 0, so empty intervals can be among the input; they must
                    // change nothing.
                    const std::uint64_t length = rng.u32_closed(0, 120);
                    intervals.emplace_back(at, at + length);
                    // A gap of 0 makes the next interval touch this one: {10, 15} is followed by
                    // one starting at 15, and the two must join.
                    at += length + rng.u32_closed(0, c.gap);
                }
            }
            if (c.shuffled) {
                // Each place from the back swaps with a random one at or before it. Stopping at 1
                // also keeps an empty list from being indexed.
                for (std::size_t i = intervals.size(); i > 1; --i) {
                    std::swap(intervals[i - 1], intervals[rng.below(i)]);
                }
            }
            std::vector<Interval> sorted;
            for (const Interval& interval : intervals) {
                // An empty interval would otherwise open a run of its own in the sweep below,
                // while the union adds nothing for it.
                if (interval.second > interval.first) {
                    sorted.push_back(interval);
                }
            }
            std::sort(sorted.begin(), sorted.end());
            std::size_t runs = 0;
            std::uint64_t latest = 0;
            for (const Interval& interval : sorted) {
                // The first interval is counted by itself, because one starting at 0 is not above
                // the initial latest of 0. The strict comparison joins touching intervals: after
                // {0, 10}, a start of 10 opens no new run.
                runs += runs == 0 || interval.first > latest ? 1 : 0;
                // An interval inside an earlier one must not pull the end back: after {0, 100} and
                // {10, 20} it stays 100, so {50, 60} opens no run.
                latest = std::max(latest, interval.second);
            }
            const Expected got = add_all(intervals);
            // union_length gets the list as it was added, empty intervals included, so the length
            // is checked against a computation other than the sweep.
            EXPECT_EQ(got.length, union_length(intervals)) << "seed " << seed;
            EXPECT_EQ(got.latest_end, latest) << "seed " << seed;
            EXPECT_EQ(got.runs, runs) << "seed " << seed;
            // Cut in two at a random place, built apart and merged either way round.
            const std::size_t cut = rng.size_closed(0, intervals.size());
            for (const bool later_into_earlier : {true, false}) {
                // Both are built anew for each direction, since the merge below moves from one of
                // them.
                IntervalUnion earlier;
                IntervalUnion later;
                for (std::size_t i = 0; i < intervals.size(); ++i) {
                    (i < cut ? earlier : later).add(intervals[i].first, intervals[i].second);
                }
                IntervalUnion& merged = later_into_earlier ? earlier : later;
                merged.merge(std::move(later_into_earlier ? later : earlier));
                EXPECT_EQ(merged.length(), got.length) << "seed " << seed << " cut " << cut;
                EXPECT_EQ(merged.latest_end(), latest) << "seed " << seed << " cut " << cut;
                EXPECT_EQ(merged.run_count(), runs) << "seed " << seed << " cut " << cut;
            }
            // Intervals in start order never reach back; any other order may, and a union that
            // did not has to be exact all the same.
            const std::optional<Expected> forgetting = add_all_forgetting(intervals);
            // Only here are the starts sure to ascend, as `at` never decreases within a tile. More
            // tiles or a shuffle may leave the union incomplete, which is no failure.
            if (c.tiles == 1 && !c.shuffled) {
                EXPECT_TRUE(forgetting.has_value()) << "seed " << seed;
            }
            if (forgetting) {
                EXPECT_EQ(forgetting->length, got.length) << "seed " << seed;
                EXPECT_EQ(forgetting->latest_end, latest) << "seed " << seed;
                EXPECT_EQ(forgetting->runs, runs) << "seed " << seed;
            }
        }
    }
}

}  // namespace
}  // namespace vek_profile::detail
