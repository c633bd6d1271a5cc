/*
 * Checks the generator through its public functions: a seed repeats its profile, the tile walk and
 * the full report agree, and shape parameters show up in the result. Most tests start from one
 * small shape and change the fields under test. Expected values are worked out from the shape, or
 * from the separately drawn step pool, rather than from stored output, so a change to the random
 * draws need not break them.
 */
#include "vek_synth/synthetic_profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace vek_synth {
namespace {

using vek_package::ProfileReport;
using vek_package::ProfileStepKind;

// Fields not set here keep their defaults. With 40 samples over 16 steps, each tile runs through
// the pool twice and then through its first 8 steps.
SyntheticProfileShape small_shape() {
    SyntheticProfileShape shape;
    shape.tiles = 12;
    shape.samples_per_tile = 40;
    shape.distinct_steps = 16;
    shape.kernels = 3;
    shape.entry_skew_cycles = 300;
    shape.wrap_after_cycles = 5000;
    return shape;
}

std::size_t sample_count(const ProfileReport& report) {
    std::size_t count = 0;
    for (const auto& tile : report.tiles) {
        count += tile.samples.size();
    }
    return count;
}

TEST(SyntheticProfile, SameSeedSameProfileOtherSeedOtherProfile) {
    const SyntheticProfileShape shape = small_shape();
    SyntheticProfileShape reseeded = shape;
    // Only the seed differs, so the inequality below can come from nothing but the draws.
    reseeded.seed = shape.seed + 1;
    EXPECT_EQ(synthetic_profile(shape), synthetic_profile(shape));
    EXPECT_NE(synthetic_profile(shape), synthetic_profile(reseeded));
    EXPECT_EQ(synthetic_steps(shape), synthetic_steps(shape));
}

// Rebuilds the report from the streamed indices and the separately drawn pool. Tiles are appended
// in callback order, so equality also requires that they arrive in the order in which the report
// stores them.
TEST(SyntheticProfile, TilesOneAtATimeAreTheTilesOfTheProfile) {
    const SyntheticProfileShape shape = small_shape();
    const std::vector<vek_package::ProfileStep> steps = synthetic_steps(shape);
    ProfileReport rebuilt;
    rebuilt.clock_hz = shape.clock_hz;
    for_each_synthetic_tile(
        shape, [&](std::uint32_t tile, std::span<const SyntheticSample> samples) {
            auto& profile = rebuilt.tiles.emplace_back();
            profile.physical_tile = tile;
            // The samples have to be copied out here, because the span views a buffer that the
            // next tile overwrites. `at` makes an index outside the pool throw instead of reading
            // past the end.
            for (const SyntheticSample& sample : samples) {
                profile.samples.push_back(
                    {steps.at(sample.step), sample.start_cycle, sample.end_cycle});
            }
        });
    EXPECT_EQ(rebuilt, synthetic_profile(shape));
}

// Runs shapes at the edges of the pool logic: with 64 steps and 5 samples most steps go unused,
// while 100 samples over 9 steps make eleven full rounds and one step more.
TEST(SyntheticProfile, ShapeParametersTakeEffect) {
    struct Case {
        const char* name;
        std::uint32_t tiles;
        std::uint32_t samples_per_tile;
        std::uint32_t distinct_steps;
        std::uint32_t kernels;
        std::uint32_t metadata_per_step;
    } cases[] = {
        {"one tile one sample", 1, 1, 1, 1, 0},
        {"more steps than samples", 3, 5, 64, 2, 1},
        {"pool repeats", 7, 100, 9, 4, 3},
        {"every metadata name", 2, 30, 30, 8, kMaxMetadataPerStep},
    };
    for (const Case& c : cases) {
        SyntheticProfileShape shape = small_shape();
        shape.tiles = c.tiles;
        shape.samples_per_tile = c.samples_per_tile;
        shape.distinct_steps = c.distinct_steps;
        shape.kernels = c.kernels;
        shape.metadata_per_step = c.metadata_per_step;
        const ProfileReport report = synthetic_profile(shape);
        const auto pool = synthetic_steps(shape);

        ASSERT_EQ(report.tiles.size(), c.tiles) << c.name;
        EXPECT_EQ(report.clock_hz, shape.clock_hz) << c.name;
        EXPECT_EQ(pool.size(), c.distinct_steps) << c.name;
        std::set<std::string> kernels;
        for (std::uint32_t t = 0; t < c.tiles; ++t) {
            const auto& tile = report.tiles[t];
            EXPECT_EQ(tile.physical_tile, t) << c.name;
            // Fatal on a mismatch, as the loops below would otherwise report the same wrong count
            // many times or pass over no samples at all.
            ASSERT_EQ(tile.samples.size(), c.samples_per_tile) << c.name;
            for (std::size_t i = 0; i < tile.samples.size(); ++i) {
                const auto& step = tile.samples[i].step;
                // The program repeats its pool in order; each sample holds a copy of its step.
                EXPECT_EQ(step, pool[i % pool.size()])
                    << c.name << " tile " << t << " sample " << i;
                ASSERT_EQ(step.metadata.size(), c.metadata_per_step) << c.name;
                for (std::size_t m = 0; m < step.metadata.size(); ++m) {
                    EXPECT_EQ(step.metadata[m].name, kMetadataNames[m]) << c.name;
                }
                // Holds in both directions: compute steps name a kernel and the other kinds leave
                // it empty.
                EXPECT_EQ(step.kernel.empty(), step.kind != ProfileStepKind::Compute) << c.name;
                if (!step.kernel.empty()) {
                    kernels.insert(step.kernel);
                }
                EXPECT_GT(vek_package::duration(tile.samples[i]), 0u) << c.name;
            }
        }
        // Only an upper bound, since a small pool may miss some kernels; a pool of one step names
        // one at most.
        EXPECT_LE(kernels.size(), c.kernels) << c.name;
    }
    // Enough steps draw every kernel and every kind.
    SyntheticProfileShape wide = small_shape();
    // At the 60/20/15/5 mix, 400 steps average 240 compute, 80 exchange, 60 synchronization and 20
    // idle, enough to expect each kind and all three kernels.
    wide.distinct_steps = 400;
    std::set<std::string> kernels;
    std::set<ProfileStepKind> kinds;
    for (const auto& step : synthetic_steps(wide)) {
        kinds.insert(step.kind);
        if (!step.kernel.empty()) {
            kernels.insert(step.kernel);
        }
        if (step.kind == ProfileStepKind::Exchange) {
            EXPECT_GE(step.exchange_activities.size(), 2u);
            EXPECT_LE(step.exchange_activities.size(), 5u);
            for (const auto& activity : step.exchange_activities) {
                EXPECT_LT(activity.start_cycle, activity.end_cycle);
                EXPECT_LE(activity.end_cycle, step.exchange_event_cycles);
            }
        }
    }
    EXPECT_EQ(kernels, (std::set<std::string>{kernel_name(0), kernel_name(1), kernel_name(2)}));
    EXPECT_EQ(kinds.size(), 4u);
}

// Offsets are counted from the earliest entry, whose counter reading is 2^32 - wrap_after.
TEST(SyntheticProfile, EntrySkewAndCounterWrapLandWhereAsked) {
    struct Case {
        const char* name;
        std::uint32_t entry_skew_cycles;
        std::uint64_t wrap_after_cycles;
    } cases[] = {
        {"wrap inside the profile", 300, 5000},
        {"wrap at the entry", 0, 0},
        {"wrap inside the entry skew", 1000, 500},
        {"wrap after the profile", 50, 3'000'000'000},
    };
    for (const Case& c : cases) {
        SyntheticProfileShape shape = small_shape();
        shape.entry_skew_cycles = c.entry_skew_cycles;
        shape.wrap_after_cycles = c.wrap_after_cycles;
        const ProfileReport report = synthetic_profile(shape);
        // The same modular step as in the generator: a wrap after 5000 gives 4294962296, and a
        // wrap after 0 gives 0.
        const auto entry = static_cast<std::uint32_t>(0 - c.wrap_after_cycles);

        std::uint64_t latest_entry = 0;
        std::size_t wrapped = 0;
        for (const auto& tile : report.tiles) {
            // Unsigned 32-bit subtraction undoes the wrap: with an entry of 4294962296, a reading
            // of 100 is offset 5100.
            const std::uint32_t first_offset = tile.samples.front().start_cycle - entry;
            latest_entry = std::max<std::uint64_t>(latest_entry, first_offset);
            std::uint64_t previous_end = 0;
            for (const auto& sample : tile.samples) {
                // The cast brings the difference back to 32 bits before widening. Offsets are
                // unambiguous only while a profile spans fewer than 2^32 cycles.
                const std::uint64_t offset = static_cast<std::uint32_t>(sample.start_cycle - entry);
                const std::uint64_t end = offset + vek_package::duration(sample);
                EXPECT_GE(offset, previous_end) << c.name << ": samples of a tile never overlap";
                previous_end = end;
                // A counter reading below the entry's has passed through 0 exactly when the
                // sample lies at or after the wrap point.
                const bool start_wrapped = sample.start_cycle < entry;
                // The second condition covers an entry reading of 0: no reading is below 0, so no
                // start counts as wrapped although every offset is at least 0.
                EXPECT_EQ(start_wrapped, offset >= c.wrap_after_cycles && c.wrap_after_cycles > 0)
                    << c.name << " offset " << offset;
                const bool straddles = offset < c.wrap_after_cycles && end > c.wrap_after_cycles;
                EXPECT_EQ(sample.end_cycle < sample.start_cycle, straddles)
                    << c.name << " offset " << offset;
                wrapped += start_wrapped;
            }
        }
        EXPECT_EQ(report.tiles.front().samples.front().start_cycle, entry) << c.name;
        // Exact rather than a bound, because the last tile always enters at the full skew.
        EXPECT_EQ(latest_entry, c.entry_skew_cycles) << c.name;
        // Leaves out the wrap at 0, where nothing counts as wrapped, and the wrap at 3000000000,
        // which the samples never reach.
        if (c.wrap_after_cycles > 0 && c.wrap_after_cycles < 10'000) {
            EXPECT_GT(wrapped, 0u) << c.name << ": the wrap lies inside the profile";
        }
    }
}

TEST(SyntheticProfile, ShapeForSamplesReachesTheCount) {
    for (std::uint64_t samples : {1ull, 10'000ull, 123'457ull, 1'000'000ull}) {
        const SyntheticProfileShape shape = shape_for_samples(samples);
        const std::uint64_t total = std::uint64_t{shape.tiles} * shape.samples_per_tile;
        EXPECT_GE(total, samples) << samples;
        // Rounding up adds less than one sample per tile, hence the strict bound: a request for 1
        // sample gives one per tile, so the total equals the tile count.
        EXPECT_LT(total, samples + shape.tiles) << samples;
    }
    SyntheticProfileShape small = small_shape();
    // 12 tiles of 3 samples make the 36 expected below.
    small.samples_per_tile = 3;
    EXPECT_EQ(sample_count(synthetic_profile(small)), 36u);
}

}  // namespace
}  // namespace vek_synth
