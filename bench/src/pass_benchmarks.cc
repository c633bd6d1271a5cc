// BM_Pass/<samples>: the floor under every query. One plain pass over every sample that reads
// its counters and step kind and sums the durations per kind; allocates nothing.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>

#include "profile_cache.h"

namespace vek_bench {
namespace {

void BM_Pass(benchmark::State& state) {
    const auto& report = cached_profile(static_cast<std::uint64_t>(state.range(0)));
    const std::uint64_t samples = sample_count(report);
    for (auto _ : state) {
        std::array<std::uint64_t, 4> cycles_by_kind{};
        for (const auto& tile : report.tiles) {
            for (const auto& sample : tile.samples) {
                cycles_by_kind[static_cast<std::size_t>(vek_package::kind_of(sample)) & 3] +=
                    vek_package::duration(sample);
            }
        }
        benchmark::DoNotOptimize(cycles_by_kind);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples));
}

BENCHMARK(BM_Pass)
    ->ArgsProduct({{std::begin(kSampleCounts), std::end(kSampleCounts)}})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vek_bench
