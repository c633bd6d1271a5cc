/*
 * Checks how the words of the command line become typed values: percentages, bounded integers,
 * enum names, sets of numbers and metadata filters. Most tests run a table of words through one
 * parser, comparing the value when the word is accepted and the error when it is refused. The
 * parsers that can fail return a result holding either a value or an error, so ok() is asserted
 * before the value is read. Error messages are compared in full in several places, so a change of
 * wording in a parser has to be repeated here.
 */
#include "option_values.h"

#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vek_profile_cli {
namespace {

// A percentage is digits with at most one point, and at least one digit on either side of it:
// "10." and ".5" pass, "." does not. Signs, exponents, spaces, a percent sign and the words inf
// and nan are refused.
TEST(ParsePercentage, AcceptsPlainDecimalNumbers) {
    struct Case {
        const char* word;
        bool accepted;
        double value;
    } cases[] = {
        {"5", true, 5.0},    {"0", true, 0.0},  {"2.5", true, 2.5}, {"007.50", true, 7.5},
        {"10.", true, 10.0}, {".5", true, 0.5}, {"", false, 0},     {".", false, 0},
        {"-1", false, 0},    {"+1", false, 0},  {"1e3", false, 0},  {"1.2.3", false, 0},
        {"5%", false, 0},    {" 5", false, 0},  {"inf", false, 0},  {"nan", false, 0},
    };
    for (const Case& c : cases) {
        const auto result = parse_percentage("--fail-if-slower", c.word);
        ASSERT_EQ(result.ok(), c.accepted) << c.word;
        if (c.accepted) {
            // Exact comparison of doubles works because every accepted value in the table, such as
            // 2.5 or 7.5, has an exact binary form.
            EXPECT_EQ(*result, c.value) << c.word;
        } else {
            EXPECT_EQ(result.error().code, vek_package::ErrorCode::InvalidArgument) << c.word;
        }
    }
    // The option's name is passed in only to begin the message; the refused word is quoted at its
    // end.
    EXPECT_EQ(parse_percentage("--fail-if-slower", "x").error().message,
              "--fail-if-slower: expected a percentage such as 5 or 2.5, got \"x\"");
}

TEST(ParseUnsigned, AcceptsOnlyPlainDecimalsInRange) {
    const std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();
    const std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* word;
        // The largest value allowed, itself included: 4294967295 passes with the 32-bit maximum
        // and 4294967296 does not.
        std::uint64_t maximum;
        bool accepted;
        // Compared only when the word is accepted; refused rows hold 0 as a filler. The row
        // 18446744073709551616 is one more than 64 bits can hold, so it has to be caught as an
        // overflow and not wrap round to 0. Leading zeros do not mean octal: "007" is 7.
        std::uint64_t value;
    } cases[] = {
        {"0", u32_max, true, 0},
        {"4294967295", u32_max, true, 4294967295u},
        {"4294967296", u32_max, false, 0},
        {"18446744073709551615", u64_max, true, u64_max},
        {"18446744073709551616", u64_max, false, 0},
        {"007", u32_max, true, 7},
        {"", u32_max, false, 0},
        {"-1", u32_max, false, 0},
        {"+1", u32_max, false, 0},
        {" 1", u32_max, false, 0},
        {"1.0", u32_max, false, 0},
        {"0x10", u32_max, false, 0},
        {"12abc", u32_max, false, 0},
    };
    for (const Case& c : cases) {
        const auto result = parse_unsigned("--tile", c.word, c.maximum);
        ASSERT_EQ(result.ok(), c.accepted) << c.word;
        if (c.accepted) {
            EXPECT_EQ(*result, c.value) << c.word;
        } else {
            EXPECT_EQ(result.error().code, vek_package::ErrorCode::InvalidArgument) << c.word;
        }
    }
    EXPECT_EQ(parse_unsigned("--tile", "x", u32_max).error().message,
              "--tile: expected an unsigned integer no larger than 4294967295, got \"x\"");
}

// Names must match exactly, including case and hyphens: "Kernel" and "phase_cycles" are refused
// although kernel and phase-cycles exist. The messages list every choice, so a new enum name
// changes the expected text as well.
TEST(ParseNames, MapEveryNameAndRefuseOthers) {
    using vek_profile::GroupBy;
    using vek_profile::SortBy;
    EXPECT_EQ(*parse_group_by("metadata"), GroupBy::Metadata);
    EXPECT_EQ(*parse_group_by("kind"), GroupBy::Kind);
    EXPECT_EQ(*parse_sort_by("maximum-cycles"), SortBy::MaximumCycles);
    EXPECT_EQ(*parse_sort_by("name"), SortBy::Name);
    EXPECT_EQ(*parse_step_kind("synchronization"), vek_package::ProfileStepKind::Synchronization);
    EXPECT_EQ(parse_group_by("Kernel").error(),
              vek_package::make_error(
                  vek_package::ErrorCode::InvalidArgument,
                  "--group-by: expected kind, kernel, operation, phase, tile or metadata, got "
                  "\"Kernel\""));
    EXPECT_EQ(parse_sort_by("phase_cycles").error(),
              vek_package::make_error(vek_package::ErrorCode::InvalidArgument,
                                      "--sort-by: expected phase-cycles, work-cycles, "
                                      "maximum-cycles, samples or name, got \"phase_cycles\""));
    EXPECT_EQ(parse_step_kind("").error().code, vek_package::ErrorCode::InvalidArgument);
}

TEST(ParseU32Set, GathersEveryWordOrRefusesTheFirstBadOne) {
    struct Case {
        const char* name;
        std::vector<std::string> words;
        // An empty list of words is accepted and gives an empty set, which is different from an
        // absent one.
        std::optional<std::set<std::uint32_t>> numbers;  // absent: refused
        const char* message;
    } cases[] = {
        {"none", {}, std::set<std::uint32_t>{}, ""},
        {"repeats merge", {"3", "1", "3"}, std::set<std::uint32_t>{1, 3}, ""},
        {"first bad word named",
         {"1", "x", "-2"},
         std::nullopt,
         "--tile: expected an unsigned integer no larger than 4294967295, got \"x\""},
        {"too large",
         {"4294967296"},
         std::nullopt,
         "--tile: expected an unsigned integer no larger than 4294967295, got \"4294967296\""},
    };
    for (const Case& c : cases) {
        const auto result = parse_u32_set("--tile", c.words);
        ASSERT_EQ(result.ok(), c.numbers.has_value()) << c.name;
        if (c.numbers) {
            EXPECT_EQ(*result, *c.numbers) << c.name;
        } else {
            // Comparing the whole error shows which word was blamed: for "1", "x", "-2" it is "x",
            // the first bad one, though "-2" is bad too.
            EXPECT_EQ(result.error(),
                      vek_package::make_error(vek_package::ErrorCode::InvalidArgument, c.message))
                << c.name;
        }
    }
}

// A word without an equals sign leaves the value absent, while "block=" gives an empty value, and
// the two must stay distinct. Only the first sign splits, so "expr=a=b" has the value "a=b". An
// empty key, as in "=x", is accepted.
TEST(ParseMetadataFilter, SplitsAtTheFirstEquals) {
    struct Case {
        const char* word;
        vek_profile::MetadataFilter expected;
    } cases[] = {
        {"block", {"block", std::nullopt}}, {"block=1", {"block", "1"}}, {"block=", {"block", ""}},
        {"expr=a=b", {"expr", "a=b"}},      {"=x", {"", "x"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_metadata_filter(c.word), c.expected) << c.word;
    }
}

}  // namespace
}  // namespace vek_profile_cli
