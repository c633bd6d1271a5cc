// The scenario checks of the scenario executable. Each builds its input in memory, runs one
// analysis and requires exact results; a wrong value stops it through the check assertions.
#pragma once

namespace vek_profile::tests {

void calibration_normalizes_merged_invocations_and_excludes_graph_metadata();
void randomized_exchange_role_accounting_tracks_simultaneous_intervals();

}  // namespace vek_profile::tests
