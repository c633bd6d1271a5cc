/*
 * Checks how a function's outcome is carried: a result is built from either a value or an error
 * and says which through `ok()`, its conversion to bool and its status. A status built without an
 * error counts as success.
 */
#include "vek_package/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using vek_package::Error;
using vek_package::ErrorCode;
using vek_package::make_error;
using vek_package::Result;
using vek_package::Status;

// Comparing the remainder with 0 also refuses negative odd numbers, whose remainder in C++ is -1.
Result<int> half(int value) {
    if (value % 2 != 0) {
        return make_error(ErrorCode::InvalidArgument, "odd: " + std::to_string(value));
    }
    return value / 2;
}

TEST(Result, HoldsTheValueOrTheError) {
    struct Case {
        int input;
        bool ok;
        int value;
        std::string message;
    } cases[] = {
        {4, true, 2, ""},
        {0, true, 0, ""},
        {3, false, 0, "odd: 3"},
    };
    for (const Case& c : cases) {
        const Result<int> result = half(c.input);
        ASSERT_EQ(result.ok(), c.ok) << c.input;
        EXPECT_EQ(static_cast<bool>(result), c.ok) << c.input;
        EXPECT_EQ(result.status().ok(), c.ok) << c.input;
        // The value is read only on success and the error only on failure, matching what the
        // result holds.
        if (c.ok) {
            EXPECT_EQ(*result, c.value) << c.input;
        } else {
            EXPECT_EQ(result.error().code, ErrorCode::InvalidArgument) << c.input;
            EXPECT_EQ(result.error().message, c.message) << c.input;
            EXPECT_EQ(result.status().error(), result.error()) << c.input;
        }
    }
}

TEST(Result, MovesItsValueOut) {
    Result<std::unique_ptr<int>> result = std::make_unique<int>(7);
    // A `unique_ptr` cannot be copied, so the result must be turned into an rvalue for its value
    // to be moved out.
    std::unique_ptr<int> taken = std::move(result).value();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(*taken, 7);
}

TEST(Status, IsSuccessUnlessGivenAnError) {
    const Status fine;
    EXPECT_TRUE(fine.ok());
    Error placed = make_error(ErrorCode::MalformedInput, "expected a number");
    placed.location = "/clock_hz";
    placed.column = 14;
    // Built after the location and column are filled in, so the status must carry those along with
    // the code and message.
    const Status failed = placed;
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().location, "/clock_hz");
    EXPECT_EQ(failed.error().column, 14u);
    EXPECT_NE(fine, failed);
}

}  // namespace
