#include "renderers.h"

#include <array>
#include <charconv>
#include <set>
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

// Six significant digits: enough to read, short enough to align.
std::string readable(double value) {
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 6);
    return std::string(buffer, result.ptr);
}

std::string exact(double value) {
    return vek_profile_io::json_number_text(value);
}

std::string milliseconds(std::uint64_t cycles, std::uint64_t clock_hz) {
    return readable(vek_profile::cycles_to_ms(cycles, clock_hz));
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

constexpr std::array<std::string_view, 5> kRoleNames = {"send", "receive", "simultaneous",
                                                        "partner_busy", "idle"};

std::array<std::string, 5> role_counts(const vek_profile::ExchangeRoleCycles& cycles) {
    return {number(cycles.send), number(cycles.receive), number(cycles.simultaneous),
            number(cycles.partner_busy), number(cycles.idle)};
}

}  // namespace

std::string query_table(const QueryReport& report) {
    std::string out;
    out += "clock: " + number(report.clock_hz) + " Hz\n";
    out += "tiles: " + number(report.tile_count) + "  samples: " + number(report.sample_count) +
           "  matched: " + number(report.matched_sample_count) + "\n";
    out += "span: " + number(report.profile_span_cycles) + " cycles (" +
           readable(report.profile_span_ms) + " ms)\n";
    if (report.at_offset) {
        out += "at offset: " + number(*report.at_offset) + "\n";
    }
    out += "\n";

    const std::vector<std::string> dimensions = dimension_names(report.groups);
    std::vector<Column> columns = {{"group", Align::Left}};
    for (const std::string& name : dimensions) {
        columns.push_back({name, Align::Left});
    }
    for (const char* heading :
         {"samples", "tiles", "phases", "phase cycles", "phase ms", "work cycles", "avg tiles",
          "mean", "p50", "p95", "max", "first", "last"}) {
        columns.push_back({heading, Align::Right});
    }
    std::vector<std::vector<std::string>> rows;
    for (const GroupSummary& group : report.groups) {
        std::vector<std::string> row = {group_label(group.name)};
        for (const std::string& name : dimensions) {
            row.push_back(dimension_value(group, name));
        }
        for (std::string cell :
             {number(group.sample_count), number(group.tile_count), number(group.phase_count),
              number(group.phase_cycles), readable(group.phase_ms), number(group.work_cycles),
              readable(group.average_active_tiles), readable(group.mean_cycles),
              number(group.p50_cycles), number(group.p95_cycles), number(group.maximum_cycles),
              number(group.first_offset), number(group.last_offset)}) {
            row.push_back(std::move(cell));
        }
        rows.push_back(std::move(row));
    }
    out += render_table(columns, rows);

    if (!report.samples.empty()) {
        out += "\nlongest samples\n";
        const std::vector<Column> sample_columns = {
            {"tile", Align::Right},    {"offset", Align::Right},   {"cycles", Align::Right},
            {"ms", Align::Right},      {"phase", Align::Right},    {"epoch", Align::Right},
            {"kind", Align::Left},     {"operation", Align::Left}, {"kernel", Align::Left},
            {"metadata", Align::Left},
        };
        std::vector<std::vector<std::string>> sample_rows;
        for (const SampleRecord& sample : report.samples) {
            sample_rows.push_back({number(sample.physical_tile), number(sample.offset),
                                   number(sample.duration),
                                   milliseconds(sample.duration, report.clock_hz),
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
    for (const char* name :
         {"sample_count", "tile_count", "phase_count", "phase_cycles", "phase_ms", "work_cycles",
          "average_active_tiles", "mean_cycles", "p50_cycles", "p95_cycles", "maximum_cycles",
          "first_offset", "last_offset"}) {
        header.emplace_back(name);
    }
    append_csv_record(out, header);
    for (const GroupSummary& group : report.groups) {
        std::vector<std::string> row = {group.name};
        for (const std::string& name : dimensions) {
            row.push_back(dimension_value(group, name));
        }
        for (std::string cell :
             {number(group.sample_count), number(group.tile_count), number(group.phase_count),
              number(group.phase_cycles), exact(group.phase_ms), number(group.work_cycles),
              exact(group.average_active_tiles), exact(group.mean_cycles), number(group.p50_cycles),
              number(group.p95_cycles), number(group.maximum_cycles), number(group.first_offset),
              number(group.last_offset)}) {
            row.push_back(std::move(cell));
        }
        append_csv_record(out, row);
    }
    return out;
}

std::string exchange_table(const vek_profile_io::ExchangeReport& report) {
    std::vector<Column> columns = {{"tile", Align::Right},         {"sample", Align::Right},
                                   {"phase", Align::Right},        {"operation", Align::Left},
                                   {"window", Align::Right},       {"send", Align::Right},
                                   {"receive", Align::Right},      {"simultaneous", Align::Right},
                                   {"partner busy", Align::Right}, {"idle", Align::Right}};
    std::vector<std::vector<std::string>> rows;
    std::uint64_t window_total = 0;
    for (const auto& step : report.steps) {
        std::vector<std::string> row = {number(step.physical_tile), number(step.sample_index),
                                        number(step.phase), step.operation,
                                        number(step.event_cycles)};
        for (std::string& count : role_counts(step.cycles)) {
            row.push_back(std::move(count));
        }
        window_total += step.event_cycles;
        rows.push_back(std::move(row));
    }
    std::vector<std::string> total = {"total", "", "", "", number(window_total)};
    for (std::string& count : role_counts(report.total)) {
        total.push_back(std::move(count));
    }
    rows.push_back(std::move(total));
    return "exchange samples: " + number(report.steps.size()) + "\n\n" +
           render_table(columns, rows);
}

std::string exchange_csv(const vek_profile_io::ExchangeReport& report) {
    std::string out;
    std::vector<std::string> header = {"physical_tile", "sample_index", "phase", "operation",
                                       "event_cycles"};
    header.insert(header.end(), kRoleNames.begin(), kRoleNames.end());
    append_csv_record(out, header);
    std::uint64_t window_total = 0;
    for (const auto& step : report.steps) {
        std::vector<std::string> row = {number(step.physical_tile), number(step.sample_index),
                                        number(step.phase), step.operation,
                                        number(step.event_cycles)};
        for (std::string& count : role_counts(step.cycles)) {
            row.push_back(std::move(count));
        }
        window_total += step.event_cycles;
        append_csv_record(out, row);
    }
    std::vector<std::string> total = {"", "", "", "total", number(window_total)};
    for (std::string& count : role_counts(report.total)) {
        total.push_back(std::move(count));
    }
    append_csv_record(out, total);
    return out;
}

std::string calibration_table(const vek_profile::CalibrationDatabase& database) {
    std::string out;
    out += "schema version: " + number(database.schema_version) + "\n";
    out += "target: " + printable(database.target) + "\n";
    out += "build id: " + printable(database.build_id) + "\n";
    out += "clock: " + number(database.clock_hz) + " Hz\n";
    out += "measurements: " + number(database.measurements.size()) + "\n\n";
    const std::vector<Column> columns = {
        {"kernel", Align::Left}, {"dimensions", Align::Left}, {"samples", Align::Right},
        {"min", Align::Right},   {"median", Align::Right},    {"p95", Align::Right},
        {"max", Align::Right},   {"max ms", Align::Right},
    };
    std::vector<std::vector<std::string>> rows;
    for (const auto& measurement : database.measurements) {
        std::string dimensions;
        for (const auto& [name, value] : measurement.key.dimensions) {
            dimensions += dimensions.empty() ? "" : ", ";
            dimensions += name + "=" + value;
        }
        rows.push_back({measurement.key.kernel, dimensions, number(measurement.samples),
                        number(measurement.minimum_cycles), number(measurement.median_cycles),
                        number(measurement.p95_cycles), number(measurement.maximum_cycles),
                        milliseconds(measurement.maximum_cycles, database.clock_hz)});
    }
    return out + render_table(columns, rows);
}

std::string info_text(std::string_view file, const vek_package::ProfileStore& profile,
                      const QueryReport& cropped, const QueryReport& shared) {
    std::vector<std::uint64_t> per_step(profile.steps().size());
    for (const std::uint32_t step : profile.step_indices()) {
        ++per_step[step];
    }
    std::array<std::uint64_t, 4> per_kind{};
    for (std::size_t step = 0; step < per_step.size(); ++step) {
        const auto kind = static_cast<std::size_t>(profile.steps()[step].kind);
        if (kind < per_kind.size()) {
            per_kind[kind] += per_step[step];
        }
    }
    std::size_t empty_tiles = 0;
    for (const vek_package::StoreTile& tile : profile.tiles()) {
        empty_tiles += tile.sample_count == 0 ? 1 : 0;
    }
    std::string out;
    out += "file: " + printable(std::string(file)) + "\n";
    out += "clock: " + number(profile.clock_hz()) + " Hz\n";
    out += "tiles: " + number(profile.tiles().size()) + " (" + number(empty_tiles) +
           " without samples)\n";
    out += "samples: " + number(cropped.sample_count) + "\n";
    const std::vector<Column> columns = {{"kind", Align::Left}, {"samples", Align::Right}};
    std::vector<std::vector<std::string>> rows;
    for (std::size_t kind = 0; kind < per_kind.size(); ++kind) {
        rows.push_back(
            {std::string(vek_package::kind_label(static_cast<vek_package::ProfileStepKind>(kind))),
             number(per_kind[kind])});
    }
    out += "\n" + render_table(columns, rows) + "\n";
    out += "span: " + number(cropped.profile_span_cycles) + " cycles (" +
           readable(cropped.profile_span_ms) +
           " ms) from the moment the last tile began its first step\n";
    out += "span on a shared clock: " + number(shared.profile_span_cycles) + " cycles (" +
           readable(shared.profile_span_ms) + " ms) from the earliest first step\n";
    return out;
}

}  // namespace vek_profile_cli
