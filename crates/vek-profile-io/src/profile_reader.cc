#include "vek_profile_io/profile_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <simdjson.h>

namespace vek_profile_io {
namespace {

namespace od = simdjson::ondemand;
using vek_package::CycleSample;
using vek_package::ProfileExchangeActivity;
using vek_package::ProfileExchangeActivityKind;
using vek_package::ProfileMetadata;
using vek_package::ProfileReport;
using vek_package::ProfileStep;
using vek_package::ProfileStepKind;
using vek_package::TileProfile;

// One step of the way from the document to a value: a field name or an array index. The chain
// lives on the stack of the descent and is only turned into text when an error is reported.
struct PathNode {
    const PathNode* parent = nullptr;
    std::string_view key;
    std::size_t index = 0;
    bool is_index = false;
};

PathNode field_of(const PathNode& parent, std::string_view key) {
    return PathNode{&parent, key, 0, false};
}

PathNode element_of(const PathNode& parent, std::size_t index) {
    return PathNode{&parent, {}, index, true};
}

// Appends `text` with control characters and backslashes escaped, so that it stays on one line.
void append_printable(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
}

// A JSON pointer (RFC 6901): "~" is written "~0" and "/" is written "~1" inside a name.
std::string pointer_text(const PathNode& node) {
    std::vector<const PathNode*> chain;
    for (const PathNode* at = &node; at->parent != nullptr; at = at->parent) {
        chain.push_back(at);
    }
    if (chain.empty()) {
        return "/";
    }
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        out += '/';
        if ((*it)->is_index) {
            out += std::to_string((*it)->index);
            continue;
        }
        std::string escaped;
        for (const char c : (*it)->key) {
            if (c == '~') {
                escaped += "~0";
            } else if (c == '/') {
                escaped += "~1";
            } else {
                escaped += c;
            }
        }
        append_printable(out, escaped);
    }
    return out;
}

// A short quoted form of a text from the file, for "got ..." in errors.
std::string quoted(std::string_view text) {
    constexpr std::size_t kShown = 60;
    std::string out = "\"";
    append_printable(out, text.substr(0, kShown));
    out += text.size() > kShown ? "...\"" : "\"";
    return out;
}

std::string_view type_phrase(od::json_type type) {
    switch (type) {
        case od::json_type::array:
            return "an array";
        case od::json_type::object:
            return "an object";
        case od::json_type::number:
            return "a number";
        case od::json_type::string:
            return "a string";
        case od::json_type::boolean:
            return "a boolean";
        case od::json_type::null:
            return "null";
    }
    return "an unknown value";
}

std::string_view trim_trailing_space(std::string_view token) {
    while (!token.empty() && (token.back() == ' ' || token.back() == '\t' || token.back() == '\n' ||
                              token.back() == '\r')) {
        token.remove_suffix(1);
    }
    return token;
}

enum class Field : std::uint8_t { Optional, Required };

// Parses one document. Every method that can fail returns false after recording the first
// error; callers return at once, so the first problem met is the one reported.
class ProfileParser {
  public:
    explicit ProfileParser(std::string_view file) : file_(file) {}

    std::optional<ProfileReadError> error;

    bool parse(od::parser& parser, simdjson::padded_string_view text, ProfileReport& report) {
        const PathNode root;
        if (std::string_view(text).find_first_not_of(" \t\r\n") == std::string_view::npos) {
            return fail(root, "expected a JSON object, got an empty file");
        }
        od::document document;
        if (const auto code = parser.iterate(text).get(document)) {
            return malformed(root, code);
        }
        od::json_type type{};
        if (const auto code = document.type().get(type)) {
            return malformed(root, code);
        }
        if (type != od::json_type::object) {
            return fail(root, "expected a JSON object, got " + std::string(type_phrase(type)));
        }
        od::object object;
        if (const auto code = document.get_object().get(object)) {
            return malformed(root, code);
        }
        if (!parse_root(object, root, report)) {
            return false;
        }
        // Past the root object the iterator must have run out of tokens.
        const char* trailing = nullptr;
        if (document.current_location().get(trailing) == simdjson::SUCCESS) {
            return fail(root, "expected the end of the file after the profile object");
        }
        return true;
    }

  private:
    std::string_view file_;
    std::vector<ProfileStep> steps_;
    bool steps_seen_ = false;

