// Readable failure output for the query records: gtest prints these instead of raw bytes.
#pragma once

#include <ostream>

#include "vek_profile/group_key.h"
#include "vek_profile/query.h"

namespace vek_profile {

// Both halves of each pair are quoted, so an empty name or value shows as "" instead of vanishing;
// no pairs at all print as { }.
inline void PrintTo(const Dimensions& dimensions, std::ostream* out) {
    *out << "{";
    for (const auto& [name, value] : dimensions) {
        *out << " \"" << name << "\"=\"" << value << "\"";
    }
    *out << " }";
}

// Reuses the printer above for the dimensions, so a key and a group summary show them in the same
// form.
inline void PrintTo(const GroupKey& key, std::ostream* out) {
    *out << "\"" << key.name << "\" ";
    PrintTo(key.dimensions, out);
}

// Opens with a line break, so each group of a report gets its own line below the header.
inline void PrintTo(const GroupSummary& group, std::ostream* out) {
    *out << "\n  group \"" << group.name << "\" ";
    PrintTo(group.dimensions, out);
    *out << " samples " << group.sample_count << " tiles " << group.tile_count << " phases "
         << group.phase_count << " phase_cycles " << group.phase_cycles << " phase_ms "
         << group.phase_ms << " work " << group.work_cycles << " active "
         << group.average_active_tiles << " mean " << group.mean_cycles << " p50 "
         << group.p50_cycles << " p95 " << group.p95_cycles << " max " << group.maximum_cycles
         << " first " << group.first_offset << " last " << group.last_offset;
}

// Phase and epoch print as one pair, "4/6" for phase 4 of epoch 6. Metadata follows in stored
// order with repeated names kept, so two records that differ only there can be told apart.
inline void PrintTo(const SampleRecord& sample, std::ostream* out) {
    *out << "\n  sample tile " << sample.physical_tile << " offset " << sample.offset
         << " duration " << sample.duration << " phase " << sample.phase << "/" << sample.epoch
         << " " << sample.kind << " \"" << sample.operation << "\" \"" << sample.kernel << "\"";
    for (const MetadataEntry& entry : sample.metadata) {
        *out << " \"" << entry.name << "\"=\"" << entry.value << "\"";
    }
}

inline void PrintTo(const QueryReport& report, std::ostream* out) {
    *out << "clock " << report.clock_hz << " tiles " << report.tile_count << " samples "
         << report.sample_count << " matched " << report.matched_sample_count << " span "
         << report.profile_span_cycles << " (" << report.profile_span_ms << " ms) at ";
    // An unset offset prints as "none", which keeps it distinct from a real offset of 0.
    if (report.at_offset) {
        *out << *report.at_offset;
    } else {
        *out << "none";
    }
    // Groups and samples print in the order the report holds them, so a wrong sort order is
    // visible in the failure text.
    for (const GroupSummary& group : report.groups) {
        PrintTo(group, out);
    }
    for (const SampleRecord& sample : report.samples) {
        PrintTo(sample, out);
    }
}

}  // namespace vek_profile
