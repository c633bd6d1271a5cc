#include "option_values.h"

#include <limits>

#include <gtest/gtest.h>

namespace vek_profile_cli {
namespace {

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
        ASSERT_EQ(std::holds_alternative<double>(result), c.accepted) << c.word;
        if (c.accepted) {
            EXPECT_EQ(std::get<double>(result), c.value) << c.word;
        }
    }
    EXPECT_EQ(std::get<OptionError>(parse_percentage("--fail-if-slower", "x")).message,
              "--fail-if-slower: expected a percentage such as 5 or 2.5, got \"x\"");
}

TEST(ParseUnsigned, AcceptsOnlyPlainDecimalsInRange) {
    const std::uint64_t u32_max = std::numeric_limits<std::uint32_t>::max();
    const std::uint64_t u64_max = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        const char* word;
        std::uint64_t maximum;
        bool accepted;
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
        ASSERT_EQ(std::holds_alternative<std::uint64_t>(result), c.accepted) << c.word;
        if (c.accepted) {
            EXPECT_EQ(std::get<std::uint64_t>(result), c.value) << c.word;
        }
    }
    EXPECT_EQ(std::get<OptionError>(parse_unsigned("--tile", "x", u32_max)).message,
              "--tile: expected an unsigned integer no larger than 4294967295, got \"x\"");
}

TEST(ParseNames, MapEveryNameAndRefuseOthers) {
    using vek_profile::GroupBy;
    using vek_profile::SortBy;
    EXPECT_EQ(std::get<GroupBy>(parse_group_by("metadata")), GroupBy::Metadata);
    EXPECT_EQ(std::get<GroupBy>(parse_group_by("kind")), GroupBy::Kind);
    EXPECT_EQ(std::get<SortBy>(parse_sort_by("maximum-cycles")), SortBy::MaximumCycles);
    EXPECT_EQ(std::get<SortBy>(parse_sort_by("name")), SortBy::Name);
    EXPECT_EQ(std::get<vek_package::ProfileStepKind>(parse_step_kind("synchronization")),
              vek_package::ProfileStepKind::Synchronization);
    EXPECT_EQ(std::get<OptionError>(parse_group_by("Kernel")).message,
              "--group-by: expected kind, kernel, operation, phase, tile or metadata, got "
              "\"Kernel\"");
    EXPECT_EQ(std::get<OptionError>(parse_sort_by("phase_cycles")).message,
              "--sort-by: expected phase-cycles, work-cycles, maximum-cycles, samples or name, "
              "got \"phase_cycles\"");
    EXPECT_TRUE(std::holds_alternative<OptionError>(parse_step_kind("")));
}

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
