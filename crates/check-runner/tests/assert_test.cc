// The text forms and messages of the check assertions.
#include "check_runner/assert.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace check_runner {
namespace {

// Pins the exact text of each kind of value. Whole doubles keep ".0" so they differ from integers,
// strings are quoted and escaped, and an int8_t prints as a number, not a character. The float 2/3
// shows the digits of its value widened to double.
TEST(CheckText, FormsOfValues) {
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {check_text(1.0), "1.0"},
        {check_text(0.0), "0.0"},
        {check_text(-3.0), "-3.0"},
        {check_text(0.1), "0.1"},
        {check_text(1e300), "1e+300"},
        {check_text(2.0f / 3.0f), "0.6666666865348816"},
        {check_text(1.0 / 3.0), "0.3333333333333333"},
        {check_text(std::numeric_limits<double>::infinity()), "inf"},
        {check_text(42), "42"},
        {check_text(std::uint64_t{18446744073709551615ull}), "18446744073709551615"},
        {check_text(std::int8_t{-5}), "-5"},
        {check_text(true), "true"},
        {check_text(std::string("a\"b\\c\n")), "\"a\\\"b\\\\c\\n\""},
        {check_text("tab\there"), "\"tab\\there\""},
        {check_text(std::string("\x01")), "\"\\x01\""},
        {check_text(std::optional<int>()), "none"},
        {check_text(std::optional<int>(3)), "3"},
        {check_text(std::optional<std::string>("x")), "\"x\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.text, c.expected);
    }
}

// Covers the extremes of double, from the smallest subnormal to the largest finite value. Too few
// digits would fail here: with six, 123456.789 would read back as 123457.
TEST(CheckText, FloatsReadBackToTheSameValue) {
    for (double value : {0.1, 1.0 / 7.0, 123456.789, 5e-324, 1.7976931348623157e308}) {
        EXPECT_EQ(std::strtod(check_text(value).c_str(), nullptr), value) << check_text(value);
    }
}

// Runs `body` and returns the failure's message, or a fixed text when nothing was thrown. Taking a
// plain function pointer means the lambdas passed in cannot capture, so they declare their own
// locals. Any other exception type passes through to the test framework.
std::string failure_of(void (*body)()) {
    try {
        body();
    } catch (const CheckFailure& failure) {
        return failure.message();
    }
    return "(no failure)";
}

TEST(CheckEq, MessageNamesPositionExpressionsValuesAndExtraText) {
    const std::string message = failure_of([] {
        const int groups = 2;
        CHECK_EQ(groups, 3, "case 7");
    });
    // With position 0, `rfind` can match only at the start, making this a prefix test. The line
    // number after the colon is left unchecked, so moving the test does not break it.
    EXPECT_EQ(message.rfind("crates/check-runner/tests/assert_test.cc:", 0), 0u) << message;
    EXPECT_NE(message.find(": assertion `groups == 3` failed: case 7\n  left: 2\n right: 3"),
              std::string::npos)
        << message;

    // The message must show the computed value, 1.0, not the expression 0.5 + 0.5.
    const std::string floats = failure_of([] { CHECK_EQ(0.5 + 0.5, 2.0); });
    EXPECT_NE(floats.find("left: 1.0\n right: 2.0"), std::string::npos) << floats;

    const std::string texts = failure_of([] { CHECK_EQ(std::string("a"), "b"); });
    EXPECT_NE(texts.find("left: \"a\"\n right: \"b\""), std::string::npos) << texts;
}

// The last case uses EXPECT_NE because any text other than "(no failure)" proves that the
// assertion threw.
TEST(CheckEq, PassesOnEqualValuesAndComparesMixedIntegersByValue) {
    EXPECT_EQ(failure_of([] { CHECK_EQ(std::size_t{3}, 3); }), "(no failure)");
    EXPECT_EQ(failure_of([] { CHECK_EQ(std::string("x"), "x"); }), "(no failure)");
    // -1 is not equal to the largest unsigned value, whatever the usual conversions say.
    EXPECT_NE(failure_of([] { CHECK_EQ(-1, std::numeric_limits<unsigned>::max()); }),
              "(no failure)");
}

TEST(CheckThat, MessageHasPositionAndText) {
    const std::string message = failure_of([] { CHECK_THAT(1 > 2, "one is not above two"); });
    EXPECT_NE(message.find("assert_test.cc:"), std::string::npos) << message;
    // 22 is the length of ": one is not above two", so this checks how the message ends; change
    // both together.
    EXPECT_EQ(message.substr(message.size() - 22), ": one is not above two");
    EXPECT_EQ(failure_of([] { CHECK_THAT(true, "never"); }), "(no failure)");
}

}  // namespace
}  // namespace check_runner
