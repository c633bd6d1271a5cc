/*
 * Lists the scenarios as a constant table for the check runner. A template turns each scenario
 * into an entry function, `row` fills a descriptor with its name, source position and entry, and
 * `scenario_table` exposes the array to `main`. A new scenario runs only once it has a row here,
 * placed by name.
 */
#include "scenario_table.h"

#include <array>

#include "scenarios.h"

namespace vek_profile::tests {
namespace {

using check_runner::CheckDescriptor;
using check_runner::CheckOutcome;

// A scenario passes when it returns; a failed assertion stops it with its message.
template <void (*Scenario)()>
CheckOutcome entry() {
    // The scenario is a template argument, so each instantiation is a plain function whose address
    // a constant row can hold.
    Scenario();
    return std::nullopt;
}

// The line numbers in the rows refer to this path, not to the files that define the scenarios
// here.
constexpr std::string_view kSourcePath = "crates/vek-profile/src/lib";

// `name` starts at column 8 of line `line`; the end column is one past its last character.
constexpr CheckDescriptor row(std::string_view name, std::size_t line,
                              check_runner::CheckEntry run) {
    // The prefix is part of the check's name but not of the function name at the source position,
    // so its length is taken off. `groups_by_semantic_metadata_value` has 33 characters and ends
    // at column 8 + 33 = 41. Names must start with the prefix; nothing checks this.
    constexpr std::string_view kPrefix = "tests::";
    CheckDescriptor descriptor;
    descriptor.name = name;
    descriptor.source_path = kSourcePath;
    descriptor.start_line = line;
    descriptor.start_column = 8;
    descriptor.end_line = line;
    descriptor.end_column = 8 + name.size() - kPrefix.size();
    descriptor.entry = run;
    return descriptor;
}

// Ascending byte order of the names.
constexpr std::array kScenarios = {
    row("tests::calibration_normalizes_merged_invocations_and_excludes_graph_metadata", 1055,
        entry<calibration_normalizes_merged_invocations_and_excludes_graph_metadata>),
    row("tests::common_origin_does_not_turn_first_exchange_skew_into_later_skew", 918,
        entry<common_origin_does_not_turn_first_exchange_skew_into_later_skew>),
    row("tests::filters_by_normalized_time_and_metadata_across_counter_wrap", 1001,
        entry<filters_by_normalized_time_and_metadata_across_counter_wrap>),
    row("tests::groups_by_semantic_metadata_value", 1029, entry<groups_by_semantic_metadata_value>),
    row("tests::groups_parallel_samples_by_kernel", 794, entry<groups_parallel_samples_by_kernel>),
    row("tests::phase_cycles_include_sequential_repeated_operations", 890,
        entry<phase_cycles_include_sequential_repeated_operations>),
    row("tests::randomized_exchange_role_accounting_tracks_simultaneous_intervals", 954,
        entry<randomized_exchange_role_accounting_tracks_simultaneous_intervals>),
    row("tests::randomized_queries_crop_one_common_initial_entry_span", 818,
        entry<randomized_queries_crop_one_common_initial_entry_span>),
};

}  // namespace

std::span<const check_runner::CheckDescriptor> scenario_table() {
    // The array has static storage, so the span stays valid for the whole run.
    return kScenarios;
}

}  // namespace vek_profile::tests
