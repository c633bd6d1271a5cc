/*
 * Summarises a group from its full list of samples. An accumulator is opened by start_group,
 * filled by add_sample and consumed by summarise, which derives the covered cycles, averages and
 * percentiles from it. One duration and one interval are kept per sample, so memory grows with the
 * sample count.
 */
#include "vek_profile/group_stats.h"

#include <algorithm>
#include <vector>

namespace vek_profile {

// Seeds first_offset so that the minimum taken in add_sample starts from a real position. It
// counts no sample, so the one that opened the group must still be passed to add_sample.
Accumulator start_group(Dimensions dimensions, std::uint64_t offset) {
    Accumulator accumulator;
    accumulator.dimensions = std::move(dimensions);
    accumulator.first_offset = offset;
    return accumulator;
}

void add_sample(Accumulator& accumulator, std::uint32_t tile,
                const vek_package::CycleSample& sample, std::uint64_t offset,
                std::uint32_t sample_duration) {
    const std::uint64_t end = offset + sample_duration;  // offsets stay below 2^33
    accumulator.durations.push_back(sample_duration);
    accumulator.tiles.insert(tile);
    accumulator.phases.emplace(sample.step.phase, sample.step.epoch);
    accumulator.intervals.emplace_back(offset, end);
    accumulator.work_cycles += sample_duration;
    accumulator.first_offset = std::min(accumulator.first_offset, offset);
    accumulator.last_offset = std::max(accumulator.last_offset, end);
}

GroupSummary summarise(std::string name, Accumulator accumulator, std::uint64_t clock_hz) {
    // The percentiles and the maximum below read this list by position, so it must be ascending
    // first.
    std::sort(accumulator.durations.begin(), accumulator.durations.end());
    GroupSummary summary;
    // Set before phase_ms and average_active_tiles, which read it. Samples covering 0 to 100 and
    // 50 to 150 give 200 work cycles over 150 covered cycles, an average of about 1.33 active
    // tiles.
    summary.phase_cycles = union_length(accumulator.intervals);
    summary.work_cycles = accumulator.work_cycles;
    summary.sample_count = accumulator.durations.size();
    summary.tile_count = accumulator.tiles.size();
    summary.phase_count = accumulator.phases.size();
    summary.mean_cycles = summary.sample_count == 0 ? 0.0
                                                    : static_cast<double>(summary.work_cycles) /
                                                          static_cast<double>(summary.sample_count);
    summary.phase_ms = cycles_to_ms(summary.phase_cycles, clock_hz);
    summary.average_active_tiles =
        summary.phase_cycles == 0
            ? 0.0
            : static_cast<double>(summary.work_cycles) / static_cast<double>(summary.phase_cycles);
    summary.p50_cycles = percentile(accumulator.durations, 50);
    summary.p95_cycles = percentile(accumulator.durations, 95);
    summary.maximum_cycles = accumulator.durations.empty() ? 0 : accumulator.durations.back();
    summary.name = std::move(name);
    summary.dimensions = std::move(accumulator.dimensions);
    summary.first_offset = accumulator.first_offset;
    summary.last_offset = accumulator.last_offset;
    return summary;
}

std::uint64_t union_length(std::span<const std::pair<std::uint64_t, std::uint64_t>> intervals) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> sorted;
    sorted.reserve(intervals.size());
    for (const auto& interval : intervals) {
        if (interval.second > interval.first) {  // an empty or reversed pair covers nothing
            sorted.push_back(interval);
        }
    }
    if (sorted.empty()) {
        return 0;
    }
    // Ordered by start, a later interval can only extend the current run or begin a new one, so
    // one pass is enough.
    std::sort(sorted.begin(), sorted.end());
    std::uint64_t total = 0;
    auto [start, end] = sorted.front();
    for (std::size_t i = 1; i < sorted.size(); ++i) {
        const auto [next_start, next_end] = sorted[i];
        // Touching intervals join. For 0-10, 10-15 and 20-25 the run grows to 0-15, the gap adds
        // 15 to the total, and the return adds the last 5, giving 20. The maximum keeps a nested
        // interval from shortening the run.
        if (next_start <= end) {
            end = std::max(end, next_end);
        } else {
            total += end - start;
            start = next_start;
            end = next_end;
        }
    }
    return total + (end - start);
}

// Expects ascending input and does not check it; a percentage above 100 counts as 100.
std::uint32_t percentile(std::span<const std::uint32_t> sorted, std::size_t percentage) {
    if (sorted.empty()) {
        return 0;
    }
    percentage = std::min<std::size_t>(percentage, 100);
    return sorted[percentile_rank(sorted.size(), percentage)];
}

double cycles_to_ms(std::uint64_t cycles, std::uint64_t clock_hz) {
    if (clock_hz == 0) {
        return 0.0;
    }
    // Converting to double before multiplying avoids integer overflow; 2,000,000 cycles at
    // 1,000,000,000 Hz give 2 ms.
    return static_cast<double>(cycles) * 1000.0 / static_cast<double>(clock_hz);
}

}  // namespace vek_profile
