// The query split by tiles. What every stretch of tiles needs from the whole profile (the
// normalised timeline's origin and crop, the filter with its per-step tests, whether two tiles
// share a number, where each tile starts in the visiting order) is worked out once, in a plan;
// each stretch of tiles then gives a partial (its groups, its listing candidates, its matched
// count and span); partials merge exactly, in any grouping and order; and the merged partial
// finishes into the report. The one-part query is this code over one stretch of every tile.
//
// A plan borrows the profile and the query, which must outlive it and every partial made from
// it, and is only read by the parts, so any number of parts may run on one plan at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "group_keys.h"
#include "longest_samples.h"
#include "sample_filter.h"
#include "vek_package/profile.h"
#include "vek_package/profile_store.h"
#include "vek_profile/memory_requests.h"
#include "vek_profile/parallel.h"
#include "vek_profile/query.h"
#include "vek_profile/sample_scan.h"
#include "vek_profile/timeline.h"

namespace vek_profile::detail {

// The normalised timeline of one query: the origin and the crop.
struct Timeline {
    std::uint32_t shared_base = 0;
    std::uint64_t crop = 0;

    template <class Sample>
    VEK_ALWAYS_INLINE SamplePlacement place(const Sample& sample) const {
        return place_cycles(sample.start_cycle(), sample.end_cycle(), shared_base, crop);
    }
};

// What the parts of one query share, worked out over the whole profile before they run.
template <SampleScan Scan>
struct QueryPlan {
    QueryPlan(const typename Scan::Profile& profile, const Query& options)
        : scan(profile), query(options), filter(options), admission(filter, scan) {
        timeline.shared_base = cycle_origin(profile);
        timeline.crop =
            options.shared_clock ? 0 : initial_sample_entry_span(profile, timeline.shared_base);
        std::vector<std::uint32_t> numbers;
        numbers.reserve(scan.tile_count());
        samples_before.reserve(scan.tile_count() + 1);
        samples_before.push_back(0);
        for (std::size_t tile = 0; tile < scan.tile_count(); ++tile) {
            numbers.push_back(scan.physical_tile(tile));
            samples_before.push_back(samples_before.back() + scan.tile_sample_count(tile));
        }
        std::sort(numbers.begin(), numbers.end());
        tiles_share_numbers = std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end();
    }
    QueryPlan(const QueryPlan&) = delete;
    QueryPlan& operator=(const QueryPlan&) = delete;

    // The samples of every tile, the weights by which tiles are cut into parts.
    std::vector<std::uint64_t> tile_weights() const {
        std::vector<std::uint64_t> weights(scan.tile_count());
        for (std::size_t tile = 0; tile < weights.size(); ++tile) {
            weights[tile] = samples_before[tile + 1] - samples_before[tile];
        }
        return weights;
    }

    const Scan scan;
    const Query& query;
    const SampleFilter filter;
    const StepAdmission<Scan> admission;  // borrows `filter`
    Timeline timeline;
    bool tiles_share_numbers = false;  // two tiles of the profile carry the same physical number
    std::vector<std::uint64_t> samples_before;  // samples in the tiles before each, and in all
};

// The query's state after a stretch of tiles: everything the report needs, in a form that merges.
struct QueryPartial {
    GroupTable groups;
    LongestSamples listing;
    std::size_t matched = 0;  // samples of non-zero timeline length that matched
    std::uint64_t span = 0;   // the latest raw end of any sample

    // Takes in `other`, the partial of another stretch of tiles of the same plan that shares no
    // tile with this one. The result does not depend on the order or grouping of merges.
    void merge(QueryPartial&& other) {
        groups.merge(std::move(other.groups));
        listing.merge(std::move(other.listing));
        matched += other.matched;
        span = std::max(span, other.span);
    }
};

// The partial of the tiles [tiles.begin, tiles.end) of the plan's profile.
QueryPartial query_part(const QueryPlan<StoreScan>& plan, PartRange tiles);
QueryPartial query_part(const QueryPlan<ReportScan>& plan, PartRange tiles);

// The report of the merged partial of every tile; consumes the partial.
QueryReport finish_query(const QueryPlan<StoreScan>& plan, QueryPartial&& partial);
QueryReport finish_query(const QueryPlan<ReportScan>& plan, QueryPartial&& partial);

// The query with the tiles cut into `parts` (contiguous, ascending, covering every tile), run on
// at most `threads` threads, each visiting the parts it takes into a partial of its own; the
// threads' partials then merge. Equal to the one-part query for any cut and thread count.
QueryReport query_in_parts(const vek_package::ProfileStore& store, const Query& query,
                           std::span<const PartRange> parts, std::size_t threads);
QueryReport query_in_parts(const vek_package::ProfileReport& report, const Query& query,
                           std::span<const PartRange> parts, std::size_t threads);

}  // namespace vek_profile::detail
