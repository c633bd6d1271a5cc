// The samples of a profile of either model (the owning `ProfileReport` or the compact
// `ProfileStore`), visited in profile order, and the samples a query matches with their places on
// the query's normalised timeline: the engine's origin, crop, placement, zero-length rule and
// filter, for the pictures that draw samples one by one.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "vek_package/profile.h"
#include "vek_package/profile_store.h"
#include "vek_profile/query.h"
#include "vek_profile/timeline.h"

namespace vek_profile_cli {

inline std::uint64_t clock_of(const vek_package::ProfileReport& profile) {
    return profile.clock_hz;
}
inline std::uint64_t clock_of(const vek_package::ProfileStore& store) {
    return store.clock_hz();
}

// The physical tile numbers in profile order, repeats included.
inline std::vector<std::uint32_t> physical_tiles(const vek_package::ProfileReport& profile) {
    std::vector<std::uint32_t> tiles;
    for (const vek_package::TileProfile& tile : profile.tiles) {
        tiles.push_back(tile.physical_tile);
    }
    return tiles;
}
inline std::vector<std::uint32_t> physical_tiles(const vek_package::ProfileStore& store) {
    std::vector<std::uint32_t> tiles;
    for (const vek_package::StoreTile& tile : store.tiles()) {
        tiles.push_back(tile.physical_tile);
    }
    return tiles;
}

// Calls `visit(physical_tile, sample)` for every sample of the tiles in `tiles` (every tile when
// it is empty), in tile order and then sample order.
template <class Visit>
void for_each_sample(const vek_package::ProfileReport& profile,
                     const std::set<std::uint32_t>& tiles, Visit&& visit) {
    for (const vek_package::TileProfile& tile : profile.tiles) {
        if (!tiles.empty() && tiles.count(tile.physical_tile) == 0) {
            continue;
        }
        for (const vek_package::CycleSample& sample : tile.samples) {
            visit(tile.physical_tile, sample);
        }
    }
}

// Over the store a sample is shown as a `CycleSample` that stands in for it: a copy of its step,
// made once per distinct step for the whole visit, with the sample's counters. The stand-in is
// valid during the call only.
template <class Visit>
void for_each_sample(const vek_package::ProfileStore& store, const std::set<std::uint32_t>& tiles,
                     Visit&& visit) {
    std::vector<vek_package::CycleSample> stand_ins;
    stand_ins.reserve(store.steps().size());
    for (const vek_package::ProfileStep& step : store.steps()) {
        stand_ins.push_back(vek_package::CycleSample{step, 0, 0});
    }
    const auto starts = store.start_cycles();
    const auto ends = store.end_cycles();
    const auto steps = store.step_indices();
    for (const vek_package::StoreTile& tile : store.tiles()) {
        if (!tiles.empty() && tiles.count(tile.physical_tile) == 0) {
            continue;
        }
        for (std::size_t i = tile.first_sample; i < tile.first_sample + tile.sample_count; ++i) {
            vek_package::CycleSample& sample = stand_ins[steps[i]];
            sample.start_cycle = starts[i];
            sample.end_cycle = ends[i];
            visit(tile.physical_tile, static_cast<const vek_package::CycleSample&>(sample));
        }
    }
}

// The timeline of one query: its origin and the cycles cropped from its start.
struct QueryTimeline {
    std::uint32_t shared_base = 0;
    std::uint64_t crop = 0;
};

template <class Profile>
QueryTimeline query_timeline(const Profile& profile, const vek_profile::Query& query) {
    QueryTimeline timeline;
    timeline.shared_base = vek_profile::cycle_origin(profile);
    timeline.crop = query.shared_clock
                        ? 0
                        : vek_profile::initial_sample_entry_span(profile, timeline.shared_base);
    return timeline;
}

// Calls `visit(physical_tile, sample, placement)` for every sample that `vek_profile::query`
// counts as matched, in tile order and then sample order.
template <class Profile, class Visit>
void for_each_match(const Profile& profile, const vek_profile::Query& query,
                    const QueryTimeline& timeline, Visit&& visit) {
    // Tiles outside the query's set are skipped whole: the filter would refuse every sample.
    for_each_sample(profile, query.tiles,
                    [&](std::uint32_t tile, const vek_package::CycleSample& sample) {
                        const vek_profile::SamplePlacement placement =
                            vek_profile::place_sample(sample, timeline.shared_base, timeline.crop);
                        if (placement.sample_duration == 0 ||
                            !vek_profile::matches_query(query, tile, sample, placement.offset,
                                                        placement.sample_duration)) {
                            return;
                        }
                        visit(tile, sample, placement);
                    });
}

}  // namespace vek_profile_cli
