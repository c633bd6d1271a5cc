// The normalised timeline of one query. Every tile shares one origin: the earliest first-sample
// start across all tiles, judged across counter wrap. Unless the query keeps a shared clock, the
// common initial entry span (until the last tile began its first step) is cropped from the start.
// Counter differences wrap modulo 2^32; everything after them on the 64-bit timeline saturates.
// All functions are pure, allocate nothing and never fail.
#pragma once

#include <cstdint>

#include "vek_package/profile.h"
#include "vek_package/profile_store.h"

namespace vek_profile {

// The counter value that is offset 0 before the crop: the first-sample start of the tile whose
// signed 32-bit distance from the first non-empty tile's first start is smallest. Only position 0
// of each tile counts; empty tiles take no part. 0 when no tile has a sample.
std::uint32_t cycle_origin(const vek_package::ProfileReport& report);
std::uint32_t cycle_origin(const vek_package::ProfileStore& store);

// The largest distance, modulo 2^32, from `shared_base` to a tile's first-sample start, in
// cycles. 0 when no tile has a sample.
std::uint64_t initial_sample_entry_span(const vek_package::ProfileReport& report,
                                        std::uint32_t shared_base);
std::uint64_t initial_sample_entry_span(const vek_package::ProfileStore& store,
                                        std::uint32_t shared_base);

// Where one sample lies on the timeline.
struct SamplePlacement {
    std::uint64_t raw_offset = 0;       // cycles from the shared base to the start
    std::uint64_t raw_end = 0;          // cycles from the shared base to the end
    std::uint64_t offset = 0;           // raw_offset less the crop, not below 0
    std::uint64_t end = 0;              // raw_end less the crop, not below 0
    std::uint32_t sample_duration = 0;  // end less offset; 0 means the query skips the sample

    friend bool operator==(const SamplePlacement&, const SamplePlacement&) = default;
};

// Places a sample read `start_cycle` .. `end_cycle` for a timeline with origin `shared_base` and
// `crop` cycles cut from its start.
constexpr SamplePlacement place_cycles(std::uint32_t start_cycle, std::uint32_t end_cycle,
                                       std::uint32_t shared_base, std::uint64_t crop) {
    SamplePlacement placement;
    placement.raw_offset = static_cast<std::uint32_t>(start_cycle - shared_base);
    placement.raw_end = placement.raw_offset + std::uint32_t(end_cycle - start_cycle);  // < 2^33
    placement.offset = placement.raw_offset > crop ? placement.raw_offset - crop : 0;
    placement.end = placement.raw_end > crop ? placement.raw_end - crop : 0;
    const std::uint64_t length =
        placement.end > placement.offset ? placement.end - placement.offset : 0;
    placement.sample_duration =
        length > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<std::uint32_t>(length);
    return placement;
}

// Places `sample` for a timeline with origin `shared_base` and `crop` cycles cut from its start.
constexpr SamplePlacement place_sample(const vek_package::CycleSample& sample,
                                       std::uint32_t shared_base, std::uint64_t crop) {
    return place_cycles(sample.start_cycle, sample.end_cycle, shared_base, crop);
}

}  // namespace vek_profile
