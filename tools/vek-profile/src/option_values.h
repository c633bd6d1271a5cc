// Turns the words of the command line into the values of the analyses: strict unsigned numbers,
// percentages, the names of groupings, orders and kinds, and metadata filters. A parser that can
// refuse a word returns the value or a one-line message saying what was expected; none throws.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vek_package/profile.h"
#include "vek_profile/query.h"

namespace vek_profile_cli {

// What an option word should have been.
struct OptionError {
    // One line, e.g. `--tile: expected an unsigned integer no larger than 4294967295, got "x"`.
    std::string message;

    friend bool operator==(const OptionError&, const OptionError&) = default;
};

template <class T>
using OptionResult = std::variant<T, OptionError>;

// Moves a parsed value into `out`, or its error's message into `error`; false on an error.
template <class T>
bool take(OptionResult<T> result, T& out, std::string& error) {
    if (auto* message = std::get_if<OptionError>(&result)) {
        error = message->message;
        return false;
    }
    out = std::get<T>(result);
    return true;
}

// Decimal digits only (no sign, blank or prefix), at most `maximum`. `option` names the option
// in the error.
OptionResult<std::uint64_t> parse_unsigned(std::string_view option, std::string_view word,
                                           std::uint64_t maximum);

// A percentage: decimal digits with at most one decimal point, not negative ("5", "2.5", "0").
// `option` names the option in the error.
OptionResult<double> parse_percentage(std::string_view option, std::string_view word);

// kind | kernel | operation | phase | tile | metadata
OptionResult<vek_profile::GroupBy> parse_group_by(std::string_view word);
// The word of `--group-by` that names `group_by`.
std::string_view group_by_word(vek_profile::GroupBy group_by);

// phase-cycles | work-cycles | maximum-cycles | samples | name
OptionResult<vek_profile::SortBy> parse_sort_by(std::string_view word);

// exchange | compute | synchronization | idle
OptionResult<vek_package::ProfileStepKind> parse_step_kind(std::string_view word);

// "NAME" (any value) or "NAME=VALUE"; the first "=" splits, so VALUE may hold more of them.
vek_profile::MetadataFilter parse_metadata_filter(std::string_view word);

enum class OutputFormat : std::uint8_t { Table, Json, Csv };

// Each word of a repeated option (`--tile`, `--phase`) as an unsigned 32-bit number added to
// `out`; false with `error` set at the first bad word.
bool take_u32_set(std::string_view option, const std::vector<std::string>& words,
                  std::set<std::uint32_t>& out, std::string& error);

}  // namespace vek_profile_cli
