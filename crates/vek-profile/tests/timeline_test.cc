/*
 * Checks how raw 32-bit cycle counters are turned into offsets on a common time axis. One table
 * covers finding the earliest tile entry and the distance from it to the latest; another covers
 * placing a single sample relative to an origin and a crop point. Many rows sit at the edges of
 * the arithmetic: counters that pass from the largest value to 0, starts exactly half the range
 * apart, and samples that read as nearly 2^32 long. In use the results chain, since the origin is
 * needed to compute the entry span, and the two serve as base and crop when a sample is placed.
 */
#include "vek_profile/timeline.h"

#include <gtest/gtest.h>

#include <vector>

#include "fixtures.h"

namespace vek_profile {
namespace {

using vek_package::ProfileReport;
using vek_package::ProfileStepKind;
using vek_package::TileProfile;

constexpr std::uint32_t kTop = 4294967295u;  // the largest counter value

// A profile whose tiles have the given first starts; an empty list entry is a tile without
// samples. Every first sample lasts 5 cycles.
ProfileReport with_first_starts(const std::vector<std::vector<std::uint32_t>>& tiles) {
    ProfileReport report;
    std::uint32_t number = 0;
    for (const auto& starts : tiles) {
        // Tiles are numbered by position, and those without samples take a number too.
        TileProfile tile{number++, {}};
        for (const std::uint32_t start : starts) {
            // The sum wraps like the counter itself: a start at kTop gives an end of 4.
            tile.samples.push_back(
                tests::sample(0, ProfileStepKind::Compute, "k", start, start + 5));
        }
        report.tiles.push_back(tile);
    }
    return report;
}

// Starts are compared by their wrapped distance. From kTop - 15 it takes 16 cycles to reach 0 and
// 16 more to reach 16, hence the span of 32. At exactly half the range the other start reads as
// earlier, so the order of the tiles decides: 0 then 2^31 gives origin 2^31, the reverse gives 0.
TEST(Timeline, OriginAndEntrySpan) {
    struct Case {
        const char* name;
        // One inner list per tile, holding the starts of its samples in order.
        std::vector<std::vector<std::uint32_t>> tiles;
        std::uint32_t origin;
        std::uint64_t span;
    } cases[] = {
        {"no tiles", {}, 0, 0},
        {"only empty tiles", {{}, {}}, 0, 0},
        {"one tile", {{700}}, 700, 0},
        {"earliest tile listed second", {{120}, {100}}, 100, 20},
        {"empty first tile gives no reference", {{}, {120}, {100}, {}}, 100, 20},
        {"only the first sample of a tile counts", {{100, 50}, {120, 10}}, 100, 20},
        {"first starts on both sides of a wrap", {{16}, {kTop - 15}}, kTop - 15, 32},
        {"wrap, other tile order", {{kTop - 15}, {16}}, kTop - 15, 32},
        {"just under half the range after", {{0}, {2147483647u}}, 0, 2147483647u},
        {"half the range after reads as before", {{0}, {2147483648u}}, 2147483648u, 2147483648u},
        {"half the range before stays before", {{2147483648u}, {0}}, 0, 2147483648u},
        {"counter top and zero", {{0}, {kTop}}, kTop, 1},
        {"equal first starts", {{300}, {300}, {300}}, 300, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ProfileReport report = with_first_starts(c.tiles);
        const std::uint32_t origin = cycle_origin(report);
        EXPECT_EQ(origin, c.origin);
        EXPECT_EQ(initial_sample_entry_span(report, origin), c.span);
    }
}

// The expected values are the start and end offsets from the base, the same two after the crop
// with anything below zero raised to zero, and the length that remains. A sample from 100 to 150
// with base 100 and crop 20 has offsets 0 and 50, then 0 and 30, and keeps 30 cycles.
TEST(Timeline, PlaceSample) {
    struct Case {
        const char* name;
        std::uint32_t start;
        std::uint32_t end;
        std::uint32_t base;
        // Needs 64 bits, as the end offsets do: a start offset of kTop plus a length of kTop gives
        // 8589934590, past the 32-bit range.
        std::uint64_t crop;
        SamplePlacement expected;
    } cases[] = {
        {"no crop", 120, 150, 100, 0, {20, 50, 20, 50, 30}},
        {"after the crop point", 150, 160, 100, 20, {50, 60, 30, 40, 10}},
        {"straddles the crop point", 100, 150, 100, 20, {0, 50, 0, 30, 30}},
        {"ends at the crop point", 100, 120, 100, 20, {0, 20, 0, 0, 0}},
        {"ends before the crop point", 100, 110, 100, 20, {0, 10, 0, 0, 0}},
        {"starts at the crop point", 120, 130, 100, 20, {20, 30, 0, 10, 10}},
        {"zero length", 140, 140, 100, 0, {40, 40, 40, 40, 0}},
        {"wrap between origin and sample", 5, 15, 4294967291u, 0, {10, 20, 10, 20, 10}},
        {"wrap inside the sample", kTop - 4, 5, kTop - 4, 0, {0, 10, 0, 10, 10}},
        {"starts before the origin",
         90,
         95,
         100,
         0,
         {4294967286u, 4294967291u, 4294967286u, 4294967291u, 5}},
        {"end below start reads as nearly 2^32",
         20,
         10,
         20,
         0,
         {0, 4294967286u, 0, 4294967286u, 4294967286u}},
        {"longest raw end", kTop, kTop - 1, 0, 0, {kTop, 8589934590u, kTop, 8589934590u, kTop}},
        {"crop beyond a late sample", kTop, kTop - 1, 0, 8589934590u, {kTop, 8589934590u, 0, 0, 0}},
        {"second tile across the wrap", kTop - 15, 48, kTop - 15, 32, {0, 64, 0, 32, 32}},
        {"first tile after the wrap", 16, 32, kTop - 15, 32, {32, 48, 0, 16, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto sample = tests::sample(1, ProfileStepKind::Compute, "k", c.start, c.end);
        EXPECT_EQ(place_sample(sample, c.base, c.crop), c.expected);
    }
}

TEST(Timeline, OriginIgnoresLaterSamplesOfEveryTile) {
    // Samples out of execution order after position 0 change neither result.
    const ProfileReport ordered = with_first_starts({{500, 600}, {520, 700}});
    // Were later samples counted, 1 and 4000000000 would both read as earlier than 500, the second
    // by way of the wrap, and would move the origin.
    const ProfileReport shuffled = with_first_starts({{500, 1}, {520, 4000000000u}});
    EXPECT_EQ(cycle_origin(ordered), cycle_origin(shuffled));
    EXPECT_EQ(initial_sample_entry_span(ordered, 500), initial_sample_entry_span(shuffled, 500));
}

}  // namespace
}  // namespace vek_profile
