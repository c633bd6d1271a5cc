// Fixtures shared by the scenario checks and the unit tests.
#pragma once

#include <cstdint>
#include <string_view>

#include "vek_package/profile.h"

namespace vek_profile::tests {

// A sample of `phase` and `kind` running `kernel` from counter value `start` to `end`. Its step
// has the operation "operation <phase>", one metadata entry "block" = "<phase>", local index
// `phase`, epoch 0, and no exchange activities. Checks nothing: an end below the start wraps.
vek_package::CycleSample sample(std::uint32_t phase, vek_package::ProfileStepKind kind,
                                std::string_view kernel, std::uint32_t start, std::uint32_t end);

}  // namespace vek_profile::tests
