// The query driver, over a profile of either model. It produces exactly the report of the
// step-by-step definition (visit every sample, key its group by name, accumulate, summarise,
// sort, cut, list) while paying close to one pass over the samples: the span and the matching
// share one pass; the filter is read off the query once and asks its tile test once per tile
// (and, over the store, its step tests once per distinct step); a matching sample finds its group
// through a cheap key (group_keys.h) and goes into the group's accumulator (group_accumulator.h)
// and, when samples are listed, to the longest-samples listing (longest_samples.h). The scan and
// its requests for memory belong to the profile's view (sample_scan.h). The pass runs over a
// stretch of tiles into a partial that merges with the partials of other stretches
// (query_parts.h): the one-thread query is one stretch of every tile, the threaded query cuts
// the tiles into stretches of about equal samples that a few threads take in turn.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "group_accumulator.h"
#include "group_keys.h"
#include "longest_samples.h"
#include "query_parts.h"
#include "sample_filter.h"
#include "vek_profile/memory_requests.h"
#include "vek_profile/parallel.h"
#include "vek_profile/query.h"
#include "vek_profile/sample_scan.h"
#include "vek_profile/timeline.h"

namespace vek_profile {

std::weak_ordering compare_groups(SortBy sort_by, const GroupSummary& left,
                                  const GroupSummary& right) {
    std::weak_ordering primary = std::weak_ordering::equivalent;
    switch (sort_by) {
        case SortBy::PhaseCycles:
            primary = right.phase_cycles <=> left.phase_cycles;
            break;
        case SortBy::WorkCycles:
            primary = right.work_cycles <=> left.work_cycles;
            break;
        case SortBy::MaximumCycles:
            primary = right.maximum_cycles <=> left.maximum_cycles;
            break;
        case SortBy::Samples:
            primary = right.sample_count <=> left.sample_count;
            break;
        case SortBy::Name:
            primary = std::string_view(left.name) <=> std::string_view(right.name);
            break;
    }
    if (primary != 0) {
        return primary;
    }
    if (left.first_offset != right.first_offset) {
        return left.first_offset <=> right.first_offset;
    }
    return std::string_view(left.name) <=> std::string_view(right.name);
}

namespace detail {
namespace {

// Stretches of tiles that passes on several threads take in turn, each the next one not yet
// taken.
class PartQueue {
  public:
    explicit PartQueue(std::span<const PartRange> parts) : parts_(parts) {}

    std::optional<PartRange> take() {
        const std::size_t part = next_.fetch_add(1, std::memory_order_relaxed);
        if (part >= parts_.size()) {
            return std::nullopt;
        }
        return parts_[part];
    }

