/*
 * Turns a profile report into indented JSON text, built up in one string. Steps that repeat across
 * samples are stored once in a "steps" table, and each sample refers to its step by position
 * there. The text is made of pieces that must be appended in order: the head, then for each tile
 * its start, its samples and its end, and last the tail. No state is kept between these calls, so
 * the caller's flags say which separators and line breaks are due.
 */
#include "vek_profile_io/profile_writer.h"

#include <charconv>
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
    // Reached only when the value matches none of the cases above; it is then written as "send".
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
    // This text is also the key by which write_profile_json tells steps apart: two steps that
    // differ only in a field left out here would be merged into one.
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

// Leaves the "tiles" array and the outer object open; profile_json_tail closes both.
std::string profile_json_head(std::uint64_t clock_hz, std::span<const ProfileStep> steps) {
    std::string out = "{\n  \"format\": \"vek-profile\",\n  \"version\": 1,\n  ";
    append_number(out, "clock_hz", clock_hz);
    out += ",\n  \"steps\": [";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The comma goes before every element but the first, so none trails the last one, which
        // JSON forbids.
        out += i == 0 ? "\n    " : ",\n    ";
        out += step_json(steps[i]);
    }
    out += steps.empty() ? "],\n  \"tiles\": [" : "\n  ],\n  \"tiles\": [";
    return out;
}

void append_profile_json_tile_start(std::string& out, bool first_tile,
                                    std::uint32_t physical_tile) {
    out += first_tile ? "\n    {" : ",\n    {";
    append_number(out, "physical_tile", physical_tile);
    out += ", \"samples\": [";
}

void append_profile_json_sample(std::string& out, bool first_sample, std::uint64_t step_index,
                                std::uint32_t start_cycle, std::uint32_t end_cycle) {
    // The largest 64-bit value has 20 digits, so the conversion always fits and its error code
    // needs no check.
    char digits[24];
    const auto number = [&](std::uint64_t value) {
        out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
    };
    out += first_sample ? "\n      {\"step\": " : ",\n      {\"step\": ";
    number(step_index);
    out += ", \"start_cycle\": ";
    number(start_cycle);
    out += ", \"end_cycle\": ";
    number(end_cycle);
    out += '}';
}

// The flag affects only the layout: without samples the brackets close on the same line, as "[]}".
void append_profile_json_tile_end(std::string& out, bool any_sample) {
    out += any_sample ? "\n    ]}" : "]}";
}

std::string profile_json_tail(bool any_tile) {
    return any_tile ? "\n  ]\n}\n" : "]\n}\n";
}

std::string write_profile_json(const vek_package::ProfileReport& report) {
    // Each distinct step gets one table entry; samples name it by index.
    std::unordered_map<std::string, std::size_t> index_of_step;
    std::vector<const ProfileStep*> table;
    // Runs parallel to the report: step_indices[t][s] is the table position of the step of sample
    // s in tile t.
    std::vector<std::vector<std::size_t>> step_indices(report.tiles.size());
    for (std::size_t t = 0; t < report.tiles.size(); ++t) {
        step_indices[t].reserve(report.tiles[t].samples.size());
        for (const auto& sample : report.tiles[t].samples) {
            // The size is taken before the push below, so a new step gets the position it is about
            // to fill. Steps A, B, A give the table A, B and the indices 0, 1, 0.
            auto [entry, inserted] =
                index_of_step.try_emplace(step_json(sample.step), table.size());
            if (inserted) {
                // The pointer refers into the report, which stays unchanged during this call.
                table.push_back(&sample.step);
            }
            step_indices[t].push_back(entry->second);
        }
    }
    // The head takes a contiguous span of steps, so the ones pointed to are copied side by side.
    std::vector<ProfileStep> steps;
    steps.reserve(table.size());
    for (const ProfileStep* step : table) {
        steps.push_back(*step);
    }

    std::string out = profile_json_head(report.clock_hz, steps);
    for (std::size_t t = 0; t < report.tiles.size(); ++t) {
        const auto& tile = report.tiles[t];
        append_profile_json_tile_start(out, t == 0, tile.physical_tile);
        for (std::size_t s = 0; s < tile.samples.size(); ++s) {
            append_profile_json_sample(out, s == 0, step_indices[t][s], tile.samples[s].start_cycle,
                                       tile.samples[s].end_cycle);
        }
        append_profile_json_tile_end(out, !tile.samples.empty());
    }
    out += profile_json_tail(!report.tiles.empty());
    return out;
}

}  // namespace vek_profile_io
