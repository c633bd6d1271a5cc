/*
 * Answers a query over a report in one pass over its samples, followed by a summary of each group
 * and two sorts. Each sample is first placed on the shared timeline: its distance from the
 * earliest first start, less the crop when the clock is not shared. It then has to pass the
 * filters before it joins a group and, if samples are asked for, the candidate list. The origin
 * and crop must be known before the first sample is placed, and the limits are applied only after
 * sorting, so they never change the totals.
 */
#include "vek_profile_testing/reference_query.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vek_profile::testing {
namespace {

using vek_package::CycleSample;
using vek_package::ProfileReport;
using vek_package::ProfileStepKind;
using vek_package::TileProfile;

// The first tile with samples gives the reference, and the base is that start moved back by the
// most negative distance found. A report without samples has base 0.
std::uint32_t reference_origin(const ProfileReport& report) {
    const CycleSample* reference = nullptr;
    for (const TileProfile& tile : report.tiles) {
        if (!tile.samples.empty()) {
            reference = &tile.samples[0];
            break;
        }
    }
    if (reference == nullptr) {
        return 0;
    }
    // Starting at 0 counts the reference itself, so the base is never later than the reference.
    std::int64_t minimum_delta = 0;
    for (const TileProfile& tile : report.tiles) {
        if (tile.samples.empty()) {
            continue;
        }
        std::int64_t delta = (tile.samples[0].start_cycle - reference->start_cycle) % 4294967296ull;
        // Distances in the upper half of the 32-bit range mean the tile started before the
        // reference. With a reference of 10 and a start of 4294967290 the remainder is 4294967280,
        // which becomes -16.
        if (delta >= 2147483648ll) {
            delta -= 4294967296ll;
        }
        minimum_delta = std::min(minimum_delta, delta);
    }
    // The sum can be negative, as 10 - 16 is, so 2^32 is added before the remainder is taken. Here
    // that gives 4294967290.
    return static_cast<std::uint32_t>((reference->start_cycle + minimum_delta + 4294967296ll) %
                                      4294967296ll);
}

// The largest distance from the base to a tile's first sample, which is the moment from which
// every tile with samples has started. It is 0 when no tile has samples.
std::uint64_t reference_entry_span(const ProfileReport& report, std::uint32_t base) {
    std::uint64_t span = 0;
    for (const TileProfile& tile : report.tiles) {
        if (!tile.samples.empty()) {
            // Adding 2^32 before subtracting keeps the unsigned value from going below zero: base
            // 4294967290 and start 10 are 16 cycles apart.
            span = std::max<std::uint64_t>(
                span, (std::uint64_t{tile.samples[0].start_cycle} + 4294967296ull - base) %
                          4294967296ull);
        }
    }
    return span;
}

std::uint64_t saturating_less(std::uint64_t value, std::uint64_t less) {
    return value < less ? 0 : value - less;
}

// All conditions must hold together, and an unset option or an empty set lets every sample
// through. The offset and duration are those left after the crop, not the raw ones.
bool reference_matches(const Query& query, std::uint32_t tile, const CycleSample& sample,
                       std::uint64_t offset, std::uint32_t duration) {
    const vek_package::ProfileStep& step = sample.step;
    if (query.kind && *query.kind != step.kind)
        return false;
    if (query.kernel && *query.kernel != step.kernel)
        return false;
    if (query.operation_contains &&
        step.operation.find(*query.operation_contains) == std::string::npos)
        return false;
    if (!query.tiles.empty() && query.tiles.count(tile) == 0)
        return false;
    if (!query.phases.empty() && query.phases.count(step.phase) == 0)
        return false;
    // A sample covers its first cycle but not its end: offset 10 with duration 5 matches 10 and
    // 14, but not 15.
    if (query.at_offset && (*query.at_offset < offset || *query.at_offset >= offset + duration))
        return false;
    // The window keeps samples that overlap it, even in part. The sample covering 10 to 15 stays
    // for a `from_offset` of 14 and goes for 15; it stays for a `to_offset` of 11 and goes for 10.
    if (query.from_offset && offset + duration <= *query.from_offset)
        return false;
    if (query.to_offset && offset >= *query.to_offset)
        return false;
    // Each filter needs one entry that fits, and a filter without a value asks only for the name.
    // All entries are tried, so a repeated name passes if any of its values fits, whereas grouping
    // by metadata reads just the first.
    for (const MetadataFilter& filter : query.metadata) {
        bool held = false;
        for (const vek_package::ProfileMetadata& entry : step.metadata) {
            held = held ||
                   (entry.name == filter.name && (!filter.value || entry.value == *filter.value));
        }
        if (!held)
            return false;
    }
    return true;
}

const char* reference_kind_label(ProfileStepKind kind) {
    switch (kind) {
        case ProfileStepKind::Exchange:
            return "exchange";
        case ProfileStepKind::Compute:
            return "compute";
        case ProfileStepKind::Synchronization:
            return "synchronization";
        case ProfileStepKind::Idle:
            return "idle";
    }
    // Reached only by a value outside the four kinds.
    return "";
}

// The returned name alone decides which group a sample joins; the dimensions only describe that
// group.
std::pair<std::string, Dimensions> reference_key(const Query& query, std::uint32_t tile,
                                                 const CycleSample& sample) {
    const vek_package::ProfileStep& step = sample.step;
    switch (query.group_by) {
        case GroupBy::Kind:
            return {reference_kind_label(step.kind), {}};
        case GroupBy::Kernel:
            return {step.kernel.empty() ? "(no kernel)" : step.kernel, {}};
        case GroupBy::Operation:
            return {step.operation, {}};
        case GroupBy::Phase:
            // The epoch is part of the name, so phase 3 in epochs 1 and 2 gives two groups, "phase
            // 3/1" and "phase 3/2".
            return {"phase " + std::to_string(step.phase) + "/" + std::to_string(step.epoch),
                    {{"epoch", std::to_string(step.epoch)}, {"phase", std::to_string(step.phase)}}};
        case GroupBy::Tile:
            return {"tile " + std::to_string(tile), {{"physicalTile", std::to_string(tile)}}};
        case GroupBy::Metadata: {
            const std::string key = query.metadata_key.value_or("");
            // Samples that lack the key are still counted, gathered in a group of their own.
            std::string value = "(missing)";
            for (const vek_package::ProfileMetadata& entry : step.metadata) {
                if (entry.name == key) {
                    value = entry.value;
                    break;
                }
            }
            return {value, {{"metadataKey", key}, {"metadataValue", value}}};
        }
    }
    return {};
}

struct ReferenceGroup {
    Dimensions dimensions;
    // Every duration is kept, repeats included, so that the percentiles can be read from the
    // sorted list.
    std::vector<std::uint32_t> durations;
    std::set<std::uint32_t> tiles;
    std::set<std::pair<std::uint32_t, std::uint32_t>> phases;
    // Start and end offsets, the end exclusive. They may overlap, as tiles run at the same time.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> intervals;
    std::uint64_t first_offset = 0;
    std::uint64_t last_offset = 0;
};

struct ReferenceCandidate {
    std::uint32_t tile;
    std::uint64_t offset;
    std::uint32_t duration;
    // Points into the caller's report, which has to stay unchanged until the records are built.
    const CycleSample* sample;
};

}  // namespace

