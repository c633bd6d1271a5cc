/*
 * Turns query reports, query comparisons, exchange reports and calibration databases into JSON
 * text. A public writer creates the output string, lets a JsonWriter append to it while it walks
 * the report, adds a closing newline and returns the string. The helpers in the unnamed namespace
 * take the same writer in mid-document, so what they may emit depends on what the caller has
 * opened: some write a whole value after a key, others write bare members into an object that is
 * already open. Members come out in the order of the calls, and no figure is computed here.
 */
#include "vek_profile_io/result_json.h"

#include "json_writer.h"
#include "vek_profile/comparison.h"

namespace vek_profile_io {
namespace {

// Writes a complete object as the value of a key the caller has just written. The dimension names
// become the keys, so equal maps give equal text however they were filled, and an empty map gives
// an object without members.
void write_dimensions(JsonWriter& json, const vek_profile::Dimensions& dimensions) {
    json.begin_object();
    for (const auto& [name, value] : dimensions) {  // std::map: ascending byte order
        json.key(name);
        json.string(value);
    }
    json.end_object();
}

// Writes a complete object for one group. Query reports and both sides of a comparison row go
// through here, so a member added or renamed changes both documents. Counts, cycles and offsets
// are written as integers; phase_ms, average_active_tiles and mean_cycles are the floating-point
// ones.
void write_group(JsonWriter& json, const vek_profile::GroupSummary& group) {
    json.begin_object();
    json.key("name");
    json.string(group.name);
    json.key("dimensions");
    write_dimensions(json, group.dimensions);
    json.key("sample_count");
    json.unsigned_number(group.sample_count);
    json.key("tile_count");
    json.unsigned_number(group.tile_count);
    json.key("phase_count");
    json.unsigned_number(group.phase_count);
    json.key("phase_cycles");
    json.unsigned_number(group.phase_cycles);
    json.key("phase_ms");
    json.float_number(group.phase_ms);
    json.key("work_cycles");
    json.unsigned_number(group.work_cycles);
    json.key("average_active_tiles");
    json.float_number(group.average_active_tiles);
    json.key("mean_cycles");
    json.float_number(group.mean_cycles);
    json.key("p50_cycles");
    json.unsigned_number(group.p50_cycles);
    json.key("p95_cycles");
    json.unsigned_number(group.p95_cycles);
    json.key("maximum_cycles");
    json.unsigned_number(group.maximum_cycles);
    json.key("first_offset");
    json.unsigned_number(group.first_offset);
    json.key("last_offset");
    json.unsigned_number(group.last_offset);
    json.end_object();
}

// The members of a query report that describe the profile and the match; the comparison's two
// headers are these same members.
void write_header_members(JsonWriter& json, const vek_profile::ReportHeader& header) {
    // No object is opened here, so the caller must have one open. The query report goes on to add
    // its groups and samples to that same object, while the comparison wraps each of its two
    // headers in an object of its own.
    json.key("clock_hz");
    json.unsigned_number(header.clock_hz);
    json.key("tile_count");
    json.unsigned_number(header.tile_count);
    json.key("sample_count");
    json.unsigned_number(header.sample_count);
    json.key("matched_sample_count");
    json.unsigned_number(header.matched_sample_count);
    json.key("profile_span_cycles");
    json.unsigned_number(header.profile_span_cycles);
    json.key("profile_span_ms");
    json.float_number(header.profile_span_ms);
    json.key("at_offset");
    // The key is written in either case, with null for an unset offset. That keeps a report at
    // offset 0, which prints 0, distinct from one made without an offset.
    if (header.at_offset) {
        json.unsigned_number(*header.at_offset);
    } else {
        json.null();
    }
}

void write_sample(JsonWriter& json, const vek_profile::SampleRecord& sample) {
    json.begin_object();
    json.key("physical_tile");
    json.unsigned_number(sample.physical_tile);
    json.key("offset");
    json.unsigned_number(sample.offset);
    json.key("duration");
    json.unsigned_number(sample.duration);
    json.key("phase");
    json.unsigned_number(sample.phase);
    json.key("epoch");
    json.unsigned_number(sample.epoch);
    json.key("kind");
    json.string(sample.kind);
    json.key("operation");
    json.string(sample.operation);
    json.key("kernel");
    json.string(sample.kernel);
    json.key("metadata");
    // Metadata becomes an array of name and value pairs rather than an object keyed by name, so
    // the entries keep their stored order and two entries with the same name both survive.
    json.begin_array();
    for (const vek_profile::MetadataEntry& entry : sample.metadata) {
        json.begin_object();
        json.key("name");
        json.string(entry.name);
        json.key("value");
        json.string(entry.value);
        json.end_object();
    }
    json.end_array();
    json.end_object();
}

// Writes bare members, like the header helper: a step and the total each call it with their own
// object open, right after event_cycles, so both list the counts in the same form.
void write_role_counts(JsonWriter& json, const vek_profile::ExchangeRoleCycles& cycles) {
    json.key("send");
    json.unsigned_number(cycles.send);
    json.key("receive");
    json.unsigned_number(cycles.receive);
    json.key("simultaneous");
    json.unsigned_number(cycles.simultaneous);
    json.key("partner_busy");
    json.unsigned_number(cycles.partner_busy);
    json.key("idle");
    json.unsigned_number(cycles.idle);
}

}  // namespace

// The header members sit at the top level beside the two arrays. Both arrays are written even when
// they are empty, so a reader of the JSON finds the keys in any case.
std::string write_query_report_json(const vek_profile::QueryReport& report) {
    std::string out;
    JsonWriter json(out);
    json.begin_object();
    write_header_members(json, vek_profile::report_header(report));
    json.key("groups");
    json.begin_array();
    for (const vek_profile::GroupSummary& group : report.groups) {
        write_group(json, group);
    }
    json.end_array();
    json.key("samples");
    json.begin_array();
    for (const vek_profile::SampleRecord& sample : report.samples) {
        write_sample(json, sample);
    }
    json.end_array();
    json.end_object();
    // The newline goes straight into the string, past the writer, so it must come after the last
    // end_object; any earlier it would land inside the document.
    out += '\n';
    return out;
}

// The switch has no default label, so a compiler that warns about unhandled enumerators can point
// at a newly added status. The returned words are part of the JSON output, and changing one
// changes what consumers of the comparison read.
const char* status_name(vek_profile::ComparisonStatus status) {
    switch (status) {
        case vek_profile::ComparisonStatus::Both:
            return "both";
        case vek_profile::ComparisonStatus::BeforeOnly:
            return "before-only";
        case vek_profile::ComparisonStatus::AfterOnly:
            return "after-only";
    }
    return "both";
}

// A row has the same keys whatever its status, with null for a side that is absent. A group found
// only in the first profile gives status "before-only", an object under "before" and null under
// "after".
std::string write_query_comparison_json(const vek_profile::QueryComparison& comparison) {
    std::string out;
    JsonWriter json(out);
    json.begin_object();
    json.key("before");
    json.begin_object();
    write_header_members(json, comparison.before);
    json.end_object();
    json.key("after");
    json.begin_object();
    write_header_members(json, comparison.after);
    json.end_object();
    json.key("span_change_cycles");
    // Written as signed because the span can shrink between the two profiles, unlike the unsigned
    // spans in the headers above.
    json.signed_number(comparison.span_change_cycles);
    json.key("groups");
    json.begin_array();
    for (const vek_profile::GroupComparison& row : comparison.groups) {
        json.begin_object();
        json.key("name");
        json.string(row.name);
        json.key("dimensions");
        write_dimensions(json, row.dimensions);
        json.key("status");
        json.string(status_name(row.status));
        json.key("before");
        // The status decides whether a side is written. The group on an absent side is not read at
        // all, so whatever it holds cannot pass for a measured group.
        if (row.status == vek_profile::ComparisonStatus::AfterOnly) {
            json.null();
        } else {
            write_group(json, row.before);
        }
        json.key("after");
        if (row.status == vek_profile::ComparisonStatus::BeforeOnly) {
            json.null();
        } else {
            write_group(json, row.after);
        }
        json.key("change");
        // Tests the optional itself rather than the status, so the dereference below holds
        // whatever the status says.
        if (!row.change) {
            json.null();
        } else {
            const vek_profile::GroupChange& change = *row.change;
            // Keeps each key next to its value and fixes the output order. These are the integer
            // members of write_group, in the same order; the floating-point ones have no entry.
            // Values are signed, so a drop from 12 to 9 can appear as -3.
            const std::pair<const char*, std::int64_t> fields[] = {
                {"sample_count", change.sample_count}, {"tile_count", change.tile_count},
                {"phase_count", change.phase_count},   {"phase_cycles", change.phase_cycles},
                {"work_cycles", change.work_cycles},   {"p50_cycles", change.p50_cycles},
                {"p95_cycles", change.p95_cycles},     {"maximum_cycles", change.maximum_cycles},
                {"first_offset", change.first_offset}, {"last_offset", change.last_offset}};
            json.begin_object();
            for (const auto& [name, value] : fields) {
                json.key(name);
                json.signed_number(value);
            }
            json.end_object();
        }
        json.end_object();
    }
    json.end_array();
    json.end_object();
    out += '\n';
    return out;
}

// Steps are written in the order the report holds them, each with its tile and sample index so
// that it can be traced back to a sample.
std::string write_exchange_report_json(const ExchangeReport& report) {
    std::string out;
    JsonWriter json(out);
    json.begin_object();
    json.key("steps");
    json.begin_array();
    for (const ExchangeStepCounts& step : report.steps) {
        json.begin_object();
        json.key("physical_tile");
        json.unsigned_number(step.physical_tile);
        json.key("sample_index");
        json.unsigned_number(step.sample_index);
        json.key("phase");
        json.unsigned_number(step.phase);
        json.key("operation");
        json.string(step.operation);
        json.key("event_cycles");
        json.unsigned_number(step.event_cycles);
        write_role_counts(json, step.cycles);
        json.end_object();
    }
    json.end_array();
    json.key("total");
    json.begin_object();
    json.key("event_cycles");
    // The totals are copied from the report, not added up from the steps written above, so whoever
    // fills the report must keep the two in agreement.
    json.unsigned_number(report.total_event_cycles);
    write_role_counts(json, report.total);
    json.end_object();
    json.end_object();
    out += '\n';
    return out;
}

// The measurement's key is flattened: kernel and dimensions appear beside the cycle figures
// instead of in a nested object. The schema version comes from the database and not from a
// constant here, so the text states whatever version the caller has set.
std::string write_calibration_json(const vek_profile::CalibrationDatabase& database) {
    std::string out;
    JsonWriter json(out);
    json.begin_object();
    json.key("schema_version");
    json.unsigned_number(database.schema_version);
    json.key("target");
    json.string(database.target);
    json.key("build_id");
    json.string(database.build_id);
    json.key("clock_hz");
    json.unsigned_number(database.clock_hz);
    json.key("measurements");
    json.begin_array();
    for (const vek_profile::CalibrationMeasurement& measurement : database.measurements) {
        json.begin_object();
        json.key("kernel");
        json.string(measurement.key.kernel);
        json.key("dimensions");
        write_dimensions(json, measurement.key.dimensions);
        json.key("samples");
        json.unsigned_number(measurement.samples);
        json.key("minimum_cycles");
        json.unsigned_number(measurement.minimum_cycles);
        json.key("median_cycles");
        json.unsigned_number(measurement.median_cycles);
        json.key("p95_cycles");
        json.unsigned_number(measurement.p95_cycles);
        json.key("maximum_cycles");
        json.unsigned_number(measurement.maximum_cycles);
        json.end_object();
    }
    json.end_array();
    json.end_object();
    out += '\n';
    return out;
}

}  // namespace vek_profile_io
