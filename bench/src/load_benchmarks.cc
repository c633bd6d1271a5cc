// Loading profile files, from the file text of a synthetic profile held in memory. Bytes are
// those of the text; items are samples.
//
// BM_JsonFloor/<samples>: simdjson's DOM parse of the text with one reused parser, the parse
//   alone: the floor of any reader built on this library.
// BM_LoadStore/<samples>/threads:<N>: our reader from the text into a ProfileStore on N threads,
//   with the allocator keeping freed memory, so that each load after the first reuses touched
//   pages (warm). With N above 1 the counters give the seconds of one load the reading thread
//   spends walking the text and copying pieces while the threads parse (walk_s), parsing with
//   them or waiting for them (parse_s), and stitching the pieces in order (stitch_s), and the
//   seconds of parsing summed over the pieces (parse_cpu_s).
// BM_LoadStore/fresh/<samples>: the same load into memory fresh from the kernel each time, as a
//   command that loads one file does (every page of the store faulted in anew).
// BM_LoadProfile/<samples>: the same text into the owning model (the store, then the report).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <simdjson.h>

#include "vek_profile/parallel.h"
#include "vek_profile_io/profile_reader.h"
#include "vek_profile_io/profile_writer.h"
#include "vek_synth/synthetic_profile.h"

namespace vek_bench {
namespace {

// The file text of the shared synthetic profile of `samples` samples (write_profile_json of
// cached_profile(samples)), written tile by tile without building the profile. Lives until exit.
const simdjson::padded_string& cached_text(std::uint64_t samples) {
    static std::map<std::uint64_t, std::unique_ptr<simdjson::padded_string>> texts;
    auto& slot = texts[samples];
    if (!slot) {
        const vek_synth::SyntheticProfileShape shape = vek_synth::shape_for_samples(samples);
        std::vector<vek_package::ProfileStep> steps = vek_synth::synthetic_steps(shape);
        if (steps.size() > shape.samples_per_tile) {
            steps.resize(shape.samples_per_tile);
        }
        std::string text = vek_profile_io::profile_json_head(shape.clock_hz, steps);
        vek_synth::for_each_synthetic_tile(
            shape, [&](std::uint32_t tile, std::span<const vek_synth::SyntheticSample> drawn) {
                vek_profile_io::append_profile_json_tile_start(text, tile == 0, tile);
                bool first = true;
                for (const vek_synth::SyntheticSample& sample : drawn) {
                    vek_profile_io::append_profile_json_sample(
                        text, first, sample.step, sample.start_cycle, sample.end_cycle);
                    first = false;
                }
                vek_profile_io::append_profile_json_tile_end(text, !drawn.empty());
            });
        text += vek_profile_io::profile_json_tail(shape.tiles > 0);
        slot = std::make_unique<simdjson::padded_string>(text);
    }
    return *slot;
}

void count(benchmark::State& state, const simdjson::padded_string& text, std::uint64_t samples) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples));
    state.counters["text_bytes"] = static_cast<double>(text.size());
}

void BM_JsonFloor(benchmark::State& state) {
    const auto samples = static_cast<std::uint64_t>(state.range(0));
    const simdjson::padded_string& text = cached_text(samples);
    simdjson::dom::parser parser;
    for (auto _ : state) {
        simdjson::dom::element document;
        if (const auto code = parser.parse(text).get(document)) {
            state.SkipWithError(simdjson::error_message(code));
            break;
        }
        benchmark::DoNotOptimize(document);
    }
    count(state, text, samples);
}

// How the allocator hands out the memory of large blocks during one benchmark.
enum class Memory { Warm, Fresh };

// Sets the allocator for `memory` and puts its defaults back when it goes.
class AllocatorMode {
  public:
    explicit AllocatorMode(Memory memory) {
        if (memory == Memory::Warm) {
            // Everything from the heap, and nothing given back: freed pages are reused.
            mallopt(M_MMAP_MAX, 0);
            mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
        } else {
            // Every block past 128 KiB is a mapping of its own, returned when freed.
            malloc_trim(0);
            mallopt(M_MMAP_THRESHOLD, 128 * 1024);
        }
    }
    AllocatorMode(const AllocatorMode&) = delete;
    AllocatorMode& operator=(const AllocatorMode&) = delete;
    ~AllocatorMode() {
        mallopt(M_MMAP_MAX, 65536);
        mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        malloc_trim(0);
    }
};

void load_store(benchmark::State& state, Memory memory) {
    const auto samples = static_cast<std::uint64_t>(state.range(0));
    const simdjson::padded_string& text = cached_text(samples);
    const AllocatorMode mode(memory);
    vek_profile_io::ReadOptions options;
    vek_profile_io::ReadTimings timings;
    options.threads = state.range(1) > 0 ? static_cast<std::size_t>(state.range(1)) : 1;
    options.timings = &timings;
    for (auto _ : state) {
        auto result =
            vek_profile_io::parse_profile_store(std::string_view(text), "synthetic.json", options);
        if (!result.ok()) {
            const vek_package::Error& error = result.error();
            state.SkipWithError(vek_profile_io::error_line(error).c_str());
            break;
        }
        if (result.value().sample_count() < samples) {
            state.SkipWithError("the store lost samples");
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    count(state, text, samples);
    if (options.threads > 1 && state.iterations() > 0) {
        const auto per_load = [&](double seconds) {
            return seconds / static_cast<double>(state.iterations());
        };
        state.counters["walk_s"] = per_load(timings.walk);
        state.counters["parse_s"] = per_load(timings.parse);
        state.counters["parse_cpu_s"] = per_load(timings.parse_cpu);
        state.counters["stitch_s"] = per_load(timings.stitch);
    }
}

// Samples and thread counts: 1, 2 and the machine's hardware threads.
void load_args(benchmark::internal::Benchmark* benchmark) {
    std::vector<std::int64_t> threads = {1, 2};
    const auto cores = static_cast<std::int64_t>(vek_profile::hardware_threads());
    if (cores > 2) {
        threads.push_back(cores);
    }
    benchmark->ArgNames({"", "threads"});
    for (const std::int64_t samples : {1'000'000, 10'000'000}) {
        for (const std::int64_t count : threads) {
            benchmark->Args({samples, count});
        }
    }
}

void BM_LoadStore(benchmark::State& state) {
    load_store(state, Memory::Warm);
}

void BM_LoadStoreFresh(benchmark::State& state) {
    load_store(state, Memory::Fresh);
}

void BM_LoadProfile(benchmark::State& state) {
    const auto samples = static_cast<std::uint64_t>(state.range(0));
    const simdjson::padded_string& text = cached_text(samples);
    for (auto _ : state) {
        auto result = vek_profile_io::parse_profile(std::string_view(text), "synthetic.json");
        if (!result.ok()) {
            const vek_package::Error& error = result.error();
            state.SkipWithError(vek_profile_io::error_line(error).c_str());
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    count(state, text, samples);
}

BENCHMARK(BM_JsonFloor)->Arg(1'000'000)->Arg(10'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadStore)->Apply(load_args)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadStoreFresh)
    ->Name("BM_LoadStore/fresh")
    ->Apply(load_args)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadProfile)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vek_bench
