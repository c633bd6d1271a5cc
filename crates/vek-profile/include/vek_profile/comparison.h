// Two answers to the same query side by side: the reports' headers and, per group name found in
// either report, both summaries and their differences (after minus before). Groups are matched by
// name alone, so a comparison means something only when both reports come from the same query.
//
// Pure: `compare_reports` and `slower_than` borrow the reports, keep no state, never fail, and
// the comparison owns every text it holds. They work on reports of either profile model alike.
// Cycle figures are on each profile's own normalised timeline (see timeline.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vek_profile/group_stats.h"
#include "vek_profile/query.h"

namespace vek_profile {

// The figures of a report that describe the profile and the match rather than one group.
struct ReportHeader {
    std::uint64_t clock_hz = 0;
    std::size_t tile_count = 0;
    std::size_t sample_count = 0;
    std::size_t matched_sample_count = 0;
    std::uint64_t profile_span_cycles = 0;
    double profile_span_ms = 0.0;
    std::optional<std::uint64_t> at_offset;

    friend bool operator==(const ReportHeader&, const ReportHeader&) = default;
};

// The header fields of `report`, copied.
ReportHeader report_header(const QueryReport& report);

// Which reports hold a group.
enum class ComparisonStatus : std::uint8_t {
    Both,        // both reports have a group of this name
    BeforeOnly,  // the group is gone from the after report
    AfterOnly,   // the group is new in the after report
};

// after − before of each figure of a group present on both sides. Integer differences are exact
// when they fit in 64 signed bits and saturate at its limits otherwise.
struct GroupChange {
    std::int64_t sample_count = 0;
    std::int64_t tile_count = 0;
    std::int64_t phase_count = 0;
    std::int64_t phase_cycles = 0;
    std::int64_t work_cycles = 0;
    std::int64_t p50_cycles = 0;
    std::int64_t p95_cycles = 0;
    std::int64_t maximum_cycles = 0;
    std::int64_t first_offset = 0;
    std::int64_t last_offset = 0;
    double phase_ms = 0.0;
    double average_active_tiles = 0.0;
    double mean_cycles = 0.0;

    friend bool operator==(const GroupChange&, const GroupChange&) = default;
};

// One group name of either report.
struct GroupComparison {
    std::string name;
    Dimensions dimensions;  // of whichever side has the group (equal on both: same query)
    ComparisonStatus status = ComparisonStatus::Both;
    GroupSummary before;                // a default (all zero) summary when status is AfterOnly
    GroupSummary after;                 // a default (all zero) summary when status is BeforeOnly
    std::optional<GroupChange> change;  // present exactly when status is Both

    friend bool operator==(const GroupComparison&, const GroupComparison&) = default;
};

struct QueryComparison {
    ReportHeader before;
    ReportHeader after;
    std::int64_t span_change_cycles = 0;  // after − before of profile_span_cycles, saturating
    std::vector<GroupComparison> groups;  // see `compare_reports` for the order

    friend bool operator==(const QueryComparison&, const QueryComparison&) = default;
};

// Matches the groups of `before` and `after` by name, one row per name found in either. Rows are
// ordered by the absolute difference of `sort_by`'s figure (phase cycles, work cycles, maximum
// cycles or samples; an absent side counts as 0), largest first, then by name ascending byte by
// byte; with SortBy::Name by name alone. Pass the sort key of the query that made both reports.
// Each report must name each group once, as a query's report does. Never fails.
QueryComparison compare_reports(const QueryReport& before, const QueryReport& after,
                                SortBy sort_by = SortBy::PhaseCycles);

// What a regression gate found: whether the span and which groups grew beyond the threshold.
struct Slowdown {
    bool span = false;                // profile_span_cycles grew beyond the threshold
    std::vector<std::string> groups;  // names of the Both rows whose phase cycles did, in row order

    friend bool operator==(const Slowdown&, const Slowdown&) = default;
};

// A figure grew beyond the threshold when after > before × (1 + percent / 100) and
// after − before ≥ min_cycles; growth from 0 is beyond every percentage. Only the span and the
// phase cycles of groups present on both sides are judged. `percent` is finite and not negative.
Slowdown slower_than(const QueryComparison& comparison, double percent, std::uint64_t min_cycles);

}  // namespace vek_profile
