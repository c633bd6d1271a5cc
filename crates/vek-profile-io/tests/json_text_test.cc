/*
 * Checks the two functions that turn values into JSON text. json_number_text is held against a
 * table of exact spellings and then against random doubles, which must come back unchanged from
 * std::from_chars; append_json_string is held against a table of byte strings. The table fixes the
 * form of a number, the random test shows that no precision is lost in it.
 */
#include "vek_profile_io/json_text.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "check_runner/seeded_rng.h"

namespace vek_profile_io {
namespace {

// Numbers are spelled without an exponent, so 1e21 takes 22 digits, and a whole value keeps a
// ".0". JSON has no NaN or infinity; both become null.
TEST(JsonNumberText, WritesShortestPlainFormWithFractionOnWholeValues) {
    struct Case {
        const char* name;
        double value;
        const char* expected;
    } cases[] = {
        {"two thirds plus one", 50.0 / 30.0, "1.6666666666666667"},
        {"small figure stays plain", 30000.0 / 1e9, "0.00003"},
        {"short fraction", 36.0 / 20.0, "1.8"},
        {"whole value", 2.0, "2.0"},
        {"zero", 0.0, "0.0"},
        {"negative zero", -0.0, "-0.0"},
        {"large whole value", 1e21, "1000000000000000000000.0"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), "null"},
        {"infinity", std::numeric_limits<double>::infinity(), "null"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(json_number_text(c.value), c.expected) << c.name;
    }
}

TEST(JsonNumberText, ReadsBackToTheSameValue) {
    const std::uint64_t seed = 0x6A736F6E;
    check_runner::SeededRng rng(seed);
    for (int iteration = 0; iteration < 2000; ++iteration) {
        double value;
        // Raw bits rather than a random fraction, so that very large, very small and negative
        // values all turn up.
        const std::uint64_t bits = rng.next_u64();
        std::memcpy(&value, &bits, sizeof value);
        // These are written as null, which would not read back as a number.
        if (!std::isfinite(value)) {
            continue;
        }
        const std::string text = json_number_text(value);
        double back = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(result.ec, std::errc()) << "seed " << seed << " iteration " << iteration;
        // This comparison holds 0.0 and -0.0 equal; the sign of zero is settled by the table
        // above.
        EXPECT_EQ(back, value) << text << " seed " << seed << " iteration " << iteration;
        EXPECT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        EXPECT_NE(text.find('.'), std::string::npos) << text;
    }
}

TEST(AppendJsonString, EscapesWhatJsonRequiresAndKeepsValidUtf8) {
    struct Case {
        const char* name;
        // A std::string, so that the row with a NUL keeps all three of its bytes.
        std::string text;
        const char* expected;
    } cases[] = {
        {"plain", "gemm", "\"gemm\""},
        {"empty", "", "\"\""},
        {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        {"newline and tab", "a\nb\tc", "\"a\\u000ab\\u0009c\""},
        {"nul byte", std::string("a\0b", 3), "\"a\\u0000b\""},
        {"unit separator", "\x1f", "\"\\u001f\""},
        {"delete passes", "\x7f", "\"\x7f\""},
        {"two-byte utf-8", "caf\xc3\xa9", "\"caf\xc3\xa9\""},
        {"four-byte utf-8", "\xf0\x9f\x98\x80", "\"\xf0\x9f\x98\x80\""},
        {"lone continuation byte", "a\x80z", "\"a\\ufffdz\""},
        {"truncated sequence", "\xe2\x82", "\"\\ufffd\\ufffd\""},
        {"overlong encoding", "\xc0\xaf", "\"\\ufffd\\ufffd\""},
        {"surrogate half", "\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},
        {"above U+10FFFF", "\xf4\x90\x80\x80", "\"\\ufffd\\ufffd\\ufffd\\ufffd\""},
    };
    for (const Case& c : cases) {
        std::string out;
        append_json_string(out, c.text);
        EXPECT_EQ(out, c.expected) << c.name;
    }
}

}  // namespace
}  // namespace vek_profile_io
