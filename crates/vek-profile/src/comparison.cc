/*
 * Compares two query reports group by group and decides which figures grew past a threshold.
 * compare_reports copies the headline figures of both sides, joins the groups by name, and orders
 * the joined rows by how far the chosen figure moved. slower_than then works on that finished
 * comparison, not on the reports, and reads the before and after figures rather than the saturated
 * changes. The functions share no state, so a comparison can be gated repeatedly with different
 * thresholds.
 */
#include "vek_profile/comparison.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace vek_profile {
namespace {

// after − before, saturated to the signed 64-bit range.
std::int64_t signed_change(std::uint64_t before, std::uint64_t after) {
    // Subtracting the smaller from the larger keeps the unsigned difference from wrapping; 10 to 4
    // gives down = 6 and so -6. A drop of exactly 2^63 also takes the saturated branch, where the
    // minimum is its exact value.
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (after >= before) {
        const std::uint64_t up = after - before;
        return up > kMax ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(up);
    }
    const std::uint64_t down = before - after;
    return down > kMax ? std::numeric_limits<std::int64_t>::min()
                       : -static_cast<std::int64_t>(down);
}

// Kept unsigned, unlike signed_change, so rows whose changes would saturate still sort by their
// full distance.
std::uint64_t distance(std::uint64_t before, std::uint64_t after) {
    return after >= before ? after - before : before - after;
}

GroupChange change_of(const GroupSummary& before, const GroupSummary& after) {
    GroupChange change;
    change.sample_count = signed_change(before.sample_count, after.sample_count);
    change.tile_count = signed_change(before.tile_count, after.tile_count);
    change.phase_count = signed_change(before.phase_count, after.phase_count);
    change.phase_cycles = signed_change(before.phase_cycles, after.phase_cycles);
    change.work_cycles = signed_change(before.work_cycles, after.work_cycles);
    change.p50_cycles = signed_change(before.p50_cycles, after.p50_cycles);
    change.p95_cycles = signed_change(before.p95_cycles, after.p95_cycles);
    change.maximum_cycles = signed_change(before.maximum_cycles, after.maximum_cycles);
    change.first_offset = signed_change(before.first_offset, after.first_offset);
    change.last_offset = signed_change(before.last_offset, after.last_offset);
    // These three are subtracted directly, without the saturation applied to the counts and cycles
    // above.
    change.phase_ms = after.phase_ms - before.phase_ms;
    change.average_active_tiles = after.average_active_tiles - before.average_active_tiles;
    change.mean_cycles = after.mean_cycles - before.mean_cycles;
    return change;
}

// The figure a row is ordered by; 0 for SortBy::Name, which orders by name alone.
std::uint64_t sort_figure(SortBy sort_by, const GroupSummary& group) {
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
    // Reached only by a value outside the listed enumerators; it sorts like Name.
    return 0;
}

// True when `after` grew from `before` beyond the gate's threshold.
bool grew_beyond(std::uint64_t before, std::uint64_t after, double percent,
                 std::uint64_t min_cycles) {
    // Growth equal to min_cycles passes this check, while the percentage below must be exceeded.
    // Testing after <= before first keeps the subtraction from wrapping.
    if (after <= before || after - before < min_cycles) {
        return false;
    }
    // after > before × (1 + percent / 100), kept free of rounding for whole percentages of
    // figures below 2^56 by comparing (after − before) × 100 with percent × before.
    const long double growth = static_cast<long double>(after - before) * 100.0L;
    // With before = 1000 and percent = 10, after = 1100 compares 10000 with 10000 and is not
    // slower; 1101 compares 10100 and is. A before of 0 makes the right side 0 for a finite
    // percent, so min_cycles alone decides.
    return growth > static_cast<long double>(percent) * static_cast<long double>(before);
}

}  // namespace

ReportHeader report_header(const QueryReport& report) {
    // The values are passed by position, so their order must follow ReportHeader.
    return ReportHeader{report.clock_hz,
                        report.tile_count,
                        report.sample_count,
                        report.matched_sample_count,
                        report.profile_span_cycles,
                        report.profile_span_ms,
                        report.at_offset};
}

