// The human and CSV forms of the tool's results. (The JSON forms live in vek_profile_io.) Each
// returns the whole text for standard output. Pure; never fails.
#pragma once

#include <string>
#include <string_view>

#include "vek_package/profile.h"
#include "vek_package/profile_store.h"
#include "vek_profile/calibration.h"
#include "vek_profile/query.h"
#include "vek_profile_io/exchange_report.h"

namespace vek_profile_cli {

// Totals above a table of the groups, then, when samples were listed, a table of them.
// Durations show in cycles and milliseconds.
std::string query_table(const vek_profile::QueryReport& report);

// A header row and one row per group; with `list_samples`, one row per listed sample instead.
// Group rows carry one column per dimension name; a sample's metadata is one JSON array cell.
std::string query_csv(const vek_profile::QueryReport& report, bool list_samples);

// One row per exchange sample and a last row of totals.
std::string exchange_table(const vek_profile_io::ExchangeReport& report);

// One record per exchange sample, then a "total" record whose tile and sample fields are empty.
std::string exchange_csv(const vek_profile_io::ExchangeReport& report);

// The database's identity above a table of its measurements.
std::string calibration_table(const vek_profile::CalibrationDatabase& database);

// Clock, tiles, samples, samples per kind and the span on the timeline (`cropped`: the default
// query's report; `shared`: the same with a shared clock).
std::string info_text(std::string_view file, const vek_package::ProfileStore& profile,
                      const vek_profile::QueryReport& cropped,
                      const vek_profile::QueryReport& shared);

}  // namespace vek_profile_cli
