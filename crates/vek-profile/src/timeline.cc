/*
 * Works out where a profile's offsets are counted from: the earliest first start among its tiles,
 * and how far after a given base the last tile starts. Reports and stores go through `scan_of`
 * into the same two templates, so both forms get the same arithmetic. The span needs a base no
 * later than any first start, such as the one `cycle_origin` returns, because an earlier start
 * would wrap to a distance near 2^32.
 */
#include "vek_profile/timeline.h"

#include <algorithm>
#include <cstddef>

#include "vek_profile/sample_scan.h"

namespace vek_profile {
namespace {

template <SampleScan Scan>
std::uint32_t origin_of(const Scan& scan) {
    const std::size_t tiles = scan.tile_count();
    std::size_t t = 0;
    while (t < tiles && scan.tile_sample_count(t) == 0) {
        ++t;
    }
    if (t == tiles) {
        return 0;
    }
    const std::uint32_t reference = scan.first_start_cycle(t);
    // The distance is read as signed so that first starts on both sides of a counter wrap keep
    // the order in which the device ran them.
    std::int32_t minimum_delta = 0;
    for (; t < tiles; ++t) {
        if (scan.tile_sample_count(t) > 0) {
            minimum_delta = std::min(
                minimum_delta, static_cast<std::int32_t>(scan.first_start_cycle(t) - reference));
        }
    }
    // With a reference of 5 and another tile starting at 4294967290, the delta is -11 and this sum
    // wraps back to 4294967290.
    return reference + static_cast<std::uint32_t>(minimum_delta);
}

template <SampleScan Scan>
std::uint64_t entry_span_of(const Scan& scan, std::uint32_t shared_base) {
    std::uint64_t span = 0;
    for (std::size_t t = 0; t < scan.tile_count(); ++t) {
        if (scan.tile_sample_count(t) > 0) {
            span = std::max<std::uint64_t>(span,
                                           std::uint32_t(scan.first_start_cycle(t) - shared_base));
        }
    }
    return span;
}

}  // namespace

std::uint32_t cycle_origin(const vek_package::ProfileReport& report) {
    return origin_of(scan_of(report));
}

std::uint32_t cycle_origin(const vek_package::ProfileStore& store) {
    return origin_of(scan_of(store));
}

std::uint64_t initial_sample_entry_span(const vek_package::ProfileReport& report,
                                        std::uint32_t shared_base) {
    return entry_span_of(scan_of(report), shared_base);
}

std::uint64_t initial_sample_entry_span(const vek_package::ProfileStore& store,
                                        std::uint32_t shared_base) {
    return entry_span_of(scan_of(store), shared_base);
}

}  // namespace vek_profile
