/*
 * Checks the axis that histogram_axis chooses from the shortest duration, the longest and the
 * resolution. A table of ranges fixes the scale and the ticks, and each resulting axis must also
 * place its range correctly through bar_of and position. A second test looks at linear bars alone,
 * whose width must suit the resolution.
 */
#include "histogram_axis.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace vek_profile_cli {
namespace {

// The scale follows the ratio of the ends: 1 to 7 is logarithmic, while 526 to 1647, about a
// factor of 3, stays linear.
TEST(HistogramAxis, TicksAtRoundValuesWithinTheAxis) {
    struct Case {
        const char* name;
        std::uint64_t shortest, longest, resolution;
        bool logarithmic;
        std::vector<std::uint64_t> ticks;
    } cases[] = {
        {"a narrow range is linear", 496, 512, 2, false, {500, 505, 510}},
        {"13 to 928 cycles", 13, 928, 4, true, {20, 50, 100, 200, 500}},
        {"powers of ten when three fit", 3, 4096, 16, true, {10, 100, 1000}},
        {"every second power of ten on a wide axis",
         1,
         4'000'000'000,
         1 << 23,
         true,
         {1, 100, 10'000, 1'000'000, 100'000'000}},
        {"one duration", 10, 10, 1, false, {10, 11}},
        {"a factor of 8 is logarithmic", 1, 7, 1, true, {1, 2, 5}},
        {"1000 to 1200", 1000, 1200, 4, false, {1000, 1100, 1200}},
        {"a step that gives three ticks", 526, 1647, 8, false, {600, 800, 1000, 1200, 1400, 1600}},
    };
    for (const Case& c : cases) {
        const HistogramAxis axis = histogram_axis(c.shortest, c.longest, c.resolution);
        EXPECT_EQ(axis.logarithmic, c.logarithmic) << c.name;
        EXPECT_EQ(axis.ticks, c.ticks) << c.name;
        // Every duration of the range lies on the axis, in a bar of its own range.
        EXPECT_LE(axis.low, static_cast<double>(c.shortest)) << c.name;
        // Strictly greater, since the upper end is exclusive: the longest duration needs a
        // position below 1.
        EXPECT_GT(axis.high, static_cast<double>(c.longest)) << c.name;
        EXPECT_LE(axis.bars, kHistogramBars) << c.name;
        EXPECT_EQ(axis.bar_of(c.shortest), 0) << c.name;
        // Only a linear axis must end in the bar of the longest duration; a logarithmic one may
        // leave bars after it.
        if (!axis.logarithmic) {
            EXPECT_EQ(axis.bar_of(c.longest), axis.bars - 1) << c.name;
        }
        EXPECT_LT(axis.position(static_cast<double>(c.longest)), 1.0) << c.name;
        for (const std::uint64_t tick : axis.ticks) {
            EXPECT_GE(static_cast<double>(tick), axis.low) << c.name;
            EXPECT_LE(static_cast<double>(tick), axis.high) << c.name;
        }
    }
}

TEST(HistogramAxis, LinearBarsHoldWholeStepsOfTheResolution) {
    // Durations known in steps of 4 cycles: every bar is a whole number of steps wide, so that
    // evenly spread durations fill every bar alike.
    const HistogramAxis axis = histogram_axis(1024, 1100, 4);
    ASSERT_FALSE(axis.logarithmic);
    const double width = (axis.high - axis.low) / axis.bars;
    EXPECT_EQ(std::fmod(width, 4.0), 0.0);
    EXPECT_EQ(std::fmod(axis.low, width), 0.0);
    std::vector<int> per_bar(static_cast<std::size_t>(axis.bars));
    for (std::uint64_t step = 1024; step <= 1100; step += 4) {
        ++per_bar[static_cast<std::size_t>(axis.bar_of(step))];
    }
    // The last bar is left out because it may reach past 1100 and hold fewer. Bars 6 cycles wide
    // would alternate between 2 and 1 durations and fail here.
    for (std::size_t bar = 0; bar + 1 < per_bar.size(); ++bar) {
        EXPECT_EQ(per_bar[bar], per_bar[0]) << bar;
    }
}

}  // namespace
}  // namespace vek_profile_cli
