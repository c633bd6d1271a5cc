/*
 * Turns query reports, exchange reports, calibration data and profile summaries into text, as
 * aligned tables or as CSV. A report table starts as a list of FieldColumn, whose closures give
 * the cell of row i on demand; chosen picks among them, and render_fields fixes a unit for each
 * time column before render_table asks for cells. The closures refer to the report's rows rather
 * than copying them, so the rows must outlive the columns. CSV bypasses the columns and writes a
 * fixed field order, with times left in milliseconds. Exchange output goes piecewise to a
 * TextSink, whose false return stops the writing; the other renderers return a string. Overloads
 * for several reports lead each row with its profile.
 */
#include "renderers.h"

#include <algorithm>
#include <functional>
#include <set>
#include <string_view>
#include <vector>

#include "csv.h"
#include "text_table.h"
#include "vek_profile_io/json_text.h"

namespace vek_profile_cli {
namespace {

using vek_profile::GroupSummary;
using vek_profile::QueryReport;
using vek_profile::SampleRecord;

std::string number(std::uint64_t value) {
    return std::to_string(value);
}

// Averages of cycles and tiles: two decimals read well and never hide a whole cycle.
std::string average(double value) {
    return fixed_text(value, 2);
}

// The CSV writers use this for floating-point values where the tables use average, so CSV figures
// are not cut to two decimals.
std::string exact(double value) {
    return vek_profile_io::json_number_text(value);
}

// "name: value" pairs on one line, two blanks apart.
std::string labelled(std::initializer_list<std::pair<std::string_view, std::string>> pairs) {
    std::string out;
    for (const auto& [label, value] : pairs) {
        // `out` is empty only before the first pair, since each pair adds at least ": ", even with
        // an empty label and value. The separator therefore never leads the line.
        out += out.empty() ? "" : "  ";
        out += label;
        out += ": ";
        out += value;
    }
    return out + "\n";
}

// The dimension names of the groups, in ascending order (one query gives all groups the same).
std::vector<std::string> dimension_names(const std::vector<GroupSummary>& groups) {
    // The set both removes duplicates and sorts, so the column order does not depend on the order
    // of the groups. When groups of several reports are passed together, the result is the union
    // of their names.
    std::set<std::string> names;
    for (const GroupSummary& group : groups) {
        for (const auto& [name, value] : group.dimensions) {
            names.insert(name);
        }
    }
    return {names.begin(), names.end()};
}

// A group lacking the dimension gives an empty cell. This matters when reports are joined: the
// columns are the union of all their dimensions, and each row must still fill every one of them.
std::string dimension_value(const GroupSummary& group, const std::string& name) {
    const auto found = group.dimensions.find(name);
    return found == group.dimensions.end() ? std::string() : found->second;
}

// The readable form for a table cell: entries a=1 and b=2 become "a=1, b=2", and a sample without
// metadata gives an empty cell. The CSV output uses metadata_json instead.
std::string metadata_text(const SampleRecord& sample) {
    std::string out;
    for (const auto& entry : sample.metadata) {
        out += out.empty() ? "" : ", ";
        out += entry.name + "=" + entry.value;
    }
    return out;
}

// An array of name/value objects rather than one object, so entries keep their order and a
// repeated name keeps each of its values. No metadata gives "[]".
std::string metadata_json(const SampleRecord& sample) {
    std::string out = "[";
    for (const auto& entry : sample.metadata) {
        // A size of 1 means that only the opening bracket is there, so this is the first entry and
        // takes no comma. Entries a=1 and b=2 give
        // [{"name":"a","value":"1"},{"name":"b","value":"2"}].
        out += out.size() == 1 ? "{\"name\":" : ",{\"name\":";
        vek_profile_io::append_json_string(out, entry.name);
        out += ",\"value\":";
        vek_profile_io::append_json_string(out, entry.value);
        out += '}';
    }
    return out + "]";
}

// Shows an empty name as a pair of quotes, so that its row does not look as if the cell were
// missing. Only the tables use it; the CSV writers put out the empty name itself.
std::string group_label(const std::string& name) {
    return name.empty() ? "\"\"" : name;
}

// The field names of a group after its name and dimensions, in JSON order.
constexpr std::string_view kGroupFields[] = {
    "sample_count",   "tile_count",           "phase_count", "phase_cycles", "phase_ms",
    "work_cycles",    "average_active_tiles", "mean_cycles", "p50_cycles",   "p95_cycles",
    "maximum_cycles", "first_offset",         "last_offset"};

// The cells of a group's fields; `milliseconds` and `average` write its floating-point ones.
template <class Milliseconds, class Average>
std::vector<std::string> group_cells(const GroupSummary& group, Milliseconds milliseconds,
                                     Average average) {
    // The order must match kGroupFields entry for entry: the CSV header comes from that list and
    // the cells from here, and nothing checks one against the other. A field added to one needs
    // the same place in the other.
    return {number(group.sample_count),
            number(group.tile_count),
            number(group.phase_count),
            number(group.phase_cycles),
            milliseconds(group.phase_ms),
            number(group.work_cycles),
            average(group.average_active_tiles),
            average(group.mean_cycles),
            number(group.p50_cycles),
            number(group.p95_cycles),
            number(group.maximum_cycles),
            number(group.first_offset),
            number(group.last_offset)};
}

// Serves both as the CSV header and as the names accepted for --columns. The order must follow
// exchange_cells, and the names must match those in exchange_columns, or an accepted name would
// pick no column.
constexpr std::string_view kExchangeFields[] = {
    "physical_tile", "sample_index", "phase",        "operation",    "event_cycles",
    "send",          "receive",      "simultaneous", "partner_busy", "idle"};

std::vector<std::string> exchange_cells(const vek_profile_io::ExchangeStepCounts& step) {
    return {number(step.physical_tile),
            number(step.sample_index),
            number(step.phase),
            step.operation,
            number(step.event_cycles),
            number(step.cycles.send),
            number(step.cycles.receive),
            number(step.cycles.simultaneous),
            number(step.cycles.partner_busy),
            number(step.cycles.idle)};
}

// The table form of a key's dimensions, "a=1, b=2"; dimensions_json is its counterpart for CSV.
std::string dimensions_text(const vek_profile::CalibrationKey& key) {
    std::string out;
    for (const auto& [name, value] : key.dimensions) {
        out += out.empty() ? "" : ", ";
        out += name + "=" + value;
    }
    return out;
}

// Writes all dimensions as one JSON object, so a measurement keeps a single dimensions cell in the
// CSV whatever its dimensions are. A key without dimensions gives "{}".
std::string dimensions_json(const vek_profile::CalibrationKey& key) {
    std::string out = "{";
    for (const auto& [name, value] : key.dimensions) {
        // As in metadata_json, a size of 1 means nothing follows the opening brace yet, so the
        // comma is left out.
        out += out.size() == 1 ? "" : ",";
        vek_profile_io::append_json_string(out, name);
        out += ':';
        vek_profile_io::append_json_string(out, value);
    }
    return out + "}";
}

// The header of calibration_csv, which lists its cells by hand in this same order; change both
// together.
constexpr std::string_view kMeasurementFields[] = {
    "kernel",        "dimensions", "sample_count",   "minimum_cycles",
    "median_cycles", "p95_cycles", "maximum_cycles", "maximum_ms"};

template <class Range>
std::vector<std::string> header_of(const Range& names) {
    // Iterators do not convert to strings, so the braces select the vector's range constructor,
    // which makes one string from each name, and not a list of two elements.
    return {std::begin(names), std::end(names)};
}

// A column of a table as a field of the results: its name, how its cells read, whether the
// default set shows it, and for a time its figure in milliseconds (shown in the column's unit).
struct FieldColumn {
    std::string name;
    Align align = Align::Right;
    bool in_default = true;
    // A column sets either `text` or `ms`. render_fields looks at `ms` first and calls `text` only
    // when `ms` is empty, so a column with neither would throw std::bad_function_call when its
    // first cell is asked for.
    std::function<std::string(std::size_t)> text;  // the cell of row i, unless a time
    std::function<double(std::size_t)> ms;         // the time of row i, for a time column
};

// The columns `choice` picks out of `all`, in its order; the first `kept` columns (the row's
// profile and name) are kept when the choice names columns.
std::vector<const FieldColumn*> chosen(const std::vector<FieldColumn>& all,
                                       const ColumnChoice& choice, std::size_t kept) {
    // The result points into `all`, so that vector must stay alive and unchanged while the
    // pointers are in use. Callers add their extra columns, such as the profile, before calling
    // this.
    std::vector<const FieldColumn*> out;
    // `wide` wins over a list of names: with both set, the names are ignored and every column is
    // shown.
    if (!choice.wide && !choice.names.empty()) {
        for (std::size_t i = 0; i < kept && i < all.size(); ++i) {
            out.push_back(&all[i]);
        }
        // The outer loop runs over the names, so the columns follow the user's order and not the
        // table's. A name without a column here is skipped. The search goes on after a match, so a
        // dimension that shares its name with a field brings in both columns.
        for (const std::string& name : choice.names) {
            for (const FieldColumn& column : all) {
                // Comparing addresses rather than names drops repeats: a name given twice, or one
                // naming an already kept column, adds nothing.
                if (column.name == name &&
                    std::find(out.begin(), out.end(), &column) == out.end()) {
                    out.push_back(&column);
                }
            }
        }
        // Nothing beyond the kept columns means that the names were meant for another table, so
        // this one falls back to its defaults. With the names {"offset"} and `kept` 1, the group
        // table holds just "name", 1 > 1 fails, and the default columns are shown, while the
        // sample table shows offset. The min covers a table with fewer columns than `kept`.
        if (out.size() > std::min(kept, all.size())) {
            return out;
        }
        out.clear();
    }
    for (const FieldColumn& column : all) {
        if (choice.wide || column.in_default) {
            out.push_back(&column);
        }
    }
    return out;
}

// The table of `row_count` rows with the chosen columns, handed to `sink`: a time column's unit
// is the one for its largest figure, named in its heading.
bool render_fields(const std::vector<const FieldColumn*>& fields, std::size_t row_count,
                   const TextSink& sink) {
    std::vector<Column> columns;
    // Runs parallel to `fields`; the entries of columns that are not times keep their initial
    // value and are never read.
    std::vector<TimeUnit> units(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const FieldColumn& field = *fields[i];
        // Only a time column needs this extra pass over the rows, because its heading names the
        // unit and must be known before the first row is written. Its `ms` function therefore runs
        // twice for each row.
        if (field.ms) {
            // Starting at 0 gives a table without rows a defined figure to choose the unit from.
            double largest = 0;
            for (std::size_t row = 0; row < row_count; ++row) {
                largest = std::max(largest, field.ms(row));
            }
            units[i] = time_unit(largest);
            columns.push_back({time_heading(field.name, units[i]), field.align});
        } else {
            columns.push_back({field.name, field.align});
        }
    }
    // Rows are made when render_table asks for them, so a long table needs no full set of cells
    // built here first. Each time cell uses the unit settled above, which keeps it in step with
    // its heading.
    return render_table(
        columns, row_count,
        [&](std::size_t row) {
            std::vector<std::string> cells;
            cells.reserve(fields.size());
            for (std::size_t i = 0; i < fields.size(); ++i) {
                cells.push_back(fields[i]->ms ? time_text(fields[i]->ms(row), units[i])
                                              : fields[i]->text(row));
            }
            return cells;
        },
        sink);
}

// Collects the same table in a string, for the renderers that return their text whole instead of
// writing to a sink.
std::string render_fields(const std::vector<const FieldColumn*>& fields, std::size_t row_count) {
    std::string out;
    render_fields(fields, row_count, appending_to(out));
    return out;
}

// A label and a single time, in the unit of that time: "profile_span_ns: 30.0".
std::pair<std::string, std::string> time_label(std::string_view field, double milliseconds) {
    // The label and the figure must use the same unit. It is chosen from this one value, so two
    // times printed by the same renderer may carry different units.
    const TimeUnit unit = time_unit(milliseconds);
    return {time_heading(field, unit), time_text(milliseconds, unit)};
}

// The columns of the group table: name, the dimensions, the group fields.
std::vector<FieldColumn> group_columns(const std::vector<GroupSummary>& groups) {
    // The member pointer is taken as `auto`, so members of different integer types can share this
    // helper; number widens them to 64 bits. The closure keeps a reference to `groups` and reads
    // the member when the cell is asked for.
    const auto whole = [&](const char* name, bool in_default, auto GroupSummary::*field) {
        return FieldColumn{name, Align::Right, in_default,
                           [&groups, field](std::size_t i) { return number(groups[i].*field); },
                           nullptr};
    };
    const auto two_decimals = [&](const char* name, bool in_default, double GroupSummary::*field) {
        return FieldColumn{name, Align::Right, in_default,
                           [&groups, field](std::size_t i) { return average(groups[i].*field); },
                           nullptr};
    };
    std::vector<FieldColumn> columns;
    columns.push_back({"name", Align::Left, true,
                       [&groups](std::size_t i) { return group_label(groups[i].name); }, nullptr});
    // Dimensions are off by default and appear when named or with `wide`. The closure copies
    // `name` because the list being looped over is a temporary that is gone once the loop ends,
    // long before the cells are read.
    for (const std::string& name : dimension_names(groups)) {
        columns.push_back(
            {name, Align::Left, false,
             [&groups, name](std::size_t i) { return dimension_value(groups[i], name); }, nullptr});
    }
    columns.push_back(whole("sample_count", true, &GroupSummary::sample_count));
    columns.push_back(whole("tile_count", true, &GroupSummary::tile_count));
    columns.push_back(whole("phase_count", false, &GroupSummary::phase_count));
    columns.push_back(whole("phase_cycles", true, &GroupSummary::phase_cycles));
    // Sets `ms` and leaves `text` empty, which makes it a time column: the heading and figures
    // follow the unit that render_fields picks, although a choice still names it "phase_ms".
    columns.push_back({"phase_ms", Align::Right, true, nullptr,
                       [&groups](std::size_t i) { return groups[i].phase_ms; }});
    columns.push_back(whole("work_cycles", true, &GroupSummary::work_cycles));
    columns.push_back(
        two_decimals("average_active_tiles", true, &GroupSummary::average_active_tiles));
    columns.push_back(two_decimals("mean_cycles", false, &GroupSummary::mean_cycles));
    columns.push_back(whole("p50_cycles", false, &GroupSummary::p50_cycles));
    columns.push_back(whole("p95_cycles", false, &GroupSummary::p95_cycles));
    columns.push_back(whole("maximum_cycles", true, &GroupSummary::maximum_cycles));
    columns.push_back(whole("first_offset", false, &GroupSummary::first_offset));
    columns.push_back(whole("last_offset", false, &GroupSummary::last_offset));
    return columns;
}

// The columns of the table of listed samples; `clock_hz(i)` is the clock of sample i's profile.
std::vector<FieldColumn> sample_columns(const std::vector<SampleRecord>& samples,
                                        std::function<std::uint64_t(std::size_t)> clock_hz) {
    // `cell` turns one sample into its text. It is copied into the closure because the lambdas
    // passed below are temporaries, while the samples themselves are only referred to.
    const auto text = [&](const char* name, Align align, bool in_default, auto cell) {
        return FieldColumn{name, align, in_default,
                           [&samples, cell](std::size_t i) { return cell(samples[i]); }, nullptr};
    };
    return {
        text("physical_tile", Align::Right, true,
             [](const SampleRecord& s) { return number(s.physical_tile); }),
        text("offset", Align::Right, true, [](const SampleRecord& s) { return number(s.offset); }),
        text("duration", Align::Right, true,
             [](const SampleRecord& s) { return number(s.duration); }),
        {"duration_ms", Align::Right, true, nullptr,
         [&samples, clock_hz](std::size_t i) {
             // The clock is asked for by row, since joined reports can hold samples from profiles
             // with different clocks. `clock_hz` is copied into the closure because this
             // function's parameter ends with the call.
             return vek_profile::cycles_to_ms(samples[i].duration, clock_hz(i));
         }},
        text("phase", Align::Right, false, [](const SampleRecord& s) { return number(s.phase); }),
        text("epoch", Align::Right, false, [](const SampleRecord& s) { return number(s.epoch); }),
        text("kind", Align::Left, true, [](const SampleRecord& s) { return s.kind; }),
        text("operation", Align::Left, true, [](const SampleRecord& s) { return s.operation; }),
        text("kernel", Align::Left, true, [](const SampleRecord& s) { return s.kernel; }),
        text("metadata", Align::Left, false,
             [](const SampleRecord& s) { return metadata_text(s); }),
    };
}

// The columns of the exchange table; `step(i)` is row i.
std::vector<FieldColumn> exchange_columns(
    const std::function<const vek_profile_io::ExchangeStepCounts&(std::size_t)>& step) {
    using Step = vek_profile_io::ExchangeStepCounts;
    // `step` is copied into each closure. The parameter is a reference, and callers pass a lambda
    // that is converted to a temporary std::function, so a captured reference would dangle by the
    // time the table is rendered.
    const auto whole = [&](const char* name, bool in_default, auto value) {
        return FieldColumn{name, Align::Right, in_default,
                           [step, value](std::size_t i) { return number(value(step(i))); },
                           nullptr};
    };
    return {
        whole("physical_tile", true, [](const Step& s) { return s.physical_tile; }),
        whole("sample_index", true, [](const Step& s) { return s.sample_index; }),
        whole("phase", false, [](const Step& s) { return s.phase; }),
        {"operation", Align::Left, true, [step](std::size_t i) { return step(i).operation; },
         nullptr},
        whole("event_cycles", true, [](const Step& s) { return s.event_cycles; }),
        whole("send", true, [](const Step& s) { return s.cycles.send; }),
        whole("receive", true, [](const Step& s) { return s.cycles.receive; }),
        whole("simultaneous", true, [](const Step& s) { return s.cycles.simultaneous; }),
        whole("partner_busy", true, [](const Step& s) { return s.cycles.partner_busy; }),
        whole("idle", true, [](const Step& s) { return s.cycles.idle; }),
    };
}

// The rows of several reports one after another: which report row i comes from, and its place
// there.
class ConcatenatedRows {
  public:
    template <class Reports, class Count>
    ConcatenatedRows(const Reports& reports, Count count) {
        // Stores the first overall row of each report. Counts of 3, 0 and 2 give the starts 0, 3,
        // 3 and a total of 5; an empty report shares its start with the next one.
        for (const auto& report : reports) {
            starts_.push_back(total_);
            total_ += count(report);
        }
    }
    std::size_t size() const { return total_; }
    // The report of row `row` and the row's index within it.
    std::pair<std::size_t, std::size_t> locate(std::size_t row) const {
        // Finds the first start beyond `row`; the report just before it owns the row. With the
        // starts 0, 3, 3, row 2 gives report 0, index 2, and row 4 gives report 2, index 1. Row 3
        // gives report 2, index 0: taking the last of equal starts is what steps over the empty
        // report 1.
        const auto after = std::upper_bound(starts_.begin(), starts_.end(), row);
        const std::size_t report = static_cast<std::size_t>(after - starts_.begin()) - 1;
        return {report, row - starts_[report]};
    }

