// A deterministic generator of large synthetic profiles for benchmarks and randomized tests.
//
// A synthetic program is a fixed pool of distinct steps; every tile runs that program from the
// top, over and over, so steps repeat the way they do on a device, while each sample still owns
// its own copy of its step. Every value is drawn from one seeded generator: the same shape gives
// the same profile, field for field, on every machine. Pure apart from the memory it returns.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "vek_package/profile.h"

namespace vek_synth {

// Metadata names a step carries, in this order, when it has that many entries. "block" holds
// the step's phase, "invocations" a count of 1 to 4, every other name a value "v<n>".
inline constexpr const char* kMetadataNames[] = {"block", "kernelSpec", "invocations", "layer",
                                                 "dtype", "tensor",     "stage",       "shard"};
inline constexpr std::uint32_t kMaxMetadataPerStep = 8;

// Steps per phase of the synthetic program: step s of the pool has phase s / 8.
inline constexpr std::uint32_t kStepsPerPhase = 8;

struct SyntheticProfileShape {
    std::uint64_t seed = 1;
    std::uint64_t clock_hz = 1'330'000'000;
    std::uint32_t tiles = 1250;            // tiles, numbered 0 .. tiles - 1 in list order
    std::uint32_t samples_per_tile = 800;  // every tile has exactly this many samples
    std::uint32_t distinct_steps = 256;    // size of the step pool (at least 1)
    std::uint32_t kernels = 16;            // distinct kernel names (at least 1)
    std::uint32_t metadata_per_step = 3;   // entries per step, at most kMaxMetadataPerStep
    // Cycles between the earliest and the latest tile entry: tile 0 enters first, the last tile
    // exactly this much later, the others anywhere in between.
    std::uint32_t entry_skew_cycles = 2000;
    // Cycles after the earliest tile entry at which the counter passes from 2^32 - 1 to 0; the
    // earliest entry reads (2^32 - wrap_after_cycles) mod 2^32. 0 puts the wrap at the entry.
    std::uint64_t wrap_after_cycles = 1'000'000;
    std::uint32_t step_cycles = 1000;  // mean step length in cycles; samples vary around it
    std::uint32_t gap_cycles = 16;     // the gap between two samples of a tile is 0 .. this
};

// Kernel i of the pool: "kernel_<i>".
std::string kernel_name(std::uint32_t index);

// The step pool of `shape`: `distinct_steps` steps, roughly 60% compute, 20% exchange (with two
// to five activities each), 15% synchronization, 5% idle; only compute steps have a kernel.
std::vector<vek_package::ProfileStep> synthetic_steps(const SyntheticProfileShape& shape);

// A profile of `shape`: tiles * samples_per_tile samples. Sample i of a tile runs step
// i mod distinct_steps of the pool (or, when the pool is repeated, the same step again).
// Precondition for a meaningful timeline: the span of one tile,
// samples_per_tile * (1.5 * step_cycles + gap_cycles) + entry_skew_cycles, stays below 2^32.
vek_package::ProfileReport synthetic_profile(const SyntheticProfileShape& shape);

// One sample of a synthetic tile: its step as an index into `synthetic_steps(shape)` and its
// counter values.
struct SyntheticSample {
    std::uint32_t step = 0;
    std::uint32_t start_cycle = 0;
    std::uint32_t end_cycle = 0;
};

// Calls `on_tile(physical_tile, samples)` for each tile of `synthetic_profile(shape)` in list
// order, with that tile's samples; the span lives until the call returns. Holds one tile at a
// time, so it serves profiles too large to build as a `ProfileReport`.
void for_each_synthetic_tile(
    const SyntheticProfileShape& shape,
    const std::function<void(std::uint32_t, std::span<const SyntheticSample>)>& on_tile);

// `shape` with its tiles and samples_per_tile chosen for about `samples` samples in total: the
// tile count is kept, and the samples per tile round up so that no sample count falls short.
// The counter wrap is placed in the middle of the profile.
SyntheticProfileShape shape_for_samples(std::uint64_t samples, SyntheticProfileShape shape = {});

}  // namespace vek_synth
