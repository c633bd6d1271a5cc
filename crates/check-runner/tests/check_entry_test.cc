// Calling a check's entry: every way an entry can end but a crash or an exit becomes success or
// a CheckFailed error with the text the runner shows.
#include "check_entry.h"

#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "check_runner/assert.h"

namespace check_runner::internal {
namespace {

// Feeds run_entry one entry for each way a check can end and compares the Status that comes back.
// The small functions return or throw; the table pairs them, and a null entry, with the expected
// message. The loop copies each row into a fresh CheckDescriptor, so no row depends on another.
CheckOutcome passes() {
    return std::nullopt;
}
CheckOutcome returns_failure() {
    return std::string("returned failure");
}
CheckOutcome stops_on_assertion() {
    throw CheckFailure("assertion failed: stop");
}
CheckOutcome throws_standard() {
    throw std::runtime_error("broken");
}
// An int does not derive from std::exception, so this has no what() text to report and must yield
// the fixed "unknown type" message.
CheckOutcome throws_other() {
    throw 7;
}

TEST(RunEntry, SucceedsOrFailsWithTheCheckFailedCode) {
    struct Case {
        const char* name;
        CheckEntry entry;
        std::optional<std::string> failure;  // absent: success
    } cases[] = {
        {"passes", passes, std::nullopt},
        {"returns a failure", returns_failure, "returned failure"},
        {"stops on an assertion", stops_on_assertion, "assertion failed: stop"},
        {"throws a standard exception", throws_standard,
         "the check threw an unexpected exception: broken"},
        {"throws something else", throws_other,
         "the check threw an unexpected exception of an unknown type"},
        {"has no entry", nullptr, "the check has no entry to run"},
    };
    for (const Case& c : cases) {
        CheckDescriptor check;
        check.name = c.name;
        check.entry = c.entry;
        const vek_package::Status status = run_entry(check);
        if (!c.failure) {
            EXPECT_TRUE(status.ok()) << c.name;
        } else {
            // Comparing whole Status values pins the error code and the message together.
            EXPECT_EQ(status, vek_package::Status(vek_package::make_error(
                                  vek_package::ErrorCode::CheckFailed, *c.failure)))
                << c.name;
        }
    }
}

}  // namespace
}  // namespace check_runner::internal