    // A sample whose step index had to wait for a "steps" table written after "tiles".
    struct PendingStep {
        std::size_t tile = 0;
        std::size_t sample = 0;
        std::uint32_t index = 0;
    };
    std::vector<PendingStep> pending_;

    bool fail(const PathNode& at, std::string what) {
        if (!error) {
            error = ProfileReadError{std::string(file_), pointer_text(at), std::move(what)};
        }
        return false;
    }

    bool malformed(const PathNode& at, simdjson::error_code code) {
        if (code == simdjson::UTF8_ERROR) {
            return fail(at, "expected valid UTF-8 text");
        }
        if (code == simdjson::UNESCAPED_CHARS) {
            return fail(at,
                        "expected well-formed JSON: a string holds an unescaped control "
                        "character");
        }
        if (code == simdjson::MEMALLOC) {
            return fail(at, "out of memory while parsing");
        }
        if (code == simdjson::CAPACITY) {
            return fail(at, "the document is larger than the parser's limit of 4294967295 bytes");
        }
        std::string detail = simdjson::error_message(code);
        for (char& c : detail) {
            if (c == '\n' || c == '\r') {
                c = ' ';
            }
        }
        return fail(at, "expected well-formed JSON: " + detail);
    }

    // Fails unless `value` is of `expected` type; `wanted` says what the field holds.
    bool expect_type(od::value& value, od::json_type expected, const PathNode& at,
                     std::string_view wanted) {
        od::json_type type{};
        if (const auto code = value.type().get(type)) {
            return malformed(at, code);
        }
        if (type != expected) {
            return fail(
                at, "expected " + std::string(wanted) + ", got " + std::string(type_phrase(type)));
        }
        return true;
    }

