// The eleven query cases that BM_Query and BM_StoreQuery time, for a profile of either model:
// the default query, each grouping, a selective filter, a timeline point and two listings. A
// case's query may depend on the profile (the selective filter, the timeline point), and is the
// same for a report and its store.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "profile_cache.h"
#include "vek_package/profile.h"
#include "vek_package/profile_store.h"
#include "vek_profile/parallel.h"
#include "vek_profile/query.h"

namespace vek_bench {

inline constexpr const char* kQueryCaseNames[] = {
    "default",  "kind",      "kernel",    "operation",   "phase",       "tile",
    "metadata", "selective", "at_offset", "listing_100", "listing_all",
};

// Registers `run(state, case name)` as <prefix>/<case>/<samples> for every case and every sample
// count, timed in milliseconds. Returns true, for use in a static initialiser.
template <class Run>
bool register_query_cases(const char* prefix, Run run) {
    for (const char* name : kQueryCaseNames) {
        auto* benchmark = benchmark::RegisterBenchmark(
            (std::string(prefix) + "/" + name).c_str(),
            [name, run](benchmark::State& state) { run(state, name); });
        for (const std::int64_t samples : kSampleCounts) {
            benchmark->Arg(samples);
        }
        benchmark->Unit(benchmark::kMillisecond);
    }
    return true;
}

// The thread counts of the store's threaded query benchmarks: 1, 2 and the machine's hardware
// threads, each once.
inline std::vector<std::int64_t> query_thread_counts() {
    std::vector<std::int64_t> counts = {1, 2};
    const auto cores = static_cast<std::int64_t>(vek_profile::hardware_threads());
    if (cores > 2) {
        counts.push_back(cores);
    }
    return counts;
}

// Registers `run(state, case name)` as <prefix>/<case>/<samples>/threads:<n> for every case,
// sample count and thread count of `query_thread_counts`, timed in milliseconds of wall-clock
// time (the calling thread's processor time leaves out the other threads' work); the thread
// count is `state.range(1)`. Returns true, for use in a static initialiser.
template <class Run>
bool register_threaded_query_cases(const char* prefix, Run run) {
    for (const char* name : kQueryCaseNames) {
        auto* benchmark = benchmark::RegisterBenchmark(
            (std::string(prefix) + "/" + name).c_str(),
            [name, run](benchmark::State& state) { run(state, name); });
        benchmark->ArgNames({"", "threads"});
        for (const std::int64_t samples : kSampleCounts) {
            for (const std::int64_t threads : query_thread_counts()) {
                benchmark->Args({samples, threads});
            }
        }
        benchmark->Unit(benchmark::kMillisecond)->UseRealTime();
    }
    return true;
}

// The steps of the first tile's samples, in order.
inline std::vector<const vek_package::ProfileStep*> first_tile_steps(
    const vek_package::ProfileReport& report) {
    std::vector<const vek_package::ProfileStep*> steps;
    if (!report.tiles.empty()) {
        for (const auto& sample : report.tiles.front().samples) {
            steps.push_back(&sample.step);
        }
    }
    return steps;
}

inline std::vector<const vek_package::ProfileStep*> first_tile_steps(
    const vek_package::ProfileStore& store) {
    std::vector<const vek_package::ProfileStep*> steps;
    if (!store.tiles().empty()) {
        const vek_package::StoreTile& tile = store.tiles().front();
        for (std::size_t i = tile.first_sample; i < tile.first_sample + tile.sample_count; ++i) {
            steps.push_back(&store.steps()[store.step_indices()[i]]);
        }
    }
    return steps;
}

// The query of case `name` over `profile`.
template <class Profile>
vek_profile::Query query_case(const std::string& name, const Profile& profile) {
    using vek_profile::GroupBy;
    vek_profile::Query query;
    if (name == "kind") {
        query.group_by = GroupBy::Kind;
    } else if (name == "kernel") {
        query.group_by = GroupBy::Kernel;
    } else if (name == "operation") {
        query.group_by = GroupBy::Operation;
    } else if (name == "phase") {
        query.group_by = GroupBy::Phase;
    } else if (name == "tile") {
        query.group_by = GroupBy::Tile;
    } else if (name == "metadata") {
        query.group_by = GroupBy::Metadata;
        query.metadata_key = "block";
    } else if (name == "selective") {
        // Compute samples of one kernel with one "kernelSpec" value: those of the first compute
        // sample of the first tile, so that the filter matches a few samples at every size.
        query.kind = vek_package::ProfileStepKind::Compute;
        for (const vek_package::ProfileStep* step : first_tile_steps(profile)) {
            if (step->kind != vek_package::ProfileStepKind::Compute) {
                continue;
            }
            query.kernel = step->kernel;
            for (const auto& entry : step->metadata) {
                if (entry.name == "kernelSpec") {
                    query.metadata.push_back({entry.name, entry.value});
                    break;
                }
            }
            break;
        }
    } else if (name == "at_offset") {
        // Half way along the profile's timeline, where every tile is busy.
        query.at_offset = vek_profile::query(profile, vek_profile::Query{}).profile_span_cycles / 2;
    } else if (name == "listing_100") {
        query.sample_limit = 100;
    } else if (name == "listing_all") {
        query.sample_limit = std::numeric_limits<std::size_t>::max();
    }
    return query;
}

}  // namespace vek_bench
