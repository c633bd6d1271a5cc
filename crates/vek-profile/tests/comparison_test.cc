/*
 * Compares pairs of query reports and checks the resulting rows, changes, order and slowdown
 * verdicts. Hand-written steps or random samples become a profile, query summarises each profile,
 * and compare_reports sets the two summaries side by side. expect_consistent then works out every
 * row again from the two reports, and both the table of hand-made pairs and the random test go
 * through it. The saturation and slowdown tests fill in reports directly, which lets them choose
 * exact figures without building samples.
 */
#include "vek_profile/comparison.h"
#include "report_printers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "check_runner/seeded_rng.h"
#include "fixtures.h"
#include "vek_package/profile_store.h"

namespace vek_profile {
namespace {

using vek_package::ProfileReport;
using vek_package::ProfileStepKind;
using vek_package::TileProfile;

// One sample of a hand-made profile: tile, phase (also its metadata "block"), kernel, start, end.
struct Step {
    std::uint32_t tile;
    std::uint32_t phase;
    const char* kernel;
    // The step covers the cycles from start up to, but not including, end: 100 to 150 counts as 50
    // cycles.
    std::uint32_t start;
    std::uint32_t end;
};

// Only the last tile is looked at when a step is placed, so the steps of one tile must stand
// together. Returning to an earlier tile would open a second entry with the same physical tile.
ProfileReport profile_of(const std::vector<Step>& steps) {
    ProfileReport profile;
    profile.clock_hz = 1'000'000'000;
    for (const Step& step : steps) {
        if (profile.tiles.empty() || profile.tiles.back().physical_tile != step.tile) {
            profile.tiles.push_back(TileProfile{step.tile, {}});
        }
        profile.tiles.back().samples.push_back(
            tests::sample(step.phase, ProfileStepKind::Compute, step.kernel, step.start, step.end));
    }
    return profile;
}

// Returns the first group of that name, or null when there is none. The pointer refers into the
// report, which must outlive it.
const GroupSummary* find_group(const QueryReport& report, const std::string& name) {
    for (const GroupSummary& group : report.groups) {
        if (group.name == name) {
            return &group;
        }
    }
    return nullptr;
}

// What must hold of every comparison of the reports of one query over two profiles: each row's
// sides are the groups of that name in the reports (or absent), the change is their difference,
// every group appears once, and the rows are in order.
void expect_consistent(const QueryComparison& comparison, const QueryReport& before,
                       const QueryReport& after, SortBy sort_by) {
    EXPECT_EQ(comparison.before, report_header(before));
    EXPECT_EQ(comparison.after, report_header(after));
    // Plain signed subtraction is enough for the short profiles that reach this helper. Spans too
    // large for it are covered by the saturation test, which does not come through here.
    EXPECT_EQ(comparison.span_change_cycles,
              static_cast<std::int64_t>(after.profile_span_cycles) -
                  static_cast<std::int64_t>(before.profile_span_cycles));
    // Counts the rows that have a group on each side. Together with the strict order checked
    // below, which rules out two rows of one name, equal totals at the end prove that no group was
    // left out.
    std::size_t before_rows = 0;
    std::size_t after_rows = 0;
    // The figure the rows are ordered by. For SortBy::Name it is 0 for every group, so all
    // distances tie and the name alone decides.
    const auto figure = [&](const GroupSummary& group) -> std::uint64_t {
        switch (sort_by) {
            case SortBy::PhaseCycles:
                return group.phase_cycles;
            case SortBy::WorkCycles:
                return group.work_cycles;
            case SortBy::MaximumCycles:
                return group.maximum_cycles;
            case SortBy::Samples:
                return group.sample_count;
            case SortBy::Name:
                return 0;
        }
        return 0;
    };
    // The distance between the two sides, without its sign. A missing side is a default
    // GroupSummary and counts as 0, so a group that is new with 200 cycles has distance 200 and
    // comes before one that is gone with 50. The larger value is the one subtracted from, which
    // keeps the result from going negative.
    const auto key = [&](const GroupComparison& row) {
        const auto old_value = static_cast<std::int64_t>(figure(row.before));
        const auto new_value = static_cast<std::int64_t>(figure(row.after));
        return old_value > new_value ? old_value - new_value : new_value - old_value;
    };
    for (std::size_t i = 0; i < comparison.groups.size(); ++i) {
        const GroupComparison& row = comparison.groups[i];
        SCOPED_TRACE("row " + std::to_string(i) + " \"" + row.name + "\"");
        const GroupSummary* old_group = find_group(before, row.name);
        const GroupSummary* new_group = find_group(after, row.name);
        // A row must come from at least one side. The dimensions check below dereferences
        // whichever group was found, so the helper has to stop here if both are null.
        ASSERT_TRUE(old_group != nullptr || new_group != nullptr);
        const ComparisonStatus status =
            old_group == nullptr
                ? ComparisonStatus::AfterOnly
                : (new_group == nullptr ? ComparisonStatus::BeforeOnly : ComparisonStatus::Both);
        EXPECT_EQ(row.status, status);
        EXPECT_EQ(row.before, old_group != nullptr ? *old_group : GroupSummary{});
        EXPECT_EQ(row.after, new_group != nullptr ? *new_group : GroupSummary{});
        // For a group on both sides the before side supplies the expected dimensions; otherwise
        // the only side that has the group does.
        EXPECT_EQ(row.dimensions, (old_group != nullptr ? old_group : new_group)->dimensions);
        before_rows += old_group != nullptr ? 1 : 0;
        after_rows += new_group != nullptr ? 1 : 0;
        // A change exists only when both groups do. The block below reads both pointers on the
        // strength of this, so a mismatch ends the helper.
        ASSERT_EQ(row.change.has_value(), status == ComparisonStatus::Both);
        if (row.change) {
            // After minus before, so growth is positive. The casts come first because subtracting
            // the unsigned values would wrap when the figure shrinks.
            const auto difference = [](std::uint64_t old_value, std::uint64_t new_value) {
                return static_cast<std::int64_t>(new_value) - static_cast<std::int64_t>(old_value);
            };
            const GroupChange& change = *row.change;
            EXPECT_EQ(change.sample_count,
                      difference(old_group->sample_count, new_group->sample_count));
            EXPECT_EQ(change.tile_count, difference(old_group->tile_count, new_group->tile_count));
            EXPECT_EQ(change.phase_count,
                      difference(old_group->phase_count, new_group->phase_count));
            EXPECT_EQ(change.phase_cycles,
                      difference(old_group->phase_cycles, new_group->phase_cycles));
            EXPECT_EQ(change.work_cycles,
                      difference(old_group->work_cycles, new_group->work_cycles));
            EXPECT_EQ(change.p50_cycles, difference(old_group->p50_cycles, new_group->p50_cycles));
            EXPECT_EQ(change.p95_cycles, difference(old_group->p95_cycles, new_group->p95_cycles));
            EXPECT_EQ(change.maximum_cycles,
                      difference(old_group->maximum_cycles, new_group->maximum_cycles));
            EXPECT_EQ(change.first_offset,
                      difference(old_group->first_offset, new_group->first_offset));
            EXPECT_EQ(change.last_offset,
                      difference(old_group->last_offset, new_group->last_offset));
            // The last three figures are subtracted as they are, with no cast, and compared
            // exactly, with no tolerance.
            EXPECT_EQ(change.mean_cycles, new_group->mean_cycles - old_group->mean_cycles);
            EXPECT_EQ(change.average_active_tiles,
                      new_group->average_active_tiles - old_group->average_active_tiles);
            EXPECT_EQ(change.phase_ms, new_group->phase_ms - old_group->phase_ms);
        }
        if (i > 0) {
            const GroupComparison& previous = comparison.groups[i - 1];
            // Larger distances come first, and equal distances go by ascending name. The
            // comparison is strict, so two neighbouring rows with the same distance and the same
            // name fail.
            EXPECT_TRUE(key(previous) > key(row) ||
                        (key(previous) == key(row) && previous.name < row.name))
                << "after \"" << previous.name << "\"";
        }
    }
    EXPECT_EQ(before_rows, before.groups.size());
    EXPECT_EQ(after_rows, after.groups.size());
}

TEST(CompareReports, HandMadePairs) {
    using S = ComparisonStatus;
    struct Row {
        std::string name;
        ComparisonStatus status;
        std::optional<std::int64_t> phase_change;  // change.phase_cycles; absent for one side
    };
    // Left at its defaults, which group by kernel and, as the expected rows show, order by the
    // change of phase cycles.
    const Query by_kernel;
    Query by_block;
    by_block.group_by = GroupBy::Metadata;
    by_block.metadata_key = "block";
    Query only_kernel_b;
    only_kernel_b.kernel = "b";
    Query by_samples;
    by_samples.sort_by = SortBy::Samples;
    Query by_name;
    by_name.sort_by = SortBy::Name;
    // Kernel a runs for 100 cycles and b for 50 on one tile, so the profile spans 150 cycles.
    const std::vector<Step> base = {{0, 1, "a", 0, 100}, {0, 2, "b", 100, 150}};
    struct Case {
        const char* name;
        std::vector<Step> before;
        std::vector<Step> after;
        Query query;
        // The span belongs to the whole profile, whatever the filter: where only kernel b is asked
        // for and the after side has none, the span still goes from 150 to 100, a change of -50.
        std::int64_t span_change;
        // Cycles that several tiles cover at once count once. In the metadata case block 2 covers
        // 100 to 150 on one tile and 0 to 40 on another, 90 cycles, and later 70, a change of -20.
        // Block 3 is new with 20 cycles, so it ties with block 2 at distance 20 and the name puts
        // "2" first. Block 1 is gone with 100 and leads.
        std::vector<Row> rows;  // in order
    } cases[] = {
        {"equal profiles", base, base, by_kernel, 0, {{"a", S::Both, 0}, {"b", S::Both, 0}}},
        {"a slower by 30 cycles moves b along",
         base,
         {{0, 1, "a", 0, 130}, {0, 2, "b", 130, 180}},
         by_kernel,
         30,
         {{"a", S::Both, 30}, {"b", S::Both, 0}}},
        {"b faster by 40 cycles",
         base,
         {{0, 1, "a", 0, 100}, {0, 2, "b", 100, 110}},
         by_kernel,
         -40,
         {{"b", S::Both, -40}, {"a", S::Both, 0}}},
        {"b gone, c new and longer",
         base,
         {{0, 1, "a", 0, 100}, {0, 2, "c", 100, 300}},
         by_kernel,
         150,
         {{"c", S::AfterOnly, std::nullopt},
          {"b", S::BeforeOnly, std::nullopt},
          {"a", S::Both, 0}}},
        {"gone and new with the same distance fall to the name",
         base,
         {{0, 1, "a", 0, 100}, {0, 2, "B", 100, 150}},
         by_kernel,
         0,
         {{"B", S::AfterOnly, std::nullopt},
          {"b", S::BeforeOnly, std::nullopt},
          {"a", S::Both, 0}}},
        {"grouped by metadata",
         {{0, 1, "a", 0, 100}, {0, 2, "a", 100, 150}, {1, 2, "a", 0, 40}},
         {{0, 2, "a", 0, 70}, {0, 3, "a", 70, 90}},
         by_block,
         -60,
         {{"1", S::BeforeOnly, std::nullopt},
          {"2", S::Both, -20},
          {"3", S::AfterOnly, std::nullopt}}},
        {"a filter that empties the after side",
         base,
         {{0, 1, "a", 0, 100}},
         only_kernel_b,
         -50,
         {{"b", S::BeforeOnly, std::nullopt}}},
        {"a filter that empties both sides", {{0, 1, "a", 0, 9}}, {}, only_kernel_b, -9, {}},
        {"ordered by the change of the sample count",
         base,
         {{0, 1, "a", 0, 100},
          {0, 2, "b", 100, 110},
          {0, 2, "b", 110, 120},
          {1, 1, "a", 0, 100},
          {1, 1, "a", 100, 200}},
         by_samples,
         50,
         {{"a", S::Both, 100}, {"b", S::Both, -30}}},
        {"ordered by name alone",
         {{0, 1, "z", 0, 100}, {0, 2, "b", 100, 150}},
         {{0, 1, "z", 0, 300}, {0, 2, "a", 300, 301}},
         by_name,
         151,
         {{"a", S::AfterOnly, std::nullopt},
          {"b", S::BeforeOnly, std::nullopt},
          {"z", S::Both, 200}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both sides answer the same query, and the comparison is given that query's sort order as
        // well, since it orders its rows anew.
        const QueryReport before = query(profile_of(c.before), c.query);
        const QueryReport after = query(profile_of(c.after), c.query);
        const QueryComparison comparison = compare_reports(before, after, c.query.sort_by);
        EXPECT_EQ(comparison.span_change_cycles, c.span_change);
        // Stops the case on a wrong row count, because the loop below indexes both lists by the
        // same i.
        ASSERT_EQ(comparison.groups.size(), c.rows.size());
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            const GroupComparison& row = comparison.groups[i];
            EXPECT_EQ(row.name, c.rows[i].name) << "row " << i;
            EXPECT_EQ(row.status, c.rows[i].status) << "row " << i;
            // Turns a missing change into an empty optional, so one-sided rows compare equal to
            // the nullopt in the table.
            EXPECT_EQ(
                row.change ? std::optional<std::int64_t>(row.change->phase_cycles) : std::nullopt,
                c.rows[i].phase_change)
                << "row " << i;
        }
        expect_consistent(comparison, before, after, c.query.sort_by);
    }
}

TEST(CompareReports, MetadataGroupsKeepTheirDimensions) {
    Query by_block;
    by_block.group_by = GroupBy::Metadata;
    by_block.metadata_key = "block";
    const QueryReport before = query(profile_of({{0, 4, "a", 0, 10}}), by_block);
    const QueryReport after = query(profile_of({{0, 5, "a", 0, 10}}), by_block);
    const QueryComparison comparison = compare_reports(before, after);
    // Each group exists on one side only and lasts 10 cycles, so the distances tie and the name
    // puts "4" before "5".
    ASSERT_EQ(comparison.groups.size(), 2u);
    const Dimensions four = {{"metadataKey", "block"}, {"metadataValue", "4"}};
    const Dimensions five = {{"metadataKey", "block"}, {"metadataValue", "5"}};
    EXPECT_EQ(comparison.groups[0].dimensions, four);  // before-only: from the before side
    EXPECT_EQ(comparison.groups[1].dimensions, five);  // after-only: from the after side
}

// Differences beyond the signed range saturate; the order still uses the exact distance.
TEST(CompareReports, HugeFiguresSaturateTheChangeButOrderExactly) {
    constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // Only the name and the phase cycles are set; every other figure keeps its default.
    const auto group = [](const char* name, std::uint64_t phase_cycles) {
        GroupSummary summary;
        summary.name = name;
        summary.phase_cycles = phase_cycles;
        return summary;
    };
    QueryReport before;
    before.profile_span_cycles = kTop;
    before.groups = {group("up", 0), group("down", kTop), group("half", 0),
                     group("exact", std::uint64_t{1} << 63)};
    QueryReport after;
    after.profile_span_cycles = 0;
    after.groups = {group("up", kTop), group("down", 0),
                    group("half", (std::uint64_t{1} << 63) + 1), group("exact", 0)};
    const QueryComparison comparison = compare_reports(before, after);
    // The exact change is -(2^64 - 1), far below the signed range, so it stops at the minimum.
    EXPECT_EQ(comparison.span_change_cycles, kMin);
    // "down" and "up" tie at distance 2^64 - 1 and go by name. "half" grows by 2^63 + 1, which is
    // cut to the maximum, and "exact" shrinks by 2^63, which is the minimum itself. Ordering by
    // the size of the saturated changes would put "exact" first, with 2^63 against 2^63 - 1; the
    // exact distances put "half" first.
    const std::pair<const char*, std::int64_t> expected[] = {
        {"down", kMin}, {"up", kMax}, {"half", kMax}, {"exact", kMin}};
    ASSERT_EQ(comparison.groups.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(comparison.groups[i].name, expected[i].first) << i;
        EXPECT_EQ(comparison.groups[i].change->phase_cycles, expected[i].second) << i;
    }
}

TEST(SlowerThan, JudgesTheSpanAndTheMatchedGroups) {
    // Builds a report with just the span and the phase cycles of each group, the figures these
    // verdicts are checked on.
    const auto report = [](std::uint64_t span,
                           std::vector<std::pair<const char*, std::uint64_t>> groups) {
        QueryReport result;
        result.profile_span_cycles = span;
        for (const auto& [name, cycles] : groups) {
            GroupSummary group;
            group.name = name;
            group.phase_cycles = cycles;
            result.groups.push_back(group);
        }
        return result;
    };
    struct Case {
        const char* name;
        QueryReport before;
        QueryReport after;
        // Growth must exceed this percentage: at 10, going from 100 to 110 passes and 111 is
        // slower. Any growth from 0 exceeds it, even at 1e9.
        double percent;
        // Growth must also reach this many cycles, the limit itself included: 100 to 200 counts at
        // 100 but not at 101.
        std::uint64_t min_cycles;
        // First the verdict on the span, then the names of the slower groups. The two are
        // independent: a span that stays at 1000 is not slower even though group a went from 1000
        // to 1006. The names follow the comparison's rows, so b with +200 comes before a with +20.
        Slowdown expected;
    } cases[] = {
        {"equal", report(100, {{"a", 100}}), report(100, {{"a", 100}}), 0, 0, {false, {}}},
        {"exactly at the threshold",
         report(100, {{"a", 100}}),
         report(110, {{"a", 110}}),
         10,
         0,
         {false, {}}},
        {"one cycle above it",
         report(100, {{"a", 100}}),
         report(111, {{"a", 111}}),
         10,
         0,
         {true, {"a"}}},
        {"a fraction of a percent",
         report(1000, {{"a", 1000}}),
         report(1000, {{"a", 1006}}),
         0.5,
         0,
         {false, {"a"}}},
        {"faster is never slower",
         report(100, {{"a", 100}}),
         report(50, {{"a", 1}}),
         0,
         0,
         {false, {}}},
        {"growth from zero beats any percentage",
         report(0, {{"a", 0}}),
         report(1, {{"a", 1}}),
         1e9,
         0,
         {true, {"a"}}},
        {"too few cycles above",
         report(100, {{"a", 100}, {"b", 1000}}),
         report(100, {{"a", 200}, {"b", 1200}}),
         5,
         101,
         {false, {"b"}}},
        {"just enough cycles above",
         report(100, {{"a", 100}}),
         report(200, {{"a", 200}}),
         5,
         100,
         {true, {"a"}}},
        {"groups on one side only are not judged",
         report(100, {{"gone", 1}}),
         report(100, {{"new", 1000}}),
         0,
         0,
         {false, {}}},
        {"offenders in row order",
         report(100, {{"a", 100}, {"b", 100}, {"c", 100}}),
         report(100, {{"a", 120}, {"b", 300}, {"c", 100}}),
         10,
         0,
         {false, {"b", "a"}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(slower_than(compare_reports(c.before, c.after), c.percent, c.min_cycles),
                  c.expected)
            << c.name;
    }
}

// Random pairs of small profiles under random queries, over both models.
TEST(CompareReportsProperty, RowsAreTheGroupsOfEachSideAndTheirDifference) {
    constexpr std::uint64_t kSeed = 0x434F4D50415245ull;
    check_runner::SeededRng rng(kSeed);
    const char* const kernels[] = {"", "a", "b", "gemm", "A"};
    const auto random_profile = [&]() {
        ProfileReport profile;
        profile.clock_hz = rng.below(2) == 0 ? 0 : 1'000'000'000;
        const std::size_t tiles = rng.size_closed(0, 4);
        for (std::size_t t = 0; t < tiles; ++t) {
            // The tile number is drawn afresh for each entry, so one physical tile may appear more
            // than once in a profile, and in any order.
            TileProfile tile{rng.u32_closed(0, 5), {}};
            std::uint32_t cursor = rng.u32_closed(0, 40);
            const std::size_t samples = rng.size_closed(0, 12);
            for (std::size_t s = 0; s < samples; ++s) {
                // A sample may last 0 cycles. Samples of one entry run forward without overlap,
                // and the last ends by cycle 40 + 12 * 60 + 11 * 5 = 815, far from any overflow in
                // the signed differences of expect_consistent.
                const std::uint32_t end = cursor + rng.u32_closed(0, 60);
                tile.samples.push_back(
                    tests::sample(rng.u32_closed(0, 4), static_cast<ProfileStepKind>(rng.below(4)),
                                  kernels[rng.below(std::size(kernels))], cursor, end));
                cursor = end + rng.u32_closed(0, 5);
            }
            profile.tiles.push_back(tile);
        }
        return profile;
    };
    for (int iteration = 0; iteration < 2000; ++iteration) {
        SCOPED_TRACE("seed " + std::to_string(kSeed) + ", iteration " + std::to_string(iteration));
        const ProfileReport old_profile = random_profile();
        const ProfileReport new_profile = random_profile();
        Query options;
        // The bounds here and on the next line are the numbers of grouping and sorting choices. A
        // new enumerator is not drawn until its bound is raised.
        options.group_by = static_cast<GroupBy>(rng.below(6));
        options.sort_by = static_cast<SortBy>(rng.below(5));
        if (options.group_by == GroupBy::Metadata) {
            options.metadata_key = rng.below(4) == 0 ? "absent" : "block";
        }
        // The kind, kernel and phase filters are drawn independently, each in about a quarter of
        // the iterations, so they can combine and may leave one side or both without groups.
        if (rng.below(4) == 0) {
            options.kind = static_cast<ProfileStepKind>(rng.below(4));
        }
        if (rng.below(4) == 0) {
            options.kernel = kernels[rng.below(std::size(kernels))];
        }
        if (rng.below(4) == 0) {
            options.phases = {rng.u32_closed(0, 4)};
        }
        options.shared_clock = rng.below(2) == 0;
        const QueryReport before = query(old_profile, options);
        const QueryReport after = query(new_profile, options);
        const QueryComparison comparison = compare_reports(before, after, options.sort_by);
        expect_consistent(comparison, before, after, options.sort_by);
        // The same profiles held in a ProfileStore must give the same comparison as the owning
        // reports.
        EXPECT_EQ(compare_reports(query(vek_package::store_from_report(old_profile), options),
                                  query(vek_package::store_from_report(new_profile), options),
                                  options.sort_by),
                  comparison);
        // Expectations do not stop the test, and an assertion inside expect_consistent leaves only
        // that helper. Breaking here keeps one fault from being reported for up to 2000
        // iterations.
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
}

}  // namespace
}  // namespace vek_profile
