// BM_ExchangeRoleCycles/<activities>: role accounting of one exchange window with 10 to 10^6
// activities of mixed kinds and lengths that overlap, nest and reach past the window.
//
// BM_ExchangeReport/<samples> and BM_StoreExchangeReport/<samples>: the whole-profile exchange
// report (every tile) of the shared synthetic profile, over the owning model and over its store;
// the store's report is checked once against the owning model's where that stays cheap. Items are
// the profile's samples, of which about a fifth are exchange samples.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "check_runner/seeded_rng.h"
#include "profile_cache.h"
#include "vek_profile/exchange_report.h"
#include "vek_profile/exchange_roles.h"

namespace vek_bench {
namespace {

using vek_package::ProfileExchangeActivity;
using vek_package::ProfileExchangeActivityKind;

// About eight cycles of window per activity, so overlaps are common but idle cycles remain.
std::uint64_t window_for(std::size_t activities) {
    return 8 * std::uint64_t{activities};
}

const std::vector<ProfileExchangeActivity>& cached_activities(std::size_t count) {
    static std::map<std::size_t, std::vector<ProfileExchangeActivity>> sets;
    auto [slot, inserted] = sets.try_emplace(count);
    if (inserted) {
        check_runner::SeededRng rng(0x65786368 + count);
        const auto window = static_cast<std::uint32_t>(window_for(count));
        slot->second.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint32_t start = rng.u32_half_open(0, window);
            const auto kind = static_cast<ProfileExchangeActivityKind>(rng.u8_half_open(0, 3));
            // Up to 64 cycles long; a few run past the window's end and are clamped.
            const std::uint32_t end = start + rng.u32_closed(1, 64);
            slot->second.push_back({kind, start, end});
        }
    }
    return slot->second;
}

void BM_ExchangeRoleCycles(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto& activities = cached_activities(count);
    const std::uint64_t window = window_for(count);
    for (auto _ : state) {
        benchmark::DoNotOptimize(vek_profile::exchange_role_cycles(activities, window));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * count));
}

BENCHMARK(BM_ExchangeRoleCycles)->RangeMultiplier(10)->Range(10, 1'000'000);

void BM_ExchangeReport(benchmark::State& state) {
    const auto samples = static_cast<std::uint64_t>(state.range(0));
    const vek_package::ProfileReport& report = cached_profile(samples);
    for (auto _ : state) {
        auto answer = vek_profile::exchange_report(report, {});
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples));
}

BENCHMARK(BM_ExchangeReport)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// The answers are checked where the owning model stays cheap to hold.
constexpr std::uint64_t kLargestChecked = 100'000;

void BM_StoreExchangeReport(benchmark::State& state) {
    const auto samples = static_cast<std::uint64_t>(state.range(0));
    const vek_package::ProfileStore& store = cached_store(samples);
    if (samples <= kLargestChecked &&
        vek_profile::exchange_report(store, {}) !=
            vek_profile::exchange_report(cached_profile(samples), {})) {
        state.SkipWithError("the store's report differs from the owning model's");
        return;
    }
    for (auto _ : state) {
        auto answer = vek_profile::exchange_report(store, {});
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples));
}

BENCHMARK(BM_StoreExchangeReport)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vek_bench
