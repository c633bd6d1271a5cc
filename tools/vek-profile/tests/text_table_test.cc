/*
 * Pins the exact text of tables, plain figures and times. The time functions work in steps:
 * time_unit picks a unit and its decimals from the largest figure of a column, and time_text and
 * time_heading then apply that choice to the figures and the heading.
 */
#include "text_table.h"

#include <gtest/gtest.h>

namespace vek_profile_cli {
namespace {

// The é takes two bytes but one column. The first column is therefore 11 wide, and with a gap of 2
// and the 8 digits of 12345678 each full line measures 21 characters.
TEST(RenderTable, AlignsColumnsByCharactersNotBytes) {
    const std::string table = render_table({{"name", Align::Left}, {"cycles", Align::Right}},
                                           {{"caf\xc3\xa9-kernel", "5"}, {"add", "12345678"}});
    EXPECT_EQ(table,
              "name           cycles\n"
              "----           ------\n"
              "caf\xc3\xa9-kernel         5\n"
              "add          12345678\n");
}

// Control characters come out as visible escapes, so a name cannot break a row, while the bytes of
// é pass unchanged.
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

// 0.125 is exact in binary, a true tie, and goes to the even digit: 0.12.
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

// The unit is chosen after rounding to three digits: 0.0009996 ms is 999.6 ns, which would round
// to 1000 ns and so becomes 1.00 µs.
TEST(TimeUnit, ShowsTheLargestFigureWithThreeSignificantDigits) {
    struct Case {
        const char* name;
        double largest_milliseconds;
        const char* unit;
        const char* largest_text;
    } cases[] = {
        {"30 cycles at 1 GHz", 0.00003, "ns", "30.0"},
        {"one cycle at 1.5 GHz", 1.0 / 1.5e6, "ns", "0.67"},
        {"10 cycles at 1.5 GHz", 10.0 / 1.5e6, "ns", "6.67"},
        {"999 ns", 0.000999, "ns", "999"},
        {"rounds up into the next unit", 0.0009996, "µs", "1.00"},
        {"597 µs", 0.597, "µs", "597"},
        {"1 ms", 1.0, "ms", "1.00"},
        {"12.3 ms", 12.34, "ms", "12.3"},
        {"just below a second", 999.7, "s", "1.00"},
        {"seconds", 4294.967295, "s", "4.29"},
        {"2^64 cycles at 1 Hz", 1.8446744073709552e22, "s", "18446744073709551616"},
        {"no clock: every figure is 0", 0.0, "ms", "0"},
    };
    for (const Case& c : cases) {
        const TimeUnit unit = time_unit(c.largest_milliseconds);
        EXPECT_STREQ(unit.name, c.unit) << c.name;
        EXPECT_EQ(time_text(c.largest_milliseconds, unit), c.largest_text) << c.name;
    }
}

TEST(TimeUnit, OneUnitForAColumnAndItsNameInTheHeading) {
    // The report's phase column of 0.597 and 0.09306 ms: both in µs, with the same decimals.
    const TimeUnit unit = time_unit(0.597);
    EXPECT_EQ(time_text(0.597, unit), "597");
    // 0.09306 ms is 93.06 µs, shown without decimals because 597 has none.
    EXPECT_EQ(time_text(0.09306, unit), "93");
    EXPECT_EQ(time_heading("phase_ms", unit), "phase_µs");
    EXPECT_EQ(time_heading("profile_span_ms", time_unit(2e-5)), "profile_span_ns");
    EXPECT_EQ(time_with_unit(1.0 / 1.5e2), "6.67 µs");
    EXPECT_EQ(time_with_unit(0.0), "0 ms");
}

}  // namespace
}  // namespace vek_profile_cli
