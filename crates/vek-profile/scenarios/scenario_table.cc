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
    Scenario();
    return std::nullopt;
}

constexpr std::string_view kSourcePath = "crates/vek-profile/src/lib";

// `name` starts at column 8 of line `line`; the end column is one past its last character.
constexpr CheckDescriptor row(std::string_view name, std::size_t line, check_runner::CheckEntry run) {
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
    row("tests::randomized_exchange_role_accounting_tracks_simultaneous_intervals", 954,
        entry<randomized_exchange_role_accounting_tracks_simultaneous_intervals>),
};

}  // namespace

std::span<const check_runner::CheckDescriptor> scenario_table() { return kScenarios; }

}  // namespace vek_profile::tests
