// The verdict on a finished check, for every expectation and every way a run can end.
#include "judge.h"

#include <gtest/gtest.h>

#include <string>

namespace check_runner::internal {
namespace {

// The other builders here start from this one. It sets `finished` and gives neither `entry` nor
// `process` an error, so on its own it stands for a check that ran to its end and passed.
ChildResult passed(std::string output = {}) {
    ChildResult child;
    child.output = std::move(output);
    child.finished = true;
    return child;
}

// The failure goes into `entry` while `finished` stays true: the check itself reported that it
// failed, and its process ended normally. A failed process is built by `broken`, which fills
// `process` instead.
ChildResult failed(std::string message, std::string output = {}) {
    ChildResult child = passed(std::move(output));
    child.entry = vek_package::make_error(vek_package::ErrorCode::CheckFailed, std::move(message));
    return child;
}

// A run whose process failed with `error`, or that had no process error when `error` is empty.
ChildResult broken(std::string error, bool finished, std::string output = {}) {
    ChildResult child = passed(std::move(output));
    // Overrides the true set by `passed`. False means the process ended before the check had an
    // outcome; true together with an error stands for a crash after the check was done, which must
    // still count as a failure.
    child.finished = finished;
    // With an empty `error`, `process` stays unset, so `broken("", false)` gives a run with no
    // outcome and nothing to explain it. judge() must then supply a message of its own.
    if (!error.empty()) {
        child.process =
            vek_package::make_error(vek_package::ErrorCode::CheckFailed, std::move(error));
    }
    return child;
}

ChildResult slow(double seconds) {
    ChildResult child = passed();
    // The time is set by hand, so the time limit cases need no real waiting and cannot depend on
    // how busy the machine is.
    child.seconds = seconds;
    return child;
}

// The first field says whether output was captured, the second is the time limit. With no limit
// even a run of 1e6 seconds passes.
const JudgeOptions kCapture{true, std::nullopt};
const JudgeOptions kNoCapture{false, std::nullopt};
// The limit is in milliseconds but `seconds` is a plain number of seconds, so judge() has to bring
// them to one unit: 1.5 is past this limit and 0.5 is within it.
const JudgeOptions kOneSecond{true, std::chrono::milliseconds(1000)};

// The rows also fix which rule wins. A process error beats an expected failure, so a crash under
// `ExpectedFailure::Any` is still Failed. A failure that was expected turns into Passed with an
// empty message, and only the check's own output is kept.
TEST(Judge, VerdictMessageAndOutputForEveryEnding) {
    const std::string crash = "the check's process was ended by signal 11 (SIGSEGV)";
    struct Case {
        const char* label;
        ExpectedFailure expected;
        std::string_view expected_message;
        ChildResult child;
        JudgeOptions options;
        Verdict verdict;
        std::string message;
        // The captured output followed by the message on a line of its own. A line end is put in
        // between only when the output lacks one: "partial" and "wrong" give "partial\nwrong\n",
        // while "hi\n" and "wrong" give "hi\nwrong\n". Without capture the failing rows expect
        // nothing here.
        std::string output;
    } cases[] = {
        {"passes", ExpectedFailure::None, "", passed("hi\n"), kCapture, Verdict::Passed, "",
         "hi\n"},
        {"fails: the message follows the output", ExpectedFailure::None, "",
         failed("wrong", "hi\n"), kCapture, Verdict::Failed, "wrong", "hi\nwrong\n"},
        {"fails after output without a line end", ExpectedFailure::None, "",
         failed("wrong", "partial"), kCapture, Verdict::Failed, "wrong", "partial\nwrong\n"},
        {"fails with an empty message", ExpectedFailure::None, "", failed(""), kCapture,
         Verdict::Failed, "", "\n"},
        {"fails without capture: the check wrote its message itself", ExpectedFailure::None, "",
         failed("wrong"), kNoCapture, Verdict::Failed, "wrong", ""},
        {"expected to fail and fails", ExpectedFailure::Any, "", failed("wrong", "hi\n"), kCapture,
         Verdict::Passed, "", "hi\n"},
        {"expected to fail but passes", ExpectedFailure::Any, "", passed(), kCapture,
         Verdict::Failed, "the check passed but was expected to fail",
         "the check passed but was expected to fail\n"},
        {"expected message found", ExpectedFailure::WithMessage, "value", failed("wrong value: 7"),
         kCapture, Verdict::Passed, "", ""},
        {"expected message missing", ExpectedFailure::WithMessage, "value", failed("other"),
         kCapture, Verdict::Failed,
         "the check failed as expected, but its message did not contain the expected text "
         "\"value\"",
         "other\nthe check failed as expected, but its message did not contain the expected "
         "text \"value\"\n"},
        {"expected a message but passes", ExpectedFailure::WithMessage, "value", passed(), kCapture,
         Verdict::Failed,
         "the check passed but was expected to fail with a message containing \"value\"",
         "the check passed but was expected to fail with a message containing \"value\"\n"},
        {"a crash is never the expected failure", ExpectedFailure::Any, "",
         broken(crash, false, "about to crash\n"), kCapture, Verdict::Failed, crash,
         "about to crash\n" + crash + "\n"},
        {"a crash without capture", ExpectedFailure::None, "", broken(crash, false), kNoCapture,
         Verdict::Failed, crash, ""},
        {"a crash after the check passed", ExpectedFailure::None, "",
         broken(crash + " after the check finished", true), kCapture, Verdict::Failed,
         crash + " after the check finished", crash + " after the check finished\n"},
        {"no outcome and no process error", ExpectedFailure::None, "", broken("", false), kCapture,
         Verdict::Failed, "the check's run ended without an outcome",
         "the check's run ended without an outcome\n"},
        {"past the time limit", ExpectedFailure::None, "", slow(1.5), kOneSecond,
         Verdict::TimeLimitExceeded, "time limit exceeded", ""},
        {"within the time limit", ExpectedFailure::None, "", slow(0.5), kOneSecond, Verdict::Passed,
         "", ""},
        {"no time limit without --ensure-time", ExpectedFailure::None, "", slow(1e6), kCapture,
         Verdict::Passed, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CheckDescriptor check;
        check.name = "demo::check";
        check.expected_failure = c.expected;
        check.expected_failure_message = c.expected_message;
        const Result result = judge(check, c.child, c.options);
        EXPECT_EQ(result.verdict, c.verdict);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(result.output, c.output);
        // Holds for crashes and overrun time limits too: `ran` says that the check was started,
        // not that it ended well.
        EXPECT_TRUE(result.ran);
        // An exact comparison of doubles, so judge() must hand the measured time on without
        // rounding or converting it.
        EXPECT_EQ(result.seconds, c.child.seconds);
    }
}

}  // namespace
}  // namespace check_runner::internal
