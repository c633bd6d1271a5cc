// Calling a check's entry on the calling thread, wherever that thread lives (a child of the fork
// server, or the runner itself with --force-run-in-process).
#pragma once

#include <string>

#include "check_runner/check.h"

namespace check_runner::internal {

// Calls the entry and returns true when it succeeded. A failure it returns, a failed assertion
// and any other exception become `failure`; only a crash or an exit gets past.
bool run_entry(const CheckDescriptor& check, std::string& failure);

}  // namespace check_runner::internal
