// BM_Query/<case>/<samples>: one query over the shared synthetic profile, for the default query,
// each grouping, a selective filter, a timeline point and two listings. Besides the time, each
// reports the matched samples and the peak heap bytes one query holds (the report included) per
// matched sample, measured once outside the timed loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>

#include "allocation_counter.h"
#include "profile_cache.h"
#include "query_cases.h"
#include "vek_profile/query.h"

namespace vek_bench {
namespace {

using vek_profile::Query;

struct MemoryFigures {
    std::uint64_t matched = 0;
    std::uint64_t peak_bytes = 0;
};

// One untimed run of `query` under the allocation counter, once per case and size.
MemoryFigures memory_of(const std::string& key, const vek_package::ProfileReport& report,
                        const Query& query) {
    static std::map<std::string, MemoryFigures> figures;
    auto [slot, inserted] = figures.try_emplace(key);
    if (inserted) {
        PeakAllocation peak;
        {
            const auto answer = vek_profile::query(report, query);
            slot->second.matched = answer.matched_sample_count;
        }
        slot->second.peak_bytes = peak.peak_bytes();
    }
    return slot->second;
}

void run_query(benchmark::State& state, const std::string& name) {
    const auto samples = static_cast<std::uint64_t>(state.range(0));
    const auto& report = cached_profile(samples);
    const Query query = query_case(name, report);
    const MemoryFigures memory = memory_of(name + "/" + std::to_string(samples), report, query);
    for (auto _ : state) {
        auto answer = vek_profile::query(report, query);
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sample_count(report)));
    state.counters["matched_samples"] = static_cast<double>(memory.matched);
    state.counters["extra_bytes_per_matched_sample"] =
        memory.matched == 0
            ? 0.0
            : static_cast<double>(memory.peak_bytes) / static_cast<double>(memory.matched);
}

// Registered at start-up so that the names read BM_Query/<case>/<samples>.
const bool kRegistered = register_query_cases("BM_Query", run_query);

}  // namespace
}  // namespace vek_bench
