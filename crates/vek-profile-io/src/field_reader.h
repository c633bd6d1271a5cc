#pragma once

// Turns one value parsed from a piece of a profile into the record it stands for: a step record
// with its metadata entries and exchange activities, and the checked numbers, texts and fields
// every record is made of. Fields are found by name in the tables of field_tables.h, each at most
// once, the required ones all; every number, text and kind is checked, and the first fault is
// reported through the host, which words and places it.
//
// `Host` derives from FieldReader<Host> and offers, for the value at `at` (a PathNode):
//   bool fail(const PathNode& at, std::string what): a fault of the value's content;
//   bool malformed(const PathNode& at, simdjson::error_code code): the parser's refusal;
//   bool syntax_error(const PathNode& at, std::string what, std::uint64_t offset);
//   std::uint64_t text_offset(const char* byte) const: the input offset of a byte of the piece;
// each of the first three returning false, so that `return host().fail(...)` ends a read.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <simdjson.h>

#include "field_tables.h"
#include "json_path.h"
#include "vek_package/profile.h"

namespace vek_profile_io::reader {

template <class Host>
class FieldReader {
  protected:
    using ProfileStep = vek_package::ProfileStep;
    using ProfileStepKind = vek_package::ProfileStepKind;
    using ProfileMetadata = vek_package::ProfileMetadata;
    using ProfileExchangeActivity = vek_package::ProfileExchangeActivity;
    using ProfileExchangeActivityKind = vek_package::ProfileExchangeActivityKind;

    // Sets `which` to the index of `name` among `known` and marks it in `seen`; fails when the
    // name is unknown or was seen before. Both object walks share it.
    template <typename Id, std::size_t N>
    bool claim_field(std::string_view name, const PathNode& path, const FieldSpec<Id> (&known)[N],
                     std::uint32_t& seen, std::size_t& which) {
        for (which = 0; which < N && known[which].name != name; ++which) {
        }
        if (which == N) {
            return unknown_field(path, known);
        }
        if ((seen >> which) & 1u) {
            return host().fail(path, "field given twice; expected it once");
        }
        seen |= 1u << which;
        return true;
    }

    template <typename Id, std::size_t N>
    bool unknown_field(const PathNode& path, const FieldSpec<Id> (&known)[N]) {
        std::string names;
        for (std::size_t i = 0; i < N; ++i) {
            names += i == 0 ? "" : ", ";
            names += known[i].name;
        }
        return host().fail(path, "unknown field; expected one of " + names);
    }

    // Fails at the first field flagged Required among `known` that `seen` lacks.
    template <typename Id, std::size_t N>
    bool all_required_seen(const PathNode& at, const FieldSpec<Id> (&known)[N],
                           std::uint32_t seen) {
        for (std::size_t i = 0; i < N; ++i) {
            if (known[i].presence == Field::Required && ((seen >> i) & 1u) == 0) {
                return host().fail(field_of(at, known[i].name), "missing required field");
            }
        }
        return true;
    }

    // Fails unless `value` is of `expected` type; `wanted` says what the field holds.
    bool expect_type(simdjson::ondemand::value& value, simdjson::ondemand::json_type expected,
                     const PathNode& at, std::string_view wanted) {
        simdjson::ondemand::json_type type{};
        if (const auto code = value.type().get(type)) {
            return host().malformed(at, code);
        }
        if (type != expected) {
            return host().fail(
                at, "expected " + std::string(wanted) + ", got " + std::string(type_phrase(type)));
        }
        return true;
    }

