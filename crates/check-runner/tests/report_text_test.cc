// Text forms of the machine-readable formats: JSON strings, XML text and UTF-8 repair.
#include "check_runner/report_text.h"

#include <gtest/gtest.h>

#include <string>

namespace check_runner {
namespace {

// Each bad byte gets its own U+FFFD (EF BF BD), not one per broken sequence: the cut-off E2 82
// becomes two.
TEST(ValidUtf8, KeepsWellFormedTextAndReplacesEveryBadByte) {
    struct Case {
        // A std::string with an explicit length, because a NUL inside a plain literal would end
        // the text early.
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
        {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                                  // overlong
        {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},                  // surrogate
        {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // > U+10FFFF
        {"\xE2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},  // cut short at the end
        {std::string("nul\0in", 6), std::string("nul\0in", 6)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(valid_utf8(c.in), c.out) << ::testing::PrintToString(c.in);
    }
}

TEST(JsonString, EscapesWhatJsonRequires) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"", "\"\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nnext\r\t", "\"line\\nnext\\r\\t\""},
        {std::string("\0\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\\u007f\""},
        {"\b\f", "\"\\b\\f\""},
        {"\xFF", "\"\xEF\xBF\xBD\""},
        {"caf\xC3\xA9", "\"caf\xC3\xA9\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_string(c.in), c.out) << ::testing::PrintToString(c.in);
    }
}

// Tab and line ends become character references because an XML reader would turn them into spaces
// inside an attribute. U+FFFE and U+FFFF are valid UTF-8 but not allowed in XML 1.0, so they are
// replaced too.
TEST(XmlEscaped, EscapesMarkupAndReplacesForbiddenCharacters) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"a & b < c > d \" e ' f", "a &amp; b &lt; c &gt; d &quot; e &apos; f"},
        {"tab\tline\nreturn\r", "tab&#9;line&#10;return&#13;"},
        {std::string("\0\x01", 2), "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xEF\xBF\xBE\xEF\xBF\xBF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xFF", "\xEF\xBF\xBD"},
        {"\xC3\xA9", "\xC3\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(xml_escaped(c.in), c.out) << ::testing::PrintToString(c.in);
    }
}

TEST(FixedSeconds, RoundsToTheGivenDecimals) {
    EXPECT_EQ(fixed_seconds(0.0, 2), "0.00");
    // The nearest double to 1.2345 lies slightly below it, so this rounds down.
    EXPECT_EQ(fixed_seconds(1.2345, 3), "1.234");
    // Rounding carries into the whole seconds.
    EXPECT_EQ(fixed_seconds(61.999, 2), "62.00");
    // A negative time is shown as zero, without a minus sign.
    EXPECT_EQ(fixed_seconds(-1.0, 3), "0.000");
}

}  // namespace
}  // namespace check_runner
