// Calibration on several threads: the database equals the one-thread database for every thread
// count, and partials built on different threads merge into the same result in any order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "random_compute_profiles.h"
#include "vek_package/profile_store.h"
#include "vek_profile/calibration.h"
#include "vek_profile/parallel.h"

namespace vek_profile {
namespace {

using vek_package::ProfileStore;

// Each store takes its draws from the shared generator in turn, so the order of calls decides the
// data and a fixed seed repeats it. All stores get the same clock argument, because calibration
// refuses profiles whose clocks differ.
std::vector<ProfileStore> random_stores(std::mt19937_64& rng, std::size_t count) {
    std::vector<ProfileStore> stores;
    for (std::size_t i = 0; i < count; ++i) {
        stores.push_back(
            vek_package::store_from_report(tests::random_compute_profile(rng, 1500000000)));
    }
    return stores;
}

TEST(CalibrationThreads, EveryThreadCountGivesTheOneThreadDatabase) {
    const std::uint64_t seed = 0x544852ull;
    std::mt19937_64 rng(seed);
    for (int index = 0; index < 150; ++index) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", case " + std::to_string(index));
        // One to five stores, never none, since an empty input is an error. The loop below goes up
        // to 8 threads, so every case also runs with more threads than stores.
        const std::vector<ProfileStore> stores = random_stores(rng, 1 + rng() % 5);
        const std::span<const ProfileStore> all(stores);
        const vek_package::Result<CalibrationDatabase> one = calibrate_profiles(all, "t", "b");
        // Without this check a failed calibration could equal the same failure at every thread
        // count, and the case would pass with no database compared.
        ASSERT_TRUE(one.ok());
        for (std::size_t threads = 1; threads <= 8; ++threads) {
            ASSERT_EQ(calibrate_profiles(all, "t", "b", threads), one) << threads << " threads";
        }
    }
}

TEST(CalibrationThreads, FailuresDoNotDependOnTheThreadCount) {
    std::mt19937_64 rng(7);
    std::vector<ProfileStore> stores = random_stores(rng, 3);
    // Only this fourth store has clock 1000. The first three agree with each other, so the
    // mismatch lies at the very end of the input.
    stores.push_back(vek_package::store_from_report(tests::random_compute_profile(rng, 1000)));
    for (std::size_t threads = 1; threads <= 4; ++threads) {
        EXPECT_EQ(calibrate_profiles(std::span<const ProfileStore>(stores), "t", "b", threads),
                  vek_package::Result<CalibrationDatabase>(vek_package::make_error(
                      vek_package::ErrorCode::Mismatch, std::string(kClockMismatch))));
        EXPECT_EQ(calibrate_profiles(std::span<const ProfileStore>(), "t", "b", threads),
                  vek_package::Result<CalibrationDatabase>(vek_package::make_error(
                      vek_package::ErrorCode::Empty, std::string(kNoProfiles))));
    }
}

TEST(CalibrationThreads, PartialsBuiltOnThreadsMergeInAnyOrder) {
    std::mt19937_64 rng(0x4D45524745ull);
    const std::vector<ProfileStore> stores = random_stores(rng, 24);
    // Sized before the threads start: each part assigns only the element at its own index, so the
    // vector never reallocates and the parts need no lock.
    std::vector<CalibrationPartial> partials(stores.size());
    run_parts(stores.size(), 4,
              [&](std::size_t part) { partials[part] = calibration_partial(stores[part]); });
    const vek_package::Result<CalibrationDatabase> expected =
        calibrate_profiles(std::span<const ProfileStore>(stores), "t", "b");
    for (int round = 0; round < 5; ++round) {
        // Every round shuffles the order left by the round before, while the expected database
        // stays the one calibrated directly from the stores.
        std::shuffle(partials.begin(), partials.end(), rng);
        const vek_package::Result<CalibrationPartial> merged = merge_partials(partials);
        ASSERT_TRUE(merged.ok());
        EXPECT_EQ(finish_calibration(*merged, "t", "b"), expected);
    }
}

}  // namespace
}  // namespace vek_profile
