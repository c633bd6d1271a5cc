#include "judge.h"

#include <utility>

namespace check_runner::internal {
namespace {

void append_line(std::string& output, std::string_view line) {
    if (!output.empty() && output.back() != '\n') {
        output += '\n';
    }
    output += line;
    output += '\n';
}

// Why a check that finished without a process error fails; none when it passes.
std::optional<std::string> expectation_failure(const CheckDescriptor& check,
                                               const ChildResult& child) {
    switch (check.expected_failure) {
        case ExpectedFailure::None:
            if (child.entry_failed) {
                return child.entry_message;
            }
            return std::nullopt;
        case ExpectedFailure::Any:
            if (child.entry_failed) {
                return std::nullopt;
            }
            return "the check passed but was expected to fail";
        case ExpectedFailure::WithMessage: {
            const std::string expected(check.expected_failure_message);
            if (!child.entry_failed) {
                return "the check passed but was expected to fail with a message containing \"" +
                       expected + "\"";
            }
            if (child.entry_message.find(expected) == std::string::npos) {
                return "the check failed as expected, but its message did not contain the "
                       "expected text \"" +
                       expected + "\"";
            }
            return std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace

Result judge(const CheckDescriptor& check, ChildResult child, const JudgeOptions& options) {
    Result result;
    result.ran = true;
    result.seconds = child.seconds;
    result.output = std::move(child.output);

    const bool broken = !child.process_error.empty() || !child.finished;
    const std::optional<std::string> failure =
        broken ? std::nullopt : expectation_failure(check, child);
    if (!broken && !failure) {
        result.verdict = Verdict::Passed;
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
    if (options.capture && child.entry_failed) {
        append_line(result.output, child.entry_message);
    }
    if (!child.process_error.empty()) {
        result.message = child.process_error;
    } else if (!child.finished) {
        result.message = "the check's run ended without an outcome";
    } else {
        result.message = *failure;
    }
    if (options.capture && !(child.entry_failed && result.message == child.entry_message)) {
        append_line(result.output, result.message);
    }
    return result;
}

}  // namespace check_runner::internal
