/*
 * Builds made-up profiles that depend only on a shape and its seed. A fresh generator first draws
 * a pool of distinct steps, then lays out each tile's samples as indices into that pool with
 * wrapping 32-bit cycle counters. The public functions share these two stages, so a whole report,
 * a tile-by-tile walk and the bare pool agree for one shape. Adding, dropping or reordering a draw
 * changes what a seed yields from there on.
 */
#include "vek_synth/synthetic_profile.h"

#include <algorithm>
#include <string>

#include "check_runner/seeded_rng.h"

namespace vek_synth {
namespace {

// `prefix` followed by the decimal `number`. (Built by appending: g++ 12 warns falsely about
// "text" + std::to_string(n).)
std::string numbered(std::string_view prefix, std::uint64_t number) {
    std::string text(prefix);
    text += std::to_string(number);
    return text;
}

using vek_package::CycleSample;
using vek_package::ProfileExchangeActivity;
using vek_package::ProfileExchangeActivityKind;
using vek_package::ProfileReport;
using vek_package::ProfileStep;
using vek_package::ProfileStepKind;

// A kind with the mix of a typical program: mostly compute, then exchange, then barriers.
ProfileStepKind draw_kind(check_runner::SeededRng& rng) {
    // Of the twenty outcomes, 0 to 11 give compute (60%), 12 to 15 exchange (20%), 16 to 18
    // synchronization (15%) and 19 idle (5%).
    const std::uint64_t draw = rng.below(20);
    if (draw < 12) {
        return ProfileStepKind::Compute;
    }
    if (draw < 16) {
        return ProfileStepKind::Exchange;
    }
    if (draw < 19) {
        return ProfileStepKind::Synchronization;
    }
    return ProfileStepKind::Idle;
}

// Reads `step.phase`, so the caller must set the phase first. "block" consumes no draw, while the
// other names consume one each.
std::string metadata_value(check_runner::SeededRng& rng, std::string_view name,
                           const ProfileStep& step) {
    if (name == "block") {
        return std::to_string(step.phase);
    }
    if (name == "invocations") {
        return std::to_string(rng.u32_closed(1, 4));
    }
    return numbered("v", rng.below(4));
}

// The pool and the nominal length of each of its steps, drawn from one generator.
struct StepPool {
    std::vector<ProfileStep> steps;
    std::vector<std::uint32_t> cycles;
};

StepPool draw_pool(const SyntheticProfileShape& shape, check_runner::SeededRng& rng) {
    const std::uint32_t distinct = std::max<std::uint32_t>(shape.distinct_steps, 1);
    const std::uint32_t kernels = std::max<std::uint32_t>(shape.kernels, 1);
    const std::uint32_t metadata = std::min(shape.metadata_per_step, kMaxMetadataPerStep);
    // Nominal lengths span half to one and a half times `step_cycles`: 100 gives 50 to 150. The
    // floor of 1 rules out zero-length steps, and the outer max keeps the range valid when
    // `step_cycles` is 0, giving 1 to 1.
    const std::uint32_t low = std::max<std::uint32_t>(shape.step_cycles / 2, 1);
    const std::uint32_t high = std::max(low, shape.step_cycles + shape.step_cycles / 2);

    StepPool pool;
    pool.steps.reserve(distinct);
    pool.cycles.reserve(distinct);
    for (std::uint32_t index = 0; index < distinct; ++index) {
        ProfileStep step;
        step.local_index = index;
        step.phase = index / kStepsPerPhase;
        step.epoch = index / (kStepsPerPhase * 4);
        step.operation = numbered("step_", index);
        step.kind = draw_kind(rng);
        // Other kinds keep an empty kernel and spend no draw here.
        if (step.kind == ProfileStepKind::Compute) {
            step.kernel = kernel_name(static_cast<std::uint32_t>(rng.below(kernels)));
        }
        for (std::uint32_t entry = 0; entry < metadata; ++entry) {
            const std::string_view name = kMetadataNames[entry];
            step.metadata.push_back({std::string(name), metadata_value(rng, name, step)});
        }
        const std::uint32_t cycles = rng.u32_closed(low, high);
        if (step.kind == ProfileStepKind::Exchange) {
            step.exchange_event_cycles = cycles;
            const std::size_t count = rng.size_closed(2, 5);
            for (std::size_t activity = 0; activity < count; ++activity) {
                // `cycles` is at least 1, so a start below it exists, and the end is drawn from
                // start + 1 up to `cycles`. Each activity is therefore non-empty and stays inside
                // the event; activities may overlap one another.
                const std::uint32_t start = rng.u32_half_open(0, cycles);
                const auto kind = static_cast<ProfileExchangeActivityKind>(rng.u8_half_open(0, 3));
                const std::uint32_t end = rng.u32_closed(start + 1, cycles);
                step.exchange_activities.push_back({kind, start, end});
            }
        }
        pool.steps.push_back(std::move(step));
        pool.cycles.push_back(cycles);
    }
    return pool;
}

}  // namespace

// Also names the kernels of the pool, so a shape with 3 kernels can only use kernel_0, kernel_1
// and kernel_2.
std::string kernel_name(std::uint32_t index) {
    return numbered("kernel_", index);
}

// Draws the pool alone. Since the pool comes first from a newly seeded generator, these are the
// very steps that `SyntheticSample::step` indexes for the same shape.
std::vector<ProfileStep> synthetic_steps(const SyntheticProfileShape& shape) {
    check_runner::SeededRng rng(shape.seed);
    return draw_pool(shape, rng).steps;
}

namespace {

// Draws the tiles of `shape` from `rng`, which has drawn the pool, and hands each to `on_tile`.
template <class OnTile>
void draw_tiles(const SyntheticProfileShape& shape, const StepPool& pool,
                check_runner::SeededRng& rng, std::vector<SyntheticSample>& samples,
                OnTile&& on_tile) {
    // The earliest entry reads this, so the counter reaches 2^32 wrap_after_cycles later.
    const auto entry_counter = static_cast<std::uint32_t>(0 - shape.wrap_after_cycles);
    for (std::uint32_t tile = 0; tile < shape.tiles; ++tile) {
        std::uint64_t entry = 0;
        // Tile 0 enters at offset 0 and the last tile at the full skew, so two or more tiles
        // spread over exactly `entry_skew_cycles`. Tiles between them draw their entry; a single
        // tile enters at 0.
        if (tile + 1 == shape.tiles && tile > 0) {
            entry = shape.entry_skew_cycles;
        } else if (tile > 0) {
            entry = rng.u32_closed(0, shape.entry_skew_cycles);
        }
        // One buffer serves all tiles, so the span given to `on_tile` holds this tile's samples
        // only until the callback returns.
        samples.clear();
        std::uint64_t cursor = entry;  // cycles after the earliest entry
        for (std::uint32_t index = 0; index < shape.samples_per_tile; ++index) {
            const std::size_t step = index % pool.steps.size();
            const std::uint32_t nominal = pool.cycles[step];
            // Adds up to an eighth of the nominal length: 100 becomes 100 to 112. The + 1 keeps
            // the bound above zero for lengths under 8.
            const auto cycles = static_cast<std::uint32_t>(nominal + rng.below(nominal / 8 + 1));
            SyntheticSample sample;
            sample.step = static_cast<std::uint32_t>(step);
            sample.start_cycle = entry_counter + static_cast<std::uint32_t>(cursor);
            sample.end_cycle = sample.start_cycle + cycles;
            samples.push_back(sample);
            // The next start lies at or after this end, so samples of a tile never overlap.
            // Widening before the + 1 keeps the largest 32-bit gap from wrapping to a bound of 0.
            cursor += cycles + rng.below(std::uint64_t{shape.gap_cycles} + 1);
        }
        on_tile(tile, std::span<const SyntheticSample>(samples));
    }
}

}  // namespace

// Copies the full step into every sample, so memory grows with the sample count;
// `for_each_synthetic_tile` keeps one tile of small samples at a time.
ProfileReport synthetic_profile(const SyntheticProfileShape& shape) {
    check_runner::SeededRng rng(shape.seed);
    const StepPool pool = draw_pool(shape, rng);
    ProfileReport report;
    report.clock_hz = shape.clock_hz;
    report.tiles.reserve(shape.tiles);
    std::vector<SyntheticSample> samples;
    samples.reserve(shape.samples_per_tile);
    draw_tiles(
        shape, pool, rng, samples, [&](std::uint32_t tile, std::span<const SyntheticSample> drawn) {
            auto& profile = report.tiles.emplace_back();
            profile.physical_tile = tile;
            profile.samples.reserve(drawn.size());
            for (const SyntheticSample& sample : drawn) {
                profile.samples.push_back(
                    CycleSample{pool.steps[sample.step], sample.start_cycle, sample.end_cycle});
            }
        });
    return report;
}

void for_each_synthetic_tile(
    const SyntheticProfileShape& shape,
    const std::function<void(std::uint32_t, std::span<const SyntheticSample>)>& on_tile) {
    check_runner::SeededRng rng(shape.seed);
    const StepPool pool = draw_pool(shape, rng);
    std::vector<SyntheticSample> samples;
    samples.reserve(shape.samples_per_tile);
    draw_tiles(shape, pool, rng, samples, on_tile);
}

SyntheticProfileShape shape_for_samples(std::uint64_t samples, SyntheticProfileShape shape) {
    const std::uint64_t tiles = std::max<std::uint32_t>(shape.tiles, 1);
    shape.tiles = static_cast<std::uint32_t>(tiles);
    // Rounds up, so the total may exceed the request by less than one sample per tile: 123457
    // samples on 12 tiles give 10289 each, 123468 in all. Zero samples still give one per tile.
    shape.samples_per_tile =
        static_cast<std::uint32_t>(std::max<std::uint64_t>((samples + tiles - 1) / tiles, 1));
    const std::uint64_t per_sample = std::uint64_t{shape.step_cycles} + shape.gap_cycles / 2;
    // Puts the wrap roughly halfway through a tile's run, estimated from the nominal step and the
    // mean gap: 10289 samples of 100 cycles with gaps up to 20 give 10289 * 110 / 2 = 565895.
    shape.wrap_after_cycles = shape.samples_per_tile * per_sample / 2;
    return shape;
}

}  // namespace vek_synth