  private:
    std::span<const PartRange> parts_;
    std::atomic<std::size_t> next_{0};
};

// What a pass over stretches of tiles needs while it visits the samples: its keys and phase
// notes carry on from one stretch to the next, into the same partial.
template <SampleScan Scan>
struct Pass {
    const QueryPlan<Scan>& plan;
    PartQueue& parts;
    PartRange tiles;  // the stretch being visited
    QueryPartial& partial;
    PhaseNotes<Scan> phases;
};

// The one pass over every sample of the stretch: the span, the placement, the filter, the group
// and the listing. `Filtered` is false when the query sets no filter, `Listed` true when it lists
// samples.
template <bool Filtered, bool Listed, SampleScan Scan, class Keys>
requires GroupStrategyOver<Keys, typename Scan::Sample>
void visit_samples(Pass<Scan>& pass, Keys& keys) {
    using Sample = typename Scan::Sample;
    const QueryPlan<Scan>& plan = pass.plan;
    const bool filter_looks_ahead = Filtered && plan.admission.looks_ahead();
    // Held in locals, so that the stores of the visit cannot be taken to change them.
    const Timeline timeline = plan.timeline;
    const bool shared_numbers = plan.tiles_share_numbers;
    GroupTable& table = pass.partial.groups;
    LongestSamples& listing = pass.partial.listing;
    std::uint64_t span = 0;
    std::size_t matched = 0;
    for (std::size_t index = pass.tiles.begin; index < pass.tiles.end; ++index) {
        const std::uint32_t tile = plan.scan.physical_tile(index);
        if (Filtered && !plan.filter.admits_tile(tile)) {  // its samples count towards the span
            plan.scan.scan_tile(index, [&](const Sample& sample) VEK_ALWAYS_INLINE {
                span = std::max(span, timeline.place(sample).raw_end);
            });
            continue;
        }
        keys.enter_tile(tile);
        const auto visit = [&](const Sample& sample) VEK_ALWAYS_INLINE {
            const SamplePlacement placement = timeline.place(sample);
            span = std::max(span, placement.raw_end);
            if (placement.sample_duration == 0) {
                return;  // no length left on the timeline
            }
            const std::uint64_t offset = placement.offset;
            const std::uint32_t duration = placement.sample_duration;
            if (Filtered && !plan.admission.admits(sample, offset, duration)) {
                return;
            }
            ++matched;
            const std::uint32_t group_index = keys.group_of(table, tile, sample);
            GroupAccumulator& group = table[group_index];
            pass.phases.note(group, group_index, sample);
            group.take(tile, shared_numbers, offset, duration);
            if constexpr (Listed) {
                listing.offer(tile, offset, duration, sample.step());
            }
        };
        if (Keys::kLooksAhead || filter_looks_ahead) {
            plan.scan.scan_tile(index, visit, [&](const Sample& later) VEK_ALWAYS_INLINE {
                if constexpr (Keys::kLooksAhead) {
                    keys.look_ahead(later);
                }
                if (filter_looks_ahead) {
                    plan.admission.look_ahead(later);
                }
            });
        } else {
            plan.scan.scan_tile(index, visit);
        }
        if constexpr (Keys::kLeavesTile) {
            keys.leave_tile(table, shared_numbers, plan.scan.clock_hz());
        }
    }
    pass.partial.span = std::max(pass.partial.span, span);
    pass.partial.matched += matched;
}

// Builds again, without forgetting closed runs, the union of every group whose intervals did not
// arrive in order: a second pass over the stretch's samples that feeds only those groups.
template <bool Filtered, SampleScan Scan, GroupStrategy Keys>
void rebuild_incomplete(Pass<Scan>& pass) {
    const QueryPlan<Scan>& plan = pass.plan;
    GroupTable& table = pass.partial.groups;
    std::vector<bool> rebuilt(table.size(), false);
    bool any = false;
    for (std::uint32_t group = 0; group < rebuilt.size(); ++group) {
        if (table[group].incomplete()) {
            table[group].restart_coverage();
            rebuilt[group] = true;
            any = true;
        }
    }
    if (!any) {
        return;
    }
    Keys keys;
    keys.forget = false;
    for (std::size_t index = pass.tiles.begin; index < pass.tiles.end; ++index) {
        const std::uint32_t tile = plan.scan.physical_tile(index);
        if (Filtered && !plan.filter.admits_tile(tile)) {
            continue;
        }
        keys.enter_tile(tile);
        plan.scan.scan_tile(index, [&](const typename Scan::Sample& sample) {
            const SamplePlacement placement = plan.timeline.place(sample);
            if (placement.sample_duration == 0 ||
                (Filtered &&
                 !plan.admission.admits(sample, placement.offset, placement.sample_duration))) {
                return;
            }
            const std::uint32_t group = keys.group_of(table, tile, sample);
            if (rebuilt[group]) {
                table[group].cover(placement.offset, placement.sample_duration);
            }
        });
    }
}

// Runs the pass over each stretch it takes with the cheap keys `keys`, the variant of the scan
// chosen by the query.
template <SampleScan Scan, class Keys>
requires GroupStrategyOver<Keys, typename Scan::Sample>
void visit_with(Pass<Scan>& pass, Keys keys) {
    const bool filtered = !pass.plan.filter.admits_everything();
    const bool listed = pass.partial.listing.limit() > 0;
    while (const std::optional<PartRange> tiles = pass.parts.take()) {
        pass.tiles = *tiles;
        pass.partial.listing.continue_at(pass.plan.samples_before[tiles->begin]);
        if (filtered && listed) {
            visit_samples<true, true>(pass, keys);
        } else if (filtered) {
            visit_samples<true, false>(pass, keys);
        } else if (listed) {
            visit_samples<false, true>(pass, keys);
        } else {
            visit_samples<false, false>(pass, keys);
        }
        if constexpr (Keys::kInOrder) {
            if (filtered) {
                rebuild_incomplete<true, Scan, Keys>(pass);
            } else {
                rebuild_incomplete<false, Scan, Keys>(pass);
            }
        }
    }
}

// Keys whose group depends on the step alone, asked once per distinct step over the store.
template <SampleScan Scan, GroupStrategy Keys>
void visit_by_step(Pass<Scan>& pass, Keys keys) {
    if constexpr (Scan::Sample::kIndexed) {
        visit_with(pass, StepGroups<Keys>(std::move(keys), pass.plan.scan.step_count()));
    } else {
        visit_with(pass, std::move(keys));
    }
}

// Visits the stretches of tiles it takes from `parts` into `partial`, which becomes the partial of
// them all.
template <SampleScan Scan>
void visit_parts(const QueryPlan<Scan>& plan, PartQueue& parts, QueryPartial& partial) {
    const Query& query = plan.query;
    Pass<Scan> pass{plan, parts, PartRange{}, partial, PhaseNotes<Scan>(plan.scan)};
    // Every sample visited once, its group found by the query's dimension.
    switch (query.group_by) {
        case GroupBy::Kind:
            visit_by_step(pass, KindKeys{});
            break;
        case GroupBy::Kernel:
            visit_by_step(pass, TextKeys<&vek_package::ProfileStep::kernel>{});
            break;
        case GroupBy::Operation:
            visit_by_step(pass, TextKeys<&vek_package::ProfileStep::operation>{});
            break;
        case GroupBy::Phase:
            visit_by_step(pass, PhaseKeys{});
            break;
        case GroupBy::Tile: {
            TileKeys keys;
            keys.forget = !plan.tiles_share_numbers;
            visit_with(pass, keys);
            break;
        }
        case GroupBy::Metadata:
            visit_by_step(pass, MetadataKeys(query));
            break;
    }
}

template <SampleScan Scan>
QueryPartial empty_partial(const QueryPlan<Scan>& plan) {
    return QueryPartial{GroupTable(plan.query), LongestSamples(plan.query.sample_limit)};
}

template <SampleScan Scan>
QueryPartial part_of(const QueryPlan<Scan>& plan, PartRange tiles) {
    PartQueue one(std::span<const PartRange>(&tiles, 1));
    QueryPartial partial = empty_partial(plan);
    visit_parts(plan, one, partial);
    return partial;
}

template <SampleScan Scan>
QueryReport finish(const QueryPlan<Scan>& plan, QueryPartial&& partial) {
    const Query& query = plan.query;
    QueryReport result;
    result.clock_hz = plan.scan.clock_hz();
    result.tile_count = plan.scan.tile_count();
    result.sample_count = plan.samples_before.back();
    result.at_offset = query.at_offset;
    result.matched_sample_count = partial.matched;
    // Taking the crop off the largest raw end equals taking it off every end first.
    const std::uint64_t crop = plan.timeline.crop;
    result.profile_span_cycles = partial.span > crop ? partial.span - crop : 0;
    result.profile_span_ms = cycles_to_ms(result.profile_span_cycles, result.clock_hz);

    // The summaries, sorted and cut; the listing. Group names differ, so the order is total
    // and does not depend on the order in which the groups were met.
    result.groups = partial.groups.summaries(result.clock_hz);
    std::stable_sort(result.groups.begin(), result.groups.end(),
                     [&query](const GroupSummary& left, const GroupSummary& right) {
                         return compare_groups(query.sort_by, left, right) < 0;
                     });
    if (query.limit && *query.limit < result.groups.size()) {
        result.groups.resize(*query.limit);
    }
    if (query.sample_limit > 0) {
        result.samples = partial.listing.records();
    }
    return result;
}

// The query over one part of every tile.
template <SampleScan Scan>
QueryReport whole_query(const typename Scan::Profile& profile, const Query& query) {
    const QueryPlan<Scan> plan(profile, query);
    return finish(plan, part_of(plan, PartRange{0, plan.scan.tile_count()}));
}

// The report of the tiles cut into `parts`, run on at most `threads` threads. Each thread takes
// the next part not yet taken as long as one is left and visits it into a partial of its own, so
// that a thread slowed by other work on the machine takes fewer parts, and a part costs what its
// samples cost: its groups already hold the intervals of the thread's earlier parts. The threads'
// partials then merge in rounds, each on the threads: in a round, the partial at every multiple
// of twice the stride takes in the one a stride after it, so the merges on one thread's way
// number the logarithm of the threads.
template <SampleScan Scan>
QueryReport run_cut(const QueryPlan<Scan>& plan, std::span<const PartRange> parts,
                    std::size_t threads) {
    if (parts.size() <= 1) {
        return finish(plan, part_of(plan, PartRange{0, plan.scan.tile_count()}));
    }
    const std::size_t count = std::clamp<std::size_t>(threads, 1, parts.size());
    std::vector<std::optional<QueryPartial>> partials(count);
    PartQueue queue(parts);
    run_parts(count, threads, [&](std::size_t thread) {
        // Built apart from the others: a listing's counter is written for every sample.
        QueryPartial partial = empty_partial(plan);
        visit_parts(plan, queue, partial);
        partials[thread].emplace(std::move(partial));
    });
    for (std::size_t stride = 1; stride < count; stride *= 2) {
        const std::size_t merges = (count - stride + 2 * stride - 1) / (2 * stride);
        run_parts(merges, threads, [&](std::size_t merge) {
            const std::size_t into = merge * 2 * stride;
            partials[into]->merge(std::move(*partials[into + stride]));
            partials[into + stride].reset();
        });
    }
    return finish(plan, std::move(*partials[0]));
}

// Parts per thread: enough that a thread running faster than the others takes more of the work.
constexpr std::size_t kPartsPerThread = 32;

template <SampleScan Scan>
QueryReport parallel_query(const typename Scan::Profile& profile, const Query& query,
                           std::size_t threads) {
    if (threads <= 1) {
        return whole_query<Scan>(profile, query);
    }
    const QueryPlan<Scan> plan(profile, query);
    const std::vector<PartRange> parts =
        balanced_ranges(plan.tile_weights(), threads * kPartsPerThread);
    return run_cut(plan, parts, threads);
}

}  // namespace

QueryPartial query_part(const QueryPlan<StoreScan>& plan, PartRange tiles) {
    return part_of(plan, tiles);
}
QueryPartial query_part(const QueryPlan<ReportScan>& plan, PartRange tiles) {
    return part_of(plan, tiles);
}

QueryReport finish_query(const QueryPlan<StoreScan>& plan, QueryPartial&& partial) {
    return finish(plan, std::move(partial));
}
QueryReport finish_query(const QueryPlan<ReportScan>& plan, QueryPartial&& partial) {
    return finish(plan, std::move(partial));
}

QueryReport query_in_parts(const vek_package::ProfileStore& store, const Query& query,
                           std::span<const PartRange> parts, std::size_t threads) {
    const QueryPlan<StoreScan> plan(store, query);
    return run_cut(plan, parts, threads);
}
QueryReport query_in_parts(const vek_package::ProfileReport& report, const Query& query,
                           std::span<const PartRange> parts, std::size_t threads) {
    const QueryPlan<ReportScan> plan(report, query);
    return run_cut(plan, parts, threads);
}

}  // namespace detail

QueryReport query(const vek_package::ProfileReport& report, const Query& query) {
    return detail::whole_query<ReportScan>(report, query);
}

QueryReport query(const vek_package::ProfileStore& store, const Query& query, std::size_t threads) {
    return detail::parallel_query<StoreScan>(store, query, threads);
}

QueryReport query(const vek_package::ProfileStore& store, const Query& query) {
    return detail::whole_query<StoreScan>(store, query);
}

}  // namespace vek_profile
