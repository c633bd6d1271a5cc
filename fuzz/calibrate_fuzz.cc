// Fuzzes calibrate_profiles: any list of profiles (compute and other samples, empty kernels,
// wrapped and reversed counters, every shape of "invocations" value, excluded and look-alike
// metadata names, duplicate names) with any target and build id. The two failures must come
// exactly when due, the empty list first; otherwise the database must hold ordered, consistent
// statistics and equal the one worked out here from the samples one by one; the stores of the
// profiles must give the same result.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "property_check.h"
#include "vek_package/profile_store.h"
#include "vek_profile/calibration.h"

namespace {

using vek_package::CycleSample;
using vek_package::ProfileReport;
using vek_package::ProfileStep;
using vek_package::ProfileStepKind;

// Turns fuzz bytes into a target, a build id and a small list of profiles, then checks the
// calibration against a plain reference model. The word tables and decoders favour values near the
// edges of the rules, so that short inputs reach them. The model groups cycle counts in a sorted
// map, whose order is the one the measurements must have, so both can be walked side by side. That
// comparison runs only when the list is non-empty and its clocks agree; otherwise the error itself
// is checked.
constexpr std::array<std::string_view, 5> kKernels = {"", "gemm-f16", "add", "Add", "gemm"};
// Names are matched exactly, so "Reason", "Invocations" and "value " with its trailing space are
// ordinary dimensions, and so is the empty name.
constexpr std::array<std::string_view, 9> kMetadataNames = {
    "invocations", "reason", "value", "Reason", "Invocations", "block", "kernelSpec", "", "value "};
// Read as an invocation count, "+3" gives 3, "007" gives 7 and the long zero-padded entry gives
// 4294967295. "4294967296", " 2", "2 ", "-1" and "++3" fall back to 1. Under other names the same
// strings are plain dimension values.
constexpr std::array<std::string_view, 18> kMetadataValues = {"0",
                                                              "1",
                                                              "2",
                                                              "3",
                                                              "+3",
                                                              "-1",
                                                              " 2",
                                                              "2 ",
                                                              "4294967295",
                                                              "4294967296",
                                                              "abc",
                                                              "",
                                                              "007",
                                                              "+",
                                                              "++3",
                                                              "45",
                                                              "00000000000000000004294967295",
                                                              "Gemm"};

// Few fixed choices make equal clocks likely even when each profile decodes its own. Zero is a
// valid frequency here: profiles that all have it must still calibrate.
std::uint64_t decode_clock(vek_fuzz::FuzzInput& input) {
    switch (input.below(4)) {
        case 0:
            return 1500000000;
        case 1:
            return 1000000000;
        case 2:
            return 0;
        default:
            return input.u64();
    }
}

// Mixes arbitrary readings, readings within 255 of the top and small ones, so that a pair of them
// often crosses the wrap.
std::uint32_t decode_counter(vek_fuzz::FuzzInput& input) {
    switch (input.below(4)) {
        case 0:
            return input.u32();
        case 1:
            return 0xFFFFFFFFu - input.byte();  // just before the wrap
        default:
            return input.below_wide(1024);
    }
}

CycleSample decode_sample(vek_fuzz::FuzzInput& input) {
    CycleSample sample;
    ProfileStep& step = sample.step;
    // Mostly compute steps, since only they are merged.
    constexpr std::array<ProfileStepKind, 8> kKinds = {
        ProfileStepKind::Compute, ProfileStepKind::Compute,         ProfileStepKind::Compute,
        ProfileStepKind::Compute, ProfileStepKind::Compute,         ProfileStepKind::Exchange,
        ProfileStepKind::Idle,    ProfileStepKind::Synchronization,
    };
    // Five of the eight entries are compute.
    step.kind = kKinds[input.below(kKinds.size())];
    step.kernel = input.word(kKernels, 8);
    step.phase = input.byte();
    // Up to four entries drawn from few names, so repeated names are common; the model has a rule
    // for them.
    step.metadata.resize(input.below(5));
    for (auto& entry : step.metadata) {
        entry.name = input.word(kMetadataNames, 12);
        entry.value = input.word(kMetadataValues, 24);
    }
    sample.start_cycle = decode_counter(input);
    // Either a length added to the start, which may wrap (0xFFFFFFF0 plus 32 ends at 16), or an
    // unrelated reading. An end before the start then counts as a long wrapped sample: 10 to 4
    // lasts 4294967290 cycles.
    sample.end_cycle =
        input.flag() ? sample.start_cycle + input.below_wide(4096) : decode_counter(input);
    return sample;
}

// Sizes stay small to keep each run quick: at most 4 profiles of 3 tiles with 8 samples, 96
// samples in all. Profiles without tiles and tiles without samples occur too.
std::vector<ProfileReport> decode_reports(vek_fuzz::FuzzInput& input) {
    std::vector<ProfileReport> reports(input.below(5));
    // Three in four inputs share one clock; otherwise most lists would end in the mismatch error
    // and never reach the statistics.
    const bool one_clock = input.below(4) != 0;
    const std::uint64_t common_clock = decode_clock(input);
    for (auto& report : reports) {
        report.clock_hz = one_clock ? common_clock : decode_clock(input);
        report.tiles.resize(input.below(4));
        for (auto& tile : report.tiles) {
            tile.physical_tile = input.byte();
            tile.samples.resize(input.below(9));
            for (auto& sample : tile.samples) {
                sample = decode_sample(input);
            }
        }
    }
    return reports;
}

// The count that a step stands for, read the plain way: the first "invocations" entry, an
// optional "+", then only digits, at most 4294967295; anything else, and 0, count as 1.
std::uint64_t expected_invocations(const ProfileStep& step) {
    for (const auto& entry : step.metadata) {
        // The first entry with this name decides, even when its value is malformed; later ones are
        // not consulted.
        if (entry.name != "invocations") {
            continue;
        }
        std::string_view digits = entry.value;
        if (!digits.empty() && digits.front() == '+') {
            digits.remove_prefix(1);
        }
        if (digits.empty()) {
            return 1;
        }
        std::uint64_t count = 0;
        for (const char digit : digits) {
            if (digit < '0' || digit > '9') {
                return 1;
            }
            count = count * 10 + static_cast<std::uint64_t>(digit - '0');
            // Testing after each digit keeps `count` far below the 64-bit limit however long the
            // text is, and leading zeros do no harm.
            if (count > 0xFFFFFFFFu) {
                return 1;
            }
        }
        // Never returning 0 matters to `expected_groups`, which divides by this count.
        return count == 0 ? 1 : count;
    }
    return 1;
}

bool excluded_name(std::string_view name) {
    return name == "reason" || name == "value" || name == "invocations";
}

// Kernel, then the dimension entries in name order: compared as plain sequences.
using ReferenceKey = std::pair<std::string, std::vector<std::pair<std::string, std::string>>>;

// The map keeps its keys unique and sorted. Cycle counts stay in sample order until
// `check_database` sorts them.
struct Expected {
    std::map<ReferenceKey, std::vector<std::uint32_t>> groups;
    std::uint64_t qualifying_samples = 0;
};

Expected expected_groups(const std::vector<ProfileReport>& reports) {
    Expected expected;
    for (const auto& report : reports) {
        for (const auto& tile : report.tiles) {
            for (const auto& sample : tile.samples) {
                const ProfileStep& step = sample.step;
                // Such samples count nowhere, neither in a group nor in the total.
                if (step.kind != ProfileStepKind::Compute || step.kernel.empty()) {
                    continue;
                }
                std::map<std::string, std::string> dimensions;
                for (const auto& entry : step.metadata) {
                    if (!excluded_name(entry.name)) {
                        // A repeated dimension name keeps its last value, unlike "invocations",
                        // where the first entry counts. The map also sorts the names, so steps
                        // listing the same entries in another order share a key.
                        dimensions[entry.name] = entry.value;
                    }
                }
                // Subtracts in 32 bits before widening, which gives the right length across a
                // counter wrap.
                const std::uint64_t length = sample.end_cycle - sample.start_cycle;
                const std::uint64_t invocations = expected_invocations(step);
                // Cycles per invocation, rounded up: 10 cycles over 3 invocations give (10 + 2) /
                // 3 = 4, and a length of 0 stays 0. The 64-bit sum cannot overflow for two 32-bit
                // values.
                const auto cycles =
                    static_cast<std::uint32_t>((length + invocations - 1) / invocations);
                ReferenceKey key{step.kernel, {dimensions.begin(), dimensions.end()}};
                expected.groups[key].push_back(cycles);
                ++expected.qualifying_samples;
            }
        }
    }
    return expected;
}

// Brings a key into the model's form, so that equality and order come from the standard pair and
// vector comparisons.
ReferenceKey reference_key(const vek_profile::CalibrationKey& key) {
    return {key.kernel, {key.dimensions.begin(), key.dimensions.end()}};
}

// Takes an existing element at the rounded-down index, without interpolation: for 10 values the
// median is index 9 * 50 / 100 = 4 and the 95th percentile index 855 / 100 = 8. Needs a sorted,
// non-empty list.
std::uint32_t element_at_percentage(const std::vector<std::uint32_t>& sorted,
                                    std::size_t percentage) {
    return sorted[(sorted.size() - 1) * percentage / 100];
}

// First checks the database on its own terms, then against the model. Needs at least one report,
// since the expected clock is read from the first.
void check_database(const vek_profile::CalibrationDatabase& database,
                    const std::vector<ProfileReport>& reports, const std::string& target,
                    const std::string& build_id) {
    FUZZ_REQUIRE_EQ(database.schema_version, 1u);
    FUZZ_REQUIRE(database.target == target);
    FUZZ_REQUIRE(database.build_id == build_id);
    FUZZ_REQUIRE_EQ(database.clock_hz, reports.front().clock_hz);

    std::uint64_t merged_samples = 0;
    for (std::size_t i = 0; i < database.measurements.size(); ++i) {
        const auto& measurement = database.measurements[i];
        FUZZ_REQUIRE(measurement.samples >= 1);
        FUZZ_REQUIRE(measurement.minimum_cycles <= measurement.median_cycles);
        FUZZ_REQUIRE(measurement.median_cycles <= measurement.p95_cycles);
        FUZZ_REQUIRE(measurement.p95_cycles <= measurement.maximum_cycles);
        FUZZ_REQUIRE(!measurement.key.kernel.empty());
        for (const auto& [name, value] : measurement.key.dimensions) {
            FUZZ_REQUIRE(!excluded_name(name));
        }
        if (i > 0) {
            // Strictly increasing keys rule out duplicates as well as disorder.
            FUZZ_REQUIRE(reference_key(database.measurements[i - 1].key) <
                         reference_key(measurement.key));
        }
        merged_samples += measurement.samples;
    }

    const Expected expected = expected_groups(reports);
    FUZZ_REQUIRE_EQ(merged_samples, expected.qualifying_samples);
    // Has to hold before the walk below, which advances one measurement per expected group without
    // testing for the end.
    FUZZ_REQUIRE_EQ(database.measurements.size(), expected.groups.size());
    auto measurement = database.measurements.begin();
    // Takes each entry by value, because `expected` is const and the durations must be sorted. No
    // group is empty, as each is created by its first sample, so front and back exist.
    for (auto [key, durations] : expected.groups) {
        std::sort(durations.begin(), durations.end());
        FUZZ_REQUIRE(reference_key(measurement->key) == key);
        FUZZ_REQUIRE_EQ(measurement->samples, durations.size());
        FUZZ_REQUIRE_EQ(measurement->minimum_cycles, durations.front());
        FUZZ_REQUIRE_EQ(measurement->median_cycles, element_at_percentage(durations, 50));
        FUZZ_REQUIRE_EQ(measurement->p95_cycles, element_at_percentage(durations, 95));
        FUZZ_REQUIRE_EQ(measurement->maximum_cycles, durations.back());
        ++measurement;
    }
}

}  // namespace

