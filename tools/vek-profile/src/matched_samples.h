// The samples a query matches, visited in profile order with their places on the query's
// normalised timeline: the engine's origin, crop, placement, zero-length rule and filter, for the
// pictures that draw them one by one.
#pragma once

#include <cstdint>

#include "vek_package/profile.h"
#include "vek_profile/query.h"
#include "vek_profile/timeline.h"

namespace vek_profile_cli {

// The timeline of one query: its origin and the cycles cropped from its start.
struct QueryTimeline {
    std::uint32_t shared_base = 0;
    std::uint64_t crop = 0;
};

inline QueryTimeline query_timeline(const vek_package::ProfileReport& profile,
                                    const vek_profile::Query& query) {
    QueryTimeline timeline;
    timeline.shared_base = vek_profile::cycle_origin(profile);
    timeline.crop = query.shared_clock
                        ? 0
                        : vek_profile::initial_sample_entry_span(profile, timeline.shared_base);
    return timeline;
}

// Calls `visit(tile, sample, placement)` for every sample that `vek_profile::query` would count
// as matched, in tile order and then sample order.
template <class Visit>
void for_each_match(const vek_package::ProfileReport& profile, const vek_profile::Query& query,
                    const QueryTimeline& timeline, Visit&& visit) {
    for (const vek_package::TileProfile& tile : profile.tiles) {
        if (!query.tiles.empty() && query.tiles.count(tile.physical_tile) == 0) {
            continue;  // the filter would refuse every sample of the tile
        }
        for (const vek_package::CycleSample& sample : tile.samples) {
            const vek_profile::SamplePlacement placement =
                vek_profile::place_sample(sample, timeline.shared_base, timeline.crop);
            if (placement.sample_duration == 0 ||
                !vek_profile::matches_query(query, tile.physical_tile, sample, placement.offset,
                                            placement.sample_duration)) {
                continue;
            }
            visit(tile, sample, placement);
        }
    }
}

}  // namespace vek_profile_cli
