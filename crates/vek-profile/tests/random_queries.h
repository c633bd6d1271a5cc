// Random profiles and random queries for the property tests, drawn from a seeded generator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "check_runner/seeded_rng.h"
#include "vek_package/profile.h"
#include "vek_profile/parallel.h"
#include "vek_profile/query.h"

namespace vek_profile::random_input {

using check_runner::SeededRng;
using vek_package::CycleSample;
using vek_package::ProfileReport;
using vek_package::ProfileStepKind;
using vek_package::TileProfile;

template <class T>
inline const T& pick(SeededRng& rng, const std::vector<T>& choices) {
    return choices[rng.below(choices.size())];
}

inline const std::vector<std::string> kKernels = {"", "(no kernel)", "a", "B", "gemm"};
inline const std::vector<std::string> kOperations = {"", "op a", "op B", "Op a"};
// The longer name and value (over 16 bytes) take the lookup by the whole text.
inline const std::vector<std::string> kNames = {"block", "Block", "", "block_of_the_longer_name"};
inline const std::vector<std::string> kValues = {"0", "1", "(missing)", "",
                                                 "a value past sixteen bytes"};

// Small profiles that still meet every trap: counter wrap near the origin, tiles entering at
// different times (straddling the crop), empty tiles, repeated tile numbers, zero-length and
// wrapped samples, samples out of execution order, kinds outside the four.
struct ProfileSize {
    std::size_t tiles;
    std::size_t samples_per_tile;
    std::uint32_t longest_step;
};

inline ProfileReport random_profile(SeededRng& rng, ProfileSize size) {
    ProfileReport report;
    report.clock_hz = pick(rng, std::vector<std::uint64_t>{0, 1000, 1000000000, 1500000000});
    const std::uint32_t base = pick(
        rng,
        std::vector<std::uint32_t>{0, 4294967246u, 2147483600u, rng.u32_closed(0, 4294967295u)});
    const std::size_t tile_count = rng.size_closed(0, size.tiles);
    for (std::size_t t = 0; t < tile_count; ++t) {
        TileProfile tile;
        tile.physical_tile = rng.u32_closed(0, 7);
        std::uint32_t cursor = base + rng.u32_closed(0, 60);
        const std::size_t sample_count = rng.size_closed(0, size.samples_per_tile);
        for (std::size_t s = 0; s < sample_count; ++s) {
            CycleSample sample;
            sample.step.phase = rng.u32_closed(0, 3);
            sample.step.epoch = rng.u32_closed(0, 1);
            sample.step.local_index = static_cast<std::uint32_t>(s);
            sample.step.kind =
                static_cast<ProfileStepKind>(rng.below(50) == 0 ? 9 : rng.u8_half_open(0, 4));
            sample.step.kernel = pick(rng, kKernels);
            sample.step.operation = pick(rng, kOperations);
            const std::size_t entries = rng.size_closed(0, 3);
            for (std::size_t e = 0; e < entries; ++e) {
                sample.step.metadata.push_back({pick(rng, kNames), pick(rng, kValues)});
            }
            const std::uint64_t shape = rng.below(40);
            if (shape == 0) {
                cursor -= rng.u32_closed(1, 30);  // out of execution order
            }
            sample.start_cycle = cursor;
            sample.end_cycle = cursor + (shape == 1 ? 0 : rng.u32_closed(1, size.longest_step));
            if (shape == 2) {
                sample.end_cycle = cursor - rng.u32_closed(1, 5);  // reads as nearly 2^32
            }
            cursor = sample.end_cycle + (rng.below(3) == 0 ? rng.u32_closed(1, 10) : 0);
            tile.samples.push_back(sample);
        }
        report.tiles.push_back(tile);
    }
    return report;
}

inline Query random_query(SeededRng& rng) {
    Query query;
    query.group_by = static_cast<GroupBy>(rng.below(6));
    query.sort_by = static_cast<SortBy>(rng.below(5));
    if (rng.below(5) == 0)
        query.kind = static_cast<ProfileStepKind>(rng.below(4));
    if (rng.below(6) == 0)
        query.kernel = pick(rng, kKernels);
    if (rng.below(6) == 0)
        query.operation_contains = pick(rng, std::vector<std::string>{"", "op", "a", "B"});
    if (rng.below(6) == 0)
        query.tiles = {rng.u32_closed(0, 7), rng.u32_closed(0, 7)};
    if (rng.below(6) == 0)
        query.phases = {rng.u32_closed(0, 3)};
    const std::size_t filters = rng.below(4) == 0 ? rng.size_closed(1, 2) : 0;
    for (std::size_t i = 0; i < filters; ++i) {
        MetadataFilter filter{pick(rng, kNames), {}};
        if (rng.below(2) == 0)
            filter.value = pick(rng, kValues);
        query.metadata.push_back(filter);
    }
    if (rng.below(2) == 0)
        query.metadata_key = pick(rng, kNames);
    if (rng.below(6) == 0)
        query.at_offset = rng.u64_closed(0, 120);
    query.shared_clock = rng.below(2) == 0;
    if (rng.below(4) == 0)
        query.limit = rng.size_closed(0, 4);
    query.sample_limit = pick(rng, std::vector<std::size_t>{0, 0, 1, 3, 10, 1000});
    if (rng.below(5) == 0)
        query.from_offset = rng.u64_closed(0, 120);
    if (rng.below(5) == 0)
        query.to_offset = rng.u64_closed(0, 120);
    return query;
}

// Gives the tiles distinct physical numbers, in a random order.
inline void number_tiles_apart(SeededRng& rng, ProfileReport& report) {
    std::vector<std::uint32_t> numbers(report.tiles.size());
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        numbers[i] = static_cast<std::uint32_t>(i);
    }
    for (std::size_t i = numbers.size(); i > 1; --i) {
        std::swap(numbers[i - 1], numbers[rng.below(i)]);
    }
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        report.tiles[i].physical_tile = numbers[i];
    }
}

// Gives every exchange step a few activities and an event window, so that its role counts are
// not all idle.
inline void add_exchange_activities(SeededRng& rng, ProfileReport& report) {
    for (TileProfile& tile : report.tiles) {
        for (CycleSample& sample : tile.samples) {
            if (sample.step.kind != ProfileStepKind::Exchange) {
                continue;
            }
            sample.step.exchange_event_cycles = rng.u32_closed(0, 60);
            const std::size_t count = rng.size_closed(0, 3);
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t start = rng.u32_closed(0, 50);
                sample.step.exchange_activities.push_back(
                    {static_cast<vek_package::ProfileExchangeActivityKind>(rng.below(3)), start,
                     start + rng.u32_closed(0, 20)});
            }
        }
    }
}

// A random cut of `tiles` tiles into contiguous, ascending parts that cover every tile: from
// one part of all tiles to one part a tile. No tiles give no parts.
inline std::vector<PartRange> random_cut(SeededRng& rng, std::size_t tiles) {
    std::vector<PartRange> parts;
    if (tiles == 0) {
        return parts;
    }
    const std::uint64_t density = rng.below(5);  // a cut after a tile with chance density / 4
    std::size_t begin = 0;
    for (std::size_t at = 1; at < tiles; ++at) {
        if (rng.below(4) < density) {
            parts.push_back({begin, at});
            begin = at;
        }
    }
    parts.push_back({begin, tiles});
    return parts;
}

}  // namespace vek_profile::random_input