    // An unsigned integer no larger than `maximum`, written without sign, fraction or exponent.
    bool read_unsigned(simdjson::ondemand::value& value, const PathNode& at, std::uint64_t maximum,
                       std::string_view wanted, std::uint64_t& out) {
        if (!expect_type(value, simdjson::ondemand::json_type::number, at, wanted)) {
            return false;
        }
        const std::string_view token = trim_trailing_space(value.raw_json_token());
        const std::uint64_t token_offset = host().text_offset(token.data());
        const std::string got =
            ", got " + std::string(token.substr(0, 40)) + (token.size() > 40 ? "..." : "");
        const auto malformed_number = [&] {
            return host().syntax_error(at, "expected well-formed JSON: malformed number" + got,
                                       token_offset);
        };
        std::size_t at_char = 0;
        const bool negative = !token.empty() && token[0] == '-';
        if (negative) {
            ++at_char;
        }
        const std::size_t digits_start = at_char;
        while (at_char < token.size() && token[at_char] >= '0' && token[at_char] <= '9') {
            ++at_char;
        }
        const std::size_t digit_count = at_char - digits_start;
        if (digit_count == 0 || (digit_count > 1 && token[digits_start] == '0')) {
            return malformed_number();
        }
        if (at_char != token.size()) {
            // The rest must still be a JSON fraction and/or exponent.
            std::size_t rest = at_char;
            if (token[rest] == '.') {
                ++rest;
                const std::size_t begin = rest;
                while (rest < token.size() && token[rest] >= '0' && token[rest] <= '9') {
                    ++rest;
                }
                if (rest == begin) {
                    return malformed_number();
                }
            }
            if (rest < token.size() && (token[rest] == 'e' || token[rest] == 'E')) {
                ++rest;
                if (rest < token.size() && (token[rest] == '+' || token[rest] == '-')) {
                    ++rest;
                }
                const std::size_t begin = rest;
                while (rest < token.size() && token[rest] >= '0' && token[rest] <= '9') {
                    ++rest;
                }
                if (rest == begin) {
                    return malformed_number();
                }
            }
            if (rest != token.size()) {
                return malformed_number();
            }
            if (negative) {
                return host().fail(at, "expected " + std::string(wanted) + got);
            }
            return host().fail(
                at, "expected " + std::string(wanted) + " without fraction or exponent" + got);
        }
        if (negative) {
            return host().fail(at, "expected " + std::string(wanted) + got);
        }
        std::uint64_t number = 0;
        for (std::size_t i = digits_start; i < at_char; ++i) {
            const std::uint64_t digit = static_cast<std::uint64_t>(token[i] - '0');
            if (number > (maximum - digit) / 10) {
                return host().fail(at, "expected " + std::string(wanted) + got + " (out of range)");
            }
            number = number * 10 + digit;
        }
        // The token is valid; let the parser step past it.
        std::uint64_t parsed = 0;
        if (const auto code = value.get_uint64().get(parsed)) {
            return host().malformed(at, code);
        }
        out = number;
        return true;
    }

    bool read_u32(simdjson::ondemand::value& value, const PathNode& at, std::uint32_t& out) {
        std::uint64_t number = 0;
        if (!read_unsigned(value, at, std::numeric_limits<std::uint32_t>::max(),
                           "an unsigned 32-bit integer", number)) {
            return false;
        }
        out = static_cast<std::uint32_t>(number);
        return true;
    }

    bool read_string(simdjson::ondemand::value& value, const PathNode& at, std::string_view& out) {
        if (!expect_type(value, simdjson::ondemand::json_type::string, at, "a string")) {
            return false;
        }
        if (const auto code = value.get_string().get(out)) {
            return host().malformed(at, code);
        }
        return true;
    }

    bool read_text(simdjson::ondemand::value& value, const PathNode& at, std::string& out) {
        std::string_view text;
        if (!read_string(value, at, text)) {
            return false;
        }
        out.assign(text);
        return true;
    }

    // Calls `on_field(id, value, path)` for each field of the object at `value`, inside a
    // piece. Field names must be among `known` and appear once; the names flagged Required must
    // all appear.
    template <typename Id, std::size_t N, class OnField>
    bool read_piece_object(simdjson::ondemand::value& value, const PathNode& at,
                           std::string_view wanted, const FieldSpec<Id> (&known)[N],
                           OnField&& on_field) {
        static_assert(N <= 16);
        if (!expect_type(value, simdjson::ondemand::json_type::object, at, wanted)) {
            return false;
        }
        simdjson::ondemand::object object;
        if (const auto code = value.get_object().get(object)) {
            return host().malformed(at, code);
        }
        std::uint32_t seen = 0;
        // Names stay valid in the parser's string buffer for the whole piece.
        std::string_view previous_name;
        bool any_field = false;
        for (auto field_result : object) {
            simdjson::ondemand::field field;
            if (const auto code = std::move(field_result).get(field)) {
                // A syntax error between fields shows after the last good one.
                return host().malformed(any_field ? field_of(at, previous_name) : at, code);
            }
            std::string_view name;
            if (const auto code = field.unescaped_key().get(name)) {
                return host().malformed(at, code);
            }
            const PathNode path = field_of(at, name);
            previous_name = name;
            any_field = true;
            std::size_t which = 0;
            if (!claim_field(name, path, known, seen, which)) {
                return false;
            }
            simdjson::ondemand::value field_value = field.value();
            if (!on_field(known[which].id, field_value, path)) {
                return false;
            }
        }
        return all_required_seen(at, known, seen);
    }

    // Calls `on_element(value, path)` for each element of the array at `value`, inside a piece.
    template <class OnElement>
    bool read_piece_array(simdjson::ondemand::value& value, const PathNode& at,
                          std::string_view wanted, OnElement&& on_element) {
        if (!expect_type(value, simdjson::ondemand::json_type::array, at, wanted)) {
            return false;
        }
        simdjson::ondemand::array array;
        if (const auto code = value.get_array().get(array)) {
            return host().malformed(at, code);
        }
        std::size_t index = 0;
        for (auto element_result : array) {
            const PathNode path = element_of(at, index);
            simdjson::ondemand::value element;
            if (const auto code = std::move(element_result).get(element)) {
                return host().malformed(path, code);
            }
            if (!on_element(element, path)) {
                return false;
            }
            ++index;
        }
        return true;
    }