// Reads the two strings before the profiles; changing that order changes what a stored input
// decodes to.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vek_fuzz::FuzzInput input(data, size);
    const std::string target = input.text(16);
    const std::string build_id = input.text(16);
    const std::vector<ProfileReport> reports = decode_reports(input);

    const vek_package::Result<vek_profile::CalibrationDatabase> result =
        vek_profile::calibrate_profiles(reports, target, build_id);
    // The stores of the profiles give the same result, failures included.
    std::vector<vek_package::ProfileStore> stores;
    for (const auto& report : reports) {
        stores.push_back(vek_package::store_from_report(report));
    }
    FUZZ_REQUIRE(vek_profile::calibrate_profiles(std::span<const vek_package::ProfileStore>(stores),
                                                 target, build_id) == result);

    bool clocks_differ = false;
    for (const auto& report : reports) {
        // Comparing with the first is enough to find a difference. For an empty list the loop body
        // never runs, so `front` is not called.
        clocks_differ |= report.clock_hz != reports.front().clock_hz;
    }
    if (reports.empty()) {
        FUZZ_REQUIRE(!result.ok());
        FUZZ_REQUIRE(result.error().code == vek_package::ErrorCode::Empty);
        FUZZ_REQUIRE_EQ(result.error().message, "at least one profile is required");
    } else if (clocks_differ) {
        FUZZ_REQUIRE(!result.ok());
        FUZZ_REQUIRE(result.error().code == vek_package::ErrorCode::Mismatch);
        FUZZ_REQUIRE_EQ(result.error().message, "profile clock frequencies differ");
    } else {
        // Profiles without a single qualifying sample land here too: calibration must succeed with
        // no measurements.
        FUZZ_REQUIRE(result.ok());
        check_database(result.value(), reports, target, build_id);
    }
    return 0;
}
