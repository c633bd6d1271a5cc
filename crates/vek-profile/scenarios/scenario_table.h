// The table of scenario checks, in ascending name order.
#pragma once

#include <span>

#include "check_runner/check.h"

namespace vek_profile::tests {

std::span<const check_runner::CheckDescriptor> scenario_table();

}  // namespace vek_profile::tests
