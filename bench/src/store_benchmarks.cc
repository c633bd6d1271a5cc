// BM_StorePass/<samples>: the floor under every query of a store. One plain pass over the store's
// columns that reads each sample's counters and its step's kind and sums the durations per kind;
// allocates nothing. It also reports the bytes the store holds per sample (distinct steps
// included).
//
// BM_StoreQuery/<case>/<samples>: the eleven cases of BM_Query over the store of the same
// profile. Before timing, each case checks its answer once at the smaller sizes: equal to the
// answer over the owning model and to the slow reference query.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>

#include "profile_cache.h"
#include "query_cases.h"
#include "vek_profile/query.h"
#include "vek_profile_testing/reference_query.h"

namespace vek_bench {
namespace {

void BM_StorePass(benchmark::State& state) {
    const auto samples = static_cast<std::uint64_t>(state.range(0));
    const vek_package::ProfileStore& store = cached_store(samples);
    for (auto _ : state) {
        std::array<std::uint64_t, 4> cycles_by_kind{};
        const auto steps = store.steps();
        const auto starts = store.start_cycles();
        const auto ends = store.end_cycles();
        const auto indices = store.step_indices();
        for (std::size_t i = 0; i < starts.size(); ++i) {
            cycles_by_kind[static_cast<std::size_t>(steps[indices[i]].kind) & 3] +=
                ends[i] - starts[i];
        }
        benchmark::DoNotOptimize(cycles_by_kind);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * store.sample_count()));
    state.counters["store_bytes_per_sample"] =
        static_cast<double>(store.memory_bytes()) / static_cast<double>(store.sample_count());
    state.counters["distinct_steps"] = static_cast<double>(store.steps().size());
}

BENCHMARK(BM_StorePass)
    ->ArgsProduct({{std::begin(kSampleCounts), std::end(kSampleCounts)}})
    ->Unit(benchmark::kMillisecond);

// The answers are checked where the reference and the owning model stay cheap.
constexpr std::uint64_t kLargestChecked = 100'000;

void run_store_query(benchmark::State& state, const std::string& name) {
    const auto samples = static_cast<std::uint64_t>(state.range(0));
    const vek_package::ProfileStore& store = cached_store(samples);
    const vek_profile::Query query = query_case(name, store);
    if (samples <= kLargestChecked) {
        const vek_package::ProfileReport& report = cached_profile(samples);
        const vek_profile::QueryReport answer = vek_profile::query(store, query);
        if (answer != vek_profile::query(report, query) ||
            answer != vek_profile::testing::reference_query(report, query)) {
            state.SkipWithError("the store's answer differs from the owning model's");
            return;
        }
    }
    for (auto _ : state) {
        auto answer = vek_profile::query(store, query);
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * store.sample_count()));
}

// Registered at start-up so that the names read BM_StoreQuery/<case>/<samples>.
const bool kRegistered = register_query_cases("BM_StoreQuery", run_store_query);

}  // namespace
}  // namespace vek_bench