    // An unsigned integer no larger than `maximum`, written without sign, fraction or exponent.
    bool read_unsigned(od::value& value, const PathNode& at, std::uint64_t maximum,
                       std::string_view wanted, std::uint64_t& out) {
        if (!expect_type(value, od::json_type::number, at, wanted)) {
            return false;
        }
        const std::string_view token = trim_trailing_space(value.raw_json_token());
        const std::string got =
            ", got " + std::string(token.substr(0, 40)) + (token.size() > 40 ? "..." : "");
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
            return fail(at, "expected well-formed JSON: malformed number" + got);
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
                    return fail(at, "expected well-formed JSON: malformed number" + got);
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
                    return fail(at, "expected well-formed JSON: malformed number" + got);
                }
            }
            if (rest != token.size()) {
                return fail(at, "expected well-formed JSON: malformed number" + got);
            }
            if (negative) {
                return fail(at, "expected " + std::string(wanted) + got);
            }
            return fail(at,
                        "expected " + std::string(wanted) + " without fraction or exponent" + got);
        }
        if (negative) {
            return fail(at, "expected " + std::string(wanted) + got);
        }
        std::uint64_t number = 0;
        for (std::size_t i = digits_start; i < at_char; ++i) {
            const std::uint64_t digit = static_cast<std::uint64_t>(token[i] - '0');
            if (number > (maximum - digit) / 10) {
                return fail(at, "expected " + std::string(wanted) + got + " (out of range)");
            }
            number = number * 10 + digit;
        }
        // The token is valid; let the parser step past it.
        std::uint64_t parsed = 0;
        if (const auto code = value.get_uint64().get(parsed)) {
            return malformed(at, code);
        }
        out = number;
        return true;
    }

    bool read_u32(od::value& value, const PathNode& at, std::uint32_t& out) {
        std::uint64_t number = 0;
        if (!read_unsigned(value, at, std::numeric_limits<std::uint32_t>::max(),
                           "an unsigned 32-bit integer", number)) {
            return false;
        }
        out = static_cast<std::uint32_t>(number);
        return true;
    }

    bool read_string(od::value& value, const PathNode& at, std::string_view& out) {
        if (!expect_type(value, od::json_type::string, at, "a string")) {
            return false;
        }
        if (const auto code = value.get_string().get(out)) {
            return malformed(at, code);
        }
        return true;
    }

    bool read_text(od::value& value, const PathNode& at, std::string& out) {
        std::string_view text;
        if (!read_string(value, at, text)) {
            return false;
        }
        out.assign(text);
        return true;
    }

    // Calls `on_field(name, value, path)` for each field of the object at `value`. Field names
    // must be among `known` (at most 16) and appear once; the names of `known` flagged Required
    // must all appear. `on_field` returns false to stop.
    template <std::size_t N, class OnField>
    bool read_object(od::value& value, const PathNode& at, std::string_view wanted,
                     const std::pair<std::string_view, Field> (&known)[N], OnField&& on_field) {
        static_assert(N <= 16);
        if (!expect_type(value, od::json_type::object, at, wanted)) {
            return false;
        }
        od::object object;
        if (const auto code = value.get_object().get(object)) {
            return malformed(at, code);
        }
        return read_fields(object, at, known, on_field);
    }

    template <std::size_t N, class OnField>
    bool read_fields(od::object& object, const PathNode& at,
                     const std::pair<std::string_view, Field> (&known)[N], OnField& on_field) {
        std::uint32_t seen = 0;
        // Names stay valid in the parser's string buffer for the whole document.
        std::string_view previous_name;
        bool any_field = false;
        for (auto field_result : object) {
            od::field field;
            if (const auto code = std::move(field_result).get(field)) {
                // A syntax error between fields shows after the last good one.
                return malformed(any_field ? field_of(at, previous_name) : at, code);
            }
            std::string_view name;
            if (const auto code = field.unescaped_key().get(name)) {
                return malformed(at, code);
            }
            const PathNode path = field_of(at, name);
            previous_name = name;
            any_field = true;
            std::size_t which = N;
            for (std::size_t i = 0; i < N; ++i) {
                if (known[i].first == name) {
                    which = i;
                    break;
                }
            }
            if (which == N) {
                std::string names;
                for (std::size_t i = 0; i < N; ++i) {
                    names += i == 0 ? "" : ", ";
                    names += known[i].first;
                }
                return fail(path, "unknown field; expected one of " + names);
            }
            if ((seen >> which) & 1u) {
                return fail(path, "field given twice; expected it once");
            }
            seen |= 1u << which;
            od::value field_value = field.value();
            if (!on_field(which, field_value, path)) {
                return false;
            }
        }
        for (std::size_t i = 0; i < N; ++i) {
            if (known[i].second == Field::Required && ((seen >> i) & 1u) == 0) {
                return fail(field_of(at, known[i].first), "missing required field");
            }
        }
        return true;
    }

    // Calls `on_element(value, path, index)` for each element of the array at `value`.
    template <class OnElement>
    bool read_array(od::value& value, const PathNode& at, std::string_view wanted,
                    OnElement&& on_element) {
        if (!expect_type(value, od::json_type::array, at, wanted)) {
            return false;
        }
        od::array array;
        if (const auto code = value.get_array().get(array)) {
            return malformed(at, code);
        }
        std::size_t index = 0;
        for (auto element_result : array) {
            const PathNode path = element_of(at, index);
            od::value element;
            if (const auto code = std::move(element_result).get(element)) {
                return malformed(path, code);
            }
            if (!on_element(element, path, index)) {
                return false;
            }
            ++index;
        }
        return true;
    }

    bool parse_root(od::object& object, const PathNode& root, ProfileReport& report) {
        static constexpr std::pair<std::string_view, Field> kFields[] = {
            {"format", Field::Optional},   {"version", Field::Optional},
            {"clock_hz", Field::Required}, {"steps", Field::Optional},
            {"tiles", Field::Required},
        };
        auto on_field = [&](std::size_t which, od::value& value, const PathNode& at) {
            switch (which) {
                case 0: {
                    std::string_view format;
                    if (!read_string(value, at, format)) {
                        return false;
                    }
                    if (format != "vek-profile") {
                        return fail(at, "expected \"vek-profile\", got " + quoted(format));
                    }
                    return true;
                }
                case 1: {
                    std::uint64_t version = 0;
                    if (!read_unsigned(value, at, std::numeric_limits<std::uint64_t>::max(),
                                       "the format version 1", version)) {
                        return false;
                    }
                    if (version != 1) {
                        return fail(
                            at, "expected the format version 1, got " + std::to_string(version));
                    }
                    return true;
                }
                case 2:
                    return read_unsigned(value, at, std::numeric_limits<std::uint64_t>::max(),
                                         "an unsigned 64-bit integer", report.clock_hz);
                case 3:
                    return parse_steps(value, at);
                default:
                    return parse_tiles(value, at, report);
            }
        };
        if (!read_fields(object, root, kFields, on_field)) {
            return false;
        }
        // Indices written before their table are checked now that the table is known.
        for (const PendingStep& pending : pending_) {
            const PathNode tiles = field_of(root, "tiles");
            const PathNode tile = element_of(tiles, pending.tile);
            const PathNode samples = field_of(tile, "samples");
            const PathNode sample = element_of(samples, pending.sample);
            const PathNode step = field_of(sample, "step");
            if (pending.index >= steps_.size()) {
                return index_past_table(step, pending.index);
            }
            report.tiles[pending.tile].samples[pending.sample].step = steps_[pending.index];
        }
        return true;
    }

    bool index_past_table(const PathNode& at, std::uint32_t index) {
        return fail(at, "expected an index into \"steps\" (below " + std::to_string(steps_.size()) +
                            "), got " + std::to_string(index));
    }

    bool parse_steps(od::value& value, const PathNode& at) {
        steps_seen_ = true;
        return read_array(value, at, "an array of step records",
                          [&](od::value& element, const PathNode& path, std::size_t) {
                              ProfileStep step;
                              if (!parse_step(element, path, step)) {
                                  return false;
                              }
                              steps_.push_back(std::move(step));
                              return true;
                          });
    }

    bool parse_tiles(od::value& value, const PathNode& at, ProfileReport& report) {
        static constexpr std::pair<std::string_view, Field> kFields[] = {
            {"physical_tile", Field::Required},
            {"samples", Field::Required},
        };
        return read_array(
            value, at, "an array of tiles",
            [&](od::value& element, const PathNode& tile_path, std::size_t tile_index) {
                TileProfile& tile = report.tiles.emplace_back();
                return read_object(element, tile_path, "a tile object", kFields,
                                   [&](std::size_t which, od::value& field, const PathNode& path) {
                                       if (which == 0) {
                                           return read_u32(field, path, tile.physical_tile);
                                       }
                                       return parse_samples(field, path, tile, tile_index);
                                   });
            });
    }

    bool parse_samples(od::value& value, const PathNode& at, TileProfile& tile,
                       std::size_t tile_index) {
        static constexpr std::pair<std::string_view, Field> kFields[] = {
            {"step", Field::Required},
            {"start_cycle", Field::Required},
            {"end_cycle", Field::Required},
        };
        return read_array(
            value, at, "an array of samples",
            [&](od::value& element, const PathNode& sample_path, std::size_t sample_index) {
                CycleSample& sample = tile.samples.emplace_back();
                return read_object(element, sample_path, "a sample object", kFields,
                                   [&](std::size_t which, od::value& field, const PathNode& path) {
                                       if (which == 1) {
                                           return read_u32(field, path, sample.start_cycle);
                                       }
                                       if (which == 2) {
                                           return read_u32(field, path, sample.end_cycle);
                                       }
                                       return parse_sample_step(field, path, sample, tile_index,
                                                                sample_index);
                                   });
            });
    }

    bool parse_sample_step(od::value& value, const PathNode& at, CycleSample& sample,
                           std::size_t tile_index, std::size_t sample_index) {
        od::json_type type{};
        if (const auto code = value.type().get(type)) {
            return malformed(at, code);
        }
        if (type == od::json_type::object) {
            return parse_step(value, at, sample.step);
        }
        if (type != od::json_type::number) {
            return fail(at, "expected an index into \"steps\" or a step object, got " +
                                std::string(type_phrase(type)));
        }
        std::uint32_t index = 0;
        if (!read_u32(value, at, index)) {
            return false;
        }
        if (!steps_seen_) {
            pending_.push_back(PendingStep{tile_index, sample_index, index});
            return true;
        }
        if (index >= steps_.size()) {
            return index_past_table(at, index);
        }
        sample.step = steps_[index];
        return true;
    }

    bool parse_step(od::value& value, const PathNode& at, ProfileStep& step) {
        static constexpr std::pair<std::string_view, Field> kFields[] = {
            {"local_index", Field::Optional},
            {"phase", Field::Optional},
            {"epoch", Field::Optional},
            {"operation", Field::Optional},
            {"kind", Field::Optional},
            {"kernel", Field::Optional},
            {"metadata", Field::Optional},
            {"exchange_activities", Field::Optional},
            {"exchange_event_cycles", Field::Optional},
        };
        return read_object(value, at, "a step object", kFields,
                           [&](std::size_t which, od::value& field, const PathNode& path) {
                               switch (which) {
                                   case 0:
                                       return read_u32(field, path, step.local_index);
                                   case 1:
                                       return read_u32(field, path, step.phase);
                                   case 2:
                                       return read_u32(field, path, step.epoch);
                                   case 3:
                                       return read_text(field, path, step.operation);
                                   case 4:
                                       return parse_step_kind(field, path, step.kind);
                                   case 5:
                                       return read_text(field, path, step.kernel);
                                   case 6:
                                       return parse_metadata(field, path, step.metadata);
                                   case 7:
                                       return parse_activities(field, path,
                                                               step.exchange_activities);
                                   default:
                                       return read_u32(field, path, step.exchange_event_cycles);
                               }
                           });
    }

    bool parse_step_kind(od::value& value, const PathNode& at, ProfileStepKind& kind) {
        std::string_view text;
        if (!read_string(value, at, text)) {
            return false;
        }
        static constexpr std::pair<std::string_view, ProfileStepKind> kKinds[] = {
            {"exchange", ProfileStepKind::Exchange},
            {"compute", ProfileStepKind::Compute},
            {"synchronization", ProfileStepKind::Synchronization},
            {"idle", ProfileStepKind::Idle},
        };
        for (const auto& [name, candidate] : kKinds) {
            if (name == text) {
                kind = candidate;
                return true;
            }
        }
        return fail(at,
                    "expected one of \"exchange\", \"compute\", \"synchronization\", \"idle\", "
                    "got " +
                        quoted(text));
    }

    bool parse_metadata(od::value& value, const PathNode& at,
                        std::vector<ProfileMetadata>& metadata) {
        static constexpr std::pair<std::string_view, Field> kFields[] = {
            {"name", Field::Required},
            {"value", Field::Required},
        };
        return read_array(value, at, "an array of metadata entries",
                          [&](od::value& element, const PathNode& entry_path, std::size_t) {
                              ProfileMetadata& entry = metadata.emplace_back();
                              return read_object(
                                  element, entry_path, "a metadata entry object", kFields,
                                  [&](std::size_t which, od::value& field, const PathNode& path) {
                                      return read_text(field, path,
                                                       which == 0 ? entry.name : entry.value);
                                  });
                          });
    }

    bool parse_activities(od::value& value, const PathNode& at,
                          std::vector<ProfileExchangeActivity>& activities) {
        static constexpr std::pair<std::string_view, Field> kFields[] = {
            {"kind", Field::Required},
            {"start_cycle", Field::Required},
            {"end_cycle", Field::Required},
        };
        return read_array(value, at, "an array of exchange activities",
                          [&](od::value& element, const PathNode& activity_path, std::size_t) {
                              ProfileExchangeActivity& activity = activities.emplace_back();
                              return read_object(
                                  element, activity_path, "an exchange activity object", kFields,
                                  [&](std::size_t which, od::value& field, const PathNode& path) {
                                      if (which == 1) {
                                          return read_u32(field, path, activity.start_cycle);
                                      }
                                      if (which == 2) {
                                          return read_u32(field, path, activity.end_cycle);
                                      }
                                      return parse_activity_kind(field, path, activity.kind);
                                  });
                          });
    }

    bool parse_activity_kind(od::value& value, const PathNode& at,
                             ProfileExchangeActivityKind& kind) {
        std::string_view text;
        if (!read_string(value, at, text)) {
            return false;
        }
        if (text == "send") {
            kind = ProfileExchangeActivityKind::Send;
        } else if (text == "receive") {
            kind = ProfileExchangeActivityKind::Receive;
        } else if (text == "partner_busy") {
            kind = ProfileExchangeActivityKind::PartnerBusy;
        } else {
            return fail(
                at, "expected one of \"send\", \"receive\", \"partner_busy\", got " + quoted(text));
        }
        return true;
    }
};

