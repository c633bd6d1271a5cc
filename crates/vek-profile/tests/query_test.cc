/*
 * Exercises the profile query from its smallest parts up. `matches_query` and `compare_groups` are
 * called directly with hand-made samples and summaries, then `query` runs over small hand-built
 * profiles and its report is compared field by field. Most tests walk a table of cases: each case
 * gets a fresh `Query`, so a filter left unset constrains nothing, and `SCOPED_TRACE` names the
 * case that failed. The expected figures rest on two conventions: a sample covers a half-open
 * range of cycles, and its offset counts from an origin that depends on `shared_clock`.
 */
#include "vek_profile/query.h"
#include "report_printers.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fixtures.h"

namespace vek_profile {
namespace {

using vek_package::CycleSample;
using vek_package::ProfileReport;
using vek_package::ProfileStepKind;
using vek_package::TileProfile;

TEST(Query, DefaultValue) {
    const Query query;
    EXPECT_EQ(query.group_by, GroupBy::Kernel);
    EXPECT_EQ(query.sort_by, SortBy::PhaseCycles);
    // Tests that the optionals are unset, not that their values are zero: an `at_offset` of 0 or
    // an empty `kernel` would count as set here and change what matches.
    EXPECT_FALSE(query.kind || query.kernel || query.operation_contains || query.metadata_key ||
                 query.at_offset || query.from_offset || query.to_offset || query.limit);
    EXPECT_TRUE(query.tiles.empty() && query.phases.empty() && query.metadata.empty());
    EXPECT_FALSE(query.shared_clock);
    // Tests below that read the listed samples must therefore raise `sample_limit` first.
    EXPECT_EQ(query.sample_limit, 0u);
}

// Each case changes a default query and states whether one sample passes it. The tile number,
// offset and duration are arguments of `matches_query`, not fields of the sample.
TEST(Query, Filter) {
    // The sample under test: tile 9, phase 3, kind compute, kernel "add", operation
    // "operation 3", metadata block=3 and Block=, lying at offset 10 for 10 cycles.
    CycleSample sample = tests::sample(3, ProfileStepKind::Compute, "add", 0, 1);
    // Differs from `block` only in case and has an empty value, so one sample serves both the
    // case-sensitivity cases and the empty-value cases.
    sample.step.metadata.push_back({"Block", ""});
    // The counterpart without a kernel or metadata, for filters that must tell an absent value
    // from a present one.
    CycleSample bare = tests::sample(3, ProfileStepKind::Compute, "", 0, 1);
    bare.step.metadata.clear();
    struct Case {
        const char* name;
        std::function<void(Query&)> set;
        bool matches;
        // Points at a local of this test, so the samples have to be declared before the table and
        // outlive the loop.
        const CycleSample* subject = nullptr;  // the sample above unless given
    } cases[] = {
        {"default query", [](Query&) {}, true},
        {"kind equal", [](Query& q) { q.kind = ProfileStepKind::Compute; }, true},
        {"kind different", [](Query& q) { q.kind = ProfileStepKind::Exchange; }, false},
        {"kernel equal", [](Query& q) { q.kernel = "add"; }, true},
        {"kernel is no prefix match", [](Query& q) { q.kernel = "ad"; }, false},
        {"kernel is case-sensitive", [](Query& q) { q.kernel = "Add"; }, false},
        {"empty kernel filter on a kernel", [](Query& q) { q.kernel = ""; }, false},
        {"empty kernel filter on no kernel", [](Query& q) { q.kernel = ""; }, true, &bare},
        {"no-kernel label is no kernel value", [](Query& q) { q.kernel = "(no kernel)"; }, false,
         &bare},
        {"operation contains", [](Query& q) { q.operation_contains = "tion 3"; }, true},
        {"operation contains the whole text",
         [](Query& q) { q.operation_contains = "operation 3"; }, true},
        {"operation contains the empty text", [](Query& q) { q.operation_contains = ""; }, true},
        {"operation is case-sensitive", [](Query& q) { q.operation_contains = "Operation"; },
         false},
        {"operation longer than the text", [](Query& q) { q.operation_contains = "operation 33"; },
         false},
        {"tile in the set",
         [](Query& q) {
             // A set matches when one member equals the tile; the 1 that does not match does no
             // harm.
             q.tiles = {1, 9};
         },
         true},
        {"tile not in the set", [](Query& q) { q.tiles = {3}; }, false},
        {"phase in the set", [](Query& q) { q.phases = {3}; }, true},
        {"phase not in the set",
         [](Query& q) {
             // 9 is the tile number passed below, so comparing this set with the tile instead of
             // the phase would wrongly match. The tile case with {3}, the sample's phase, guards
             // the opposite mix-up.
             q.phases = {0, 9};
         },
         false},
        {"at the first cycle", [](Query& q) { q.at_offset = 10; }, true},
        {"at the last cycle", [](Query& q) { q.at_offset = 19; }, true},
        {"at the end is outside", [](Query& q) { q.at_offset = 20; }, false},
        {"before the start", [](Query& q) { q.at_offset = 9; }, false},
        {"window around the sample",
         [](Query& q) {
             // The sample covers [10, 20), which lies wholly inside [0, 100).
             q.from_offset = 0;
             q.to_offset = 100;
         },
         true},
        {"window holding its last cycle only", [](Query& q) { q.from_offset = 19; }, true},
        {"window from its end", [](Query& q) { q.from_offset = 20; }, false},
        {"window up to its first cycle", [](Query& q) { q.to_offset = 11; }, true},
        {"window up to its start", [](Query& q) { q.to_offset = 10; }, false},
        {"window inside the sample",
         [](Query& q) {
             // The window [12, 13) holds neither end of the sample. Overlap is enough: testing
             // only whether the sample's first or last cycle falls in the window would miss this.
             q.from_offset = 12;
             q.to_offset = 13;
         },
         true},
        {"window before the sample",
         [](Query& q) {
             // The window [0, 10) stops where the sample begins, and since both ranges are
             // half-open they share no cycle.
             q.from_offset = 0;
             q.to_offset = 10;
         },
         false},
        {"window and point both hold",
         [](Query& q) {
             // The point and the window are tested against the sample separately: 15 lies in [10,
             // 20) and cycle 19 lies in the window, although 15 itself is outside the window.
             q.at_offset = 15;
             q.from_offset = 19;
         },
         true},
        {"window holds, point does not",
         [](Query& q) {
             // The window overlaps the sample but cycle 9 comes before it, and one failed
             // condition is enough to reject.
             q.at_offset = 9;
             q.from_offset = 0;
         },
         false},
        {"metadata name",
         [](Query& q) {
             // A filter without a value asks only that the name be present.
             q.metadata = {{"block", {}}};
         },
         true},
        {"metadata name and value",
         [](Query& q) {
             q.metadata = {{"block", "3"}};
         },
         true},
        {"metadata wrong value",
         [](Query& q) {
             q.metadata = {{"block", "4"}};
         },
         false},
        {"metadata name is case-sensitive",
         [](Query& q) {
             // Matches neither `block` nor `Block`, so the name must be equal byte for byte.
             q.metadata = {{"BLOCK", {}}};
         },
         false},
        {"metadata empty value",
         [](Query& q) {
             q.metadata = {{"Block", ""}};
         },
         true},
        {"metadata empty value needs an empty value",
         [](Query& q) {
             // An empty value is a value to compare, not a missing one: `block` holds "3", so it
             // fails, where the same filter with no value would pass.
             q.metadata = {{"block", ""}};
         },
         false},
        {"every metadata filter holds",
         [](Query& q) {
             // Each filter may be met by a different entry of the sample.
             q.metadata = {{"block", "3"}, {"Block", {}}};
         },
         true},
        {"one metadata filter fails",
         [](Query& q) {
             q.metadata = {{"block", "3"}, {"missing", {}}};
         },
         false},
        {"no metadata fails a metadata filter",
         [](Query& q) {
             q.metadata = {{"block", {}}};
         },
         false, &bare},
        {"no metadata passes an empty list", [](Query&) {}, true, &bare},
        {"all filters hold",
         [](Query& q) {
             // Sets one condition of nearly every sort at once, each true for the sample, to show
             // that they combine without disturbing one another.
             q.kind = ProfileStepKind::Compute;
             q.kernel = "add";
             q.operation_contains = "3";
             q.tiles = {9};
             q.phases = {3};
             q.at_offset = 15;
             q.metadata = {{"block", "3"}};
         },
         true},
        {"the last filter fails",
         [](Query& q) {
             // Kind and point hold and only the metadata value is wrong, so accepting the sample
             // after the earlier conditions would show up here.
             q.kind = ProfileStepKind::Compute;
             q.at_offset = 15;
             q.metadata = {{"block", "2"}};
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Query query;
        c.set(query);
        // Places the sample on tile 9 at offset 10 for 10 cycles. The offset cases depend on these
        // numbers: 10 is the first cycle covered, 19 the last and 20 the first one outside.
        EXPECT_EQ(matches_query(query, 9, c.subject ? *c.subject : sample, 10, 10), c.matches);
    }
}

// A sample may carry the same metadata name twice. Looking only at the first entry called `block`
// would find "1" and miss "2", so the search has to go through the entries until both name and
// value fit.
TEST(Query, FilterNeedsEveryEntryNamedTwice) {
    CycleSample sample = tests::sample(1, ProfileStepKind::Compute, "k", 0, 1);
    sample.step.metadata = {{"block", "1"}, {"block", "2"}};
    Query both;
    both.metadata = {{"block", "1"}, {"block", "2"}};
    EXPECT_TRUE(matches_query(both, 0, sample, 0, 1));
    // Removes block=2. The remaining block=1 satisfies the first filter but must not stand in for
    // the second.
    sample.step.metadata.pop_back();
    EXPECT_FALSE(matches_query(both, 0, sample, 0, 1));
}

TEST(Query, AtOffsetNearTheTopOfTheTimeline) {
    const CycleSample sample = tests::sample(1, ProfileStepKind::Compute, "k", 0, 1);
    Query query;
    // This is 2^64 - 1. The sample starts at 2^64 - 6 and runs 100 cycles, so a plain 64-bit sum
    // for its end would wrap round to 94.
    query.at_offset = 18446744073709551615u;
    // The end saturates at the largest value, which the half-open interval excludes.
    EXPECT_FALSE(matches_query(query, 0, sample, 18446744073709551610u, 100));
    // The last cycle the saturated interval [2^64 - 6, 2^64 - 1) still holds.
    query.at_offset = 18446744073709551614u;
    EXPECT_TRUE(matches_query(query, 0, sample, 18446744073709551610u, 100));
    // A point far below the offset, however near the sum wraps to it, lies outside.
    query.at_offset = 1;
    // Subtracting the offset from the point without checking their order would wrap to 7, which is
    // below the duration of 100 and would wrongly match.
    EXPECT_FALSE(matches_query(query, 0, sample, 18446744073709551610u, 100));
    // The window's start follows the same rule.
    query.at_offset.reset();
    query.from_offset = 18446744073709551615u;
    EXPECT_FALSE(matches_query(query, 0, sample, 18446744073709551610u, 100));
    // An open-ended window that starts on the last covered cycle still overlaps by that one cycle.
    query.from_offset = 18446744073709551614u;
    EXPECT_TRUE(matches_query(query, 0, sample, 18446744073709551610u, 100));
    // The window [1, 2^64 - 6) ends exactly where the sample starts. An end wrapped to 94 would
    // lie past the window's start, so the start has to be compared as well.
    query.from_offset = 1;
    query.to_offset = 18446744073709551610u;
    EXPECT_FALSE(matches_query(query, 0, sample, 18446744073709551610u, 100));
}

// Builds a summary with only the fields that ordering tests need; the rest keep their defaults.
// The numeric arguments convert silently into one another, so their order matters at each call.
GroupSummary summary(std::string name, std::uint64_t phase_cycles, std::uint64_t work_cycles,
                     std::uint32_t maximum_cycles, std::size_t sample_count,
                     std::uint64_t first_offset) {
    GroupSummary group;
    group.name = std::move(name);
    group.phase_cycles = phase_cycles;
    group.work_cycles = work_cycles;
    group.maximum_cycles = maximum_cycles;
    group.sample_count = sample_count;
    group.first_offset = first_offset;
    return group;
}

// `less` means that the left group is listed first. `big` leads only in phase cycles, 30 to 20,
// while `small` leads in work, maximum, samples and name, so reading the wrong field turns a
// result round. The tie cases fix the later keys: on equal phase cycles "z" at offset 1 precedes
// "a" at offset 2, so the offset outranks the name.
TEST(Query, CompareGroups) {
    const GroupSummary big = summary("b", 30, 10, 5, 1, 7);
    const GroupSummary small = summary("a", 20, 20, 6, 2, 0);
    struct Case {
        const char* name;
        SortBy sort_by;
        GroupSummary left;
        GroupSummary right;
        std::weak_ordering expected;
    } cases[] = {
        {"phase cycles, larger first", SortBy::PhaseCycles, big, small, std::weak_ordering::less},
        {"work cycles, larger first", SortBy::WorkCycles, big, small, std::weak_ordering::greater},
        {"maximum, larger first", SortBy::MaximumCycles, big, small, std::weak_ordering::greater},
        {"samples, more first", SortBy::Samples, big, small, std::weak_ordering::greater},
        {"name, byte order", SortBy::Name, big, small, std::weak_ordering::greater},
        {"upper case before lower case", SortBy::Name, summary("a", 0, 0, 0, 0, 0),
         summary("C", 0, 0, 0, 0, 0), std::weak_ordering::greater},
        {"tie falls to first offset", SortBy::PhaseCycles, summary("z", 5, 0, 0, 0, 1),
         summary("a", 5, 0, 0, 0, 2), std::weak_ordering::less},
        {"then to the name", SortBy::WorkCycles, summary("Z", 0, 5, 0, 0, 1),
         summary("a", 0, 5, 0, 0, 1), std::weak_ordering::less},
        {"name tie falls to first offset", SortBy::Name, summary("a", 9, 0, 0, 0, 3),
         summary("a", 1, 0, 0, 0, 2), std::weak_ordering::greater},
        {"complete tie", SortBy::Samples, summary("a", 0, 0, 0, 4, 2), summary("a", 9, 9, 9, 4, 2),
         std::weak_ordering::equivalent},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The swapped call that follows must give the mirrored result: `0 <=> x` turns `less` into
        // `greater` and leaves `equivalent` as it is.
        EXPECT_EQ(compare_groups(c.sort_by, c.left, c.right), c.expected);
        // The order is antisymmetric.
        EXPECT_EQ(compare_groups(c.sort_by, c.right, c.left), 0 <=> (c.expected <=> 0));
    }
}

// Keeps the report's order, so comparing the result checks the sorting and the limit as well as
// the names.
std::vector<std::string> names(const QueryReport& report) {
    std::vector<std::string> result;
    for (const GroupSummary& group : report.groups) {
        result.push_back(group.name);
    }
    return result;
}

// Reduces a listed sample to its position, with equality so that whole lists can be compared at
// once.
struct Placed {
    std::uint32_t tile;
    std::uint64_t offset;
    std::uint32_t duration;
    friend bool operator==(const Placed&, const Placed&) = default;
};

// Where every listed sample of `report` lies, in listed order.
std::vector<Placed> placed(const QueryReport& report) {
    std::vector<Placed> result;
    for (const SampleRecord& sample : report.samples) {
        result.push_back({sample.physical_tile, sample.offset, sample.duration});
    }
    return result;
}

// Two tiles that start at different times: tile 0 runs [100, 120) and [120, 140), tile 1 enters at
// 130 and runs [130, 150). With a 1000 Hz clock, one cycle is one millisecond.
ProfileReport late_second_tile() {
    ProfileReport report;
    report.clock_hz = 1000;
    report.tiles.push_back(
        TileProfile{0,
                    {tests::sample(0, ProfileStepKind::Compute, "a", 100, 120),
                     tests::sample(1, ProfileStepKind::Compute, "a", 120, 140)}});
    report.tiles.push_back(
        TileProfile{1, {tests::sample(2, ProfileStepKind::Compute, "a", 130, 150)}});
    return report;
}

// Without the shared clock the origin is the latest entry, 130: tile 0's first sample has ended by
// then, its second keeps [130, 140), and tile 1 ends at offset 20. With it the origin is the
// earliest entry, 100, so the three samples stay whole and the span is 150 - 100 = 50. Longer
// samples are listed first, and equal lengths by offset.
TEST(Query, CropOrSharedClock) {
    struct Case {
        const char* name;
        bool shared_clock;
        std::size_t matched;
        std::uint64_t span;
        std::vector<Placed> listed;
    } cases[] = {
        {"crop the entry span", false, 2, 20, {{1, 0, 20}, {0, 0, 10}}},
        {"shared clock", true, 3, 50, {{0, 0, 20}, {0, 20, 20}, {1, 30, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Query query;
        query.shared_clock = c.shared_clock;
        query.sample_limit = 10;
        // The qualified name is needed because the local variable `query` hides the function.
        const QueryReport report = vek_profile::query(late_second_tile(), query);
        // Counts the samples of the profile before cropping, so it stays 3 even when one is
        // cropped away.
        EXPECT_EQ(report.sample_count, 3u);
        EXPECT_EQ(report.matched_sample_count, c.matched);
        EXPECT_EQ(report.profile_span_cycles, c.span);
        // Holds only because the profile's clock runs at 1000 Hz, which makes cycles and
        // milliseconds equal.
        EXPECT_EQ(report.profile_span_ms, static_cast<double>(c.span));
        EXPECT_EQ(placed(report), c.listed);
    }
}

// With no sample there is no entry to take an origin from, yet the query must still return a
// report.
TEST(Query, EmptyProfiles) {
    ProfileReport empty_tiles;
    empty_tiles.clock_hz = 5;
    empty_tiles.tiles = {TileProfile{4, {}}, TileProfile{7, {}}};
    struct Case {
        const char* name;
        ProfileReport report;
        std::size_t tile_count;
    } cases[] = {
        {"no tiles", ProfileReport{}, 0},
        {"tiles without samples", empty_tiles, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Query query;
        query.sample_limit = 5;
        query.at_offset = 3;
        const QueryReport report = vek_profile::query(c.report, query);
        // Comparing against a default report with three fields filled in also checks that span,
        // groups and samples stay at their defaults. Tiles without samples still count, and the
        // point asked for is passed through to the report.
        QueryReport expected;
        expected.clock_hz = c.report.clock_hz;
        expected.tile_count = c.tile_count;
        expected.at_offset = 3;
        EXPECT_EQ(report, expected);
    }
}

// A sample that starts and ends on the same cycle covers nothing, so it joins no group and no
// list, though it still counts in `sample_count`. Such samples stand both at the origin and at the
// end of the profile, and the single tile makes both clock modes agree.
TEST(Query, ZeroLengthSamplesAreNeverMatched) {
    ProfileReport report;
    report.clock_hz = 1000000000;
    report.tiles.push_back(
        TileProfile{0,
                    {tests::sample(0, ProfileStepKind::Compute, "a", 100, 100),
                     tests::sample(1, ProfileStepKind::Compute, "a", 100, 110),
                     tests::sample(2, ProfileStepKind::Compute, "a", 110, 110)}});
    for (const bool shared_clock : {false, true}) {
        Query query;
        query.shared_clock = shared_clock;
        query.sample_limit = 10;
        const QueryReport result = vek_profile::query(report, query);
        EXPECT_EQ(result.sample_count, 3u);
        EXPECT_EQ(result.matched_sample_count, 1u);
        ASSERT_EQ(result.groups.size(), 1u);
        EXPECT_EQ(result.groups[0].sample_count, 1u);
        ASSERT_EQ(result.samples.size(), 1u);
        // Phase 1 identifies the middle sample, the one that runs [100, 110).
        EXPECT_EQ(result.samples[0].phase, 1u);
        EXPECT_EQ(result.profile_span_cycles, 10u);
    }
}

// The span is the latest end of any sample, matched or not: tile 1 ends last, at 20 cycles.
TEST(Query, SpanIgnoresTheFilters) {
    struct Case {
        const char* name;
        std::function<void(Query&)> set;
        std::size_t matched;
    } cases[] = {
        {"a kernel filter that matches nothing", [](Query& q) { q.kernel = "absent"; }, 0},
        {"a tile filter that rejects the tile ending last", [](Query& q) { q.tiles = {0}; }, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Query filtered;
        c.set(filtered);
        // More than either case can match, so the number of listed samples equals the number
        // matched.
        filtered.sample_limit = 3;
        const QueryReport report = vek_profile::query(late_second_tile(), filtered);
        EXPECT_EQ(report.matched_sample_count, c.matched);
        // Tile 0 ends at offset 10 after cropping, so a span taken from the matched samples would
        // be 10 in the second case and 0 in the first.
        EXPECT_EQ(report.profile_span_cycles, 20u);
        // A group exists only once a sample has matched; the kernel filter that finds nothing
        // yields no empty group.
        EXPECT_EQ(report.groups.size(), c.matched == 0 ? 0u : 1u);
        EXPECT_EQ(report.samples.size(), c.matched);
    }
}

// A group counts its distinct (phase, epoch) pairs, the largest pair of all included, whether it
// comes first or after another.
TEST(Query, PhaseCountsEveryPair) {
    // The largest 32-bit value. A count that used this pair as its mark for "no pair seen yet"
    // would lose it. The "twice, apart" case also needs more than a comparison with the previous
    // pair, which would give 3 instead of 2.
    constexpr std::uint32_t kLargest = 4294967295u;
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;  // one sample each, in order
        std::size_t phase_count;
    } cases[] = {
        {"the largest pair alone", {{kLargest, kLargest}}, 1},
        {"the largest pair after another", {{0, 0}, {kLargest, kLargest}}, 2},
        {"the largest pair before another", {{kLargest, kLargest}, {0, 0}}, 2},
        {"the largest pair twice, apart", {{kLargest, kLargest}, {0, 0}, {kLargest, kLargest}}, 2},
        {"phase and epoch apart", {{kLargest, 0}, {0, kLargest}, {kLargest, kLargest}}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileReport report;
        report.clock_hz = 1000;
        TileProfile tile{0, {}};
        std::uint32_t at = 0;
        for (const auto& [phase, epoch] : c.pairs) {
            CycleSample sample = tests::sample(0, ProfileStepKind::Compute, "k", at, at + 10);
            // Replaces the phase and epoch that the fixture set, so that the pair comes from the
            // case alone.
            sample.step.phase = phase;
            sample.step.epoch = epoch;
            tile.samples.push_back(sample);
            // Samples follow one another on the tile without overlap or gap.
            at += 10;
        }
        report.tiles.push_back(tile);
        // The samples share kernel, kind and tile, so each grouping gives one group, and the phase
        // count must not depend on which was chosen.
        for (const GroupBy group_by : {GroupBy::Kernel, GroupBy::Kind, GroupBy::Tile}) {
            Query options;
            options.group_by = group_by;
            const QueryReport result = vek_profile::query(report, options);
            ASSERT_EQ(result.groups.size(), 1u);
            EXPECT_EQ(result.groups[0].phase_count, c.phase_count);
        }
    }
}

// The 32-bit cycle counter wraps between the samples. The origin is 2^32 - 5, so a start of 5 lies
// 5 + 5 = 10 cycles later and an end of 9 lies 14 later. Sorting by name puts "phase 0/0" first
// and the wrapped sample at index 1.
TEST(Query, SampleWrappedAfterTheOrigin) {
    ProfileReport report;
    report.clock_hz = 1000000000;
    report.tiles.push_back(
        TileProfile{0,
                    {tests::sample(0, ProfileStepKind::Compute, "a", 4294967291u, 4294967295u),
                     tests::sample(1, ProfileStepKind::Compute, "b", 5, 9)}});
    Query query;
    query.group_by = GroupBy::Phase;
    query.sort_by = SortBy::Name;
    const QueryReport result = vek_profile::query(report, query);
    ASSERT_EQ(result.groups.size(), 2u);
    EXPECT_EQ(result.groups[1].name, "phase 1/0");
    EXPECT_EQ(result.groups[1].first_offset, 10u);
    EXPECT_EQ(result.groups[1].last_offset, 14u);
    EXPECT_EQ(result.profile_span_cycles, 14u);
}

// Three kernels: "b" runs 30 cycles from offset 10, "a" 30 cycles from offset 0 in two samples,
// "C" 10 cycles in one long sample.
ProfileReport three_kernels() {
    // A single tile entering at cycle 0, so offsets equal the cycle numbers in both clock modes.
    ProfileReport report;
    report.clock_hz = 1000000000;
    report.tiles.push_back(TileProfile{0,
                                       {tests::sample(0, ProfileStepKind::Compute, "a", 0, 10),
                                        tests::sample(1, ProfileStepKind::Compute, "b", 10, 40),
                                        tests::sample(2, ProfileStepKind::Compute, "a", 40, 60),
                                        tests::sample(3, ProfileStepKind::Compute, "C", 60, 70)}});
    return report;
}

// "a" and "b" tie at 30 cycles and "a" starts earlier. By maximum, "b" leads with 30 against 20.
// By samples, "a" has two, and "b" precedes "C" on offset 10 against 60.
TEST(Query, GroupOrderAndLimit) {
    struct Case {
        const char* name;
        SortBy sort_by;
        // Unset means no limit, which differs from 0: that returns no groups at all.
        std::optional<std::size_t> limit;
        std::vector<std::string> expected;
    } cases[] = {
        {"phase cycles tie falls to first offset", SortBy::PhaseCycles, {}, {"a", "b", "C"}},
        {"work cycles", SortBy::WorkCycles, {}, {"a", "b", "C"}},
        {"maximum cycles", SortBy::MaximumCycles, {}, {"b", "a", "C"}},
        {"samples", SortBy::Samples, {}, {"a", "b", "C"}},
        {"name in byte order", SortBy::Name, {}, {"C", "a", "b"}},
        {"limit 0", SortBy::Name, 0, {}},
        {"limit 2", SortBy::Name, 2, {"C", "a"}},
        {"limit beyond the group count", SortBy::Name, 9, {"C", "a", "b"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Query query;
        query.sort_by = c.sort_by;
        query.limit = c.limit;
        query.sample_limit = 1;
        const QueryReport report = vek_profile::query(three_kernels(), query);
        EXPECT_EQ(names(report), c.expected);
        // The limit cuts only the groups.
        EXPECT_EQ(report.matched_sample_count, 4u);
        // The one listed sample is the longest, "b" at offset 10, whatever the group order or
        // limit.
        EXPECT_EQ(placed(report), (std::vector<Placed>{{0, 10, 30}}));
    }
}

// Different keys can print as the same name: an empty kernel and a kernel spelled "(no kernel)",
// or an absent `block` and one whose value is "(missing)". Their samples must end in one group,
// not in two with equal names.
TEST(Query, CheapKeysThatNameOneGroupMerge) {
    ProfileReport report;
    report.clock_hz = 1000000000;
    CycleSample missing = tests::sample(0, ProfileStepKind::Compute, "", 0, 10);
    missing.step.metadata.clear();
    CycleSample spelled = tests::sample(1, ProfileStepKind::Compute, "(no kernel)", 10, 30);
    spelled.step.metadata = {{"block", "(missing)"}};
    report.tiles.push_back(TileProfile{0, {missing, spelled}});
    // Reversed on this tile, so each of the two spellings is met first once.
    report.tiles.push_back(TileProfile{1, {spelled, missing}});
    struct Case {
        GroupBy group_by;
        std::vector<std::string> expected;
    } cases[] = {
        {GroupBy::Kernel, {"(no kernel)"}},
        {GroupBy::Metadata, {"(missing)"}},
        {GroupBy::Kind, {"compute"}},
        {GroupBy::Tile, {"tile 0", "tile 1"}},
        {GroupBy::Operation, {"operation 1", "operation 0"}},
        {GroupBy::Phase, {"phase 1/0", "phase 0/0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.group_by));
        Query query;
        query.group_by = c.group_by;
        query.metadata_key = "block";
        query.shared_clock = true;
        const QueryReport result = vek_profile::query(report, query);
        EXPECT_EQ(names(result), c.expected);
        // The groups must hold the four samples between them, so a merge that dropped or doubled a
        // sample fails here.
        std::size_t grouped = 0;
        for (const GroupSummary& group : result.groups) {
            grouped += group.sample_count;
        }
        EXPECT_EQ(grouped, 4u);
    }
}

// The result outlives the profile it came from. Texts that merely referred to the profile's
// strings would dangle once the tiles are cleared and the scope ends.
TEST(Query, ReportOwnsItsTexts) {
    QueryReport result;
    {
        ProfileReport report = three_kernels();
        Query query;
        query.sample_limit = 4;
        result = vek_profile::query(report, query);
        report.tiles.clear();
    }
    ASSERT_EQ(result.samples.size(), 4u);
    // By length the order is 30, 20, 10, 10. The two samples of 10 cycles tie, and "a" at offset 0
    // comes before "C" at 60, so index 2 is the profile's first sample.
    EXPECT_EQ(result.samples[2].operation, "operation 0");
    EXPECT_EQ(result.samples[2].metadata, (std::vector<MetadataEntry>{{"block", "0"}}));
}

// The profile and query passed in are not const, so a change made through a mutable reference
// would compile and be caught by the comparisons.
TEST(Query, InputIsNotChanged) {
    const ProfileReport report = three_kernels();
    ProfileReport copy = report;
    Query query;
    query.group_by = GroupBy::Metadata;
    query.metadata_key = "block";
    query.sample_limit = 2;
    const Query query_copy = query;
    (void)vek_profile::query(copy, query);
    EXPECT_EQ(copy, report);
    EXPECT_EQ(query, query_copy);
}

// Many samples of one group, every one of them at offset 0 (each tile enters at the origin and
// runs one step), with durations in no order: the group's figures come out of one count.
TEST(Query, ManySamplesAllAtTheOrigin) {
    struct Case {
        const char* name;
        std::uint32_t tiles;
    } cases[] = {{"a few", 3}, {"more than a sort by offset ever needed", 700}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileReport report;
        report.clock_hz = 1000;
        for (std::uint32_t t = 0; t < c.tiles; ++t) {
            CycleSample sample;
            sample.step.kernel = "k";
            sample.start_cycle = 5;
            // Works while the tile count is no multiple of the prime 7919. For 3 tiles the
            // durations are 1, 3, 2.
            sample.end_cycle = 5 + 1 + (t * 7919) % c.tiles;  // a permutation of 1 .. tiles
            report.tiles.push_back(TileProfile{t, {sample}});
        }
        const QueryReport result = query(report, Query{});
        ASSERT_EQ(result.groups.size(), 1u);
        const GroupSummary& group = result.groups[0];
        EXPECT_EQ(group.sample_count, c.tiles);
        EXPECT_EQ(group.tile_count, c.tiles);
        EXPECT_EQ(group.first_offset, 0u);
        EXPECT_EQ(group.last_offset, c.tiles);
        // The samples overlap from the origin on, so their union is as long as the longest one.
        EXPECT_EQ(group.phase_cycles, c.tiles);
        // Sum of 1 to n, widened to 64 bits before multiplying; 700 tiles give 245350.
        EXPECT_EQ(group.work_cycles, std::uint64_t{c.tiles} * (c.tiles + 1) / 2);
        EXPECT_EQ(group.maximum_cycles, c.tiles);
        // The percentile takes the sorted duration at index (n - 1) * 50 / 100, rounded down, and
        // adding 1 turns that index into its duration. For 700 tiles the index is 349 and the
        // duration 350; p95 gives 664 and 665.
        EXPECT_EQ(group.p50_cycles, (c.tiles - 1) * 50 / 100 + 1);
        EXPECT_EQ(group.p95_cycles, (c.tiles - 1) * 95 / 100 + 1);
    }
}

// A group counts its tiles by number: a number listed for two tiles is one tile, whether the two
// follow each other or not, and a tile's group gathers the samples of both.
TEST(Query, TilesThatShareANumber) {
    struct Case {
        const char* name;
        std::vector<std::uint32_t> numbers;  // one tile per number, in this order
        GroupBy group_by;
        // Both lists follow the expected group order, sorted by name, and must have equal length
        // because the checks index them together.
        std::vector<std::pair<std::string, std::size_t>> tiles_per_group;
        std::vector<std::pair<std::string, std::size_t>> samples_per_group;
    } cases[] = {
        {"distinct numbers", {5, 7, 9}, GroupBy::Kernel, {{"a", 3}}, {{"a", 6}}},
        {"a number again, apart", {5, 7, 5}, GroupBy::Kernel, {{"a", 2}}, {{"a", 6}}},
        {"a number again, next", {5, 5, 7}, GroupBy::Kernel, {{"a", 2}}, {{"a", 6}}},
        {"tile groups, a number again",
         {5, 7, 5},
         GroupBy::Tile,
         {{"tile 5", 1}, {"tile 7", 1}},
         {{"tile 5", 4}, {"tile 7", 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileReport report;
        report.clock_hz = 1000;
        std::uint32_t index = 0;
        // Runs on across the tiles, so no two samples overlap and each adds 10 cycles to both the
        // work and the phase cycles.
        std::uint32_t at = 0;
        for (const std::uint32_t number : c.numbers) {
            TileProfile tile{number, {}};
            for (int i = 0; i < 2; ++i, at += 20) {
                tile.samples.push_back(
                    tests::sample(index++, ProfileStepKind::Compute, "a", at, at + 10));
            }
            report.tiles.push_back(tile);
        }
        Query options;
        options.group_by = c.group_by;
        // Cropping to the last tile's entry would remove the samples of the tiles before it.
        options.shared_clock = true;
        options.sort_by = SortBy::Name;
        const QueryReport result = query(report, options);
        ASSERT_EQ(result.groups.size(), c.tiles_per_group.size());
        for (std::size_t g = 0; g < result.groups.size(); ++g) {
            EXPECT_EQ(result.groups[g].name, c.tiles_per_group[g].first);
            EXPECT_EQ(result.groups[g].tile_count, c.tiles_per_group[g].second);
            EXPECT_EQ(result.groups[g].sample_count, c.samples_per_group[g].second);
            EXPECT_EQ(result.groups[g].work_cycles, 10 * c.samples_per_group[g].second);
            EXPECT_EQ(result.groups[g].phase_cycles, 10 * c.samples_per_group[g].second);
        }
    }
}

// A tile's samples normally come in offset order; when they do not (a list out of order, a tile
// listed twice) its phase cycles must still be those of the whole union.
TEST(Query, TileGroupsWhoseSamplesComeOutOfOrder) {
    // One sample to build. The tile number is taken from the first entry of each inner list, so
    // that list must not be empty and the number in later entries has no effect.
    struct Listed {
        std::uint32_t tile;
        const char* kernel;
        std::uint32_t start;
        std::uint32_t end;
    };
    struct Case {
        const char* name;
        std::vector<std::vector<Listed>> tiles;
        std::optional<std::string> kernel;  // filter
        // Length of the union of the matched samples. Reaching back with [5, 15) extends [0, 10)
        // to [0, 15), and with [20, 30) that gives 25. In the filtered case "b" drops out, leaving
        // [0, 15) and [40, 50), again 25.
        std::uint64_t phase_cycles;
        std::uint64_t last_offset;
    } cases[] = {
        {"in order, gaps and overlaps",
         {{{0, "a", 0, 10}, {0, "a", 20, 30}, {0, "a", 25, 40}}},
         std::nullopt,
         30,
         40},
        {"reaches back into a passed run",
         {{{0, "a", 0, 10}, {0, "a", 20, 30}, {0, "a", 5, 15}}},
         std::nullopt,
         25,
         30},
        {"falls inside the first run, long passed",
         {{{0, "a", 0, 10}, {0, "a", 20, 30}, {0, "a", 40, 50}, {0, "a", 2, 4}}},
         std::nullopt,
         30,
         50},
        {"the same tile listed twice",
         {{{0, "a", 100, 110}}, {{0, "a", 0, 50}}},
         std::nullopt,
         60,
         110},
        {"filtered, reaching back",
         {{{0, "a", 0, 10}, {0, "b", 20, 30}, {0, "a", 40, 50}, {0, "a", 5, 15}}},
         std::string("a"),
         25,
         50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProfileReport report;
        report.clock_hz = 1000;
        std::uint32_t index = 0;
        for (const std::vector<Listed>& listed : c.tiles) {
            TileProfile tile{listed.front().tile, {}};
            for (const Listed& entry : listed) {
                tile.samples.push_back(tests::sample(index++, ProfileStepKind::Compute,
                                                     entry.kernel, entry.start, entry.end));
            }
            report.tiles.push_back(tile);
        }
        Query options;
        options.group_by = GroupBy::Tile;
        // Keeps the tile listed twice whole: its entries are at 100 and 0, and cropping to 100
        // would discard [0, 50).
        options.shared_clock = true;
        options.kernel = c.kernel;
        const QueryReport result = query(report, options);
        ASSERT_EQ(result.groups.size(), 1u);
        EXPECT_EQ(result.groups[0].phase_cycles, c.phase_cycles);
        // The largest end of the matched samples, not the end of the last one listed: the third
        // case lists [2, 4) last and still expects 50.
        EXPECT_EQ(result.groups[0].last_offset, c.last_offset);
    }
}

}  // namespace
}  // namespace vek_profile
