/*
 * Checks the counts and spans of a profile summary against hand-counted profiles, against what
 * vek_profile::query reports for seeded random ones, and against an empty store. Apart from the
 * empty case, a profile is built as a ProfileReport and summed up directly, then again from a
 * ProfileStore holding the same samples, and the two summaries must be equal. The small helpers
 * build steps that set just the fields a test counts by.
 */
#include "vek_profile_io/profile_summary.h"

#include "check_runner/seeded_rng.h"
#include "vek_package/profile_store.h"
#include "vek_profile/query.h"

#include <gtest/gtest.h>

namespace vek_profile_io {
namespace {

using vek_package::ProfileStepKind;

// Leaves all fields but the kind at their defaults, which is why the JSON below has a single
// kernel and a single operation, both named by the empty string, and a single phase, 0.
vek_package::ProfileStep step_of(ProfileStepKind kind) {
    vek_package::ProfileStep step;
    step.kind = kind;
    return step;
}

// Tile 1 starts 6 cycles after tile 0, so the cropped span is 6 cycles shorter than the shared
// one. Its zero-length compute sample counts among the samples per kind all the same.
TEST(ProfileSummary, CountsEverySampleAndBothSpans) {
    vek_package::ProfileReport profile;
    profile.clock_hz = 1000000000;
    profile.tiles = {
        {0,
         {{step_of(ProfileStepKind::Exchange), 0, 10},
          {step_of(ProfileStepKind::Compute), 10, 40}}},
        {1, {{step_of(ProfileStepKind::Compute), 6, 6}, {step_of(ProfileStepKind::Idle), 6, 30}}},
        {2, {}},
    };
    const ProfileSummary summary = profile_summary(profile, "p.json");
    EXPECT_EQ(profile_summary(vek_package::store_from_report(profile), "p.json"), summary);
    EXPECT_EQ(summary.file, "p.json");
    // The clock makes one cycle a nanosecond, so the 40 cycles from 0 to 40 come out as 0.00004
    // ms.
    EXPECT_EQ(summary.clock_hz, 1000000000u);
    EXPECT_EQ(summary.tile_count, 3u);
    EXPECT_EQ(summary.empty_tile_count, 1u);
    EXPECT_EQ(summary.sample_count, 4u);
    // A kind without samples keeps its row with a count of 0, here synchronization, so the list
    // has the same four rows in the same order for any profile.
    EXPECT_EQ(summary.kinds,
              (std::vector<KindSampleCount>{
                  {"exchange", 1}, {"compute", 2}, {"synchronization", 0}, {"idle", 1}}));
    EXPECT_EQ(summary.profile_span_cycles, 34u);
    EXPECT_EQ(summary.shared_clock_span_cycles, 40u);
    EXPECT_EQ(summary.shared_clock_span_ms, 0.00004);

    // Compared as exact text: key order, indentation, the inline [] for empty metadata and the
    // newline after the last brace all count.
    EXPECT_EQ(write_profile_summary_json(summary), R"({
  "file": "p.json",
  "clock_hz": 1000000000,
  "tile_count": 3,
  "empty_tile_count": 1,
  "sample_count": 4,
  "kinds": [
    {
      "kind": "exchange",
      "sample_count": 1
    },
    {
      "kind": "compute",
      "sample_count": 2
    },
    {
      "kind": "synchronization",
      "sample_count": 0
    },
    {
      "kind": "idle",
      "sample_count": 1
    }
  ],
  "profile_span_cycles": 34,
  "profile_span_ms": 0.000034,
  "shared_clock_span_cycles": 40,
  "shared_clock_span_ms": 0.00004,
  "kernels": [
    {
      "kernel": "",
      "sample_count": 4
    }
  ],
  "operation_count": 1,
  "operations": [
    {
      "operation": "",
      "sample_count": 4
    }
  ],
  "metadata": [],
  "phases": [
    {
      "phase": 0,
      "sample_count": 4
    }
  ],
  "tiles": [
    {
      "physical_tile": 0,
      "sample_count": 2
    },
    {
      "physical_tile": 1,
      "sample_count": 2
    },
    {
      "physical_tile": 2,
      "sample_count": 0
    }
  ]
}
)");
}

// The spans are those a query reports, cropped and with a shared clock, for profiles whose tiles
// start apart and whose counters wrap, with empty tiles and samples of every length.
TEST(ProfileSummary, SpansAreTheQueryReports) {
    // The fixed seed makes each run draw the same 300 profiles, so the round number in a failure
    // is enough to find its profile again.
    check_runner::SeededRng rng(20261216);
    for (int round = 0; round < 300; ++round) {
        vek_package::ProfileReport profile;
        profile.clock_hz = rng.u64_closed(0, 2000000000);
        const std::size_t tiles = rng.size_closed(0, 5);
        // Near the top of the counter about half the time, so that starts and ends wrap.
        const std::uint32_t base =
            rng.below(2) == 0 ? rng.u32_closed(0, 1000) : rng.u32_closed(0xFFFFFF00u, 0xFFFFFFFFu);
        for (std::size_t tile = 0; tile < tiles; ++tile) {
            vek_package::TileProfile samples;
            samples.physical_tile = static_cast<std::uint32_t>(tile);
            // Unsigned arithmetic wraps at 2^32 by definition. From 0xFFFFFFF0, a sample of 32
            // cycles ends at 16. No end lies more than 300 + 6 * 400 + 5 * 50 = 2950 cycles past
            // base, so a difference taken modulo 2^32 still gives the true distance.
            std::uint32_t at = base + rng.u32_closed(0, 300);
            // The count is drawn once, in the initializer; 0 gives an empty tile, and with no
            // tiles at all the whole profile is empty.
            for (std::size_t i = rng.size_closed(0, 6); i > 0; --i) {
                const std::uint32_t length = rng.below(5) == 0 ? 0 : rng.u32_closed(1, 400);
                samples.samples.push_back({step_of(ProfileStepKind::Compute), at,
                                           static_cast<std::uint32_t>(at + length)});
                // Moves past the sample plus a gap of up to 50 cycles, so a tile's samples stay in
                // time order and never overlap.
                at += length + rng.u32_closed(0, 50);
            }
            profile.tiles.push_back(samples);
        }
        vek_profile::Query cropped;
        vek_profile::Query shared;
        shared.shared_clock = true;
        const vek_profile::QueryReport cropped_report = vek_profile::query(profile, cropped);
        const vek_profile::QueryReport shared_report = vek_profile::query(profile, shared);
        const ProfileSummary summary = profile_summary(profile, "p.json");
        SCOPED_TRACE(round);
        EXPECT_EQ(summary.profile_span_cycles, cropped_report.profile_span_cycles);
        // Exact equality of doubles: the summary has to reach the same bits as the query, and a
        // NaN would fail even if both sides gave it.
        EXPECT_EQ(summary.profile_span_ms, cropped_report.profile_span_ms);
        EXPECT_EQ(summary.shared_clock_span_cycles, shared_report.profile_span_cycles);
        EXPECT_EQ(summary.shared_clock_span_ms, shared_report.profile_span_ms);
        EXPECT_EQ(profile_summary(vek_package::store_from_report(profile), "p.json"), summary);
    }
}

vek_package::ProfileStep named_step(std::uint32_t phase, std::string operation, std::string kernel,
                                    std::vector<vek_package::ProfileMetadata> metadata) {
    vek_package::ProfileStep step;
    step.phase = phase;
    step.operation = std::move(operation);
    step.kernel = std::move(kernel);
    step.metadata = std::move(metadata);
    return step;
}

// What the filters can name, counted by sample: a step's repeated metadata name counts its sample
// once, ties go by name, operations are cut to the first kSummaryOperations, and a store's
// steps that no sample uses count nothing.
TEST(ProfileSummary, ListsWhatTheFiltersCanName) {
    vek_package::ProfileReport profile;
    profile.clock_hz = 1000;
    const auto a = named_step(2, "op b", "gemm", {{"block", "1"}, {"block", "2"}, {"x", ""}});
    // Together with the step above, "block" occurs three times but on two samples and with two
    // distinct values, so a count of occurrences would show as 3.
    const auto b = named_step(0, "op a", "gemm", {{"block", "1"}});
    const auto c = named_step(2, "op c", "", {});
    profile.tiles = {{5, {{a, 0, 1}, {b, 1, 2}, {c, 2, 3}}}, {3, {}}, {1, {{c, 0, 9}}}};
    for (std::uint32_t i = 0; i < 25; ++i) {
        // Goes to the second tile in the list, physical tile 3. Starting the names at 100 keeps
        // them at three digits, so their order as text is also their order as numbers.
        profile.tiles[1].samples.push_back(
            {named_step(1, "many " + std::to_string(100 + i), "k", {}), i, i + 1});
    }
    const ProfileSummary summary = profile_summary(profile, "p.json");
    // The empty kernel comes from the two samples of c and ties with "gemm" at 2; the empty string
    // sorts first.
    EXPECT_EQ(summary.kernels, (std::vector<NamedSampleCount>{{"k", 25}, {"", 2}, {"gemm", 2}}));
    // Counts distinct operations before the cut: 25 "many" names and three "op" names.
    EXPECT_EQ(summary.operation_count, 28u);
    ASSERT_EQ(summary.operations.size(), kSummaryOperations);
    EXPECT_EQ(summary.operations[0], (NamedSampleCount{"op c", 2}));
    EXPECT_EQ(summary.operations[1], (NamedSampleCount{"many 100", 1}));
    // "op c" leads with 2 samples and "many 100" to "many 118" fill the other 19 places, so the
    // last entry pins the limit at 20.
    EXPECT_EQ(summary.operations.back(), (NamedSampleCount{"many 118", 1}));
    EXPECT_EQ(summary.metadata, (std::vector<MetadataNameCount>{{"block", 2, 2}, {"x", 1, 1}}));
    // Phases go by number and not by count, while the tiles below keep the profile's own order 5,
    // 3, 1.
    EXPECT_EQ(summary.phases, (std::vector<NumberSampleCount>{{0, 1}, {1, 25}, {2, 3}}));
    EXPECT_EQ(summary.tiles, (std::vector<NumberSampleCount>{{5, 3}, {3, 25}, {1, 1}}));

    // A store built with a step that no sample uses.
    vek_package::ProfileStoreBuilder builder(profile.clock_hz);
    // Added first so that it takes index 0 and moves the index of each real step up by one.
    builder.add_step(named_step(9, "unused", "unused", {{"unused", "1"}}));
    const vek_package::ProfileStore from_report = vek_package::store_from_report(profile);
    for (const vek_package::ProfileStep& step : from_report.steps()) {
        builder.add_step(step);
    }
    for (const vek_package::StoreTile& tile : from_report.tiles()) {
        // add_sample names no tile, so a tile has to be begun before its samples are added.
        builder.begin_tile(tile.physical_tile);
        for (std::size_t i = tile.first_sample; i < tile.first_sample + tile.sample_count; ++i) {
            // The + 1 makes up for the unused step at index 0; without it each sample would point
            // at the step before its own.
            builder.add_sample(from_report.step_indices()[i] + 1, from_report.start_cycles()[i],
                               from_report.end_cycles()[i]);
        }
    }
    // Even a row with a count of 0 for phase 9 or for the name "unused" would make the summaries
    // differ.
    EXPECT_EQ(profile_summary(builder.finish(), "p.json"), summary);
}

TEST(ProfileSummary, OfAnEmptyProfile) {
    const ProfileSummary summary = profile_summary(vek_package::ProfileStore{}, "-");
    EXPECT_EQ(summary.tile_count, 0u);
    EXPECT_EQ(summary.sample_count, 0u);
    // The four kind rows are there even when nothing was sampled.
    EXPECT_EQ(summary.kinds.size(), 4u);
    EXPECT_EQ(summary.profile_span_cycles, 0u);
    EXPECT_EQ(summary.shared_clock_span_ms, 0.0);
}

}  // namespace
}  // namespace vek_profile_io
