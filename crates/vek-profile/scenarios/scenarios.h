// The scenario checks of the scenario executable. Each builds its input in memory, runs one
// analysis and requires exact results; a wrong value stops it through the check assertions.
#pragma once

namespace vek_profile::tests {

void calibration_normalizes_merged_invocations_and_excludes_graph_metadata();
void common_origin_does_not_turn_first_exchange_skew_into_later_skew();
void filters_by_normalized_time_and_metadata_across_counter_wrap();
void groups_by_semantic_metadata_value();
void groups_parallel_samples_by_kernel();
void phase_cycles_include_sequential_repeated_operations();
void randomized_exchange_role_accounting_tracks_simultaneous_intervals();
void randomized_queries_crop_one_common_initial_entry_span();

}  // namespace vek_profile::tests
