// The table and CSV forms of the tool's results. (The JSON forms live in vek_profile_io.) Every
// form names a field the same way: table headings, the labels of the totals above a table and CSV
// headers are the field names of the JSON documents, but that a table shows a time in the unit
// its column (or, above a table, the figure) reads best in and names that unit in place of the
// field's "ms" (`phase_µs` for `phase_ms`). Totals stand apart from the rows of data: above a
// table, and never in CSV, whose rows are all data. Tables write figures in fixed notation and
// show a default set of columns that keeps a line of the usual results within 120 characters.
// A function returns the text for standard output, or hands it to a sink a line at a time
// (`write_…`, for results too big to hold as text as well; false when the sink refused a line).
// Pure apart from the sink; never fails.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "text_table.h"
#include "vek_package/result.h"
#include "vek_profile/calibration.h"
#include "vek_profile/query.h"
#include "vek_profile_io/exchange_report.h"
#include "vek_profile_io/profile_summary.h"

namespace vek_profile_cli {

// Which columns a table shows: its default set, every column (`wide`), or the ones named.
struct ColumnChoice {
    bool wide = false;
    std::vector<std::string> names;  // field names, in the order shown; empty: the default set
};

// Success when each of `names` names a column of the query's tables (the group table's name,
// dimensions and fields, the listed samples' fields), or of the exchange table; otherwise an
// InvalidArgument error for the first that does not ("--columns: no column ...").
vek_package::Status known_query_columns(const std::vector<std::string>& names);
vek_package::Status known_exchange_columns(const std::vector<std::string>& names);

// Totals above a table of the groups, then, when samples were listed, a table of them.
// Durations show in cycles and in time. Each table shows the columns of `choice` it has, in its
// order; the group table always starts with the name, and a table that has none of the named
// columns shows its default set. By default the group table shows name, sample_count,
// tile_count, phase_cycles, phase_ms, work_cycles, average_active_tiles and maximum_cycles; the
// sample table all fields but phase, epoch and metadata.
std::string query_table(const vek_profile::QueryReport& report, const ColumnChoice& choice = {});

// A header row and one row per group; with `list_samples`, one row per listed sample instead.
// Group rows carry one column per dimension name; a sample's metadata is one JSON array cell.
std::string query_csv(const vek_profile::QueryReport& report, bool list_samples);

// The number of exchange samples and the totals, then one row per exchange sample, with the
// columns of `choice` (by default all but phase); and a header row and one row per exchange
// sample.
bool write_exchange_table(const vek_profile_io::ExchangeReport& report, const ColumnChoice& choice,
                          const TextSink& sink);
bool write_exchange_csv(const vek_profile_io::ExchangeReport& report, const TextSink& sink);

// The results of one command over several profiles, each under the name of its profile, in the
// order the profiles were given. Each form shows every profile's rows in that order, a `profile`
// column first.
struct NamedQueryReport {
    std::string profile;
    vek_profile::QueryReport report;
};
struct NamedExchangeReport {
    std::string profile;
    std::shared_ptr<const vek_profile_io::ExchangeReport> report;  // never null
};

// A table of every profile's totals, then one table of the groups of all profiles and, when
// samples were listed, one of the samples; `choice` as for one report (the profile column always
// shows). A time column's unit suits its largest figure over all profiles.
std::string query_table(const std::vector<NamedQueryReport>& reports,
                        const ColumnChoice& choice = {});

// The CSV of one report with a profile column first, the rows of each profile in turn; the
// dimension columns are those of every profile's groups.
std::string query_csv(const std::vector<NamedQueryReport>& reports, bool list_samples);

// A table of every profile's exchange totals, then one table of the exchange samples of all.
bool write_exchange_table(const std::vector<NamedExchangeReport>& reports,
                          const ColumnChoice& choice, const TextSink& sink);
bool write_exchange_csv(const std::vector<NamedExchangeReport>& reports, const TextSink& sink);

// The database's identity above a table of its measurements.
std::string calibration_table(const vek_profile::CalibrationDatabase& database);

// A header row and one row per measurement; its dimensions are one JSON object cell.
std::string calibration_csv(const vek_profile::CalibrationDatabase& database);

// Clock, tiles and samples, a table of the samples per kind, and the spans of the timeline.
std::string info_table(const vek_profile_io::ProfileSummary& summary);

}  // namespace vek_profile_cli
