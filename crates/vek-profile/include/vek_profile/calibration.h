// The calibration database: merges the compute samples of profiles taken at one clock frequency
// into per-invocation duration statistics, keyed by kernel and semantic step metadata.
// Pure: borrows the profiles, of either model, keeps no state. It fails only with one of two fixed
// texts, and then returns no database at all.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vek_package/profile.h"
#include "vek_package/profile_store.h"
#include "vek_profile/group_stats.h"

namespace vek_profile {

// What one measurement is about. Ordered by kernel (byte-wise), then by the dimension entries
// pairwise (name, then value; a prefix orders first).
struct CalibrationKey {
    std::string kernel;     // never empty
    Dimensions dimensions;  // the step's metadata less "reason", "value" and "invocations"

    friend bool operator==(const CalibrationKey&, const CalibrationKey&) = default;
    friend std::strong_ordering operator<=>(const CalibrationKey&, const CalibrationKey&) = default;
};

// Statistics of the normalised durations (cycles per invocation, rounded up) of one key.
struct CalibrationMeasurement {
    CalibrationKey key;
    std::uint64_t samples = 0;  // at least 1
    std::uint32_t minimum_cycles = 0;
    std::uint32_t median_cycles = 0;  // percentile 50
    std::uint32_t p95_cycles = 0;     // percentile 95
    std::uint32_t maximum_cycles = 0;

    friend bool operator==(const CalibrationMeasurement&, const CalibrationMeasurement&) = default;
};

struct CalibrationDatabase {
    std::uint32_t schema_version = 1;
    std::string target;
    std::string build_id;
    std::uint64_t clock_hz = 0;                        // common to every merged profile
    std::vector<CalibrationMeasurement> measurements;  // one per key, ascending key order

    friend bool operator==(const CalibrationDatabase&, const CalibrationDatabase&) = default;
};

// Why a calibration failed: one of the two static texts below.
struct CalibrationFailure {
    std::string_view message;

    friend bool operator==(const CalibrationFailure&, const CalibrationFailure&) = default;
};

inline constexpr std::string_view kNoProfiles = "at least one profile is required";
inline constexpr std::string_view kClockMismatch = "profile clock frequencies differ";

using CalibrationResult = std::variant<CalibrationDatabase, CalibrationFailure>;

// The invocation count a step stands for: the first "invocations" entry's value when it is an
// optional "+" and one or more ASCII digits of value 1 to 4294967295 (leading zeros allowed);
// otherwise, and without such an entry, 1.
std::uint32_t invocation_count(const vek_package::ProfileStep& step);

// Merges every Compute sample with a non-empty kernel of `reports`. Fails with kNoProfiles for
// an empty list, then with kClockMismatch when the reports' clock_hz differ; both before any
// sample is read.
[[nodiscard]] CalibrationResult calibrate_profiles(
    std::span<const vek_package::ProfileReport> reports, std::string_view target,
    std::string_view build_id);

// The same over stores: equal to the database of the stores' reports. A key's work (its kernel,
// dimensions and invocation count) is done once per distinct step of each store.
[[nodiscard]] CalibrationResult calibrate_profiles(
    std::span<const vek_package::ProfileStore> stores, std::string_view target,
    std::string_view build_id);
// The same with the work split over at most `threads` threads (see parallel.h); equal to the
// one-thread database for every thread count.
[[nodiscard]] CalibrationResult calibrate_profiles(
    std::span<const vek_package::ProfileStore> stores, std::string_view target,
    std::string_view build_id, std::size_t threads);

}  // namespace vek_profile
