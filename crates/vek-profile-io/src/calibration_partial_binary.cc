/*
 * Turns a calibration partial into a little-endian byte string and back. The writer puts out the
 * magic, version, profile count, clock and groups exactly as given, while the reader takes the
 * same fields in the same order and checks them as it goes. Errors collect in one Cursor shared by
 * the reader and its group helper, so control runs on after a failed read and failed() decides
 * whether a value may be used. Any change to the layout must be made on both sides and in the
 * minimum record sizes.
 */
#include "vek_profile_io/calibration_partial_binary.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>

#include "binary_cursor.h"

namespace vek_profile_io {
namespace {

using detail::append_le;
using detail::append_text;
using vek_profile::CalibrationGroup;
using vek_profile::CalibrationPartial;
using vek_profile::DurationCount;
using Cursor = detail::BinaryCursor;

// These bytes open the data with no length in front, unlike the texts that follow.
constexpr std::string_view kMagic = "vekcalib";
constexpr std::uint32_t kVersion = 1;

// The fewest bytes that one record of each list takes.
constexpr std::uint64_t kGroupBytes = 8 + 8 + 8 + 4 + 8;  // a group has at least one duration
// Two empty texts, each only an 8-byte length.
constexpr std::uint64_t kDimensionBytes = 8 + 8;
constexpr std::uint64_t kDurationBytes = 4 + 8;

// These names are refused as dimension names, so a group that carries one can be written but not
// read back.
bool is_graph_metadata(std::string_view name) {
    return name == "reason" || name == "value" || name == "invocations";
}

std::string at(std::size_t group, std::string_view rest = {}) {
    return "/groups/" + std::to_string(group) + std::string(rest);
}

// Fills `group` from the cursor; on failure the group may be half filled, and the caller must drop
// it.
void read_group(Cursor& cursor, std::size_t index, CalibrationGroup& group) {
    group.key.kernel = cursor.text(at(index, "/kernel"));
    if (!cursor.failed() && group.key.kernel.empty()) {
        cursor.fail(at(index, "/kernel"), "expected a non-empty kernel");
    }
    const std::uint64_t dimensions = cursor.count(at(index, "/dimensions"), kDimensionBytes);
    for (std::uint64_t d = 0; d < dimensions && !cursor.failed(); ++d) {
        const std::string place = at(index, "/dimensions/" + std::to_string(d));
        std::string name = cursor.text(place + "/name");
        std::string value = cursor.text(place + "/value");
        if (cursor.failed()) {
            break;
        }
        // Strict order also rules out duplicates: after "b", both "a" and a second "b" fail.
        if (is_graph_metadata(name)) {
            cursor.fail(place + "/name", "expected a dimension name, got \"" + name + "\"");
        } else if (!group.key.dimensions.empty() && group.key.dimensions.rbegin()->first >= name) {
            cursor.fail(place + "/name", "expected names in strictly ascending order");
        } else {
            // The name is greater than every key present, so the end is the right hint and the
            // insertion is certain to happen.
            group.key.dimensions.emplace_hint(group.key.dimensions.end(), std::move(name),
                                              std::move(value));
        }
    }
    const std::uint64_t durations = cursor.count(at(index, "/durations"), kDurationBytes);
    if (!cursor.failed() && durations == 0) {
        cursor.fail(at(index, "/durations"), "expected at least one duration");
    }
    // Past this point `durations` is a checked count, fit for the reserve and the unchecked takes
    // below.
    if (cursor.failed()) {
        return;
    }
    group.durations.reserve(durations);
    std::uint64_t total = 0;
    // The count above leaves room for every duration record, so the reads cannot run out; a
    // record's place is spelled out only for an error.
    for (std::uint64_t d = 0; d < durations; ++d) {
        const auto cycles = cursor.take<std::uint32_t>();
        const auto count = cursor.take<std::uint64_t>();
        const auto place = [&](std::string_view field) {
            return at(index, "/durations/" + std::to_string(d) + "/" + std::string(field));
        };
        if (!group.durations.empty() && group.durations.back().cycles >= cycles) {
            cursor.fail(place("cycles"), "expected durations in strictly ascending order");
            return;
        }
        if (count == 0) {
            cursor.fail(place("count"), "expected a count of at least 1");
            return;
        }
        // Compares by subtraction because total + count could wrap. With total at 2^64 - 3, a
        // count of 2 still fits and a count of 3 is refused.
        if (count > std::numeric_limits<std::uint64_t>::max() - total) {
            cursor.fail(place("count"), "expected the group's counts to add up below 2^64");
            return;
        }
        total += count;
        group.durations.push_back(DurationCount{cycles, count});
    }
}

}  // namespace

// Checks nothing: groups out of key order or without durations are written as they stand, and
// read_calibration_partial then refuses the bytes.
std::string write_calibration_partial(const CalibrationPartial& partial) {
    std::string out(kMagic);
    append_le(out, kVersion);
    // The explicit type fixes the width at 8 bytes, whatever the type of the argument.
    append_le<std::uint64_t>(out, partial.profiles);
    append_le<std::uint64_t>(out, partial.clock_hz);
    append_le<std::uint64_t>(out, partial.groups.size());
    for (const CalibrationGroup& group : partial.groups) {
        append_text(out, group.key.kernel);
        append_le<std::uint64_t>(out, group.key.dimensions.size());
        for (const auto& [name, value] : group.key.dimensions) {
            append_text(out, name);
            append_text(out, value);
        }
        append_le<std::uint64_t>(out, group.durations.size());
        for (const DurationCount& duration : group.durations) {
            // Here the width follows the field's own type, which must stay in step with the 4-byte
            // and 8-byte takes in read_group.
            append_le(out, duration.cycles);
            append_le(out, duration.count);
        }
    }
    return out;
}

vek_package::Result<vek_profile::CalibrationPartial> read_calibration_partial(
    std::string_view bytes, std::string_view name_for_errors) {
    Cursor cursor(bytes, name_for_errors);
    cursor.magic(kMagic, "", "expected a calibration partial starting with \"vekcalib\"");
    const auto version = cursor.number<std::uint32_t>("/version");
    if (!cursor.failed() && version != kVersion) {
        cursor.fail("/version", "expected version 1, got " + std::to_string(version));
    }
    CalibrationPartial partial;
    partial.profiles = cursor.number<std::uint64_t>("/profiles");
    partial.clock_hz = cursor.number<std::uint64_t>("/clock_hz");
    // Zero profiles demand a zero clock and, below, no groups; a zero clock with some profiles is
    // accepted.
    if (!cursor.failed() && partial.profiles == 0 && partial.clock_hz != 0) {
        cursor.fail("/clock_hz", "expected 0 for no profiles");
    }
    const std::uint64_t groups = cursor.count("/groups", kGroupBytes);
    if (!cursor.failed() && partial.profiles == 0 && groups != 0) {
        cursor.fail("/groups", "expected no groups for no profiles");
    }
    // Reserves only once the count has passed its check against kGroupBytes: 360 remaining bytes
    // have room for at most 10 groups.
    if (!cursor.failed()) {
        partial.groups.reserve(groups);
    }
    for (std::uint64_t g = 0; g < groups && !cursor.failed(); ++g) {
        CalibrationGroup group;
        read_group(cursor, g, group);
        if (cursor.failed()) {
            break;
        }
        // Negating the less-than refuses equal keys too, so each key appears once.
        if (!partial.groups.empty() && !(partial.groups.back().key < group.key)) {
            cursor.fail(at(g), "expected keys in strictly ascending order");
            break;
        }
        partial.groups.push_back(std::move(group));
    }
    // Leftover bytes are an error, so a partial must fill its input exactly.
    if (!cursor.failed() && cursor.left() != 0) {
        cursor.fail("", "expected the end of the data, got " + std::to_string(cursor.left()) +
                            " more bytes");
    }
    if (cursor.failed()) {
        return cursor.take_error();
    }
    return partial;
}

}  // namespace vek_profile_io