  private:
    // Never decreases, because the counts are added up in order; the binary search in locate
    // relies on that.
    std::vector<std::size_t> starts_;
    std::size_t total_ = 0;
};

// Callers put this column first, and tables that follow the user's choice count it in `kept`, so a
// choice of other columns cannot remove the profile a row belongs to.
FieldColumn profile_column(std::function<std::string(std::size_t)> profile) {
    return {"profile", Align::Left, true, std::move(profile), nullptr};
}

// "": every name in `names` is one of `known`; else the error naming the first that is not.
vek_package::Status known_columns(const std::vector<std::string>& names,
                                  const std::vector<std::string_view>& known) {
    // Stops at the first unknown name, so one error is reported even if several names are wrong.
    // An empty list passes.
    for (const std::string& name : names) {
        if (std::find(known.begin(), known.end(), name) == known.end()) {
            // The list of valid names is put together only on failure. It lets the message show
            // what may be typed, comma-separated.
            std::string list;
            for (const std::string_view choice : known) {
                list += list.empty() ? "" : ",";
                list += choice;
            }
            return vek_package::make_error(
                vek_package::ErrorCode::InvalidArgument,
                "--columns: no column \"" + name + "\"; the columns are " + list);
        }
    }
    return {};
}

}  // namespace

vek_package::Status known_query_columns(const std::vector<std::string>& names) {
    // One choice serves both the group table and the sample table, so a name is accepted if either
    // may have it. The dimension names are fixed here while the table takes its own from the
    // groups; an accepted dimension that the report lacks finds no column, and chosen copes with
    // that.
    std::vector<std::string_view> known = {"name",         "epoch",       "phase",
                                           "physicalTile", "metadataKey", "metadataValue"};
    known.insert(known.end(), std::begin(kGroupFields), std::end(kGroupFields));
    // The sample columns "phase" and "epoch" are not repeated here, as the list above already has
    // them.
    for (const std::string_view field : {"physical_tile", "offset", "duration", "duration_ms",
                                         "kind", "kernel", "operation", "metadata"}) {
        known.push_back(field);
    }
    return known_columns(names, known);
}

// The exchange columns do not vary with the data, so the CSV field names are the complete list of
// valid choices.
vek_package::Status known_exchange_columns(const std::vector<std::string>& names) {
    return known_columns(names, {std::begin(kExchangeFields), std::end(kExchangeFields)});
}

std::string query_table(const QueryReport& report, const ColumnChoice& choice) {
    std::string out;
    out += labelled({{"clock_hz", number(report.clock_hz)}});
    out += labelled({{"tile_count", number(report.tile_count)},
                     {"sample_count", number(report.sample_count)},
                     {"matched_sample_count", number(report.matched_sample_count)}});
    const auto [span_label, span_text] = time_label("profile_span_ms", report.profile_span_ms);
    out += labelled(
        {{"profile_span_cycles", number(report.profile_span_cycles)}, {span_label, span_text}});
    // Tests whether an offset is present, not its value, so an offset of 0 is still printed.
    if (report.at_offset) {
        out += labelled({{"at_offset", number(*report.at_offset)}});
    }
    out += "\n";
    const std::vector<FieldColumn> groups = group_columns(report.groups);
    // Keeps the first column, the group name, whichever fields the user picks.
    out += render_fields(chosen(groups, choice, 1), report.groups.size());
    // Without listed samples the whole section is left out, heading included. Its table keeps no
    // fixed column, since a single report needs no profile and samples have no name column.
    if (!report.samples.empty()) {
        out += "\nsamples\n";
        const std::uint64_t clock_hz = report.clock_hz;
        const std::vector<FieldColumn> samples =
            sample_columns(report.samples, [clock_hz](std::size_t) { return clock_hz; });
        out += render_fields(chosen(samples, choice, 0), report.samples.size());
    }
    return out;
}

std::string query_table(const std::vector<NamedQueryReport>& reports, const ColumnChoice& choice) {
    const auto name = [&reports](std::size_t i) { return reports[i].profile; };
    const auto whole = [&reports](const char* field, auto value) {
        return FieldColumn{
            field, Align::Right, true,
            [&reports, value](std::size_t i) { return number(value(reports[i].report)); }, nullptr};
    };
    // One row for each report, in place of the labelled lines that the single-report overload
    // prints.
    std::vector<FieldColumn> totals = {
        profile_column(name),
        whole("clock_hz", [](const QueryReport& r) { return r.clock_hz; }),
        whole("tile_count", [](const QueryReport& r) { return r.tile_count; }),
        whole("sample_count", [](const QueryReport& r) { return r.sample_count; }),
        whole("matched_sample_count", [](const QueryReport& r) { return r.matched_sample_count; }),
        whole("profile_span_cycles", [](const QueryReport& r) { return r.profile_span_cycles; }),
        {"profile_span_ms", Align::Right, true, nullptr,
         [&reports](std::size_t i) { return reports[i].report.profile_span_ms; }},
    };
    // The column is added as soon as one report has an offset; reports without one get a blank
    // cell, which keeps them distinct from an offset of 0. It must be added before chosen runs,
    // because growing `totals` could move the columns its pointers refer to.
    if (std::any_of(reports.begin(), reports.end(),
                    [](const NamedQueryReport& named) { return named.report.at_offset; })) {
        totals.push_back({"at_offset", Align::Right, true,
                          [&reports](std::size_t i) {
                              const auto& at = reports[i].report.at_offset;
                              return at ? number(*at) : std::string();
                          },
                          nullptr});
    }
    // An empty choice selects the default columns, which here are all of them: the user's choice
    // governs the group and sample tables, not the totals.
    std::string out = render_fields(chosen(totals, {}, 0), reports.size());
    out += "\n";

    // The rows of all reports are joined into one list, so that they share one set of dimension
    // columns and one unit for each time column and can be compared across profiles. The owner
    // vectors run parallel to them and hold each row's report index.
    std::vector<GroupSummary> groups;
    std::vector<SampleRecord> samples;
    std::vector<std::size_t> group_owner;
    std::vector<std::size_t> sample_owner;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        groups.insert(groups.end(), reports[i].report.groups.begin(),
                      reports[i].report.groups.end());
        // resize writes `i` only into the entries it adds. Reports with 2 and 3 groups give 0, 0
        // and then 0, 0, 1, 1, 1; a report without groups adds none.
        group_owner.resize(groups.size(), i);
        samples.insert(samples.end(), reports[i].report.samples.begin(),
                       reports[i].report.samples.end());
        sample_owner.resize(samples.size(), i);
    }
    std::vector<FieldColumn> group_table = group_columns(groups);
    group_table.insert(group_table.begin(), profile_column([&](std::size_t row) {
                           return reports[group_owner[row]].profile;
                       }));
    // Keeps two columns, the profile and the group name, since together they say what a row is
    // about.
    out += render_fields(chosen(group_table, choice, 2), groups.size());
    if (!samples.empty()) {
        out += "\nsamples\n";
        // Each duration is converted with the clock of the report its sample came from, found
        // through sample_owner.
        std::vector<FieldColumn> sample_table = sample_columns(
            samples, [&](std::size_t row) { return reports[sample_owner[row]].report.clock_hz; });
        sample_table.insert(sample_table.begin(), profile_column([&](std::size_t row) {
                                return reports[sample_owner[row]].profile;
                            }));
        out += render_fields(chosen(sample_table, choice, 1), samples.size());
    }
    return out;
}

