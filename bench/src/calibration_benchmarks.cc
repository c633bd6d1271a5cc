// BM_Calibrate/<profiles>: the calibration database of 1 and of 16 profiles of 10^5 samples each,
// taken at one clock. Items are the samples read.
//
// BM_StoreCalibrate/<profiles>: the same over the stores of those profiles, checked once against
// the database of the owning model before timing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "profile_cache.h"
#include "vek_package/profile_store.h"
#include "vek_profile/calibration.h"

namespace vek_bench {
namespace {

constexpr std::uint64_t kSamplesPerProfile = 100'000;

void BM_Calibrate(benchmark::State& state) {
    const auto profiles =
        cached_profiles(static_cast<std::uint64_t>(state.range(0)), kSamplesPerProfile);
    // Counted from the reports themselves and not computed from the requested size, so the item
    // rate reflects what is really read.
    std::uint64_t samples = 0;
    for (const auto& report : profiles) {
        samples += sample_count(report);
    }
    std::size_t measurements = 0;
    for (auto _ : state) {
        // The result is destroyed at the end of each pass, so its destruction is part of the
        // measured time.
        const auto result = vek_profile::calibrate_profiles(profiles, "bench", "synthetic");
        if (result.ok()) {
            measurements = result->measurements.size();
        } else {
            state.SkipWithError("calibration failed");
            // SkipWithError does not leave the loop by itself, so the break is needed.
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    // Holds the size from the last successful pass, or 0 if none succeeded.
    state.counters["measurements"] = static_cast<double>(measurements);
    // The state counts passes over the whole set, so the 16-profile case adds the samples of all
    // 16 reports for each iteration.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples));
}

BENCHMARK(BM_Calibrate)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

void BM_StoreCalibrate(benchmark::State& state) {
    const auto profiles =
        cached_profiles(static_cast<std::uint64_t>(state.range(0)), kSamplesPerProfile);
    std::vector<vek_package::ProfileStore> stores;
    std::uint64_t samples = 0;
    for (const auto& report : profiles) {
        // The stores are built ahead of the loop, which keeps the conversion out of the timing and
        // leaves only calibration over ready stores.
        stores.push_back(vek_package::store_from_report(report));
        samples += sample_count(report);
    }
    const auto expected = vek_profile::calibrate_profiles(profiles, "bench", "synthetic");
    // Compares the complete results with the same two labels, so a difference can come only from
    // the profile representation. Timing begins with the loop, so neither of these two runs is
    // measured.
    if (vek_profile::calibrate_profiles(stores, "bench", "synthetic") != expected) {
        state.SkipWithError("the stores' database differs from the owning model's");
        // Returning before the loop starts is enough to end a skipped benchmark.
        return;
    }
    for (auto _ : state) {
        auto result = vek_profile::calibrate_profiles(stores, "bench", "synthetic");
        benchmark::DoNotOptimize(result);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples));
}

BENCHMARK(BM_StoreCalibrate)->Arg(1)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vek_bench
