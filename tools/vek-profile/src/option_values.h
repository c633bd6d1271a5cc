// Turns the words of the command line into the values of the analyses: strict unsigned numbers,
// percentages, the names of groupings, orders and kinds, and metadata filters. A parser that can
// refuse a word returns the value or an InvalidArgument error whose message is one line saying
// what was expected (e.g. `--tile: expected an unsigned integer no larger than 4294967295, got
// "x"`); none throws.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vek_package/profile.h"
#include "vek_package/result.h"
#include "vek_profile/query.h"

namespace vek_profile_cli {

// Decimal digits only (no sign, blank or prefix), at most `maximum`. `option` names the option
// in the error.
vek_package::Result<std::uint64_t> parse_unsigned(std::string_view option, std::string_view word,
                                                  std::uint64_t maximum);

// A percentage: decimal digits with at most one decimal point, not negative ("5", "2.5", "0").
// `option` names the option in the error.
vek_package::Result<double> parse_percentage(std::string_view option, std::string_view word);

// kind | kernel | operation | phase | tile | metadata
vek_package::Result<vek_profile::GroupBy> parse_group_by(std::string_view word);
// The word of `--group-by` that names `group_by`.
std::string_view group_by_word(vek_profile::GroupBy group_by);

// phase-cycles | work-cycles | maximum-cycles | samples | name
vek_package::Result<vek_profile::SortBy> parse_sort_by(std::string_view word);

// exchange | compute | synchronization | idle
vek_package::Result<vek_package::ProfileStepKind> parse_step_kind(std::string_view word);

// "NAME" (any value) or "NAME=VALUE"; the first "=" splits, so VALUE may hold more of them.
vek_profile::MetadataFilter parse_metadata_filter(std::string_view word);

enum class OutputFormat : std::uint8_t { Table, Json, Csv };

// The words of a repeated option (`--tile`, `--phase`) as a set of unsigned 32-bit numbers, or
// the InvalidArgument error of the first bad word.
vek_package::Result<std::set<std::uint32_t>> parse_u32_set(std::string_view option,
                                                           const std::vector<std::string>& words);

}  // namespace vek_profile_cli
