// BM_ExchangeRoleCycles/<activities>: role accounting of one exchange window with 10 to 10^6
// activities of mixed kinds and lengths that overlap, nest and reach past the window.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <vector>

#include "check_runner/seeded_rng.h"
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

}  // namespace
}  // namespace vek_bench
