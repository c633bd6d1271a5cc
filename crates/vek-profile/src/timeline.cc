#include "vek_profile/timeline.h"

#include <algorithm>
#include <cstddef>

namespace vek_profile {
namespace {

// The first-sample starts of a profile's non-empty tiles, in profile order, as `first(t)` for
// the tiles t below `tiles` that `entered(t)`.
template <class Entered, class First>
std::uint32_t origin_of(std::size_t tiles, Entered entered, First first) {
    std::size_t t = 0;
    while (t < tiles && !entered(t)) {
        ++t;
    }
    if (t == tiles) {
        return 0;
    }
    const std::uint32_t reference = first(t);
    // The distance is read as signed so that first starts on both sides of a counter wrap keep
    // the order in which the device ran them.
    std::int32_t minimum_delta = 0;
    for (; t < tiles; ++t) {
        if (entered(t)) {
            minimum_delta =
                std::min(minimum_delta, static_cast<std::int32_t>(first(t) - reference));
        }
    }
    return reference + static_cast<std::uint32_t>(minimum_delta);
}

template <class Entered, class First>
std::uint64_t entry_span_of(std::size_t tiles, Entered entered, First first,
                            std::uint32_t shared_base) {
    std::uint64_t span = 0;
    for (std::size_t t = 0; t < tiles; ++t) {
        if (entered(t)) {
            span = std::max<std::uint64_t>(span, std::uint32_t(first(t) - shared_base));
        }
    }
    return span;
}

}  // namespace

std::uint32_t cycle_origin(const vek_package::ProfileReport& report) {
    return origin_of(
        report.tiles.size(), [&](std::size_t t) { return !report.tiles[t].samples.empty(); },
        [&](std::size_t t) { return report.tiles[t].samples.front().start_cycle; });
}

std::uint32_t cycle_origin(const vek_package::ProfileStore& store) {
    const auto tiles = store.tiles();
    return origin_of(
        tiles.size(), [&](std::size_t t) { return tiles[t].sample_count > 0; },
        [&](std::size_t t) { return store.start_cycles()[tiles[t].first_sample]; });
}

std::uint64_t initial_sample_entry_span(const vek_package::ProfileReport& report,
                                        std::uint32_t shared_base) {
    return entry_span_of(
        report.tiles.size(), [&](std::size_t t) { return !report.tiles[t].samples.empty(); },
        [&](std::size_t t) { return report.tiles[t].samples.front().start_cycle; }, shared_base);
}

std::uint64_t initial_sample_entry_span(const vek_package::ProfileStore& store,
                                        std::uint32_t shared_base) {
    const auto tiles = store.tiles();
    return entry_span_of(
        tiles.size(), [&](std::size_t t) { return tiles[t].sample_count > 0; },
        [&](std::size_t t) { return store.start_cycles()[tiles[t].first_sample]; }, shared_base);
}

}  // namespace vek_profile
