#include "renderers.h"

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

std::string exact(double value) {
    return vek_profile_io::json_number_text(value);
}

// "name: value" pairs on one line, two blanks apart.
std::string labelled(std::initializer_list<std::pair<std::string_view, std::string>> pairs) {
    std::string out;
    for (const auto& [label, value] : pairs) {
        out += out.empty() ? "" : "  ";
        out += label;
        out += ": ";
        out += value;
    }
    return out + "\n";
}

// The dimension names of the groups, in ascending order (one query gives all groups the same).
std::vector<std::string> dimension_names(const std::vector<GroupSummary>& groups) {
    std::set<std::string> names;
    for (const GroupSummary& group : groups) {
        for (const auto& [name, value] : group.dimensions) {
            names.insert(name);
        }
    }
    return {names.begin(), names.end()};
}

std::string dimension_value(const GroupSummary& group, const std::string& name) {
    const auto found = group.dimensions.find(name);
    return found == group.dimensions.end() ? std::string() : found->second;
}

std::string metadata_text(const SampleRecord& sample) {
    std::string out;
    for (const auto& entry : sample.metadata) {
        out += out.empty() ? "" : ", ";
        out += entry.name + "=" + entry.value;
    }
    return out;
}

std::string metadata_json(const SampleRecord& sample) {
    std::string out = "[";
    for (const auto& entry : sample.metadata) {
        out += out.size() == 1 ? "{\"name\":" : ",{\"name\":";
        vek_profile_io::append_json_string(out, entry.name);
        out += ",\"value\":";
        vek_profile_io::append_json_string(out, entry.value);
        out += '}';
    }
    return out + "]";
}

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

std::string dimensions_text(const vek_profile::CalibrationKey& key) {
    std::string out;
    for (const auto& [name, value] : key.dimensions) {
        out += out.empty() ? "" : ", ";
        out += name + "=" + value;
    }
    return out;
}

std::string dimensions_json(const vek_profile::CalibrationKey& key) {
    std::string out = "{";
    for (const auto& [name, value] : key.dimensions) {
        out += out.size() == 1 ? "" : ",";
        vek_profile_io::append_json_string(out, name);
        out += ':';
        vek_profile_io::append_json_string(out, value);
    }
    return out + "}";
}

constexpr std::string_view kMeasurementFields[] = {"kernel",         "dimensions",    "samples",
                                                   "minimum_cycles", "median_cycles", "p95_cycles",
                                                   "maximum_cycles", "maximum_ms"};

template <class Range>
std::vector<Column> columns_of(const Range& names, std::initializer_list<std::string_view> left) {
    std::vector<Column> columns;
    for (const std::string_view name : names) {
        bool is_left = false;
        for (const std::string_view text_field : left) {
            is_left = is_left || name == text_field;
        }
        columns.push_back({std::string(name), is_left ? Align::Left : Align::Right});
    }
    return columns;
}

template <class Range>
std::vector<std::string> header_of(const Range& names) {
    return {std::begin(names), std::end(names)};
}

}  // namespace

std::string query_table(const QueryReport& report) {
    const auto ms = [&](std::uint64_t cycles) {
        return milliseconds_text(vek_profile::cycles_to_ms(cycles, report.clock_hz),
                                 report.clock_hz);
    };
    std::string out;
    out += labelled({{"clock_hz", number(report.clock_hz)}});
    out += labelled({{"tile_count", number(report.tile_count)},
                     {"sample_count", number(report.sample_count)},
                     {"matched_sample_count", number(report.matched_sample_count)}});
    out +=
        labelled({{"profile_span_cycles", number(report.profile_span_cycles)},
                  {"profile_span_ms", milliseconds_text(report.profile_span_ms, report.clock_hz)}});
    if (report.at_offset) {
        out += labelled({{"at_offset", number(*report.at_offset)}});
    }
    out += "\n";

    const std::vector<std::string> dimensions = dimension_names(report.groups);
    std::vector<Column> columns = {{"name", Align::Left}};
    for (const std::string& name : dimensions) {
        columns.push_back({name, Align::Left});
    }
    for (Column& column : columns_of(kGroupFields, {})) {
        columns.push_back(std::move(column));
    }
    const auto group_ms = [&](double value) { return milliseconds_text(value, report.clock_hz); };
    std::vector<std::vector<std::string>> rows;
    for (const GroupSummary& group : report.groups) {
        std::vector<std::string> row = {group_label(group.name)};
        for (const std::string& name : dimensions) {
            row.push_back(dimension_value(group, name));
        }
        for (std::string& cell : group_cells(group, group_ms, average)) {
            row.push_back(std::move(cell));
        }
        rows.push_back(std::move(row));
    }
    out += render_table(columns, rows);

    if (!report.samples.empty()) {
        out += "\nsamples\n";
        const std::vector<Column> sample_columns = {
            {"physical_tile", Align::Right}, {"offset", Align::Right},   {"duration", Align::Right},
            {"duration_ms", Align::Right},   {"phase", Align::Right},    {"epoch", Align::Right},
            {"kind", Align::Left},           {"operation", Align::Left}, {"kernel", Align::Left},
            {"metadata", Align::Left},
        };
        std::vector<std::vector<std::string>> sample_rows;
        for (const SampleRecord& sample : report.samples) {
            sample_rows.push_back({number(sample.physical_tile), number(sample.offset),
                                   number(sample.duration), ms(sample.duration),
                                   number(sample.phase), number(sample.epoch), sample.kind,
                                   sample.operation, sample.kernel, metadata_text(sample)});
        }
        out += render_table(sample_columns, sample_rows);
    }
    return out;
}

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

