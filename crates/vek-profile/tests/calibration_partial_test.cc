// The calibration's partials: a profile's partial merged with others in any order and grouping,
// and over any cut of its tiles, finishes into the database of all the profiles at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "random_compute_profiles.h"
#include "vek_package/profile_store.h"
#include "vek_profile/calibration.h"

namespace vek_profile {
namespace {

using vek_package::ErrorCode;
using vek_package::make_error;
using vek_package::ProfileReport;
using vek_package::ProfileStore;
using vek_package::Result;

// Unwraps a merge that is expected to succeed. A failure is recorded without stopping, since
// gtest's fatal assertions cannot be used in a function that returns a value, and the empty
// partial returned lets the caller go on to its own comparison.
CalibrationPartial partial_of(Result<CalibrationPartial> result) {
    if (result.ok()) {
        return std::move(result).value();
    }
    ADD_FAILURE() << "merge failed: " << result.error().message;
    return {};
}

// Merges partials [begin, end) along a random binary tree.
CalibrationPartial merge_tree(std::mt19937_64& rng, const std::vector<CalibrationPartial>& partials,
                              std::size_t begin, std::size_t end) {
    // The range must hold at least one partial; a single one is a leaf and is returned as it is.
    if (end - begin == 1) {
        return partials[begin];
    }
    // The cut leaves at least one partial on each side, so the recursion ends. For the range 0 to
    // 3 it is 1 or 2.
    const std::size_t cut = std::uniform_int_distribution<std::size_t>(begin + 1, end - 1)(rng);
    return partial_of(
        merge_partials(merge_tree(rng, partials, begin, cut), merge_tree(rng, partials, cut, end)));
}

// The database calibrated from all reports at once is the yardstick. The same partials are then
// merged in order, shuffled in one call, and shuffled along a random tree, and each way has to
// agree with it. All cases draw from one generator, so a failing case can be repeated only by
// running those before it.
TEST(CalibrationPartial, AnyMergeOrderAndGroupingGivesTheWholeDatabase) {
    const std::uint64_t seed = 0x5041525431ull;
    std::mt19937_64 rng(seed);
    for (int index = 0; index < 400; ++index) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", case " + std::to_string(index));
        std::vector<ProfileReport> reports(1 + rng() % 6);
        std::vector<ProfileStore> stores;
        std::vector<CalibrationPartial> partials;
        for (ProfileReport& report : reports) {
            report = tests::random_compute_profile(rng, 1500000000);
            stores.push_back(vek_package::store_from_report(report));
            partials.push_back(calibration_partial(stores.back()));
            // A store and the report it was made from must give the same partial.
            ASSERT_EQ(partials.back(), calibration_partial(report));
        }
        const Result<CalibrationDatabase> whole =
            calibrate_profiles(std::span<const ProfileReport>(reports), "t", "b");

        const CalibrationPartial in_order = partial_of(merge_partials(partials));
        EXPECT_EQ(in_order.profiles, reports.size());
        ASSERT_EQ(finish_calibration(in_order, "t", "b"), whole);

        std::vector<CalibrationPartial> shuffled = partials;
        std::shuffle(shuffled.begin(), shuffled.end(), rng);
        // Compared as partials, not only as finished databases, so a difference in the counts
        // cannot hide behind equal statistics.
        ASSERT_EQ(partial_of(merge_partials(shuffled)), in_order);
        ASSERT_EQ(merge_tree(rng, shuffled, 0, shuffled.size()), in_order);
    }
}

// Splits one profile by tiles and checks that merging the pieces loses nothing and counts nothing
// twice.
TEST(CalibrationPartial, PartialsOfCutTilesMergeIntoTheProfilesPartial) {
    const std::uint64_t seed = 0x5041525432ull;
    std::mt19937_64 rng(seed);
    for (int index = 0; index < 400; ++index) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", case " + std::to_string(index));
        const ProfileReport report = tests::random_compute_profile(rng, 1000);
        // Cut the tiles at random boundaries into profiles of their own.
        std::vector<CalibrationPartial> pieces;
        ProfileReport piece;
        // Every piece carries the profile's clock, as partials with different clocks do not merge.
        // Clearing the tiles after a cut leaves it in place.
        piece.clock_hz = report.clock_hz;
        for (const vek_package::TileProfile& tile : report.tiles) {
            piece.tiles.push_back(tile);
            if (rng() % 2 == 0) {
                pieces.push_back(calibration_partial(vek_package::store_from_report(piece)));
                piece.tiles.clear();
            }
        }
        // Takes the tiles left after the last cut. It may have none, but it still counts as a
        // profile, and it ensures there is at least one piece.
        pieces.push_back(calibration_partial(vek_package::store_from_report(piece)));
        CalibrationPartial merged = partial_of(merge_partials(pieces));
        EXPECT_EQ(merged.profiles, pieces.size());
        // Each piece was counted as a profile of its own, so the count is set back to one before
        // the rest is compared.
        merged.profiles = 1;
        ASSERT_EQ(merged, calibration_partial(report));
    }
}

