// Per-group statistics of a query: the running totals of a group while samples are added
// (`Accumulator`), the summary made from them (`GroupSummary`), and three pure helpers shared
// with calibration. Offsets and durations are cycles on one profile's normalised timeline; a
// sample covers [offset, offset + duration).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vek_package/profile.h"

namespace vek_profile {

// Dimension name to value, iterated in ascending byte order of the names.
using Dimensions = std::map<std::string, std::string>;

// The running totals of one group.
struct Accumulator {
    Dimensions dimensions;                                     // from the group's first sample
    std::vector<std::uint32_t> durations;                      // one per sample, in order added
    std::set<std::uint32_t> tiles;                             // distinct physical tiles
    std::set<std::pair<std::uint32_t, std::uint32_t>> phases;  // distinct (phase, epoch)
    std::vector<std::pair<std::uint64_t, std::uint64_t>> intervals;  // [offset, offset + duration)
    std::uint64_t work_cycles = 0;                                   // sum of the durations
    std::uint64_t first_offset = 0;                                  // smallest offset added
    std::uint64_t last_offset = 0;                                   // largest end added

    friend bool operator==(const Accumulator&, const Accumulator&) = default;
};

// The reported statistics of one group.
struct GroupSummary {
    std::string name;
    Dimensions dimensions;
    std::size_t sample_count = 0;
    std::size_t tile_count = 0;      // distinct physical tiles
    std::size_t phase_count = 0;     // distinct (phase, epoch) pairs
    std::uint64_t phase_cycles = 0;  // cycles during which at least one sample ran
    double phase_ms = 0.0;
    std::uint64_t work_cycles = 0;      // sum of the durations over all tiles
    double average_active_tiles = 0.0;  // work_cycles / phase_cycles, 0 when phase_cycles is 0
    double mean_cycles = 0.0;           // work_cycles / sample_count, 0 when empty
    std::uint32_t p50_cycles = 0;
    std::uint32_t p95_cycles = 0;
    std::uint32_t maximum_cycles = 0;
    std::uint64_t first_offset = 0;
    std::uint64_t last_offset = 0;  // latest end of any sample of the group

    friend bool operator==(const GroupSummary&, const GroupSummary&) = default;
};

// A new accumulator for a group first met with a sample at `offset`; add that sample next.
Accumulator start_group(Dimensions dimensions, std::uint64_t offset);

// Adds one sample of physical tile `tile`, at `offset` for `sample_duration` cycles (not 0).
void add_sample(Accumulator& accumulator, std::uint32_t tile,
                const vek_package::CycleSample& sample, std::uint64_t offset,
                std::uint32_t sample_duration);

// Summarises a group, consuming its accumulator; `clock_hz` converts cycles to milliseconds.
GroupSummary summarise(std::string name, Accumulator accumulator, std::uint64_t clock_hz);

// Length of the union of half-open intervals [start, end), given in any order. A pair whose end
// is not above its start adds nothing of its own. Touching intervals join.
std::uint64_t union_length(std::span<const std::pair<std::uint64_t, std::uint64_t>> intervals);

// The index of percentile `percentage` (at most 100) in an ascending list of `count` elements
// (at least 1): (count - 1) * percentage / 100, rounding down, worked out without a product that
// passes 2^64, as counts read from outside may come near it.
constexpr std::uint64_t percentile_rank(std::uint64_t count, std::uint64_t percentage) {
    const std::uint64_t last = count - 1;
    return last / 100 * percentage + last % 100 * percentage / 100;
}

// The element of ascending `sorted` at index `percentile_rank(size, percentage)`; 0 for an empty
// list. A `percentage` above 100 counts as 100.
std::uint32_t percentile(std::span<const std::uint32_t> sorted, std::size_t percentage);

// cycles * 1000.0 / clock_hz in milliseconds (multiplication first); 0.0 when clock_hz is 0.
double cycles_to_ms(std::uint64_t cycles, std::uint64_t clock_hz);

}  // namespace vek_profile
