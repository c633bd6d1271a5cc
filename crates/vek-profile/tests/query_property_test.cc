// Random profiles and random queries: the query, over the profile and over its store, must equal
// the slow reference written straight from the definitions, and what must always hold of a report
// must hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "check_runner/seeded_rng.h"
#include "random_queries.h"
#include "report_printers.h"
#include "vek_package/profile_store.h"
#include "vek_profile/query.h"
#include "vek_profile_testing/reference_query.h"

namespace vek_profile {
namespace {

using check_runner::SeededRng;
using random_input::ProfileSize;
using random_input::random_profile;
using random_input::random_query;
using testing::reference_query;
using vek_package::ProfileReport;

// ---- The checks. ----

// Runs `cases` random profiles of at most `size` with random queries.
void check_random_queries(std::uint64_t seed, int cases, ProfileSize size) {
    SeededRng rng(seed);
    for (int index = 0; index < cases; ++index) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", case " + std::to_string(index));
        const ProfileReport report = random_profile(rng, size);
        const Query options = random_query(rng);

        const QueryReport result = query(report, options);
        ASSERT_EQ(result, reference_query(report, options));
        ASSERT_EQ(query(vek_package::store_from_report(report), options), result);

        Query uncut = options;
        uncut.limit.reset();
        const QueryReport all_groups = query(report, uncut);
        std::size_t grouped = 0;
        for (const GroupSummary& group : all_groups.groups) {
            grouped += group.sample_count;
            EXPECT_LE(group.phase_cycles, group.work_cycles);
            EXPECT_LE(group.p50_cycles, group.p95_cycles);
            EXPECT_LE(group.p95_cycles, group.maximum_cycles);
            EXPECT_LT(group.first_offset, group.last_offset);
            EXPECT_LE(group.last_offset, result.profile_span_cycles);
        }
        EXPECT_EQ(grouped, result.matched_sample_count);
        EXPECT_EQ(result.groups.size(), std::min(all_groups.groups.size(),
                                                 options.limit.value_or(all_groups.groups.size())));

        for (std::size_t i = 1; i < result.groups.size(); ++i) {
            EXPECT_TRUE(compare_groups(options.sort_by, result.groups[i - 1], result.groups[i]) <
                        0);
        }
        EXPECT_EQ(result.samples.size(),
                  std::min(options.sample_limit, result.matched_sample_count));
        for (std::size_t i = 1; i < result.samples.size(); ++i) {
            const SampleRecord& earlier = result.samples[i - 1];
            const SampleRecord& later = result.samples[i];
            EXPECT_FALSE(listed_before(
                Candidate{later.physical_tile, later.offset, later.duration, nullptr},
                Candidate{earlier.physical_tile, earlier.offset, earlier.duration, nullptr}));
        }

        Query shared = options;
        shared.shared_clock = true;
        EXPECT_GE(query(report, shared).profile_span_cycles, result.profile_span_cycles);

        if (::testing::Test::HasFailure()) {
            break;  // one case's report is enough to find the fault
        }
    }
}

// The samples `for_each_match` hands out are those the query counts, over either model: each is
// placed as `place_sample` places it and passes `matches_query`, every other sample fails one of
// them, and the store hands out the same samples in the same order.
TEST(QueryProperty, MatchesAreTheSamplesTheQueryCounts) {
    const std::uint64_t seed = 0x4D415443ull;
    SeededRng rng(seed);
    for (int index = 0; index < 400; ++index) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", case " + std::to_string(index));
        const ProfileReport report = random_profile(rng, ProfileSize{6, 40, 300});
        const Query options = random_query(rng);
        std::vector<MatchedSample> expected;
        const std::uint32_t origin = cycle_origin(report);
        const std::uint64_t crop =
            options.shared_clock ? 0 : initial_sample_entry_span(report, origin);
        for (const vek_package::TileProfile& tile : report.tiles) {
            for (const vek_package::CycleSample& sample : tile.samples) {
                const SamplePlacement placement = place_sample(sample, origin, crop);
                if (placement.sample_duration != 0 &&
                    matches_query(options, tile.physical_tile, sample, placement.offset,
                                  placement.sample_duration)) {
                    expected.push_back(MatchedSample{tile.physical_tile, &sample.step, placement});
                }
            }
        }
        const auto listed = [&options](const auto& profile) {
            std::vector<MatchedSample> samples;
            for_each_match(profile, options,
                           [&samples](const MatchedSample& sample) { samples.push_back(sample); });
            return samples;
        };
        const std::vector<MatchedSample> from_report = listed(report);
        const vek_package::ProfileStore store = vek_package::store_from_report(report);
        const std::vector<MatchedSample> from_store = listed(store);
        ASSERT_EQ(from_report.size(), expected.size());
        ASSERT_EQ(from_store.size(), expected.size());
        EXPECT_EQ(expected.size(), query(report, options).matched_sample_count);
        for (std::size_t i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE("match " + std::to_string(i));
            EXPECT_EQ(from_report[i].physical_tile, expected[i].physical_tile);
            EXPECT_EQ(from_report[i].step, expected[i].step);  // the profile's own step
            EXPECT_EQ(from_report[i].placement, expected[i].placement);
            EXPECT_EQ(from_store[i].physical_tile, expected[i].physical_tile);
            EXPECT_EQ(*from_store[i].step, *expected[i].step);
            EXPECT_EQ(from_store[i].placement, expected[i].placement);
        }
    }
}

TEST(QueryProperty, SmallProfilesEqualTheReference) {
    check_random_queries(0x5155455259ull, 4000, {6, 8, 25});
}

// Groups of thousands of samples with mostly distinct durations, among them wrapped samples
// whose durations come near 2^32.
TEST(QueryProperty, LargeGroupsEqualTheReference) {
    check_random_queries(0x4C41524745ull, 60, {8, 1500, 2000});
}

// Long tiles of short steps: durations repeat, so large groups count them instead of listing
// them, and many intervals of a group arrive out of offset order (other tiles, samples out of
// execution order) and must be merged into the runs already known.
TEST(QueryProperty, RepeatedDurationsEqualTheReference) {
    check_random_queries(0x5245504541ull, 40, {8, 4000, 12});
}

}  // namespace
}  // namespace vek_profile