ProfileReadResult parse_padded(simdjson::padded_string_view text, std::string_view name) {
    try {
        if (text.size() > simdjson::SIMDJSON_MAXSIZE_BYTES) {
            return ProfileReadError{std::string(name), "/",
                                    "the file is larger than the parser's limit of 4294967295 "
                                    "bytes"};
        }
        od::parser parser;
        ProfileParser reader(name);
        ProfileReport report;
        if (!reader.parse(parser, text, report)) {
            return std::move(*reader.error);
        }
        return report;
    } catch (const std::bad_alloc&) {
        return ProfileReadError{std::string(name), "", "out of memory while reading the profile"};
    }
}

// A read-only view of a whole file followed by at least SIMDJSON_PADDING readable bytes. The
// file is mapped over an anonymous reservation one padding longer, so the bytes past its end
// read as zeros instead of faulting.
class MappedFile {
  public:
    MappedFile() = default;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    ~MappedFile() {
        if (base_ != nullptr) {
            munmap(base_, mapped_);
        }
    }

    // Maps `size` bytes of `fd`; returns errno on failure, 0 on success.
    int map(int fd, std::size_t size) {
        mapped_ = size + simdjson::SIMDJSON_PADDING;
        void* base = mmap(nullptr, mapped_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED) {
            return errno;
        }
        base_ = base;
        size_ = size;
        if (size > 0) {
            void* file = mmap(base, size, PROT_READ, MAP_PRIVATE | MAP_FIXED, fd, 0);
            if (file == MAP_FAILED) {
                return errno;
            }
            madvise(base, size, MADV_SEQUENTIAL);
        }
        return 0;
    }