std::string query_csv(const std::vector<NamedQueryReport>& reports, bool list_samples) {
    std::string out;
    // The header is written once and must fit the rows of all reports, so the dimension names are
    // gathered from every group before any record goes out.
    std::vector<GroupSummary> every_group;
    for (const NamedQueryReport& named : reports) {
        every_group.insert(every_group.end(), named.report.groups.begin(),
                           named.report.groups.end());
    }
    const std::vector<std::string> dimensions = dimension_names(every_group);
    every_group.clear();
    if (list_samples) {
        // The names must stay in the order of the sample cells written further down; both are
        // listed by hand. Sample CSV replaces the group CSV, it does not follow it.
        append_csv_record(out, {"profile", "physical_tile", "offset", "duration", "phase", "epoch",
                                "kind", "operation", "kernel", "metadata"});
    } else {
        std::vector<std::string> header = {"profile", "name"};
        header.insert(header.end(), dimensions.begin(), dimensions.end());
        header.insert(header.end(), std::begin(kGroupFields), std::end(kGroupFields));
        append_csv_record(out, header);
    }
    for (const NamedQueryReport& named : reports) {
        if (list_samples) {
            for (const SampleRecord& sample : named.report.samples) {
                append_csv_record(
                    out, {named.profile, number(sample.physical_tile), number(sample.offset),
                          number(sample.duration), number(sample.phase), number(sample.epoch),
                          sample.kind, sample.operation, sample.kernel, metadata_json(sample)});
            }
            continue;
        }
        for (const GroupSummary& group : named.report.groups) {
            std::vector<std::string> row = {named.profile, group.name};
            // Goes through the shared dimension list, not the group's own, so every row has the
            // header's number of cells, blank where this group lacks a dimension.
            for (const std::string& name : dimensions) {
                row.push_back(dimension_value(group, name));
            }
            // The cells are a temporary vector that lives until the loop ends, so they can be
            // moved out instead of copied.
            for (std::string& cell : group_cells(group, exact, exact)) {
                row.push_back(std::move(cell));
            }
            append_csv_record(out, row);
        }
    }
    return out;
}

