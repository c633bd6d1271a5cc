// The synthetic profiles the benchmarks share: each size is generated once per process, on first
// use, and kept until exit, so no benchmark times the generator.
#pragma once

#include <cstdint>
#include <span>

#include "vek_package/profile.h"
#include "vek_package/profile_store.h"

namespace vek_bench {

// The sample counts every profile-wide benchmark runs at.
inline constexpr std::int64_t kSampleCounts[] = {10'000, 100'000, 1'000'000, 10'000'000};

// The shared profile of `samples` samples (the default shape, seed 1). Lives until exit.
const vek_package::ProfileReport& cached_profile(std::uint64_t samples);

// The store of the shared profile of `samples` samples. Lives until exit; made from the cached
// profile when that is already held, otherwise from a profile generated for it and dropped, so
// that store benchmarks alone never hold the owning model of the largest profile.
const vek_package::ProfileStore& cached_store(std::uint64_t samples);

// Number of samples of `report`, over all tiles.
std::uint64_t sample_count(const vek_package::ProfileReport& report);

// `count` profiles of `samples_each` samples at one clock, seeds 1 .. count. Live until exit.
std::span<const vek_package::ProfileReport> cached_profiles(std::uint64_t count,
                                                            std::uint64_t samples_each);

}  // namespace vek_bench