    simdjson::padded_string_view view() const {
        return simdjson::padded_string_view(static_cast<const char*>(base_), size_, mapped_);
    }

  private:
    void* base_ = nullptr;
    std::size_t size_ = 0;
    std::size_t mapped_ = 0;
};

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

ProfileReadError read_failure(const std::string& path, std::string_view doing, int code) {
    return ProfileReadError{path, "", std::string(doing) + ": " + std::strerror(code)};
}

}  // namespace

std::string error_line(const ProfileReadError& error) {
    std::string line;
    append_printable(line, error.file);
    line += ": ";
    if (!error.location.empty()) {
        line += error.location;
        line += ": ";
    }
    append_printable(line, error.what);
    return line;
}

ProfileReadResult parse_profile(std::string_view text, std::string_view name_for_errors) {
    try {
        std::string padded;
        padded.reserve(text.size() + simdjson::SIMDJSON_PADDING);
        padded.assign(text);
        return parse_padded(
            simdjson::padded_string_view(padded.data(), text.size(), padded.capacity()),
            name_for_errors);
    } catch (const std::exception&) {
        return ProfileReadError{std::string(name_for_errors), "",
                                "out of memory while reading the profile"};
    }
}

ProfileReadResult read_profile_file(const std::string& path) {
    const FileDescriptor fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return read_failure(path, "cannot open", errno);
    }
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) {
        return read_failure(path, "cannot read", errno);
    }
    if (S_ISDIR(status.st_mode)) {
        return read_failure(path, "cannot read", EISDIR);
    }
    if (S_ISREG(status.st_mode)) {
        const auto size = static_cast<std::uint64_t>(status.st_size);
        if (size > simdjson::SIMDJSON_MAXSIZE_BYTES) {
            return ProfileReadError{path, "/",
                                    "the file is larger than the parser's limit of 4294967295 "
                                    "bytes"};
        }
        MappedFile mapped;
        if (const int code = mapped.map(fd.get(), static_cast<std::size_t>(size))) {
            return read_failure(path, "cannot map", code);
        }
        return parse_padded(mapped.view(), path);
    }
    // A pipe or device: read it whole into one padded buffer.
    try {
        std::string text;
        char chunk[1 << 16];
        for (;;) {
            const ssize_t got = read(fd.get(), chunk, sizeof chunk);
            if (got < 0) {
                if (errno == EINTR) {
                    continue;
                }
                return read_failure(path, "cannot read", errno);
            }
            if (got == 0) {
                break;
            }
            text.append(chunk, static_cast<std::size_t>(got));
        }
        const std::size_t size = text.size();
        text.resize(size + simdjson::SIMDJSON_PADDING);
        return parse_padded(simdjson::padded_string_view(text.data(), size, text.size()), path);
    } catch (const std::exception&) {
        return ProfileReadError{path, "", "out of memory while reading the profile"};
    }
}

}  // namespace vek_profile_io