    bool parse_step(simdjson::ondemand::value& value, const PathNode& at, ProfileStep& step) {
        return read_piece_object(
            value, at, "a step object", kStepFields,
            [&](StepField id, simdjson::ondemand::value& field, const PathNode& path) {
                switch (id) {
                    case StepField::LocalIndex:
                        return read_u32(field, path, step.local_index);
                    case StepField::Phase:
                        return read_u32(field, path, step.phase);
                    case StepField::Epoch:
                        return read_u32(field, path, step.epoch);
                    case StepField::Operation:
                        return read_text(field, path, step.operation);
                    case StepField::Kind:
                        return parse_step_kind(field, path, step.kind);
                    case StepField::Kernel:
                        return read_text(field, path, step.kernel);
                    case StepField::Metadata:
                        return parse_metadata(field, path, step.metadata);
                    case StepField::ExchangeActivities:
                        return parse_activities(field, path, step.exchange_activities);
                    case StepField::ExchangeEventCycles:
                        return read_u32(field, path, step.exchange_event_cycles);
                }
                return unknown_id();
            });
    }

    // A string that must be one of the names of `choices`; sets `out` to its value.
    template <class T, std::size_t N>
    bool read_choice(simdjson::ondemand::value& value, const PathNode& at,
                     const std::pair<std::string_view, T> (&choices)[N], T& out) {
        std::string_view text;
        if (!read_string(value, at, text)) {
            return false;
        }
        std::string names;
        for (const auto& [name, candidate] : choices) {
            if (name == text) {
                out = candidate;
                return true;
            }
            names += "\"" + std::string(name) + "\", ";
        }
        return host().fail(at, "expected one of " + names + "got " + quoted(text));
    }

    bool parse_step_kind(simdjson::ondemand::value& value, const PathNode& at,
                         ProfileStepKind& kind) {
        static constexpr std::pair<std::string_view, ProfileStepKind> kKinds[] = {
            {"exchange", ProfileStepKind::Exchange},
            {"compute", ProfileStepKind::Compute},
            {"synchronization", ProfileStepKind::Synchronization},
            {"idle", ProfileStepKind::Idle},
        };
        return read_choice(value, at, kKinds, kind);
    }

    bool parse_metadata(simdjson::ondemand::value& value, const PathNode& at,
                        std::vector<ProfileMetadata>& metadata) {
        return read_piece_array(
            value, at, "an array of metadata entries",
            [&](simdjson::ondemand::value& element, const PathNode& entry_path) {
                ProfileMetadata& entry = metadata.emplace_back();
                return read_piece_object(
                    element, entry_path, "a metadata entry object", kMetadataFields,
                    [&](MetadataField id, simdjson::ondemand::value& field, const PathNode& path) {
                        return read_text(field, path,
                                         id == MetadataField::Name ? entry.name : entry.value);
                    });
            });
    }

    bool parse_activities(simdjson::ondemand::value& value, const PathNode& at,
                          std::vector<ProfileExchangeActivity>& activities) {
        return read_piece_array(
            value, at, "an array of exchange activities",
            [&](simdjson::ondemand::value& element, const PathNode& activity_path) {
                ProfileExchangeActivity& activity = activities.emplace_back();
                return read_piece_object(
                    element, activity_path, "an exchange activity object", kActivityFields,
                    [&](ActivityField id, simdjson::ondemand::value& field, const PathNode& path) {
                        switch (id) {
                            case ActivityField::Kind:
                                return parse_activity_kind(field, path, activity.kind);
                            case ActivityField::StartCycle:
                                return read_u32(field, path, activity.start_cycle);
                            case ActivityField::EndCycle:
                                return read_u32(field, path, activity.end_cycle);
                        }
                        return unknown_id();
                    });
            });
    }

    bool parse_activity_kind(simdjson::ondemand::value& value, const PathNode& at,
                             ProfileExchangeActivityKind& kind) {
        static constexpr std::pair<std::string_view, ProfileExchangeActivityKind> kKinds[] = {
            {"send", ProfileExchangeActivityKind::Send},
            {"receive", ProfileExchangeActivityKind::Receive},
            {"partner_busy", ProfileExchangeActivityKind::PartnerBusy},
        };
        return read_choice(value, at, kKinds, kind);
    }

  private:
    Host& host() { return static_cast<Host&>(*this); }
};

}  // namespace vek_profile_io::reader