bool write_exchange_table(const vek_profile_io::ExchangeReport& report, const TextSink& sink) {
    std::string totals = labelled({{"steps", number(report.steps.size())}});
    totals += "total  " + labelled({{"event_cycles", number(report.total_event_cycles)},
                                    {"send", number(report.total.send)},
                                    {"receive", number(report.total.receive)},
                                    {"simultaneous", number(report.total.simultaneous)},
                                    {"partner_busy", number(report.total.partner_busy)},
                                    {"idle", number(report.total.idle)}});
    totals += "\n";
    return sink(totals) &&
           render_table(
               columns_of(kExchangeFields, {"operation"}), report.steps.size(),
               [&report](std::size_t index) { return exchange_cells(report.steps[index]); }, sink);
}

bool write_exchange_csv(const vek_profile_io::ExchangeReport& report, const TextSink& sink) {
    std::string record;
    append_csv_record(record, header_of(kExchangeFields));
    if (!sink(record)) {
        return false;
    }
    for (const auto& step : report.steps) {
        record.clear();
        append_csv_record(record, exchange_cells(step));
        if (!sink(record)) {
            return false;
        }
    }
    return true;
}

std::string exchange_table(const vek_profile_io::ExchangeReport& report) {
    std::string out;
    write_exchange_table(report, appending_to(out));
    return out;
}

std::string exchange_csv(const vek_profile_io::ExchangeReport& report) {
    std::string out;
    write_exchange_csv(report, appending_to(out));
    return out;
}

std::string calibration_table(const vek_profile::CalibrationDatabase& database) {
    std::string out;
    out += labelled({{"schema_version", number(database.schema_version)}});
    out += labelled({{"target", printable(database.target)}});
    out += labelled({{"build_id", printable(database.build_id)}});
    out += labelled({{"clock_hz", number(database.clock_hz)}});
    out += labelled({{"measurements", number(database.measurements.size())}});
    out += "\n";
    std::vector<std::vector<std::string>> rows;
    for (const auto& measurement : database.measurements) {
        rows.push_back(
            {measurement.key.kernel, dimensions_text(measurement.key), number(measurement.samples),
             number(measurement.minimum_cycles), number(measurement.median_cycles),
             number(measurement.p95_cycles), number(measurement.maximum_cycles),
             milliseconds_text(
                 vek_profile::cycles_to_ms(measurement.maximum_cycles, database.clock_hz),
                 database.clock_hz)});
    }
    return out + render_table(columns_of(kMeasurementFields, {"kernel", "dimensions"}), rows);
}

std::string calibration_csv(const vek_profile::CalibrationDatabase& database) {
    std::string out;
    append_csv_record(out, header_of(kMeasurementFields));
    for (const auto& measurement : database.measurements) {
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
    const auto ms = [&](double value) { return milliseconds_text(value, summary.clock_hz); };
    std::string out;
    out += labelled({{"file", printable(summary.file)}});
    out += labelled({{"clock_hz", number(summary.clock_hz)}});
    out += labelled({{"tile_count", number(summary.tile_count)},
                     {"empty_tile_count", number(summary.empty_tile_count)}});
    out += labelled({{"sample_count", number(summary.sample_count)}});
    out += "\n";
    std::vector<std::vector<std::string>> rows;
    for (const auto& kind : summary.kinds) {
        rows.push_back({kind.kind, number(kind.sample_count)});
    }
    out += render_table({{"kind", Align::Left}, {"sample_count", Align::Right}}, rows);
    out += "\n";
    out += labelled({{"profile_span_cycles", number(summary.profile_span_cycles)},
                     {"profile_span_ms", ms(summary.profile_span_ms)}});
    out += labelled({{"shared_clock_span_cycles", number(summary.shared_clock_span_cycles)},
                     {"shared_clock_span_ms", ms(summary.shared_clock_span_ms)}});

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
