// Runs an executable as a user would from a shell, for the command-line tests: no standard
// input, standard output and standard error collected separately, the exit status returned.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace check_runner::testing {

struct ProcessRun {
    int status = -1;  // exit status, or 128 + signal for a process a signal ended
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs `program` with `arguments`; `environment` entries ("NAME=value") are added to this
// process's environment, and names listed with an empty value ("NAME=") are removed first.
ProcessRun run_process(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment = {});

// `text` with the run times masked: "finished in 1.23s" becomes "finished in T.TTs" and
// "<0.001s>" becomes "<T.TTTs>".
std::string mask_times(const std::string& text);

// The lines of `text` (without their line ends).
std::vector<std::string> split_lines(const std::string& text);

}  // namespace check_runner::testing
