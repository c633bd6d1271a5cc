// The duration axis of a histogram: bars across the range of durations, and ticks at round
// values. Durations that span a factor of 8 or more are drawn on a logarithmic axis of
// kHistogramBars bars of equal width in log scale, ticked at powers of ten (or at 1, 2 and 5
// times them, when fewer than three powers of ten fall on the axis); narrower ranges on a linear
// axis whose bars are a power of two of cycles wide, ticked at multiples of 1, 2 or 5 times a
// power of ten (the largest such step that gives at least three ticks). Pure.
#pragma once

#include <cstdint>
#include <vector>

namespace vek_profile_cli {

constexpr int kHistogramBars = 40;

struct HistogramAxis {
    bool logarithmic = false;
    double low = 0;   // cycles at the left end
    double high = 1;  // cycles at the right end, above the longest duration
    int bars = 1;
    std::vector<std::uint64_t> ticks;  // round values within [low, high], ascending

    // Where `cycles` falls along the axis, from 0 (left) to 1 (right), clamped.
    double position(double cycles) const;
    // The bar holding a duration of `cycles`, clamped to the bars.
    int bar_of(std::uint64_t cycles) const;
};

// The axis for durations from `shortest` to `longest` cycles (1 <= shortest <= longest).
// `resolution`, a power of two, is the coarsest step in which the durations are known: a linear
// axis never has bars narrower than it, so that each bar holds whole steps.
HistogramAxis histogram_axis(std::uint64_t shortest, std::uint64_t longest,
                             std::uint64_t resolution);

}  // namespace vek_profile_cli
