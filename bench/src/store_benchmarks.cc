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
// BM_StoreQuery/<case>/<samples>/threads:<n>: the eleven cases of BM_Query over the store of the
// same profile, on 1, 2 and all hardware threads, in wall-clock time. Before timing, each case
// checks its answer once at the smaller sizes: equal to the answer over the owning model and to
// the slow reference query, and for more than one thread to the one-thread answer.
//
// The parts of a threaded query that run on one thread, each timed alone at 10^7 samples (the
// eleven cases; <parts> the number of stretches of tiles, one a thread):
//   BM_StoreQueryPlan/<case>/<samples>: the pass over the whole profile before the parts run
//     (the timeline's origin and crop, the filter's tests per step, the tiles' weights);
//   BM_StoreQueryMerge/<case>/<samples>/parts:<p>: every merge of the partials of <p> parts, one
//     after the other on one thread (the query spreads them over log2 <p> rounds on its threads);
//   BM_StoreQueryFinish/<case>/<samples>/parts:<p>: the report from the merged partial
//     (summaries, order, cut, listing).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "../../crates/vek-profile/src/query_parts.h"
#include "profile_cache.h"
#include "query_cases.h"
#include "vek_profile/parallel.h"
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
    const auto threads = static_cast<std::size_t>(state.range(1));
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
        if (vek_profile::query(store, query, threads) != answer) {
            state.SkipWithError("the threaded answer differs from the one-thread answer");
            return;
        }
    }
    for (auto _ : state) {
        auto answer = vek_profile::query(store, query, threads);
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * store.sample_count()));
}

// Registered at start-up so that the names read BM_StoreQuery/<case>/<samples>/threads:<n>.
const bool kRegistered = register_threaded_query_cases("BM_StoreQuery", run_store_query);

// ---- The serial parts of a threaded query. ----

using StorePlan = vek_profile::detail::QueryPlan<vek_profile::StoreScan>;
using vek_profile::detail::QueryPartial;

// The sample count of the serial parts' benchmarks and their numbers of parts: those of 2, 16
// and 64 threads.
constexpr std::int64_t kSerialSamples = 10'000'000;
constexpr std::int64_t kSerialParts[] = {2, 16, 64};

// The partials of `parts` balanced stretches of tiles, made on every hardware thread.
std::vector<QueryPartial> partials_of(const StorePlan& plan, std::size_t parts) {
    const std::vector<vek_profile::PartRange> ranges =
        vek_profile::balanced_ranges(plan.tile_weights(), parts);
    std::vector<std::optional<QueryPartial>> made(ranges.size());
    vek_profile::run_parts(ranges.size(), vek_profile::hardware_threads(), [&](std::size_t part) {
        made[part].emplace(vek_profile::detail::query_part(plan, ranges[part]));
    });
    std::vector<QueryPartial> partials;
    for (std::optional<QueryPartial>& partial : made) {
        partials.push_back(std::move(*partial));
    }
    return partials;
}

QueryPartial merged(std::vector<QueryPartial> partials) {
    QueryPartial result = std::move(partials[0]);
    for (std::size_t part = 1; part < partials.size(); ++part) {
        result.merge(std::move(partials[part]));
    }
    return result;
}

void run_store_query_plan(benchmark::State& state, const std::string& name) {
    const auto samples = static_cast<std::uint64_t>(state.range(0));
    const vek_package::ProfileStore& store = cached_store(samples);
    const vek_profile::Query query = query_case(name, store);
    {
        // The first plan after the store was made meets pages of it not yet in the caches.
        const StorePlan warm(store, query);
        benchmark::DoNotOptimize(warm.samples_before.data());
    }
    for (auto _ : state) {
        const StorePlan plan(store, query);
        benchmark::DoNotOptimize(plan.samples_before.data());
    }
    state.counters["tiles"] = static_cast<double>(store.tiles().size());
    state.counters["distinct_steps"] = static_cast<double>(store.steps().size());
}

// The merge of the partials (copied for each turn, untimed) in part order.
void run_store_query_merge(benchmark::State& state, const std::string& name) {
    const auto samples = static_cast<std::uint64_t>(state.range(0));
    const vek_package::ProfileStore& store = cached_store(samples);
    const vek_profile::Query query = query_case(name, store);
    const StorePlan plan(store, query);
    const std::vector<QueryPartial> partials =
        partials_of(plan, static_cast<std::size_t>(state.range(1)));
    std::size_t groups = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::vector<QueryPartial> copies = partials;
        state.ResumeTiming();
        QueryPartial result = merged(std::move(copies));
        groups = result.groups.size();
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        { const QueryPartial released = std::move(result); }
        state.ResumeTiming();
    }
    state.counters["groups"] = static_cast<double>(groups);
}

// The report of the merged partial (copied for each turn, untimed).
void run_store_query_finish(benchmark::State& state, const std::string& name) {
    const auto samples = static_cast<std::uint64_t>(state.range(0));
    const vek_package::ProfileStore& store = cached_store(samples);
    const vek_profile::Query query = query_case(name, store);
    const StorePlan plan(store, query);
    const QueryPartial whole = merged(partials_of(plan, static_cast<std::size_t>(state.range(1))));
    if (vek_profile::detail::finish_query(plan, QueryPartial(whole)) !=
        vek_profile::query(store, query)) {
        state.SkipWithError("the merged partial's report differs from the one-thread report");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        QueryPartial copy = whole;
        state.ResumeTiming();
        auto answer = vek_profile::detail::finish_query(plan, std::move(copy));
        benchmark::DoNotOptimize(answer);
        state.PauseTiming();
        { const vek_profile::QueryReport released = std::move(answer); }
        state.ResumeTiming();
    }
}

bool register_serial_parts() {
    for (const char* name : kQueryCaseNames) {
        benchmark::RegisterBenchmark(
            (std::string("BM_StoreQueryPlan/") + name).c_str(),
            [name](benchmark::State& state) { run_store_query_plan(state, name); })
            ->Arg(kSerialSamples)
            ->Unit(benchmark::kMillisecond);
        for (const auto& [prefix, run] :
             {std::pair{"BM_StoreQueryMerge/", &run_store_query_merge},
              std::pair{"BM_StoreQueryFinish/", &run_store_query_finish}}) {
            auto* benchmark = benchmark::RegisterBenchmark(
                (std::string(prefix) + name).c_str(),
                [name, run](benchmark::State& state) { run(state, name); });
            benchmark->ArgNames({"", "parts"});
            for (const std::int64_t parts : kSerialParts) {
                benchmark->Args({kSerialSamples, parts});
            }
            benchmark->Unit(benchmark::kMillisecond);
        }
    }
    return true;
}

const bool kSerialPartsRegistered = register_serial_parts();

}  // namespace
}  // namespace vek_bench
