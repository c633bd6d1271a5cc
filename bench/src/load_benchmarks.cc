// BM_LoadProfile/<samples>: parsing the file text of a synthetic profile held in memory into a
// ProfileReport. Bytes are those of the text; items are samples.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "profile_cache.h"
#include "vek_profile_io/profile_reader.h"
#include "vek_profile_io/profile_writer.h"

namespace vek_bench {
namespace {

const std::string& cached_text(std::uint64_t samples) {
    static std::map<std::uint64_t, std::string> texts;
    auto [slot, inserted] = texts.try_emplace(samples);
    if (inserted) {
        slot->second = vek_profile_io::write_profile_json(cached_profile(samples));
    }
    return slot->second;
}

void BM_LoadProfile(benchmark::State& state) {
    const auto samples = static_cast<std::uint64_t>(state.range(0));
    const std::string& text = cached_text(samples);
    for (auto _ : state) {
        auto result = vek_profile_io::parse_profile(text, "synthetic.json");
        if (const auto* error = std::get_if<vek_profile_io::ProfileReadError>(&result)) {
            state.SkipWithError(vek_profile_io::error_line(*error).c_str());
            break;
        }
        benchmark::DoNotOptimize(result);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * samples));
    state.counters["text_bytes"] = static_cast<double>(text.size());
}

BENCHMARK(BM_LoadProfile)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vek_bench
