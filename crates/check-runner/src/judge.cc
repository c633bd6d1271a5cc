/*
 * Turns what a check's run gave into the result that is reported. judge() first asks whether the
 * run itself broke down, and only if it did not does expectation_met() compare the recorded
 * outcome with the failure the check expects. A time limit can then still turn a pass into a
 * failure. For failed runs the reasons are also added to the captured output.
 */
#include "judge.h"

#include <string>
#include <utility>

#include "vek_package/result.h"

namespace check_runner::internal {
namespace {

void append_line(std::string& output, std::string_view line) {
    if (!output.empty() && output.back() != '\n') {
        output += '\n';
    }
    output += line;
    output += '\n';
}

vek_package::Error check_failed(std::string message) {
    return vek_package::make_error(vek_package::ErrorCode::CheckFailed, std::move(message));
}

// Success when a check that finished without a process error passes; otherwise CheckFailed with
// the reason it fails.
vek_package::Status expectation_met(const CheckDescriptor& check, const ChildResult& child) {
    switch (check.expected_failure) {
        case ExpectedFailure::None:
            if (!child.entry) {
                return child.entry;
            }
            return {};
        case ExpectedFailure::Any:
            if (!child.entry) {
                return {};
            }
            return check_failed("the check passed but was expected to fail");
        case ExpectedFailure::WithMessage: {
            const std::string expected(check.expected_failure_message);
            if (child.entry) {
                return check_failed(
                    "the check passed but was expected to fail with a message containing \"" +
                    expected + "\"");
            }
            // A case-sensitive substring search: an expected "out of range" accepts the message
            // "index 7 out of range".
            if (child.entry.error().message.find(expected) == std::string::npos) {
                return check_failed(
                    "the check failed as expected, but its message did not contain the "
                    "expected text \"" +
                    expected + "\"");
            }
            return {};
        }
    }
    return {};
}

}  // namespace

Result judge(const CheckDescriptor& check, ChildResult child, const JudgeOptions& options) {
    Result result;
    result.ran = true;
    result.seconds = child.seconds;
    result.output = std::move(child.output);

    // A broken run has no outcome worth comparing, so the expectation below is only a placeholder
    // and `broken` must be tested along with it.
    const bool broken = !child.process || !child.finished;
    const vek_package::Status expectation =
        broken ? vek_package::Status{} : expectation_met(check, child);
    if (!broken && expectation) {
        result.verdict = Verdict::Passed;
        // Only a check that would pass gets here, so a slow failing check keeps its own reason.
        // With a limit of 200 ms, a run of 0.25 s fails.
        if (options.time_limit &&
            std::chrono::duration<double>(result.seconds) > *options.time_limit) {
            result.verdict = Verdict::TimeLimitExceeded;
            result.message = "time limit exceeded";
        }
        return result;
    }

    result.verdict = Verdict::Failed;
    // The entry's own message first, as the check wrote it, then the runner's reason if that is
    // another one.
    if (options.capture && !child.entry) {
        append_line(result.output, child.entry.error().message);
    }
    if (!child.process) {
        result.message = child.process.error().message;
    } else if (!child.finished) {
        result.message = "the check's run ended without an outcome";
    } else {
        result.message = expectation.error().message;
    }
    // Skips the reason when it is the entry's message, which was just added. An unexpected failure
    // "boom" is thus written once, while a failure with the wrong message gives "boom" and then
    // the mismatch.
    if (options.capture && !(!child.entry && result.message == child.entry.error().message)) {
        append_line(result.output, result.message);
    }
    return result;
}

}  // namespace check_runner::internal
