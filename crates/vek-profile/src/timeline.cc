#include "vek_profile/timeline.h"

#include <algorithm>

namespace vek_profile {

std::uint32_t cycle_origin(const vek_package::ProfileReport& report) {
    const auto first_entered =
        std::find_if(report.tiles.begin(), report.tiles.end(),
                     [](const vek_package::TileProfile& tile) { return !tile.samples.empty(); });
    if (first_entered == report.tiles.end()) {
        return 0;
    }
    const std::uint32_t reference = first_entered->samples.front().start_cycle;
    // The distance is read as signed so that first starts on both sides of a counter wrap keep
    // the order in which the device ran them.
    std::int32_t minimum_delta = 0;
    for (const vek_package::TileProfile& tile : report.tiles) {
        if (tile.samples.empty()) {
            continue;
        }
        const auto delta = static_cast<std::int32_t>(tile.samples.front().start_cycle - reference);
        minimum_delta = std::min(minimum_delta, delta);
    }
    return reference + static_cast<std::uint32_t>(minimum_delta);
}

std::uint64_t initial_sample_entry_span(const vek_package::ProfileReport& report,
                                        std::uint32_t shared_base) {
    std::uint64_t span = 0;
    for (const vek_package::TileProfile& tile : report.tiles) {
        if (!tile.samples.empty()) {
            const std::uint32_t distance = tile.samples.front().start_cycle - shared_base;
            span = std::max<std::uint64_t>(span, distance);
        }
    }
    return span;
}

}  // namespace vek_profile