// The statistics read from counts equal those of the list of every duration.
TEST(CalibrationPartial, FinishReadsRanksFromCounts) {
    // Each pair is a duration in cycles and how often it occurred, listed with the durations
    // ascending.
    struct Case {
        const char* name;
        std::vector<DurationCount> durations;
    } cases[] = {
        {"one duration", {{42, 1}}},
        {"one value many times", {{7, 1000}}},
        {"weight at the bottom", {{3, 5}, {5, 4}, {9, 1}}},
        {"weight at the top", {{1, 1}, {2, 1}, {90, 18}}},
        {"median between two values", {{10, 2}, {20, 2}}},
        {"largest values", {{4294967294u, 3}, {4294967295u, 2}}},
    };
    for (const Case& c : cases) {
        const CalibrationKey key{"k", {{"block", "1"}}};
        const CalibrationPartial partial{2, 100, {{key, c.durations}}};
        std::vector<std::uint32_t> every;
        // Writes each duration out as often as it was counted. The list comes out sorted because
        // the pairs are, which `front`, `back` and the percentiles rely on.
        for (const DurationCount& duration : c.durations) {
            every.insert(every.end(), duration.count, duration.cycles);
        }
        const CalibrationMeasurement expected{
            key,         every.size(), every.front(), percentile(every, 50), percentile(every, 95),
            every.back()};
        const Result<CalibrationDatabase> result = finish_calibration(partial, "target", "build");
        ASSERT_TRUE(result.ok()) << c.name;
        const CalibrationDatabase& database = result.value();
        EXPECT_EQ(database.target, "target") << c.name;
        EXPECT_EQ(database.build_id, "build") << c.name;
        EXPECT_EQ(database.clock_hz, 100u) << c.name;
        EXPECT_EQ(database.measurements, std::vector<CalibrationMeasurement>{expected}) << c.name;
    }
}

// Counts as large as a partial read from outside may claim: the ranks are exact past 2^64 / 95.
TEST(CalibrationPartial, FinishReadsRanksOfCountsNear2To64) {
    // Counts of this size cannot be written out as a list, so the expected statistics are given by
    // hand.
    const std::uint64_t half = std::uint64_t{1} << 63;
    const std::uint64_t quarter = std::uint64_t{1} << 62;
    struct Case {
        const char* name;
        std::vector<DurationCount> durations;
        std::uint64_t samples;
        // In the first case the last index is 2^63, and 50 times that is a multiple of 2^64, so a
        // 64-bit product would be 0 and pick the single 1. The true rank, 2^62, lies among the 2s.
        // With two halves the median rank is 2^62 - 1, the last of the 1s. In the third case the
        // two samples of 4096 are too few to move anything but the maximum.
        std::uint32_t minimum, median, p95, maximum;
    } cases[] = {
        {"a median rank whose product wraps to 0", {{1, 1}, {2, half}}, half + 1, 1, 2, 2, 2},
        {"two halves", {{1, quarter}, {2, quarter}}, half, 1, 1, 2, 2},
        {"two samples above a huge count",
         {{3, 0x59782f0000010000u}, {4096, 2}},
         0x59782f0000010002u,
         3,
         3,
         3,
         4096},
    };
    for (const Case& c : cases) {
        const CalibrationKey key{"k", {}};
        const Result<CalibrationDatabase> result =
            finish_calibration(CalibrationPartial{1, 100, {{key, c.durations}}}, "t", "b");
        ASSERT_TRUE(result.ok()) << c.name;
        EXPECT_EQ(result->measurements,
                  (std::vector<CalibrationMeasurement>{
                      {key, c.samples, c.minimum, c.median, c.p95, c.maximum}}))
            << c.name;
    }
}

// A partial without profiles changes nothing wherever it stands in a merge, and it must not hide a
// clock mismatch between its neighbours.
TEST(CalibrationPartial, EmptyPartialsAndClockMismatches) {
    const CalibrationKey key{"k", {}};
    const CalibrationPartial empty;
    const CalibrationPartial at_100{1, 100, {{key, {{5, 1}}}}};
    const CalibrationPartial at_200{1, 200, {{key, {{5, 1}}}}};
    // One profile with clock 0 and no measurements. It still conflicts with a clock of 100, so a
    // zero clock does not mark a partial as empty.
    const CalibrationPartial at_0{1, 0, {}};
    // The sum of `at_100` with itself: two profiles, and the duration of 5 cycles counted twice.
    const CalibrationPartial twice_at_100{2, 100, {{key, {{5, 2}}}}};
    const vek_package::Error mismatch =
        make_error(ErrorCode::Mismatch, std::string(kClockMismatch));
    struct Case {
        const char* name;
        std::vector<CalibrationPartial> partials;
        // Holding a `Result` lets merges that succeed and merges that fail share one table.
        Result<CalibrationPartial> expected;
    } cases[] = {
        {"no partials", {}, empty},
        {"empty with empty", {empty, empty}, empty},
        {"empty first", {empty, at_100}, at_100},
        {"empty last", {at_100, empty}, at_100},
        {"same clock", {at_100, empty, at_100}, twice_at_100},
        {"clocks differ", {at_100, at_200}, mismatch},
        {"clocks differ after an empty", {empty, at_100, empty, at_200}, mismatch},
        {"a zero clock is a clock", {at_0, at_100}, mismatch},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(merge_partials(c.partials), c.expected) << c.name;
    }
    // Merging nothing succeeds, but finishing it is an error.
    EXPECT_EQ(finish_calibration(empty, "t", "b"),
              Result<CalibrationDatabase>(make_error(ErrorCode::Empty, std::string(kNoProfiles))));
}

}  // namespace
}  // namespace vek_profile
