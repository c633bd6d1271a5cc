#include "text_table.h"

#include <gtest/gtest.h>

namespace vek_profile_cli {
namespace {

TEST(RenderTable, AlignsColumnsByCharactersNotBytes) {
    const std::string table = render_table({{"name", Align::Left}, {"cycles", Align::Right}},
                                           {{"caf\xc3\xa9-kernel", "5"}, {"add", "12345678"}});
    EXPECT_EQ(table,
              "name           cycles\n"
              "----           ------\n"
              "caf\xc3\xa9-kernel         5\n"
              "add          12345678\n");
}

TEST(RenderTable, KeepsEachRowOnOneLine) {
    const std::string table = render_table(
        {{"operation", Align::Left}},
        {{"a\nb"}, {std::string("c\x01", 2)}, {"\tx\x7f"}, {"\r"}, {"caf\xc3\xa9\x1f"}});
    EXPECT_EQ(table,
              "operation\n"
              "---------\n"
              "a\\nb\n"
              "c\\x01\n"
              "\\tx\\x7f\n"
              "\\r\n"
              "caf\xc3\xa9\\x1f\n");
}

TEST(FixedText, WritesFiguresWithoutExponent) {
    struct Case {
        double value;
        int decimals;
        const char* expected;
    } cases[] = {
        {1.0 / 3, 2, "0.33"},
        {4294967295.0, 2, "4294967295.00"},
        {0.00003, 6, "0.000030"},
        {4294967295000.0, 3, "4294967295000.000"},
        {0.125, 2, "0.12"},
        {0.0, 3, "0.000"},
        {2.5e-16, 16, "0.0000000000000003"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fixed_text(c.value, c.decimals), c.expected) << c.value << " " << c.decimals;
    }
}

TEST(MillisecondsText, ShowsOneCycleOfTheClock) {
    struct Case {
        double milliseconds;
        std::uint64_t clock_hz;
        const char* expected;
    } cases[] = {
        {0.00003, 1000000000, "0.000030"},        // 30 cycles at 1 GHz
        {0.000001, 1000000000, "0.000001"},       // one cycle at 1 GHz
        {30.0 / 1.5e6, 1500000000, "0.0000200"},  // 30 cycles at 1.5 GHz
        {1.0 / 1.5e6, 1500000000, "0.0000007"},   // one cycle at 1.5 GHz
        {1000.0, 1, "1000.000"},                  // slow clocks keep three decimals
        {0.0, 0, "0.000"},                        // no clock: every figure is 0
        {1.0, 1000000, "1.000"},                  // one cycle is 0.001 ms
        {1.0, 1000001, "1.0000"},                 // one cycle is just below 0.001 ms
        {1000.0 / 1.8446744073709552e19, 18446744073709551615u, "0.0000000000000001"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(milliseconds_text(c.milliseconds, c.clock_hz), c.expected) << c.clock_hz;
    }
}

}  // namespace
}  // namespace vek_profile_cli
