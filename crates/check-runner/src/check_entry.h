// Calling a check's entry on the calling thread, wherever that thread lives (a child of the fork
// server, or the runner itself with --force-run-in-process).
#pragma once

#include "check_runner/check.h"
#include "vek_package/result.h"

namespace check_runner::internal {

// Calls the entry: success when it succeeded, otherwise CheckFailed whose message is the failure
// it returned, the failed assertion's message or the text of any other exception (or the entry
// is missing). Only a crash or an exit gets past.
vek_package::Status run_entry(const CheckDescriptor& check);

}  // namespace check_runner::internal
