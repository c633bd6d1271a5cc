// The verdict on a check that has run: a pure function of the check's descriptor, what its run
// gave and the options that apply to it. It does not matter whether the check ran in a child
// process or on a thread of the runner.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "check_runner/check.h"
#include "vek_package/result.h"

namespace check_runner::internal {

// What one run of a check's entry gave.
struct ChildResult {
    std::string output;     // everything the check wrote, in order (empty without capture)
    bool finished = false;  // the entry returned or threw, and its outcome was recorded
    // The recorded outcome: success, or CheckFailed with the entry's failure message.
    vek_package::Status entry;
    // Success, or CheckFailed saying why the check's process ended badly or could not be run.
    vek_package::Status process;
    double seconds = 0;  // wall time of the run
};

enum class Verdict : std::uint8_t { Passed, Failed, TimeLimitExceeded, Ignored };

// A check as it is reported.
struct Result {
    std::size_t row = 0;  // index into the table
    Verdict verdict = Verdict::Passed;
    std::string output;   // captured output; for a failed check it ends with the failure message
    std::string message;  // the failure message, or the ignore message
    double seconds = 0;   // run time; 0 for a check that did not run
    bool ran = false;     // false for an ignored check
};

struct JudgeOptions {
    bool capture = true;  // the output was captured, so failure messages join it
    // With --ensure-time: a check that would pass but ran longer than this fails.
    std::optional<std::chrono::milliseconds> time_limit;
};

// The verdict on `check` after a run that gave `child`. A process error (crash, early exit, a
// helper that went away) always fails the check, whatever failure it expects. Sets every field
// but `row`.
Result judge(const CheckDescriptor& check, ChildResult child, const JudgeOptions& options);

}  // namespace check_runner::internal
