// Every analysis over a store equals the same analysis over the report it was made from, for
// random profiles whose tiles repeat a few steps (as programs do, so the store's step table is
// far smaller than its samples): exchange accounting, calibration, and the round trip. The
// query's own equivalence runs with its property test.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "check_runner/seeded_rng.h"
#include "vek_package/profile_store.h"
#include "vek_profile/calibration.h"
#include "vek_profile/exchange_report.h"

namespace vek_profile {
namespace {

using check_runner::SeededRng;
using vek_package::CycleSample;
using vek_package::ProfileExchangeActivity;
using vek_package::ProfileExchangeActivityKind;
using vek_package::ProfileReport;
using vek_package::ProfileStep;
using vek_package::ProfileStepKind;
using vek_package::ProfileStore;
using vek_package::TileProfile;

// The choices must not be empty. The result refers into the vector passed, so a caller that passes
// a temporary has to copy the value within the same expression, as the assignments below do.
template <class T>
const T& pick(SeededRng& rng, const std::vector<T>& choices) {
    return choices[rng.below(choices.size())];
}

// A step of any kind; exchange steps carry activities in windows that straddle the widths at
// which the accounting changes its packing, compute steps kernels and invocation counts.
ProfileStep random_step(SeededRng& rng) {
    ProfileStep step;
    step.local_index = rng.u32_closed(0, 5);
    step.phase = rng.u32_closed(0, 2);
    step.epoch = rng.u32_closed(0, 1);
    // About one step in thirty gets kind 7, outside the four ordinary kinds 0 to 3, so that both
    // forms must treat an unknown kind alike.
    step.kind = static_cast<ProfileStepKind>(rng.below(30) == 0 ? 7 : rng.u8_half_open(0, 4));
    step.kernel = pick(rng, std::vector<std::string>{"", "gemm", "conv", "a kernel name longer"});
    step.operation = pick(rng, std::vector<std::string>{"", "swap", "op B"});
    const std::size_t entries = rng.size_closed(0, 3);
    for (std::size_t e = 0; e < entries; ++e) {
        // Names are drawn independently, so a step can carry the same name twice with different
        // values, and a value such as "x" is not a number.
        step.metadata.push_back(
            {pick(rng, std::vector<std::string>{"invocations", "reason", "block", "value"}),
             pick(rng, std::vector<std::string>{"2", "+3", "0", "x", "17"})});
    }
    if (step.kind == ProfileStepKind::Exchange) {
        // 2^29, or 536870912. The windows drawn next include the values one below, at and one
        // above it, besides tiny ones and the largest 32-bit value.
        const std::uint32_t narrow = 1u << 29;
        step.exchange_event_cycles = pick(
            rng, std::vector<std::uint32_t>{0, 7, 64, narrow - 1, narrow, narrow + 1, 4294967295u});
        const std::size_t activities = pick(rng, std::vector<std::size_t>{0, 1, 3, 40, 150});
        for (std::size_t a = 0; a < activities; ++a) {
            ProfileExchangeActivity activity;
            activity.kind = static_cast<ProfileExchangeActivityKind>(rng.below(4));
            const std::uint32_t window = step.exchange_event_cycles;
            // With an empty window the cycles are still drawn up to 10, so activities can lie
            // beyond it. Start and end are drawn separately, so an activity may also end before it
            // starts.
            activity.start_cycle = rng.u32_closed(0, window == 0 ? 10 : window);
            activity.end_cycle = rng.below(4) == 0 ? window  // reaching the window's end
                                                   : rng.u32_closed(0, window == 0 ? 10 : window);
            step.exchange_activities.push_back(activity);
        }
    }
    return step;
}

// Draws a pool of at most 12 steps first and then fills the tiles with copies from it, so up to
// 150 samples share few distinct steps. Both tests depend on this repetition to exercise the
// shared step table.
ProfileReport random_profile(SeededRng& rng) {
    std::vector<ProfileStep> program;
    const std::size_t distinct = rng.size_closed(1, 12);
    for (std::size_t i = 0; i < distinct; ++i) {
        program.push_back(random_step(rng));
    }
    ProfileReport report;
    report.clock_hz = pick(rng, std::vector<std::uint64_t>{0, 1000, 1500000000});
    const std::size_t tiles = rng.size_closed(0, 5);
    for (std::size_t t = 0; t < tiles; ++t) {
        TileProfile tile;
        // Drawn from five numbers without regard to the other tiles, so two tiles of a report can
        // have the same number.
        tile.physical_tile = rng.u32_closed(0, 4);
        // The counter may start anywhere, and the unsigned additions below wrap: a sample of 10
        // cycles from 4294967290 ends at 4.
        std::uint32_t cursor = rng.u32_closed(0, 4294967295u);
        const std::size_t samples = rng.size_closed(0, 30);
        for (std::size_t s = 0; s < samples; ++s) {
            CycleSample sample;
            sample.step = pick(rng, program);
            sample.start_cycle = cursor;
            sample.end_cycle = cursor + rng.u32_closed(0, 500);
            // The next sample starts where this one ended, so a tile's samples leave no gaps.
            cursor = sample.end_cycle;
            tile.samples.push_back(sample);
        }
        report.tiles.push_back(tile);
    }
    return report;
}

// The seed is fixed, so each run sees the same cases, and the trace names the one that failed.
// ASSERT stops at the first mismatch rather than repeating it through the remaining cases.
TEST(StoreEquivalence, ExchangeReportsEqual) {
    const std::uint64_t seed = 0x45584348ull;
    SeededRng rng(seed);
    for (int index = 0; index < 1500; ++index) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", case " + std::to_string(index));
        const ProfileReport report = random_profile(rng);
        const ProfileStore store = vek_package::store_from_report(report);
        // Stays empty in about two of three cases. Otherwise it holds one or two numbers, since
        // equal draws collapse in the set, and may name a tile the report doesn't have.
        std::set<std::uint32_t> tiles;
        if (rng.below(3) == 0) {
            tiles = {rng.u32_closed(0, 4), rng.u32_closed(0, 4)};
        }
        ASSERT_EQ(exchange_report(store, tiles), exchange_report(report, tiles));
        // Checks the round trip as well: the store must hold enough to rebuild the report exactly,
        // tile order and repeated tiles included.
        ASSERT_EQ(vek_package::report_from_store(store), report);
    }
}

