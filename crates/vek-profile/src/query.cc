// The query driver, over a profile of either model. It produces exactly the report of the
// step-by-step definition (visit every sample, key its group by name, accumulate, summarise,
// sort, cut, list) while paying close to one pass over the samples: the span and the matching
// share one pass; the filter is read off the query once and asks its tile test once per tile
// (and, over the store, its step tests once per distinct step); a matching sample finds its group
// through a cheap key (group_keys.h) and goes into the group's accumulator (group_accumulator.h)
// and, when samples are listed, to the longest-samples listing (longest_samples.h). The scan and
// its requests for memory belong to the profile's view (sample_scan.h).
#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "group_accumulator.h"
#include "group_keys.h"
#include "longest_samples.h"
#include "memory_requests.h"
#include "sample_filter.h"
#include "sample_scan.h"
#include "vek_profile/query.h"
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

namespace {

using detail::GroupTable;

// The normalised timeline of one query: the origin and the crop.
struct Timeline {
    std::uint32_t shared_base = 0;
    std::uint64_t crop = 0;

    template <class Sample>
    VEK_ALWAYS_INLINE SamplePlacement place(const Sample& sample) const {
        return place_cycles(sample.start_cycle(), sample.end_cycle(), shared_base, crop);
    }
};

// What one query needs while it visits the samples.
template <class Scan>
struct Pass {
    const Scan& scan;
    const detail::SampleFilter& filter;
    const detail::StepAdmission<Scan>& admission;
    Timeline timeline;
    bool tiles_share_numbers;  // two tiles of the profile carry the same physical number
    GroupTable& table;
    detail::LongestSamples& listing;
    detail::PhaseNotes<Scan> phases;
    std::size_t matched = 0;  // samples of non-zero timeline length that matched
    std::uint64_t span = 0;   // the latest raw end of any sample
};

template <class Scan>
bool tiles_share_numbers(const Scan& scan) {
    std::vector<std::uint32_t> numbers;
    numbers.reserve(scan.tile_count());
    for (std::size_t tile = 0; tile < scan.tile_count(); ++tile) {
        numbers.push_back(scan.physical_tile(tile));
    }
    std::sort(numbers.begin(), numbers.end());
    return std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end();
}

// The one pass over every sample: the span, the placement, the filter, the group and the listing.
// `Filtered` is false when the query sets no filter, `Listed` true when it lists samples.
template <bool Filtered, bool Listed, class Scan, class Keys>
void visit_samples(Pass<Scan>& pass, Keys& keys) {
    using Sample = typename Scan::Sample;
    constexpr bool keys_look_ahead = requires(const Sample& sample) {
        keys.look_ahead(sample);
    };
    const bool filter_looks_ahead = Filtered && pass.admission.looks_ahead();
    // Held in locals, so that the stores of the visit cannot be taken to change them.
    const Timeline timeline = pass.timeline;
    const bool shared_numbers = pass.tiles_share_numbers;
    std::uint64_t span = 0;
    std::size_t matched = 0;
    for (std::size_t index = 0; index < pass.scan.tile_count(); ++index) {
        const std::uint32_t tile = pass.scan.physical_tile(index);
        if (Filtered && !pass.filter.admits_tile(tile)) {  // its samples count towards the span
            pass.scan.scan_tile(index, [&](const Sample& sample) VEK_ALWAYS_INLINE {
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
            if (Filtered && !pass.admission.admits(sample, offset, duration)) {
                return;
            }
            ++matched;
            const std::uint32_t group_index = keys.group_of(pass.table, tile, sample);
            detail::GroupAccumulator& group = pass.table[group_index];
            pass.phases.note(group, group_index, sample);
            group.take(tile, shared_numbers, offset, duration);
            if constexpr (Listed) {
                pass.listing.offer(tile, offset, duration, sample.step());
            }
        };
        if (keys_look_ahead || filter_looks_ahead) {
            pass.scan.scan_tile(index, visit, [&](const Sample& later) VEK_ALWAYS_INLINE {
                if constexpr (keys_look_ahead) {
                    keys.look_ahead(later);
                }
                if (filter_looks_ahead) {
                    pass.admission.look_ahead(later);
                }
            });
        } else {
            pass.scan.scan_tile(index, visit);
        }
        if constexpr (requires { keys.leave_tile(pass.table, true, 0); }) {
            keys.leave_tile(pass.table, shared_numbers, pass.scan.clock_hz());
        }
    }
    pass.span = span;
    pass.matched = matched;
}

// Builds again, without forgetting closed runs, the union of every group whose intervals did not
// arrive in order: a second pass over the samples that feeds only those groups.
template <bool Filtered, class Scan, class Keys>
void rebuild_incomplete(Pass<Scan>& pass) {
    std::vector<bool> rebuilt(pass.table.size(), false);
    bool any = false;
    for (std::uint32_t group = 0; group < rebuilt.size(); ++group) {
        if (pass.table[group].incomplete()) {
            pass.table[group].restart_coverage();
            rebuilt[group] = true;
            any = true;
        }
    }
    if (!any) {
        return;
    }
    Keys keys;
    keys.forget = false;
    for (std::size_t index = 0; index < pass.scan.tile_count(); ++index) {
        const std::uint32_t tile = pass.scan.physical_tile(index);
        if (Filtered && !pass.filter.admits_tile(tile)) {
            continue;
        }
        keys.enter_tile(tile);
        pass.scan.scan_tile(index, [&](const typename Scan::Sample& sample) {
            const SamplePlacement placement = pass.timeline.place(sample);
            if (placement.sample_duration == 0 ||
                (Filtered &&
                 !pass.admission.admits(sample, placement.offset, placement.sample_duration))) {
                return;
            }
            const std::uint32_t group = keys.group_of(pass.table, tile, sample);
            if (rebuilt[group]) {
                pass.table[group].cover(placement.offset, placement.sample_duration);
            }
        });
    }
}

// Runs the pass with the cheap keys `keys`, the variant of the scan chosen by the query.
template <class Scan, class Keys>
void visit_with(Pass<Scan>& pass, Keys keys) {
    const bool filtered = !pass.filter.admits_everything();
    const bool listed = pass.listing.limit() > 0;
    if (filtered && listed) {
        visit_samples<true, true>(pass, keys);
    } else if (filtered) {
        visit_samples<true, false>(pass, keys);
    } else if (listed) {
        visit_samples<false, true>(pass, keys);
    } else {
        visit_samples<false, false>(pass, keys);
    }
    if constexpr (requires { Keys::kInOrder; }) {
        if (filtered) {
            rebuild_incomplete<true, Scan, Keys>(pass);
        } else {
            rebuild_incomplete<false, Scan, Keys>(pass);
        }
    }
}

// Keys whose group depends on the step alone, asked once per distinct step over the store.
template <class Scan, class Keys>
void visit_by_step(Pass<Scan>& pass, Keys keys) {
    if constexpr (Scan::Sample::kIndexed) {
        visit_with(pass, detail::StepGroups<Keys>(std::move(keys), pass.scan.step_count()));
    } else {
        visit_with(pass, std::move(keys));
    }
}

template <class Scan>
QueryReport run_query(const Scan& scan, const Query& query) {
    QueryReport result;
    result.clock_hz = scan.clock_hz();
    result.tile_count = scan.tile_count();
    result.sample_count = scan.sample_count();
    result.at_offset = query.at_offset;

    // The timeline, the filter and the groups.
    Timeline timeline;
    timeline.shared_base = cycle_origin(scan.profile());
    timeline.crop =
        query.shared_clock ? 0 : initial_sample_entry_span(scan.profile(), timeline.shared_base);
    const detail::SampleFilter filter(query);
    const detail::StepAdmission<Scan> admission(filter, scan);
    GroupTable table(query);
    detail::LongestSamples listing(query.sample_limit);
    Pass<Scan> pass{scan,
                    filter,
                    admission,
                    timeline,
                    tiles_share_numbers(scan),
                    table,
                    listing,
                    detail::PhaseNotes<Scan>(scan)};

    // Every sample visited once, its group found by the query's dimension.
    switch (query.group_by) {
        case GroupBy::Kind:
            visit_by_step(pass, detail::KindKeys{});
            break;
        case GroupBy::Kernel:
            visit_by_step(pass, detail::TextKeys<&vek_package::ProfileStep::kernel>{});
            break;
        case GroupBy::Operation:
            visit_by_step(pass, detail::TextKeys<&vek_package::ProfileStep::operation>{});
            break;
        case GroupBy::Phase:
            visit_by_step(pass, detail::PhaseKeys{});
            break;
        case GroupBy::Tile:
            visit_with(pass, detail::TileKeys{});
            break;
        case GroupBy::Metadata:
            visit_by_step(pass, detail::MetadataKeys(query));
            break;
    }
    result.matched_sample_count = pass.matched;
    // Taking the crop off the largest raw end equals taking it off every end first.
    result.profile_span_cycles = pass.span > timeline.crop ? pass.span - timeline.crop : 0;
    result.profile_span_ms = cycles_to_ms(result.profile_span_cycles, result.clock_hz);

    // The summaries, sorted and cut; the listing.
    result.groups = table.summaries(result.clock_hz);
    std::stable_sort(result.groups.begin(), result.groups.end(),
                     [&query](const GroupSummary& left, const GroupSummary& right) {
                         return compare_groups(query.sort_by, left, right) < 0;
                     });
    if (query.limit && *query.limit < result.groups.size()) {
        result.groups.resize(*query.limit);
    }
    if (query.sample_limit > 0) {
        result.samples = listing.records();
    }
    return result;
}

}  // namespace

QueryReport query(const vek_package::ProfileReport& report, const Query& query) {
    return run_query(detail::scan_of(report), query);
}

QueryReport query(const vek_package::ProfileStore& store, const Query& query,
                  std::size_t /*threads*/) {
    return vek_profile::query(store, query);
}

QueryReport query(const vek_package::ProfileStore& store, const Query& query) {
    return run_query(detail::scan_of(store), query);
}

}  // namespace vek_profile
