#include "vek_profile/calibration.h"

#include <algorithm>
#include <map>
#include <utility>

namespace vek_profile {
namespace {

bool is_graph_metadata(std::string_view name) {
    return name == "reason" || name == "value" || name == "invocations";
}

// Cycles per invocation, rounded up; a duration of 0 stays 0.
std::uint32_t per_invocation(std::uint32_t cycles, std::uint32_t invocations) {
    return cycles / invocations + (cycles % invocations != 0 ? 1 : 0);
}

}  // namespace

std::uint32_t invocation_count(const vek_package::ProfileStep& step) {
    for (const auto& entry : step.metadata) {
        if (entry.name != "invocations") {
            continue;
        }
        std::string_view text = entry.value;
        if (!text.empty() && text.front() == '+') {
            text.remove_prefix(1);
        }
        if (text.empty()) {
            return 1;
        }
        std::uint64_t value = 0;
        for (char c : text) {
            if (c < '0' || c > '9') {
                return 1;
            }
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            if (value > 0xFFFFFFFFull) {
                return 1;
            }
        }
        return value == 0 ? 1 : static_cast<std::uint32_t>(value);
    }
    return 1;
}

CalibrationResult calibrate_profiles(std::span<const vek_package::ProfileReport> reports,
                                     std::string_view target, std::string_view build_id) {
    if (reports.empty()) {
        return CalibrationFailure{kNoProfiles};
    }
    const std::uint64_t clock_hz = reports.front().clock_hz;
    for (const auto& report : reports) {
        if (report.clock_hz != clock_hz) {
            return CalibrationFailure{kClockMismatch};
        }
    }

    std::map<CalibrationKey, std::vector<std::uint32_t>> groups;
    for (const auto& report : reports) {
        for (const auto& tile : report.tiles) {
            for (const auto& sample : tile.samples) {
                const auto& step = sample.step;
                if (step.kind != vek_package::ProfileStepKind::Compute || step.kernel.empty()) {
                    continue;
                }
                CalibrationKey key{step.kernel, {}};
                for (const auto& entry : step.metadata) {
                    if (!is_graph_metadata(entry.name)) {
                        key.dimensions.insert_or_assign(entry.name, entry.value);
                    }
                }
                groups[std::move(key)].push_back(
                    per_invocation(vek_package::duration(sample), invocation_count(step)));
            }
        }
    }

    CalibrationDatabase database;
    database.target = std::string(target);
    database.build_id = std::string(build_id);
    database.clock_hz = clock_hz;
    database.measurements.reserve(groups.size());
    while (!groups.empty()) {
        auto node = groups.extract(groups.begin());  // ascending key order; frees the key to move
        auto& cycles = node.mapped();
        std::sort(cycles.begin(), cycles.end());
        CalibrationMeasurement measurement;
        measurement.key = std::move(node.key());
        measurement.samples = cycles.size();
        measurement.minimum_cycles = cycles.front();
        measurement.median_cycles = percentile(cycles, 50);
        measurement.p95_cycles = percentile(cycles, 95);
        measurement.maximum_cycles = cycles.back();
        database.measurements.push_back(std::move(measurement));
    }
    return database;
}

}  // namespace vek_profile
