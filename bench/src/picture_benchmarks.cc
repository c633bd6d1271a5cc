// BM_WriteTrace/<samples> (BM_WriteTraceStore over the compact model): the trace of the default
// query over a synthetic profile, streamed to a sink that only counts the bytes. Bytes are those of
// the trace; items are samples. The counter peak_heap_bytes is the writer's highest live heap use
// during one untimed write: it must not grow with the number of events.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "allocation_counter.h"
#include "html_report.h"
#include "profile_cache.h"
#include "trace_writer.h"

namespace vek_bench {
namespace {

template <class Profile>
void write_trace_benchmark(benchmark::State& state, const Profile& profile) {
    const auto samples = static_cast<std::uint64_t>(state.range(0));
    const vek_profile::Query query;
    const vek_profile_cli::TraceOptions options{"synthetic.json"};
    std::uint64_t bytes = 0;
    const vek_profile_cli::TraceSink sink = [&](std::string_view piece) {
        benchmark::DoNotOptimize(piece.data());
        bytes += piece.size();
        return true;
    };
    std::uint64_t peak = 0;
    {
        const PeakAllocation allocation;
        const auto summary = vek_profile_cli::write_trace(profile, query, options, sink);
        peak = allocation.peak_bytes();
        state.counters["events"] =
            static_cast<double>(summary.sample_events + summary.exchange_events);
    }
    bytes = 0;
    for (auto _ : state) {
        const auto summary = vek_profile_cli::write_trace(profile, query, options, sink);
        benchmark::DoNotOptimize(summary.bytes);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples));
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
    state.counters["trace_bytes"] =
        static_cast<double>(bytes) / static_cast<double>(state.iterations());
}

void BM_WriteTrace(benchmark::State& state) {
    write_trace_benchmark(state, cached_profile(static_cast<std::uint64_t>(state.range(0))));
}

// The same over the compact model of the same profile.
void BM_WriteTraceStore(benchmark::State& state) {
    write_trace_benchmark(state, cached_store(static_cast<std::uint64_t>(state.range(0))));
}

BENCHMARK(BM_WriteTrace)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteTraceStore)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

// BM_WriteReport/<samples>: the whole HTML page of the default query. Items are samples; the
// counter report_bytes is the page's size, which must not grow with the samples.
void BM_WriteReport(benchmark::State& state) {
    const auto samples = static_cast<std::uint64_t>(state.range(0));
    const vek_package::ProfileReport& profile = cached_profile(samples);
    const vek_profile::Query query;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string page = vek_profile_cli::html_report(profile, query, {"synthetic.json"});
        bytes = page.size();
        benchmark::DoNotOptimize(page.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples));
    state.counters["report_bytes"] = static_cast<double>(bytes);
}

BENCHMARK(BM_WriteReport)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vek_bench