QueryComparison compare_reports(const QueryReport& before, const QueryReport& after,
                                SortBy sort_by) {
    QueryComparison comparison;
    comparison.before = report_header(before);
    comparison.after = report_header(after);
    comparison.span_change_cycles =
        signed_change(before.profile_span_cycles, after.profile_span_cycles);

    // Both sides by name, then one merge.
    const auto by_name = [](const GroupSummary* left, const GroupSummary* right) {
        return left->name < right->name;
    };
    // Sorting pointers leaves the const reports untouched and avoids moving whole summaries; they
    // point into the reports' own group lists.
    std::vector<const GroupSummary*> old_groups;
    std::vector<const GroupSummary*> new_groups;
    for (const GroupSummary& group : before.groups) {
        old_groups.push_back(&group);
    }
    for (const GroupSummary& group : after.groups) {
        new_groups.push_back(&group);
    }
    std::sort(old_groups.begin(), old_groups.end(), by_name);
    std::sort(new_groups.begin(), new_groups.end(), by_name);

    std::vector<std::pair<std::uint64_t, GroupComparison>> rows;  // (sort distance, row)
    rows.reserve(std::max(old_groups.size(), new_groups.size()));
    std::size_t o = 0;
    std::size_t n = 0;
    while (o < old_groups.size() || n < new_groups.size()) {
        GroupComparison row;
        // Both flags are true only when the two names are equal, and at least one is true while
        // either side has groups left. Old a, c against new b, c gives a as BeforeOnly, b as
        // AfterOnly, then c as Both. The size tests come first so that an exhausted side is not
        // indexed.
        const bool take_old = o < old_groups.size() && (n == new_groups.size() ||
                                                        old_groups[o]->name <= new_groups[n]->name);
        const bool take_new = n < new_groups.size() && (o == old_groups.size() ||
                                                        new_groups[n]->name <= old_groups[o]->name);
        if (take_old && take_new) {
            row.status = ComparisonStatus::Both;
            row.before = *old_groups[o++];
            row.after = *new_groups[n++];
            row.change = change_of(row.before, row.after);
        } else if (take_old) {
            // A one-sided row keeps its default-built change and absent side; the distance below
            // is then measured against that default.
            row.status = ComparisonStatus::BeforeOnly;
            row.before = *old_groups[o++];
        } else {
            row.status = ComparisonStatus::AfterOnly;
            row.after = *new_groups[n++];
        }
        const GroupSummary& named =
            row.status == ComparisonStatus::AfterOnly ? row.after : row.before;
        row.name = named.name;
        row.dimensions = named.dimensions;
        const std::uint64_t key_distance =
            distance(sort_figure(sort_by, row.before), sort_figure(sort_by, row.after));
        // The row is moved last, because named refers into it.
        rows.emplace_back(key_distance, std::move(row));
    }
    // Names are distinct, so this order is total and the result exact.
    std::sort(rows.begin(), rows.end(), [](const auto& left, const auto& right) {
        // Largest movement first, in either direction. Under SortBy::Name every distance is 0, so
        // names alone decide.
        if (left.first != right.first) {
            return left.first > right.first;
        }
        return left.second.name < right.second.name;
    });
    comparison.groups.reserve(rows.size());
    for (auto& [key_distance, row] : rows) {
        comparison.groups.push_back(std::move(row));
    }
    return comparison;
}

Slowdown slower_than(const QueryComparison& comparison, double percent, std::uint64_t min_cycles) {
    Slowdown slowdown;
    slowdown.span = grew_beyond(comparison.before.profile_span_cycles,
                                comparison.after.profile_span_cycles, percent, min_cycles);
    for (const GroupComparison& row : comparison.groups) {
        // Groups present on one side only have nothing to be compared with and are not reported.
        // The test uses phase cycles whatever figure ordered the rows, and the names come out in
        // row order.
        if (row.status == ComparisonStatus::Both &&
            grew_beyond(row.before.phase_cycles, row.after.phase_cycles, percent, min_cycles)) {
            slowdown.groups.push_back(row.name);
        }
    }
    return slowdown;
}

}  // namespace vek_profile
