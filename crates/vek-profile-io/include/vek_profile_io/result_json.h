// The JSON documents of the tool's results: the query report, the comparison of two, the
// exchange-role counts and the calibration database. Field names and order are fixed;
// floating-point figures use `json_number_text`. Pure; each returns the whole document, ending in a
// newline.
#pragma once

#include <string>

#include "vek_profile/calibration.h"
#include "vek_profile/comparison.h"
#include "vek_profile/query.h"
#include "vek_profile_io/exchange_report.h"

namespace vek_profile_io {

// clock_hz, tile_count, sample_count, matched_sample_count, profile_span_cycles,
// profile_span_ms, at_offset (null when absent), groups, samples.
std::string write_query_report_json(const vek_profile::QueryReport& report);

// before and after (each the members of `write_query_report_json` before its groups),
// span_change_cycles, groups (name, dimensions, status "both" | "before-only" | "after-only",
// before and after: the group as `write_query_report_json` writes it, or null on the side without
// it; change: after − before of sample_count, tile_count, phase_count, phase_cycles, work_cycles,
// p50_cycles, p95_cycles, maximum_cycles, first_offset and last_offset, or null unless both sides
// have the group).
std::string write_query_comparison_json(const vek_profile::QueryComparison& comparison);

// steps (physical_tile, sample_index, phase, operation, event_cycles, send, receive,
// simultaneous, partner_busy, idle) and total (event_cycles and the five counts, summed).
std::string write_exchange_report_json(const ExchangeReport& report);

// schema_version, target, build_id, clock_hz, measurements (kernel, dimensions, samples,
// minimum_cycles, median_cycles, p95_cycles, maximum_cycles) in the database's order.
std::string write_calibration_json(const vek_profile::CalibrationDatabase& database);

}  // namespace vek_profile_io
