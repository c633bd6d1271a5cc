// The query scenarios of the scenario executable, run here too so that a failure shows up with
// the rest of the unit tests and the message of the failed check.
#include <gtest/gtest.h>

#include "check_runner/assert.h"
#include "scenarios.h"

namespace vek_profile {
namespace {

TEST(QueryScenarios, EveryScenarioPasses) {
    struct Case {
        const char* name;
        void (*run)();
    } cases[] = {
        {"common_origin_does_not_turn_first_exchange_skew_into_later_skew",
         tests::common_origin_does_not_turn_first_exchange_skew_into_later_skew},
        {"filters_by_normalized_time_and_metadata_across_counter_wrap",
         tests::filters_by_normalized_time_and_metadata_across_counter_wrap},
        {"groups_by_semantic_metadata_value", tests::groups_by_semantic_metadata_value},
        {"groups_parallel_samples_by_kernel", tests::groups_parallel_samples_by_kernel},
        {"phase_cycles_include_sequential_repeated_operations",
         tests::phase_cycles_include_sequential_repeated_operations},
        {"randomized_queries_crop_one_common_initial_entry_span",
         tests::randomized_queries_crop_one_common_initial_entry_span},
    };
    for (const Case& c : cases) {
        try {
            c.run();
        } catch (const check_runner::CheckFailure& failure) {
            ADD_FAILURE() << c.name << ": " << failure.message();
        }
    }
}

}  // namespace
}  // namespace vek_profile
