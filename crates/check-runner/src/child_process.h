// Running one check in a child process: the executable re-runs itself with a private marker and
// the check's name. The child's standard output and standard error share one pipe, so the order
// of its writes is kept; a second pipe (descriptor 3 in the child) carries the completion record
// the child writes after the check's entry returns, so a child that exits early, even with
// status 0, is told apart from one that finished.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "check_runner/check.h"

namespace check_runner::internal {

// The word that, as the first argument, makes the executable run one check as a child.
inline constexpr std::string_view kChildMarker =
    "\x1f"
    "check-runner-child";

// How a check's child process went.
struct ChildRun {
    std::string output;         // everything the child wrote, in order (empty without capture)
    bool finished = false;      // the child wrote its completion record
    bool entry_failed = false;  // the record says the entry failed
    std::string entry_message;  // the entry's failure message
    std::string process_error;  // set when the process ended badly or could not start
};

// Spawns the child for `check_name` and waits for it, reading its output while it runs so that a
// big writer never blocks. With `capture` false the child writes to this process's own
// standard output and standard error. Safe to call from several threads at once.
ChildRun run_in_child(std::string_view program, std::string_view check_name, bool capture);

// The child's side: runs the named check of `checks` and returns the process exit status.
// Writes the failure message to standard error and the completion record to descriptor 3.
int run_as_child(std::span<const CheckDescriptor> checks, std::string_view check_name);

// Runs a check's entry in this thread, turning a failed assertion or any other exception into a
// failure message. Returns true when the entry succeeded.
bool run_entry(const CheckDescriptor& check, std::string& failure);

}  // namespace check_runner::internal
