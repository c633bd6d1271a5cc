#include "histogram_axis.h"

#include <algorithm>
#include <cmath>

namespace vek_profile_cli {
namespace {

// The smallest of 1, 2 and 5 times a power of ten that is at least `value` (and at least 1).
std::uint64_t round_up(double value) {
    std::uint64_t decade = 1;
    for (;;) {
        for (const std::uint64_t digit : {1u, 2u, 5u}) {
            if (static_cast<double>(digit * decade) >= value) {
                return digit * decade;
            }
        }
        decade *= 10;
    }
}

// The values `digit` * 10^k (for each of `digits`) within [low, high], ascending.
std::vector<std::uint64_t> log_ticks(double low, double high,
                                     std::initializer_list<std::uint64_t> digits) {
    std::vector<std::uint64_t> ticks;
    for (std::uint64_t decade = 1;; decade *= 10) {
        for (const std::uint64_t digit : digits) {
            const double value = static_cast<double>(digit) * static_cast<double>(decade);
            if (value > high) {
                return ticks;
            }
            if (value >= low) {
                ticks.push_back(digit * decade);
            }
        }
        if (static_cast<double>(decade) * 10 > high) {
            return ticks;
        }
    }
}

}  // namespace

double HistogramAxis::position(double cycles) const {
    const double at =
        logarithmic ? std::log(cycles / low) / std::log(high / low) : (cycles - low) / (high - low);
    return std::clamp(at, 0.0, 1.0);
}

int HistogramAxis::bar_of(std::uint64_t cycles) const {
    const int bar = static_cast<int>(std::floor(position(static_cast<double>(cycles)) * bars));
    return std::clamp(bar, 0, bars - 1);
}

HistogramAxis histogram_axis(std::uint64_t shortest, std::uint64_t longest,
                             std::uint64_t resolution) {
    HistogramAxis axis;
    const double end = static_cast<double>(longest) + 1;  // the longest duration's bar is inside
    if (end >= 8 * static_cast<double>(shortest)) {
        axis.logarithmic = true;
        axis.low = static_cast<double>(shortest);
        axis.high = end;
        axis.bars = kHistogramBars;
        axis.ticks = log_ticks(axis.low, axis.high, {1});
        if (axis.ticks.size() < 3) {
            axis.ticks = log_ticks(axis.low, axis.high, {1, 2, 5});
        }
        // At most seven ticks: every second (third, ...) power of ten on a wide axis.
        const std::size_t every = (axis.ticks.size() + 6) / 7;
        std::vector<std::uint64_t> kept;
        for (std::size_t i = 0; i < axis.ticks.size(); i += every) {
            kept.push_back(axis.ticks[i]);
        }
        axis.ticks = kept;
        return axis;
    }
    const std::uint64_t range = longest + 1 - shortest;
    std::uint64_t bar = std::max<std::uint64_t>(1, resolution);
    while (bar * kHistogramBars < range) {
        bar *= 2;
    }
    const std::uint64_t first = shortest / bar * bar;
    axis.bars = static_cast<int>((longest + 1 - first + bar - 1) / bar);
    axis.low = static_cast<double>(first);
    axis.high = static_cast<double>(first + bar * static_cast<std::uint64_t>(axis.bars));
    // The largest round step that gives at least three ticks (or the step of 1 cycle).
    std::uint64_t step = round_up((axis.high - axis.low) / 4);
    for (;;) {
        axis.ticks.clear();
        for (std::uint64_t tick = (first + step - 1) / step * step;
             static_cast<double>(tick) <= axis.high; tick += step) {
            axis.ticks.push_back(tick);
        }
        if (axis.ticks.size() >= 3 || step == 1) {
            return axis;
        }
        step = round_up(static_cast<double>(step) / 2.5);
    }
}

}  // namespace vek_profile_cli
