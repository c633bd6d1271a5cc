#include "vek_profile_io/profile_writer.h"

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vek_profile_io/json_text.h"

namespace vek_profile_io {
namespace {

using vek_package::ProfileExchangeActivityKind;
using vek_package::ProfileStep;

std::string_view activity_kind_name(ProfileExchangeActivityKind kind) {
    switch (kind) {
        case ProfileExchangeActivityKind::Send:
            return "send";
        case ProfileExchangeActivityKind::Receive:
            return "receive";
        case ProfileExchangeActivityKind::PartnerBusy:
            return "partner_busy";
    }
    return "send";
}

void append_number(std::string& out, std::string_view name, std::uint64_t number) {
    append_json_string(out, name);
    out += ": ";
    out += std::to_string(number);
}

void append_text(std::string& out, std::string_view name, std::string_view text) {
    append_json_string(out, name);
    out += ": ";
    append_json_string(out, text);
}

// One step record on one line, every field written.
std::string step_json(const ProfileStep& step) {
    std::string out = "{";
    append_number(out, "local_index", step.local_index);
    out += ", ";
    append_number(out, "phase", step.phase);
    out += ", ";
    append_number(out, "epoch", step.epoch);
    out += ", ";
    append_text(out, "operation", step.operation);
    out += ", ";
    append_text(out, "kind", vek_package::kind_label(step.kind));
    out += ", ";
    append_text(out, "kernel", step.kernel);
    out += ", \"metadata\": [";
    for (std::size_t i = 0; i < step.metadata.size(); ++i) {
        out += i == 0 ? "{" : ", {";
        append_text(out, "name", step.metadata[i].name);
        out += ", ";
        append_text(out, "value", step.metadata[i].value);
        out += '}';
    }
    out += "], \"exchange_activities\": [";
    for (std::size_t i = 0; i < step.exchange_activities.size(); ++i) {
        const auto& activity = step.exchange_activities[i];
        out += i == 0 ? "{" : ", {";
        append_text(out, "kind", activity_kind_name(activity.kind));
        out += ", ";
        append_number(out, "start_cycle", activity.start_cycle);
        out += ", ";
        append_number(out, "end_cycle", activity.end_cycle);
        out += '}';
    }
    out += "], ";
    append_number(out, "exchange_event_cycles", step.exchange_event_cycles);
    out += '}';
    return out;
}

}  // namespace

std::string write_profile_json(const vek_package::ProfileReport& report) {
    // Each distinct step gets one table entry; samples name it by index.
    std::unordered_map<std::string, std::size_t> index_of_step;
    std::vector<const std::string*> table;
    std::vector<std::vector<std::size_t>> step_indices(report.tiles.size());
    for (std::size_t t = 0; t < report.tiles.size(); ++t) {
        step_indices[t].reserve(report.tiles[t].samples.size());
        for (const auto& sample : report.tiles[t].samples) {
            auto [entry, inserted] =
                index_of_step.try_emplace(step_json(sample.step), table.size());
            if (inserted) {
                table.push_back(&entry->first);
            }
            step_indices[t].push_back(entry->second);
        }
    }

    std::string out = "{\n  \"format\": \"vek-profile\",\n  \"version\": 1,\n  ";
    append_number(out, "clock_hz", report.clock_hz);
    out += ",\n  \"steps\": [";
    for (std::size_t i = 0; i < table.size(); ++i) {
        out += i == 0 ? "\n    " : ",\n    ";
        out += *table[i];
    }
    out += table.empty() ? "],\n  \"tiles\": [" : "\n  ],\n  \"tiles\": [";
    for (std::size_t t = 0; t < report.tiles.size(); ++t) {
        const auto& tile = report.tiles[t];
        out += t == 0 ? "\n    {" : ",\n    {";
        append_number(out, "physical_tile", tile.physical_tile);
        out += ", \"samples\": [";
        for (std::size_t s = 0; s < tile.samples.size(); ++s) {
            out += s == 0 ? "\n      {" : ",\n      {";
            append_number(out, "step", step_indices[t][s]);
            out += ", ";
            append_number(out, "start_cycle", tile.samples[s].start_cycle);
            out += ", ";
            append_number(out, "end_cycle", tile.samples[s].end_cycle);
            out += '}';
        }
        out += tile.samples.empty() ? "]}" : "\n    ]}";
    }
    out += report.tiles.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

}  // namespace vek_profile_io
