/*
 * Builds synthetic profiles and stores on first request and keeps them in function-local static
 * maps keyed by size. Later calls with the same key return the same object. Entries are never
 * erased or rebuilt, so the references and spans handed out stay valid until static destruction.
 */
#include "profile_cache.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "vek_synth/synthetic_profile.h"

namespace vek_bench {

namespace {

// Kept outside cached_profile so that cached_store can look for a finished report without causing
// one to be generated.
std::map<std::uint64_t, std::unique_ptr<vek_package::ProfileReport>>& profiles() {
    static std::map<std::uint64_t, std::unique_ptr<vek_package::ProfileReport>> held;
    return held;
}

}  // namespace

const vek_package::ProfileReport& cached_profile(std::uint64_t samples) {
    // Indexing creates a null slot for a new size, and null means not generated yet. If generation
    // throws, the slot stays null and the next call tries again.
    auto& slot = profiles()[samples];
    if (!slot) {
        slot = std::make_unique<vek_package::ProfileReport>(
            vek_synth::synthetic_profile(vek_synth::shape_for_samples(samples)));
    }
    return *slot;
}

const vek_package::ProfileStore& cached_store(std::uint64_t samples) {
    static std::map<std::uint64_t, std::unique_ptr<vek_package::ProfileStore>> stores;
    auto& slot = stores[samples];
    if (!slot) {
        // Uses find because indexing would insert an empty entry. The second test passes over a
        // slot that is present but still null.
        if (const auto held = profiles().find(samples); held != profiles().end() && held->second) {
            slot = std::make_unique<vek_package::ProfileStore>(
                vek_package::store_from_report(*held->second));
        } else {
            slot = std::make_unique<vek_package::ProfileStore>(vek_package::store_from_report(
                vek_synth::synthetic_profile(vek_synth::shape_for_samples(samples))));
        }
    }
    return *slot;
}

std::uint64_t sample_count(const vek_package::ProfileReport& report) {
    std::uint64_t count = 0;
    for (const auto& tile : report.tiles) {
        count += tile.samples.size();
    }
    return count;
}

std::span<const vek_package::ProfileReport> cached_profiles(std::uint64_t count,
                                                            std::uint64_t samples_each) {
    static std::map<std::pair<std::uint64_t, std::uint64_t>,
                    std::unique_ptr<std::vector<vek_package::ProfileReport>>>
        sets;
    // Both numbers form the key, so sets of 1 and 16 profiles are separate and each generates its
    // own seed 1 profile.
    auto& slot = sets[{count, samples_each}];
    if (!slot) {
        slot = std::make_unique<std::vector<vek_package::ProfileReport>>();
        // Reserving up front keeps the large reports from being relocated as the vector grows.
        slot->reserve(count);
        for (std::uint64_t seed = 1; seed <= count; ++seed) {
            vek_synth::SyntheticProfileShape shape = vek_synth::shape_for_samples(samples_each);
            shape.seed = seed;
            slot->push_back(vek_synth::synthetic_profile(shape));
        }
    }
    return *slot;
}

}  // namespace vek_bench