// The form for one report: the same records without the profile column, and dimensions taken from
// this report alone. The header is written even when no sample or group follows.
std::string query_csv(const QueryReport& report, bool list_samples) {
    std::string out;
    if (list_samples) {
        append_csv_record(out, {"physical_tile", "offset", "duration", "phase", "epoch", "kind",
                                "operation", "kernel", "metadata"});
        for (const SampleRecord& sample : report.samples) {
            append_csv_record(
                out, {number(sample.physical_tile), number(sample.offset), number(sample.duration),
                      number(sample.phase), number(sample.epoch), sample.kind, sample.operation,
                      sample.kernel, metadata_json(sample)});
        }
        return out;
    }
    // Rows below walk this same sorted list, which keeps their dimension cells under the right
    // headings.
    const std::vector<std::string> dimensions = dimension_names(report.groups);
    std::vector<std::string> header = {"name"};
    header.insert(header.end(), dimensions.begin(), dimensions.end());
    header.insert(header.end(), std::begin(kGroupFields), std::end(kGroupFields));
    append_csv_record(out, header);
    for (const GroupSummary& group : report.groups) {
        std::vector<std::string> row = {group.name};
        for (const std::string& name : dimensions) {
            row.push_back(dimension_value(group, name));
        }
        for (std::string& cell : group_cells(group, exact, exact)) {
            row.push_back(std::move(cell));
        }
        append_csv_record(out, row);
    }
    return out;
}

