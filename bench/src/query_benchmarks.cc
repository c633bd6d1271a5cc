// BM_Query/<case>/<samples>: one query over the shared synthetic profile, for the default query,
// each grouping, a selective filter, a timeline point and two listings. Besides the time, each
// reports the matched samples and the peak heap bytes one query holds (the report included) per
// matched sample, measured once outside the timed loop.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>

#include "allocation_counter.h"
#include "profile_cache.h"
#include "vek_profile/query.h"

namespace vek_bench {
namespace {

using vek_profile::GroupBy;
using vek_profile::Query;

struct QueryCase {
    const char* name;
    std::function<Query(const vek_package::ProfileReport&)> make;
};

Query grouped(GroupBy group_by) {
    Query query;
    query.group_by = group_by;
    return query;
}

// Half way along the profile's timeline, where every tile is busy.
std::uint64_t middle_of(const vek_package::ProfileReport& report) {
    static std::map<const vek_package::ProfileReport*, std::uint64_t> middles;
    auto [slot, inserted] = middles.try_emplace(&report);
    if (inserted) {
        slot->second = vek_profile::query(report, Query{}).profile_span_cycles / 2;
    }
    return slot->second;
}

// Compute samples of one kernel with one "kernelSpec" value: those of the first compute sample
// of the first tile, so that the filter matches a few samples at every size.
Query selective_query(const vek_package::ProfileReport& report) {
    Query query;
    query.kind = vek_package::ProfileStepKind::Compute;
    for (const auto& sample : report.tiles.front().samples) {
        if (vek_package::kind_of(sample) != vek_package::ProfileStepKind::Compute) {
            continue;
        }
        query.kernel = sample.step.kernel;
        for (const auto& entry : sample.step.metadata) {
            if (entry.name == "kernelSpec") {
                query.metadata.push_back({entry.name, entry.value});
                break;
            }
        }
        break;
    }
    return query;
}

const QueryCase kCases[] = {
    {"default", [](const auto&) { return Query{}; }},
    {"kind", [](const auto&) { return grouped(GroupBy::Kind); }},
    {"kernel", [](const auto&) { return grouped(GroupBy::Kernel); }},
    {"operation", [](const auto&) { return grouped(GroupBy::Operation); }},
    {"phase", [](const auto&) { return grouped(GroupBy::Phase); }},
    {"tile", [](const auto&) { return grouped(GroupBy::Tile); }},
    {"metadata",
     [](const auto&) {
         Query query = grouped(GroupBy::Metadata);
         query.metadata_key = "block";
         return query;
     }},
    {"selective", [](const auto& report) { return selective_query(report); }},
    {"at_offset",
     [](const auto& report) {
         Query query;
         query.at_offset = middle_of(report);
         return query;
     }},
    {"listing_100",
     [](const auto&) {
         Query query;
         query.sample_limit = 100;
         return query;
     }},
    {"listing_all",
     [](const auto&) {
         Query query;
         query.sample_limit = std::numeric_limits<std::size_t>::max();
         return query;
     }},
};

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

void run_query(benchmark::State& state, const QueryCase& query_case) {
    const auto samples = static_cast<std::uint64_t>(state.range(0));
    const auto& report = cached_profile(samples);
    const Query query = query_case.make(report);
    const MemoryFigures memory =
        memory_of(std::string(query_case.name) + "/" + std::to_string(samples), report, query);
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
const bool kRegistered = [] {
    for (const QueryCase& query_case : kCases) {
        auto* benchmark = benchmark::RegisterBenchmark(
            (std::string("BM_Query/") + query_case.name).c_str(),
            [&query_case](benchmark::State& state) { run_query(state, query_case); });
        for (const std::int64_t samples : kSampleCounts) {
            benchmark->Arg(samples);
        }
        benchmark->Unit(benchmark::kMillisecond);
    }
    return true;
}();

}  // namespace
}  // namespace vek_bench