// Calibrates zero to three reports together, once as stores and once as reports. Only the equality
// of the two results is checked, so cases with no input or with differing clocks count too.
TEST(StoreEquivalence, CalibrationsEqual) {
    const std::uint64_t seed = 0x43414C49ull;
    SeededRng rng(seed);
    for (int index = 0; index < 1500; ++index) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", case " + std::to_string(index));
        std::vector<ProfileReport> reports(rng.size_closed(0, 3));
        const std::uint64_t clock_hz = rng.below(10) == 0 ? 0 : 1500000000;
        for (ProfileReport& report : reports) {
            report = random_profile(rng);
            // Replaces the clock random_profile drew. Those draws would often differ within a
            // batch, whereas here most batches share one clock and a mismatch stays the exception.
            report.clock_hz = rng.below(10) == 0 ? 1000 : clock_hz;  // sometimes a mismatch
        }
        std::vector<ProfileStore> stores;
        // The stores are made only once the clocks are final; converting earlier would give the
        // two sides different clocks.
        for (const ProfileReport& report : reports) {
            stores.push_back(vek_package::store_from_report(report));
        }
        // The labels "t" and "b" are the same on both sides, so any difference comes from the
        // profile data.
        ASSERT_EQ(calibrate_profiles(std::span<const ProfileStore>(stores), "t", "b"),
                  calibrate_profiles(std::span<const ProfileReport>(reports), "t", "b"));
    }
}

}  // namespace
}  // namespace vek_profile