// The totals are sent as one piece and the table of steps after them. The choice of columns
// affects only the steps.
bool write_exchange_table(const vek_profile_io::ExchangeReport& report, const ColumnChoice& choice,
                          const TextSink& sink) {
    std::string totals = labelled({{"sample_count", number(report.steps.size())}});
    // The sums on two lines, so that sums of up to 20 digits keep within 120 characters.
    totals += "total  " + labelled({{"event_cycles", number(report.total_event_cycles)},
                                    {"send", number(report.total.send)},
                                    {"receive", number(report.total.receive)}});
    totals += "total  " + labelled({{"simultaneous", number(report.total.simultaneous)},
                                    {"partner_busy", number(report.total.partner_busy)},
                                    {"idle", number(report.total.idle)}});
    totals += "\n";
    // The lambda's `const auto&` return type matters: without it the step would be returned by
    // value, and the reference that exchange_columns reads through would point to a destroyed
    // copy.
    const std::vector<FieldColumn> columns =
        exchange_columns([&report](std::size_t i) -> const auto& { return report.steps[i]; });
    // If the sink refuses the totals, the table is not started, and the caller gets false either
    // way.
    return sink(totals) && render_fields(chosen(columns, choice, 0), report.steps.size(), sink);
}

// Hands the sink one record at a time, so the whole CSV never has to be held in memory. A false
// from the sink ends the writing at once and is passed on; a report without steps gives just the
// header.
bool write_exchange_csv(const vek_profile_io::ExchangeReport& report, const TextSink& sink) {
    std::string record;
    append_csv_record(record, header_of(kExchangeFields));
    if (!sink(record)) {
        return false;
    }
    for (const auto& step : report.steps) {
        // append_csv_record adds to the string, so without clearing it each call would send the
        // earlier records again. Reusing the string also keeps its storage between steps.
        record.clear();
        append_csv_record(record, exchange_cells(step));
        if (!sink(record)) {
            return false;
        }
    }
    return true;
}

