/*
 * Checks calibration from profile reports to the finished database: which samples qualify, how
 * their durations are normalised, how they are grouped into keys and which statistics come out.
 * Most tests build small single-tile reports with `one_tile` and `compute`, run
 * `calibrate_profiles` and unwrap the result through `database_of`. The expected values are
 * written by hand, so a change to the rounding, the ranks or the key order shows up here as a
 * changed number.
 */
#include "vek_profile/calibration.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"

namespace vek_profile {
namespace {

using vek_package::CycleSample;
using vek_package::ErrorCode;
using vek_package::make_error;
using vek_package::ProfileMetadata;
using vek_package::ProfileReport;
using vek_package::ProfileStepKind;

ProfileReport one_tile(std::uint64_t clock_hz, std::vector<CycleSample> samples) {
    ProfileReport report;
    report.clock_hz = clock_hz;
    report.tiles.push_back({0, std::move(samples)});
    return report;
}

// A compute sample whose metadata is exactly the given list, in the given order, which matters
// where a name is repeated. An end below the start stands for a counter that wrapped.
CycleSample compute(std::string kernel, std::uint32_t start, std::uint32_t end,
                    std::vector<ProfileMetadata> metadata) {
    CycleSample s = tests::sample(0, ProfileStepKind::Compute, kernel, start, end);
    s.step.metadata = std::move(metadata);
    return s;
}

// Records a failure and returns an empty database, so callers check the number of measurements
// before they read the first one.
CalibrationDatabase database_of(vek_package::Result<CalibrationDatabase> result) {
    if (result.ok()) {
        return std::move(result).value();
    }
    ADD_FAILURE() << "calibration failed: " << result.error().message;
    return {};
}

// The clock of every profile is compared, including those without samples to contribute. The last
// case has clocks 7, 7 and 8, so comparing only the first two would miss it.
TEST(Calibration, Failures) {
    struct Case {
        const char* name;
        std::vector<ProfileReport> reports;
        ErrorCode code;
        std::string_view message;
    } cases[] = {
        {"no profiles", {}, ErrorCode::Empty, kNoProfiles},
        {"clocks differ without compute samples",
         {one_tile(1500000000, {}), one_tile(1000000000, {})},
         ErrorCode::Mismatch,
         kClockMismatch},
        {"clocks differ in a later profile",
         {one_tile(7, {compute("k", 0, 5, {})}), one_tile(7, {}), one_tile(8, {})},
         ErrorCode::Mismatch,
         kClockMismatch},
    };
    for (const Case& c : cases) {
        const auto result = calibrate_profiles(c.reports, "t", "b");
        // Stops here on an unexpected success, when there would be no error to read.
        ASSERT_FALSE(result.ok()) << c.name;
        // The code is what callers branch on; the error places nothing.
        EXPECT_EQ(result.error(), make_error(c.code, std::string(c.message))) << c.name;
    }
}

// The duration is divided by the number of invocations and rounded up, so 45 cycles over 2 become
// 23 and over 4294967295 become 1. One leading plus and leading zeros are accepted. Any other
// text, a value beyond 32 bits or a zero leaves the 45 as it is. Only the first entry of that name
// is read, even when it is unusable and a later one is not.
TEST(Calibration, InvocationsNormaliseTheDuration) {
    struct Case {
        const char* name;
        std::vector<ProfileMetadata> metadata;
        std::uint32_t expected;
    } cases[] = {
        {"no entry", {}, 45},
        {"two rounds up", {{"invocations", "2"}}, 23},
        {"plus sign", {{"invocations", "+3"}}, 15},
        {"leading zeros", {{"invocations", "003"}}, 15},
        {"largest 32-bit value", {{"invocations", "4294967295"}}, 1},
        {"zero counts as one", {{"invocations", "0"}}, 45},
        {"letter", {{"invocations", "3a"}}, 45},
        {"minus sign", {{"invocations", "-3"}}, 45},
        {"leading blank", {{"invocations", " 3"}}, 45},
        {"trailing blank", {{"invocations", "3 "}}, 45},
        {"two plus signs", {{"invocations", "++3"}}, 45},
        {"plus alone", {{"invocations", "+"}}, 45},
        {"empty value", {{"invocations", ""}}, 45},
        {"one above 32 bits", {{"invocations", "4294967296"}}, 45},
        {"far above 32 bits", {{"invocations", "99999999999999999999999"}}, 45},
        {"only the first entry counts", {{"invocations", "x"}, {"invocations", "3"}}, 45},
        {"first entry wins", {{"invocations", "5"}, {"invocations", "3"}}, 9},
        {"name is case-sensitive", {{"Invocations", "3"}}, 45},
    };
    for (const Case& c : cases) {
        // From 100 to 145 is 45 cycles, which 3 and 5 divide evenly while 2 shows the rounding.
        const std::vector<ProfileReport> reports = {
            one_tile(1, {compute("k", 100, 145, c.metadata)})};
        const CalibrationDatabase database = database_of(calibrate_profiles(reports, "t", "b"));
        ASSERT_EQ(database.measurements.size(), 1u) << c.name;
        // With a single sample the minimum is the normalised duration itself.
        EXPECT_EQ(database.measurements[0].minimum_cycles, c.expected) << c.name;
    }
}

// Other kinds are left out even with a kernel, and a compute sample is left out without one. A
// profile with nothing to measure is still a success: the database has no measurements but carries
// its clock, target and build.
TEST(Calibration, OnlyComputeSamplesWithAKernelQualify) {
    std::vector<CycleSample> samples = {
        tests::sample(0, ProfileStepKind::Exchange, "k", 0, 10),
        tests::sample(0, ProfileStepKind::Synchronization, "k", 0, 10),
        tests::sample(0, ProfileStepKind::Idle, "k", 0, 10),
        tests::sample(0, ProfileStepKind::Compute, "", 0, 10),
    };
    const std::vector<ProfileReport> reports = {one_tile(1000, samples)};
    const CalibrationDatabase database = database_of(calibrate_profiles(reports, "vek21", "id"));
    EXPECT_TRUE(database.measurements.empty());
    EXPECT_EQ(database.schema_version, 1u);
    EXPECT_EQ(database.clock_hz, 1000u);
    EXPECT_EQ(database.target, "vek21");
    EXPECT_EQ(database.build_id, "id");
}

// A key is the kernel plus the metadata without `reason`, `value` and `invocations`. The names are
// case-sensitive, so `Reason` stays. A repeated name keeps its last value, unlike `invocations`,
// where the first one counts.
TEST(Calibration, KeysExcludeGraphMetadataAndFollowKeyOrder) {
    const std::vector<ProfileReport> reports = {
        one_tile(1,
                 {
                     compute("b", 0, 10, {{"x", "1"}}),
                     compute("b", 0, 10, {{"x", "1"}, {"y", "0"}}),
                     compute("b", 0, 10, {{"x", "0"}}),
                     compute("a", 0, 10, {{"z", "9"}}),
                     compute("B", 0, 10, {}),
                     compute("b", 0, 10, {}),
                     compute("c", 0, 10,
                             {{"reason", "r"},
                              {"value", "v"},
                              {"invocations", "1"},
                              {"Reason", "R"},
                              {"w", "first"},
                              {"w", "last"}}),
                 }),
        // A second profile at the same clock adds to the same keys.
        one_tile(1, {compute("b", 4294967290u, 10, {{"x", "1"}})}),
    };
    const CalibrationDatabase database = database_of(calibrate_profiles(reports, "t", "b"));
    // Listed in the order the database must have: kernels by character code, so "B" comes before
    // "a", then dimensions, where a shorter set comes before one that extends it. The key with `x`
    // = 1 has samples from both profiles, and its maximum of 16 is the second one's, running from
    // 4294967290 across the wrap to 10.
    struct Expected {
        const char* kernel;
        Dimensions dimensions;
        std::uint64_t samples;
        std::uint32_t maximum;
    } expected[] = {
        {"B", {}, 1, 10},
        {"a", {{"z", "9"}}, 1, 10},
        {"b", {}, 1, 10},
        {"b", {{"x", "0"}}, 1, 10},
        {"b", {{"x", "1"}}, 2, 16},
        {"b", {{"x", "1"}, {"y", "0"}}, 1, 10},
        {"c", {{"Reason", "R"}, {"w", "last"}}, 1, 10},
    };
    // Equal sizes rule out extra keys and keep the indexing below within bounds.
    ASSERT_EQ(database.measurements.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const CalibrationMeasurement& m = database.measurements[i];
        EXPECT_EQ(m.key.kernel, expected[i].kernel) << "measurement " << i;
        EXPECT_EQ(m.key.dimensions, expected[i].dimensions) << "measurement " << i;
        EXPECT_EQ(m.samples, expected[i].samples) << "measurement " << i;
        EXPECT_EQ(m.maximum_cycles, expected[i].maximum) << "measurement " << i;
    }
}

// Percentiles take the value at index (n - 1) * p / 100, rounded down, and never average two
// values. For 20 and 30 both ranks fall on index 0, so even the 95th percentile is 20. For twenty
// values the indices are 9 and 18, giving 10 and 19. Zero durations count as samples here.
TEST(Calibration, Statistics) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> durations;
        // The durations are given unsorted in places, so these values also depend on calibration
        // putting them in order.
        std::uint32_t minimum, median, p95, maximum;
    } cases[] = {
        {"one", {7}, 7, 7, 7, 7},
        {"two", {30, 20}, 20, 20, 20, 30},
        {"zero durations count", {0, 0, 5}, 0, 0, 0, 5},
        {"twenty",
         {20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1},
         1,
         10,
         19,
         20},
    };
    for (const Case& c : cases) {
        std::vector<CycleSample> samples;
        for (std::uint32_t d : c.durations) {
            // All samples start at the same cycle; only their lengths matter to the statistics.
            samples.push_back(compute("k", 1000, 1000 + d, {}));
        }
        const std::vector<ProfileReport> reports = {one_tile(1, samples)};
        const CalibrationDatabase database = database_of(calibrate_profiles(reports, "t", "b"));
        ASSERT_EQ(database.measurements.size(), 1u) << c.name;
        const CalibrationMeasurement& m = database.measurements[0];
        EXPECT_EQ(m.samples, c.durations.size()) << c.name;
        EXPECT_EQ(m.minimum_cycles, c.minimum) << c.name;
        EXPECT_EQ(m.median_cycles, c.median) << c.name;
        EXPECT_EQ(m.p95_cycles, c.p95) << c.name;
        EXPECT_EQ(m.maximum_cycles, c.maximum) << c.name;
    }
}

// The sample carries `invocations` and `reason`, which calibration treats specially, so dividing
// the duration or dropping an entry in place would show in the comparison.
TEST(Calibration, InputIsNotChanged) {
    const std::vector<ProfileReport> reports = {
        one_tile(3, {compute("k", 0, 9, {{"invocations", "2"}, {"reason", "r"}})})};
    const std::vector<ProfileReport> before = reports;
    (void)calibrate_profiles(reports, "t", "b");
    EXPECT_EQ(reports, before);
}

}  // namespace
}  // namespace vek_profile
