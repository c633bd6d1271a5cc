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
#include "report_printers.h"
#include "vek_package/profile_store.h"
#include "vek_profile/query.h"
#include "vek_profile_testing/reference_query.h"

namespace vek_profile {
namespace {

using check_runner::SeededRng;
using testing::reference_query;
using vek_package::CycleSample;
using vek_package::ProfileReport;
using vek_package::ProfileStepKind;
using vek_package::TileProfile;

// ---- Random input. ----

template <class T>
const T& pick(SeededRng& rng, const std::vector<T>& choices) {
    return choices[rng.below(choices.size())];
}

const std::vector<std::string> kKernels = {"", "(no kernel)", "a", "B", "gemm"};
const std::vector<std::string> kOperations = {"", "op a", "op B", "Op a"};
// The longer name and value (over 16 bytes) take the lookup by the whole text.
const std::vector<std::string> kNames = {"block", "Block", "", "block_of_the_longer_name"};
const std::vector<std::string> kValues = {"0", "1", "(missing)", "", "a value past sixteen bytes"};

// Small profiles that still meet every trap: counter wrap near the origin, tiles entering at
// different times (straddling the crop), empty tiles, repeated tile numbers, zero-length and
// wrapped samples, samples out of execution order, kinds outside the four.
struct ProfileSize {
    std::size_t tiles;
    std::size_t samples_per_tile;
    std::uint32_t longest_step;
};

ProfileReport random_profile(SeededRng& rng, ProfileSize size) {
    ProfileReport report;
    report.clock_hz = pick(rng, std::vector<std::uint64_t>{0, 1000, 1000000000, 1500000000});
    const std::uint32_t base = pick(
        rng,
        std::vector<std::uint32_t>{0, 4294967246u, 2147483600u, rng.u32_closed(0, 4294967295u)});
    const std::size_t tile_count = rng.size_closed(0, size.tiles);
    for (std::size_t t = 0; t < tile_count; ++t) {
        TileProfile tile;
        tile.physical_tile = rng.u32_closed(0, 7);
        std::uint32_t cursor = base + rng.u32_closed(0, 60);
        const std::size_t sample_count = rng.size_closed(0, size.samples_per_tile);
        for (std::size_t s = 0; s < sample_count; ++s) {
            CycleSample sample;
            sample.step.phase = rng.u32_closed(0, 3);
            sample.step.epoch = rng.u32_closed(0, 1);
            sample.step.local_index = static_cast<std::uint32_t>(s);
            sample.step.kind =
                static_cast<ProfileStepKind>(rng.below(50) == 0 ? 9 : rng.u8_half_open(0, 4));
            sample.step.kernel = pick(rng, kKernels);
            sample.step.operation = pick(rng, kOperations);
            const std::size_t entries = rng.size_closed(0, 3);
            for (std::size_t e = 0; e < entries; ++e) {
                sample.step.metadata.push_back({pick(rng, kNames), pick(rng, kValues)});
            }
            const std::uint64_t shape = rng.below(40);
            if (shape == 0) {
                cursor -= rng.u32_closed(1, 30);  // out of execution order
            }
            sample.start_cycle = cursor;
            sample.end_cycle = cursor + (shape == 1 ? 0 : rng.u32_closed(1, size.longest_step));
            if (shape == 2) {
                sample.end_cycle = cursor - rng.u32_closed(1, 5);  // reads as nearly 2^32
            }
            cursor = sample.end_cycle + (rng.below(3) == 0 ? rng.u32_closed(1, 10) : 0);
            tile.samples.push_back(sample);
        }
        report.tiles.push_back(tile);
    }
    return report;
}

Query random_query(SeededRng& rng) {
    Query query;
    query.group_by = static_cast<GroupBy>(rng.below(6));
    query.sort_by = static_cast<SortBy>(rng.below(5));
    if (rng.below(5) == 0)
        query.kind = static_cast<ProfileStepKind>(rng.below(4));
    if (rng.below(6) == 0)
        query.kernel = pick(rng, kKernels);
    if (rng.below(6) == 0)
        query.operation_contains = pick(rng, std::vector<std::string>{"", "op", "a", "B"});
    if (rng.below(6) == 0)
        query.tiles = {rng.u32_closed(0, 7), rng.u32_closed(0, 7)};
    if (rng.below(6) == 0)
        query.phases = {rng.u32_closed(0, 3)};
    const std::size_t filters = rng.below(4) == 0 ? rng.size_closed(1, 2) : 0;
    for (std::size_t i = 0; i < filters; ++i) {
        MetadataFilter filter{pick(rng, kNames), {}};
        if (rng.below(2) == 0)
            filter.value = pick(rng, kValues);
        query.metadata.push_back(filter);
    }
    if (rng.below(2) == 0)
        query.metadata_key = pick(rng, kNames);
    if (rng.below(6) == 0)
        query.at_offset = rng.u64_closed(0, 120);
    query.shared_clock = rng.below(2) == 0;
    if (rng.below(4) == 0)
        query.limit = rng.size_closed(0, 4);
    query.sample_limit = pick(rng, std::vector<std::size_t>{0, 0, 1, 3, 10, 1000});
    if (rng.below(5) == 0)
        query.from_offset = rng.u64_closed(0, 120);
    if (rng.below(5) == 0)
        query.to_offset = rng.u64_closed(0, 120);
    return query;
}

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