// Each entry's `report` is dereferenced without a check, so it must refer to a report that lives
// until this returns.
bool write_exchange_table(const std::vector<NamedExchangeReport>& reports,
                          const ColumnChoice& choice, const TextSink& sink) {
    using Report = vek_profile_io::ExchangeReport;
    const auto whole = [&reports](const char* field, auto value) {
        return FieldColumn{
            field, Align::Right, true,
            [&reports, value](std::size_t i) { return number(value(*reports[i].report)); },
            nullptr};
    };
    const std::vector<FieldColumn> totals = {
        profile_column([&reports](std::size_t i) { return reports[i].profile; }),
        whole("sample_count", [](const Report& r) { return r.steps.size(); }),
        whole("event_cycles", [](const Report& r) { return r.total_event_cycles; }),
        whole("send", [](const Report& r) { return r.total.send; }),
        whole("receive", [](const Report& r) { return r.total.receive; }),
        whole("simultaneous", [](const Report& r) { return r.total.simultaneous; }),
        whole("partner_busy", [](const Report& r) { return r.total.partner_busy; }),
        whole("idle", [](const Report& r) { return r.total.idle; }),
    };
    // The totals have one row for each report and ignore the user's choice. The blank line parts
    // them from the steps, and a refusal at either point skips the rest.
    if (!render_fields(chosen(totals, {}, 0), reports.size(), sink) || !sink("\n")) {
        return false;
    }
    // Steps are located inside their own reports rather than copied into a joined list, as
    // query_table does with its groups.
    const ConcatenatedRows rows(
        reports, [](const NamedExchangeReport& r) { return r.report->steps.size(); });
    // Each cell looks up its row anew, a binary search over the reports. The return type is
    // spelled out so that the step is handed back by reference and not as a copy. The closures
    // refer to `rows`, which must last until the table is written.
    std::vector<FieldColumn> columns =
        exchange_columns([&](std::size_t row) -> const vek_profile_io::ExchangeStepCounts& {
            const auto [report, index] = rows.locate(row);
            return reports[report].report->steps[index];
        });
    columns.insert(columns.begin(), profile_column([&](std::size_t row) {
                       return reports[rows.locate(row).first].profile;
                   }));
    // Keeps the profile column in front, while the remaining columns follow the choice or the
    // defaults.
    return render_fields(chosen(columns, choice, 1), rows.size(), sink);
}

