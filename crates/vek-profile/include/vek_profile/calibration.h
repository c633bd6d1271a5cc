// The calibration database: merges the compute samples of profiles taken at one clock frequency
// into per-invocation duration statistics, keyed by kernel and semantic step metadata.
// Pure: borrows the profiles, of either model, keeps no state. A call fails only with code Empty
// (no profiles) or Mismatch (clocks differ), whose messages are the two fixed texts below, and
// then returns no database at all.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vek_package/profile.h"
#include "vek_package/profile_store.h"
#include "vek_package/result.h"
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

// The messages of the two failures: code Empty carries kNoProfiles, code Mismatch
// kClockMismatch. Errors of calibration place nothing (no file, location, line or column).
inline constexpr std::string_view kNoProfiles = "at least one profile is required";
inline constexpr std::string_view kClockMismatch = "profile clock frequencies differ";

// The invocation count a step stands for: the first "invocations" entry's value when it is an
// optional "+" and one or more ASCII digits of value 1 to 4294967295 (leading zeros allowed);
// otherwise, and without such an entry, 1.
std::uint32_t invocation_count(const vek_package::ProfileStep& step);

// Merges every Compute sample with a non-empty kernel of `reports`. Fails with Empty for an empty
// list, then with Mismatch when the reports' clock_hz differ; both before any sample is read.
[[nodiscard]] vek_package::Result<CalibrationDatabase> calibrate_profiles(
    std::span<const vek_package::ProfileReport> reports, std::string_view target,
    std::string_view build_id);

// The same over stores: equal to the database of the stores' reports. A key's work (its kernel,
// dimensions and invocation count) is done once per distinct step of each store.
[[nodiscard]] vek_package::Result<CalibrationDatabase> calibrate_profiles(
    std::span<const vek_package::ProfileStore> stores, std::string_view target,
    std::string_view build_id);
// The same with the tiles of every store cut into parts of about equal sample counts, worked on by
// at most `threads` threads (see parallel.h) and merged as partials (below); equal to the
// one-thread database for every thread count, which is this code over one part.
[[nodiscard]] vek_package::Result<CalibrationDatabase> calibrate_profiles(
    std::span<const vek_package::ProfileStore> stores, std::string_view target,
    std::string_view build_id, std::size_t threads);

// How many of a key's samples have one normalised duration.
struct DurationCount {
    std::uint32_t cycles = 0;
    std::uint64_t count = 0;  // at least 1

    friend bool operator==(const DurationCount&, const DurationCount&) = default;
};

// The normalised durations of one key, as counts.
struct CalibrationGroup {
    CalibrationKey key;
    std::vector<DurationCount> durations;  // ascending cycles, each value once, never empty

    friend bool operator==(const CalibrationGroup&, const CalibrationGroup&) = default;
};

// What a calibration knows before its statistics are read out: the clock and every key's
// multiset of durations. Partials of different profiles (or of parts of one) merge exactly, in
// any order and grouping, into the partial of all of them. The empty partial (no profiles) is
// the identity of the merge.
struct CalibrationPartial {
    std::uint64_t profiles = 0;            // profiles folded in; 0 for the empty partial
    std::uint64_t clock_hz = 0;            // common to those profiles; 0 when there are none
    std::vector<CalibrationGroup> groups;  // ascending key order, each key once

    friend bool operator==(const CalibrationPartial&, const CalibrationPartial&) = default;
};

// The partial of one profile: profiles = 1, its clock and the durations of every Compute sample
// with a non-empty kernel.
[[nodiscard]] CalibrationPartial calibration_partial(const vek_package::ProfileStore& store);
[[nodiscard]] CalibrationPartial calibration_partial(const vek_package::ProfileReport& report);

// The partial of both operands' profiles: counts of equal keys and durations add up. Fails with
// Mismatch when both hold profiles and their clocks differ. Counts are assumed not to pass 2^64
// when added.
[[nodiscard]] vek_package::Result<CalibrationPartial> merge_partials(
    const CalibrationPartial& left, const CalibrationPartial& right);
// The same over a list, folded from the front; the empty partial for an empty list. Fails with
// Mismatch at the first partial whose clock differs from those before it.
[[nodiscard]] vek_package::Result<CalibrationPartial> merge_partials(
    std::span<const CalibrationPartial> partials);

// The database of a partial: the same as calibrate_profiles over the profiles folded into it.
// Fails with Empty for the empty partial.
[[nodiscard]] vek_package::Result<CalibrationDatabase> finish_calibration(
    const CalibrationPartial& partial, std::string_view target, std::string_view build_id);

}  // namespace vek_profile
