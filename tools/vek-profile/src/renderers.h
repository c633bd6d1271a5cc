// The table and CSV forms of the tool's results. (The JSON forms live in vek_profile_io.) Every
// form names a field the same way: table headings, the labels of the totals above a table and CSV
// headers are the field names of the JSON documents. Totals stand apart from the rows of data:
// above a table, and never in CSV, whose rows are all data. Tables write figures in fixed
// notation. Each function returns the whole text for standard output. Pure; never fails.
#pragma once

#include <string>

#include "text_table.h"
#include "vek_profile/calibration.h"
#include "vek_profile/query.h"
#include "vek_profile_io/exchange_report.h"
#include "vek_profile_io/profile_summary.h"

namespace vek_profile_cli {

// Totals above a table of the groups, then, when samples were listed, a table of them.
// Durations show in cycles and milliseconds.
std::string query_table(const vek_profile::QueryReport& report);

// A header row and one row per group; with `list_samples`, one row per listed sample instead.
// Group rows carry one column per dimension name; a sample's metadata is one JSON array cell.
std::string query_csv(const vek_profile::QueryReport& report, bool list_samples);

// The number of exchange samples and the totals, then one row per exchange sample.
std::string exchange_table(const vek_profile_io::ExchangeReport& report);

// A header row and one row per exchange sample.
std::string exchange_csv(const vek_profile_io::ExchangeReport& report);

// The same texts handed to `sink` a line at a time, for reports too big to hold as text as
// well; false when the sink refused a line.
bool write_exchange_table(const vek_profile_io::ExchangeReport& report, const TextSink& sink);
bool write_exchange_csv(const vek_profile_io::ExchangeReport& report, const TextSink& sink);

// The database's identity above a table of its measurements.
std::string calibration_table(const vek_profile::CalibrationDatabase& database);

// A header row and one row per measurement; its dimensions are one JSON object cell.
std::string calibration_csv(const vek_profile::CalibrationDatabase& database);

// Clock, tiles and samples, a table of the samples per kind, and the spans of the timeline.
std::string info_table(const vek_profile_io::ProfileSummary& summary);

}  // namespace vek_profile_cli