bool write_exchange_csv(const std::vector<NamedExchangeReport>& reports, const TextSink& sink) {
    std::string record;
    std::vector<std::string> header = {"profile"};
    header.insert(header.end(), std::begin(kExchangeFields), std::end(kExchangeFields));
    append_csv_record(record, header);
    if (!sink(record)) {
        return false;
    }
    for (const NamedExchangeReport& named : reports) {
        for (const auto& step : named.report->steps) {
            // exchange_cells knows nothing of profiles, so the profile is put in front here to
            // match the header, where "profile" comes first.
            std::vector<std::string> cells = exchange_cells(step);
            cells.insert(cells.begin(), named.profile);
            record.clear();
            append_csv_record(record, cells);
            if (!sink(record)) {
                return false;
            }
        }
    }
    return true;
}

std::string calibration_table(const vek_profile::CalibrationDatabase& database) {
    std::string out;
    out += labelled({{"schema_version", number(database.schema_version)}});
    out += labelled({{"target", printable(database.target)}});
    out += labelled({{"build_id", printable(database.build_id)}});
    out += labelled({{"clock_hz", number(database.clock_hz)}});
    out += labelled({{"measurements", number(database.measurements.size())}});
    out += "\n";
    // The closures below refer to the measurements in `database` itself, so nothing is copied.
    const auto& measurements = database.measurements;
    const auto whole = [&](const char* name, auto value) {
        return FieldColumn{
            name, Align::Right, true,
            [&measurements, value](std::size_t i) { return number(value(measurements[i])); },
            nullptr};
    };
    using Measurement = vek_profile::CalibrationMeasurement;
    const std::vector<FieldColumn> columns = {
        {"kernel", Align::Left, true,
         [&measurements](std::size_t i) { return measurements[i].key.kernel; }, nullptr},
        {"dimensions", Align::Left, true,
         [&measurements](std::size_t i) { return dimensions_text(measurements[i].key); }, nullptr},
        whole("sample_count", [](const Measurement& m) { return m.samples; }),
        whole("minimum_cycles", [](const Measurement& m) { return m.minimum_cycles; }),
        whole("median_cycles", [](const Measurement& m) { return m.median_cycles; }),
        whole("p95_cycles", [](const Measurement& m) { return m.p95_cycles; }),
        whole("maximum_cycles", [](const Measurement& m) { return m.maximum_cycles; }),
        {"maximum_ms", Align::Right, true, nullptr,
         [&measurements, &database](std::size_t i) {
             // The measurement holds cycles only; the time is worked out here from the one clock
             // of the database. As a time column it may be shown in a unit other than
             // milliseconds, unlike in calibration_csv.
             return vek_profile::cycles_to_ms(measurements[i].maximum_cycles, database.clock_hz);
         }},
    };
    // No choice is offered for this table, so the empty one shows all of its columns, each of
    // which is a default.
    return out + render_fields(chosen(columns, {}, 0), measurements.size());
}

