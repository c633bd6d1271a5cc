/*
 * Feeds small profile reports to `query` and checks the offsets, groups and spans it returns. The
 * fixed cases use numbers that can be worked out by hand: skewed tile starts, a counter wrap,
 * grouping by metadata or kernel, and repeated steps. The randomized case derives its expected
 * values from the drawn starts and compares a cropped timeline with a shared-clock one. Samples
 * come from the `sample` fixture, whose "block" metadata equals the phase number.
 */
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "check_runner/assert.h"
#include "check_runner/seeded_rng.h"
#include "fixtures.h"
#include "scenarios.h"
#include "vek_profile/query.h"

namespace vek_profile::tests {
namespace {

using vek_package::ProfileReport;
using vek_package::ProfileStepKind;
using vek_package::TileProfile;

// The group named `name`; stops the check when the report has none.
const GroupSummary& group_named(const QueryReport& report, const std::string& name,
                                const std::string& context) {
    // The returned reference points into `report.groups`, so the report must outlive it. The check
    // has to come before the dereference, because `found` may be the end iterator.
    const auto found =
        std::find_if(report.groups.begin(), report.groups.end(),
                     [&name](const GroupSummary& group) { return group.name == name; });
    CHECK_THAT(found != report.groups.end(), "no group named \"" + name + "\"; " + context);
    return *found;
}

}  // namespace

void common_origin_does_not_turn_first_exchange_skew_into_later_skew() {
    ProfileReport report;
    report.clock_hz = 1000000000;
    report.tiles.push_back(TileProfile{2,
                                       {sample(0, ProfileStepKind::Exchange, "", 100, 150),
                                        sample(1, ProfileStepKind::Compute, "gemm", 150, 160)}});
    report.tiles.push_back(TileProfile{3,
                                       {sample(0, ProfileStepKind::Exchange, "", 120, 150),
                                        sample(1, ProfileStepKind::Compute, "gemm", 150, 160)}});
    Query options;
    options.kind = ProfileStepKind::Compute;
    // Keeps the 20 cycles between the two tile starts on the timeline. With the crop, both compute
    // samples would lie at offset 30 instead of 50.
    options.shared_clock = true;
    options.sample_limit = 2;

    const QueryReport result = query(report, options);

    CHECK_EQ(result.samples.size(), 2u);
    // The origin is 100, the earlier tile's start, so both compute samples lie at 150 - 100 = 50.
    // Measuring tile 3 from its own start of 120 would give 30 and invent a skew between steps
    // that began together.
    CHECK_THAT(std::all_of(result.samples.begin(), result.samples.end(),
                           [](const SampleRecord& sample) { return sample.offset == 50; }),
               "assertion failed: result.samples.iter().all(|sample| sample.offset == 50)");
    CHECK_EQ(result.groups.size(), 1u);
    CHECK_EQ(result.groups[0].name, "gemm");
    // Both tiles compute over the same 10 cycles, which count once here and not once per tile.
    CHECK_EQ(result.groups[0].phase_cycles, 10u);
}

void filters_by_normalized_time_and_metadata_across_counter_wrap() {
    ProfileReport report;
    report.clock_hz = 1500000000;
    // The first start is 5 below 2^32, so the exchange runs across the wrap and lasts 10 cycles.
    // The compute sample starts at 5 - 4294967291 = 10 modulo 2^32 and covers offsets 10..20. With
    // a single tile the entry span is 0 and nothing is cropped.
    report.tiles.push_back(TileProfile{9,
                                       {sample(0, ProfileStepKind::Exchange, "", 4294967291u, 5),
                                        sample(1, ProfileStepKind::Compute, "add", 5, 15)}});
    Query options;
    // Offset 12 lies inside the compute sample and past the exchange, which ends at 10; the
    // metadata filter matches the same sample.
    options.at_offset = 12;
    options.metadata = {MetadataFilter{"block", "1"}};
    options.sample_limit = 1;

    const QueryReport result = query(report, options);

    CHECK_EQ(result.matched_sample_count, 1u);
    CHECK_THAT(!result.samples.empty(), "the report lists no sample");
    CHECK_EQ(result.samples[0].phase, 1u);
    CHECK_EQ(result.samples[0].offset, 10u);
}

void groups_by_semantic_metadata_value() {
    ProfileReport report;
    report.clock_hz = 1000000000;
    report.tiles.push_back(TileProfile{1,
                                       {sample(0, ProfileStepKind::Compute, "add", 0, 10),
                                        sample(1, ProfileStepKind::Compute, "add", 10, 30)}});
    Query options;
    options.group_by = GroupBy::Metadata;
    options.metadata_key = "block";

    const QueryReport result = query(report, options);

    CHECK_EQ(result.groups.size(), 2u);
    // The samples share a kernel, so only the metadata value separates them. Block 1 has 20 cycles
    // and is expected ahead of block 0 with 10.
    CHECK_EQ(result.groups[0].name, "1");
    CHECK_EQ(result.groups[1].name, "0");
}

void groups_parallel_samples_by_kernel() {
    ProfileReport report;
    report.clock_hz = 1000000000;
    report.tiles.push_back(TileProfile{2, {sample(0, ProfileStepKind::Compute, "add", 100, 120)}});
    report.tiles.push_back(TileProfile{3, {sample(1, ProfileStepKind::Compute, "add", 100, 130)}});

    const QueryReport result = query(report, Query{});

    CHECK_EQ(result.groups.size(), 1u);
    const GroupSummary& group = result.groups[0];
    // The samples belong to different phases but start together, so the group spans the longer 30
    // cycles while its work adds up to 20 + 30 = 50. The average is 50 / 30 tiles.
    CHECK_EQ(group.phase_cycles, 30u);
    CHECK_EQ(group.work_cycles, 50u);
    CHECK_EQ(group.average_active_tiles, 1.6666666666666667);
    CHECK_EQ(result.profile_span_cycles, 30u);
}

void phase_cycles_include_sequential_repeated_operations() {
    ProfileReport report;
    report.clock_hz = 1000000000;
    report.tiles.push_back(TileProfile{2,
                                       {sample(0, ProfileStepKind::Compute, "gemm", 100, 110),
                                        sample(0, ProfileStepKind::Compute, "gemm", 110, 120)}});
    report.tiles.push_back(TileProfile{3,
                                       {sample(0, ProfileStepKind::Compute, "gemm", 100, 108),
                                        sample(0, ProfileStepKind::Compute, "gemm", 108, 116)}});

    const QueryReport result = query(report, Query{});

    CHECK_THAT(!result.groups.empty(), "the report has no group");
    const GroupSummary& group = result.groups[0];
    // Both samples of a tile carry phase 0 and run back to back, so the repeat must add to the
    // phase: 10 + 10 = 20 on the slower tile, not 10. Work is 20 + 16 = 36, and 36 / 20 = 1.8.
    CHECK_EQ(group.phase_cycles, 20u);
    CHECK_EQ(group.work_cycles, 36u);
    CHECK_EQ(group.average_active_tiles, 1.8);
}

void randomized_queries_crop_one_common_initial_entry_span() {
    check_runner::SeededRng rng(0x70726F6772616Dull);
    for (int index = 0; index < 64; ++index) {
        const std::string context = "case " + std::to_string(index);
        const std::uint32_t tile_count = rng.u32_closed(2, 32);
        std::vector<std::uint32_t> starts(tile_count);
        for (std::uint32_t& start : starts) {
            start = rng.u32_closed(1000, 10000);
        }
        const std::uint32_t latest_start = *std::max_element(starts.begin(), starts.end());
        // The boundary is at least one cycle after the latest start, so each tile has a wait of
        // nonzero length and `boundary - latest_start` cannot wrap.
        const std::uint32_t boundary = latest_start + rng.u32_closed(1, 2000);
        const std::uint32_t work = rng.u32_closed(1, 2000);

        ProfileReport report;
        report.clock_hz = 1000000000;
        for (std::uint32_t tile = 0; tile < tile_count; ++tile) {
            report.tiles.push_back(TileProfile{
                tile,
                {sample(0, ProfileStepKind::Synchronization, "", starts[tile], boundary),
                 sample(1, ProfileStepKind::Compute, "work", boundary, boundary + work)}});
        }
        Query aligned_options;
        // The waiting samples have an empty kernel name, so the groups are looked up by kind. The
        // shared query is read only for its span and keeps the default grouping.
        aligned_options.group_by = GroupBy::Kind;
        Query shared_options;
        shared_options.shared_clock = true;

        const QueryReport aligned = query(report, aligned_options);
        const QueryReport shared = query(report, shared_options);

        // The crop removes the time from the earliest to the latest start, leaving each tile the
        // same wait. Starts of 1000 and 1300, a boundary of 1500 and 200 cycles of work give a
        // crop of 300, a wait at 0..200, compute at 200..400 and a span of 400; the shared clock
        // gives 700.
        const std::uint64_t retained_wait = boundary - latest_start;
        CHECK_EQ(aligned.profile_span_cycles, retained_wait + work, context);
        // The spans are equal when all tiles drew the same start, hence no strict comparison.
        CHECK_THAT(shared.profile_span_cycles >= aligned.profile_span_cycles, context);
        const GroupSummary& synchronization = group_named(aligned, "synchronization", context);
        CHECK_EQ(synchronization.first_offset, 0u, context);
        CHECK_EQ(synchronization.maximum_cycles, retained_wait, context);
        const GroupSummary& compute = group_named(aligned, "compute", context);
        CHECK_EQ(compute.first_offset, retained_wait, context);
    }
}

}  // namespace vek_profile::tests
