// Calibration of synthetic profiles with many keys, repeated and graph metadata names, checked
// against a plain reference that builds the whole key of every sample into an ordered map.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "check_runner/seeded_rng.h"
#include "vek_profile/calibration.h"
#include "vek_synth/synthetic_profile.h"

namespace vek_bench {
namespace {

using vek_package::ProfileReport;
using vek_profile::CalibrationDatabase;
using vek_profile::CalibrationKey;

// Groups the costs of the Compute samples from all reports under their full keys, then reads each
// measurement off its group's sorted costs. The map iterates in ascending key order, so the
// measurements come out in that order, which the test's element-by-element comparison relies on.
std::vector<vek_profile::CalibrationMeasurement> reference_measurements(
    const std::vector<ProfileReport>& reports) {
    std::map<CalibrationKey, std::vector<std::uint32_t>> groups;
    for (const auto& report : reports) {
        for (const auto& tile : report.tiles) {
            for (const auto& sample : tile.samples) {
                const auto& step = sample.step;
                if (step.kind != vek_package::ProfileStepKind::Compute || step.kernel.empty()) {
                    continue;
                }
                CalibrationKey key{step.kernel, {}};
                for (const auto& entry : step.metadata) {
                    // These three names never become dimensions, so steps that differ only in them
                    // share a group. The match is case-sensitive: "Reason" still counts as a
                    // dimension.
                    if (entry.name != "reason" && entry.name != "value" &&
                        entry.name != "invocations") {
                        // Assignment, unlike an insert, lets the last of several equal names win:
                        // "block" = "x0" followed by "block" = "x2" leaves "x2".
                        key.dimensions[entry.name] = entry.value;
                    }
                }
                const std::uint32_t invocations = vek_profile::invocation_count(step);
                const std::uint32_t cycles = vek_package::duration(sample);
                // Rounds the cost per invocation up without a sum that could overflow: 10 cycles
                // over 4 invocations give 2 + 1 = 3, while 8 over 4 give exactly 2. The invocation
                // count must not be zero.
                groups[key].push_back(cycles / invocations + (cycles % invocations != 0));
            }
        }
    }
    std::vector<vek_profile::CalibrationMeasurement> measurements;
    for (auto& [key, cycles] : groups) {
        // Only after sorting are front() and back() the minimum and maximum. A group is created by
        // its first push_back, so it is never empty here.
        std::sort(cycles.begin(), cycles.end());
        measurements.push_back({key, cycles.size(), cycles.front(),
                                vek_profile::percentile(cycles, 50),
                                vek_profile::percentile(cycles, 95), cycles.back()});
    }
    return measurements;
}

TEST(CalibrationLargeInput, MatchesAReferenceThatBuildsEveryKey) {
    const std::uint64_t seed = 0x63616c6962;
    // One generator serves all three profiles in turn, so an added or removed draw changes every
    // later input.
    check_runner::SeededRng rng(seed);
    std::vector<ProfileReport> reports;
    for (std::uint64_t profile = 1; profile <= 3; ++profile) {
        vek_synth::SyntheticProfileShape shape;
        shape.seed = profile;
        shape.tiles = 20;
        shape.samples_per_tile = 300;
        shape.distinct_steps = 120;
        shape.kernels = 5;
        shape.metadata_per_step = static_cast<std::uint32_t>(profile * 2);
        ProfileReport report = vek_synth::synthetic_profile(shape);
        // Repeated names (the last one wins), graph names, names that differ only in case, and
        // entries that make one key's dimensions a prefix of another's.
        const char* extra_names[] = {"block", "reason", "value", "Reason", "layer", "a", "zz"};
        const char* extra_values[] = {"x0", "x1", "x2"};
        for (auto& tile : report.tiles) {
            for (auto& sample : tile.samples) {
                const std::size_t extra = rng.below(3);
                for (std::size_t i = 0; i < extra; ++i) {
                    // Appending puts an extra entry after the step's existing ones, so a repeated
                    // name overrides the earlier value. Braced initialisation draws the name
                    // before the value, which keeps the input reproducible from the seed.
                    sample.step.metadata.push_back(
                        {extra_names[rng.below(std::size(extra_names))],
                         extra_values[rng.below(std::size(extra_values))]});
                }
            }
        }
        reports.push_back(std::move(report));
    }
    const auto result = vek_profile::calibrate_profiles(reports, "t", "b");
    ASSERT_TRUE(result.ok());
    const CalibrationDatabase& database = result.value();
    const auto expected = reference_measurements(reports);
    // Guards against a comparison that passes on few or no groups.
    EXPECT_GT(expected.size(), 100u) << "the input should open many groups";
    EXPECT_EQ(database.measurements, expected) << "seed " << seed;
}

}  // namespace
}  // namespace vek_bench