QueryReport reference_query(const ProfileReport& report, const Query& query) {
    QueryReport result;
    result.clock_hz = report.clock_hz;
    result.tile_count = report.tiles.size();
    result.at_offset = query.at_offset;
    for (const TileProfile& tile : report.tiles)
        result.sample_count += tile.samples.size();
    const std::uint32_t base = reference_origin(report);
    // Without a shared clock, the time before the last tile has started is cut off and offsets
    // count from that point.
    const std::uint64_t crop = query.shared_clock ? 0 : reference_entry_span(report, base);

    std::map<std::string, ReferenceGroup> groups;
    std::vector<ReferenceCandidate> candidates;
    for (const TileProfile& tile : report.tiles) {
        for (const CycleSample& sample : tile.samples) {
            // Start and length are taken modulo 2^32, so a sample may cross the counter wrap:
            // start 4294967290 and end 10 give length 16. The end is kept in 64 bits, since offset
            // plus length can exceed 32.
            const std::uint64_t raw_offset =
                (std::uint64_t{sample.start_cycle} + 4294967296ull - base) % 4294967296ull;
            const std::uint64_t length =
                (std::uint64_t{sample.end_cycle} + 4294967296ull - sample.start_cycle) %
                4294967296ull;
            const std::uint64_t raw_end = raw_offset + length;
            // Measured ahead of the filters, so the span describes the whole profile whatever the
            // query selects.
            result.profile_span_cycles =
                std::max(result.profile_span_cycles, saturating_less(raw_end, crop));
            const std::uint64_t offset = saturating_less(raw_offset, crop);
            const std::uint64_t end = saturating_less(raw_end, crop);
            // A sample that straddles the crop keeps its later part. With a crop of 100, raw 90 to
            // 120 becomes 0 to 20, while raw 80 to 100 shrinks to nothing.
            const auto duration = static_cast<std::uint32_t>(saturating_less(end, offset));
            // Dropping zero durations also means that every group has at least one cycle, which
            // the divisions in the summary depend on.
            if (duration == 0 ||
                !reference_matches(query, tile.physical_tile, sample, offset, duration)) {
                continue;
            }
            ++result.matched_sample_count;
            auto [name, dimensions] = reference_key(query, tile.physical_tile, sample);
            auto found = groups.find(name);
            if (found == groups.end()) {
                // The first offset starts at this sample's own, because a start of 0 would win
                // every later `min`.
                found = groups.emplace(name, ReferenceGroup{dimensions, {}, {}, {}, {}, offset, 0})
                            .first;
            }
            ReferenceGroup& group = found->second;
            group.durations.push_back(duration);
            group.tiles.insert(tile.physical_tile);
            group.phases.insert({sample.step.phase, sample.step.epoch});
            group.intervals.push_back({offset, offset + duration});
            group.first_offset = std::min(group.first_offset, offset);
            group.last_offset = std::max(group.last_offset, offset + duration);
            if (query.sample_limit > 0)
                candidates.push_back({tile.physical_tile, offset, duration, &sample});
        }
    }
    result.profile_span_ms = report.clock_hz == 0
                                 ? 0.0
                                 : static_cast<double>(result.profile_span_cycles) * 1000.0 /
                                       static_cast<double>(report.clock_hz);

    for (auto& [name, group] : groups) {
        GroupSummary summary;
        summary.name = name;
        summary.dimensions = group.dimensions;
        std::sort(group.durations.begin(), group.durations.end());
        std::sort(group.intervals.begin(), group.intervals.end());
        std::uint64_t total = 0;
        // A group is created only together with its first sample, so this element exists.
        auto [start, end] = group.intervals[0];
        for (std::size_t i = 1; i < group.intervals.size(); ++i) {
            // Sorted by start, the intervals merge in one pass. Intervals 0 to 10, 5 to 20 and 30
            // to 40 cover 30 cycles, while their work is 10 + 15 + 10 = 35, about 1.17 active
            // tiles on average.
            if (group.intervals[i].first <= end) {
                end = std::max(end, group.intervals[i].second);
            } else {
                total += end - start;
                start = group.intervals[i].first;
                end = group.intervals[i].second;
            }
        }
        // The run still open when the loop ends is added here.
        summary.phase_cycles = total + end - start;
        for (const std::uint32_t duration : group.durations)
            summary.work_cycles += duration;
        summary.sample_count = group.durations.size();
        summary.tile_count = group.tiles.size();
        summary.phase_count = group.phases.size();
        summary.phase_ms = report.clock_hz == 0 ? 0.0
                                                : static_cast<double>(summary.phase_cycles) *
                                                      1000.0 / static_cast<double>(report.clock_hz);
        summary.average_active_tiles =
            static_cast<double>(summary.work_cycles) / static_cast<double>(summary.phase_cycles);
        summary.mean_cycles =
            static_cast<double>(summary.work_cycles) / static_cast<double>(summary.sample_count);
        // Ranks round down: for 20 durations `last` is 19, so the median is at index 9 and the
        // 95th percentile at index 18.
        const std::size_t last = group.durations.size() - 1;
        summary.p50_cycles = group.durations[last * 50 / 100];
        summary.p95_cycles = group.durations[last * 95 / 100];
        summary.maximum_cycles = group.durations.back();
        summary.first_offset = group.first_offset;
        summary.last_offset = group.last_offset;
        result.groups.push_back(summary);
    }
    // Numeric keys put the largest first, and ties go to the earlier first offset, then the name.
    // Names are unique, coming from the map's keys, so no two groups ever compare equal.
    std::stable_sort(result.groups.begin(), result.groups.end(),
                     [&](const GroupSummary& a, const GroupSummary& b) {
                         const auto key = [&](const GroupSummary& g) -> std::uint64_t {
                             switch (query.sort_by) {
                                 case SortBy::PhaseCycles:
                                     return g.phase_cycles;
                                 case SortBy::WorkCycles:
                                     return g.work_cycles;
                                 case SortBy::MaximumCycles:
                                     return g.maximum_cycles;
                                 case SortBy::Samples:
                                     return g.sample_count;
                                 case SortBy::Name:
                                     return 0;
                             }
                             return 0;
                         };
                         if (query.sort_by == SortBy::Name && a.name != b.name)
                             return a.name < b.name;
                         if (key(a) != key(b))
                             return key(a) > key(b);
                         if (a.first_offset != b.first_offset)
                             return a.first_offset < b.first_offset;
                         return a.name < b.name;
                     });
    if (query.limit && *query.limit < result.groups.size())
        result.groups.resize(*query.limit);

    // Longest first, then by tile and offset. Samples equal in all three keep the report's order,
    // which is why the sort must be stable.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ReferenceCandidate& a, const ReferenceCandidate& b) {
                         if (a.duration != b.duration)
                             return a.duration > b.duration;
                         if (a.tile != b.tile)
                             return a.tile < b.tile;
                         return a.offset < b.offset;
                     });
    for (std::size_t i = 0; i < candidates.size() && i < query.sample_limit; ++i) {
        const ReferenceCandidate& c = candidates[i];
        SampleRecord record{c.tile,
                            c.offset,
                            c.duration,
                            c.sample->step.phase,
                            c.sample->step.epoch,
                            reference_kind_label(c.sample->step.kind),
                            c.sample->step.operation,
                            c.sample->step.kernel,
                            {}};
        for (const auto& entry : c.sample->step.metadata)
            record.metadata.push_back({entry.name, entry.value});
        result.samples.push_back(record);
    }
    return result;
}

}  // namespace vek_profile::testing