std::string calibration_csv(const vek_profile::CalibrationDatabase& database) {
    std::string out;
    append_csv_record(out, header_of(kMeasurementFields));
    for (const auto& measurement : database.measurements) {
        // The cells must follow kMeasurementFields. The last one is always in milliseconds, as its
        // heading is fixed, and is derived from the cell before it.
        append_csv_record(
            out,
            {measurement.key.kernel, dimensions_json(measurement.key), number(measurement.samples),
             number(measurement.minimum_cycles), number(measurement.median_cycles),
             number(measurement.p95_cycles), number(measurement.maximum_cycles),
             exact(vek_profile::cycles_to_ms(measurement.maximum_cycles, database.clock_hz))});
    }
    return out;
}

std::string info_table(const vek_profile_io::ProfileSummary& summary) {
    std::string out;
    out += labelled({{"file", printable(summary.file)}});
    out += labelled({{"clock_hz", number(summary.clock_hz)}});
    out += labelled({{"tile_count", number(summary.tile_count)},
                     {"empty_tile_count", number(summary.empty_tile_count)}});
    out += labelled({{"sample_count", number(summary.sample_count)}});
    out += "\n";
    // The tables of this function have fixed columns and short lists, so their cells are collected
    // up front and given to render_table directly, without FieldColumn.
    std::vector<std::vector<std::string>> rows;
    for (const auto& kind : summary.kinds) {
        rows.push_back({kind.kind, number(kind.sample_count)});
    }
    out += render_table({{"kind", Align::Left}, {"sample_count", Align::Right}}, rows);
    out += "\n";
    const auto [span_label, span_text] = time_label("profile_span_ms", summary.profile_span_ms);
    out += labelled(
        {{"profile_span_cycles", number(summary.profile_span_cycles)}, {span_label, span_text}});
    // Each span gets its own unit from its own size, so the two labels need not end in the same
    // one.
    const auto [shared_label, shared_text] =
        time_label("shared_clock_span_ms", summary.shared_clock_span_ms);
    out += labelled({{"shared_clock_span_cycles", number(summary.shared_clock_span_cycles)},
                     {shared_label, shared_text}});

    // What the filters of a query can name, each list under its field name.
    const auto named = [&out](std::string_view list, std::string_view field,
                              const std::vector<vek_profile_io::NamedSampleCount>& counts) {
        std::vector<std::vector<std::string>> rows;
        for (const auto& count : counts) {
            rows.push_back({printable(group_label(count.name)), number(count.sample_count)});
        }
        out += "\n" + std::string(list) + "\n";
        out +=
            render_table({{std::string(field), Align::Left}, {"sample_count", Align::Right}}, rows);
    };
    // The counterpart of `named` for lists keyed by a number, which is aligned right. Both lambdas
    // append to `out` at once, so the order of the calls below is the order of the sections in the
    // output.
    const auto numbered = [&out](std::string_view list, std::string_view field,
                                 const std::vector<vek_profile_io::NumberSampleCount>& counts) {
        std::vector<std::vector<std::string>> rows;
        for (const auto& count : counts) {
            rows.push_back({number(count.number), number(count.sample_count)});
        }
        out += "\n" + std::string(list) + "\n";
        out += render_table({{std::string(field), Align::Right}, {"sample_count", Align::Right}},
                            rows);
    };
    named("kernels", "kernel", summary.kernels);
    out += "\n" + labelled({{"operation_count", number(summary.operation_count)}});
    named("operations", "operation", summary.operations);
    // Metadata has a third column, the count of distinct values, so neither lambda fits and its
    // table is built by hand.
    std::vector<std::vector<std::string>> metadata_rows;
    for (const auto& name : summary.metadata) {
        metadata_rows.push_back({printable(group_label(name.name)),
                                 number(name.distinct_value_count), number(name.sample_count)});
    }
    out += "\nmetadata\n";
    out += render_table({{"name", Align::Left},
                         {"distinct_value_count", Align::Right},
                         {"sample_count", Align::Right}},
                        metadata_rows);
    numbered("phases", "phase", summary.phases);
    numbered("tiles", "physical_tile", summary.tiles);
    return out;
}

}  // namespace vek_profile_cli
