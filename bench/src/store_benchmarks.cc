// BM_StorePass/<samples>: the floor under every query of a store. One plain pass over the store's
// columns that reads each sample's counters and its step's kind and sums the durations per kind;
// allocates nothing. It also reports the bytes the store holds per sample (distinct steps
// included).
//
// BM_StoreGroupFloor/<samples>: the bookkeeping every grouped query does for each sample, written
// as plainly as it can be: place the sample on the timeline (the default query's origin and
// crop), find its group through a table of one entry a distinct step (made in the loop, by kernel
// text, as the default query groups), and update the group's count, work, first offset, latest
// end, longest sample and tile count. No union of intervals, no percentiles, no (phase, epoch)
// set: what the query costs beyond this floor is those three.
//
// BM_StoreQuery/<case>/<samples>: the eleven cases of BM_Query over the store of the same
// profile. Before timing, each case checks its answer once at the smaller sizes: equal to the
// answer over the owning model and to the slow reference query.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "profile_cache.h"
#include "query_cases.h"
#include "vek_profile/query.h"
#include "vek_profile/timeline.h"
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

// One group's running figures in the floor's bookkeeping.
struct FloorGroup {
    std::uint64_t count = 0;
    std::uint64_t work = 0;
    std::uint64_t first_offset = ~std::uint64_t{0};
    std::uint64_t latest_end = 0;
    std::uint32_t longest = 0;
    std::uint32_t last_tile = ~std::uint32_t{0};
    std::uint64_t tiles = 0;
};

void BM_StoreGroupFloor(benchmark::State& state) {
    const auto samples = static_cast<std::uint64_t>(state.range(0));
    const vek_package::ProfileStore& store = cached_store(samples);
    const std::uint32_t base = vek_profile::cycle_origin(store);
    const std::uint64_t crop = vek_profile::initial_sample_entry_span(store, base);
    std::size_t group_count = 0;
    for (auto _ : state) {
        std::unordered_map<std::string_view, std::uint32_t> by_kernel;
        std::vector<std::uint32_t> group_of;
        group_of.reserve(store.steps().size());
        for (const vek_package::ProfileStep& step : store.steps()) {
            group_of.push_back(
                by_kernel.try_emplace(step.kernel, static_cast<std::uint32_t>(by_kernel.size()))
                    .first->second);
        }
        std::vector<FloorGroup> groups(by_kernel.size());
        const std::uint32_t* const starts = store.start_cycles().data();
        const std::uint32_t* const ends = store.end_cycles().data();
        const std::uint32_t* const indices = store.step_indices().data();
        std::uint64_t span = 0;
        for (std::size_t tile = 0; tile < store.tiles().size(); ++tile) {
            const vek_package::StoreTile& range = store.tiles()[tile];
            const auto tile_index = static_cast<std::uint32_t>(tile);
            const std::size_t last = range.first_sample + range.sample_count;
            for (std::size_t i = range.first_sample; i < last; ++i) {
                const vek_profile::SamplePlacement placement =
                    vek_profile::place_cycles(starts[i], ends[i], base, crop);
                span = std::max(span, placement.raw_end);
                if (placement.sample_duration == 0) {
                    continue;
                }
                FloorGroup& group = groups[group_of[indices[i]]];
                ++group.count;
                group.work += placement.sample_duration;
                group.first_offset = std::min(group.first_offset, placement.offset);
                group.latest_end = std::max(group.latest_end, placement.end);
                group.longest = std::max(group.longest, placement.sample_duration);
                group.tiles += group.last_tile != tile_index;
                group.last_tile = tile_index;
            }
        }
        group_count = groups.size();
        benchmark::DoNotOptimize(groups.data());
        benchmark::DoNotOptimize(span);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * store.sample_count()));
    state.counters["groups"] = static_cast<double>(group_count);
}

BENCHMARK(BM_StoreGroupFloor)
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
