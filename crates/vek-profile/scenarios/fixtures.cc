/*
 * Builds the sample that the scenarios use as raw material, deriving the step's index, operation
 * text and "block" metadata from the phase number so that tests can filter or group on them.
 */
#include "fixtures.h"

#include <string>

namespace vek_profile::tests {

vek_package::CycleSample sample(std::uint32_t phase, vek_package::ProfileStepKind kind,
                                std::string_view kernel, std::uint32_t start, std::uint32_t end) {
    vek_package::CycleSample result;
    result.step.local_index = phase;
    result.step.phase = phase;
    result.step.epoch = 0;
    result.step.operation = "operation " + std::to_string(phase);
    result.step.kind = kind;
    // The step gets its own string, so the caller's view may end after the call.
    result.step.kernel = std::string(kernel);
    result.step.metadata = {{"block", std::to_string(phase)}};
    result.step.exchange_event_cycles = 0;
    result.start_cycle = start;
    result.end_cycle = end;
    return result;
}

}  // namespace vek_profile::tests
