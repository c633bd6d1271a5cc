/*
 * Runs two hand-made samples of one kernel through `calibrate_profiles` and checks the measurement
 * that comes back. The samples share one step, so they must merge into one entry, with cycles
 * counted per invocation and not per sample. Metadata that only describes the graph must not
 * become part of the measurement's key.
 */
#include <string>
#include <vector>

#include "check_runner/assert.h"
#include "fixtures.h"
#include "scenarios.h"
#include "vek_profile/calibration.h"

namespace vek_profile::tests {

using vek_package::ProfileStepKind;

void calibration_normalizes_merged_invocations_and_excludes_graph_metadata() {
    vek_package::CycleSample first = sample(0, ProfileStepKind::Compute, "gemm-f16", 10, 50);
    first.step.metadata.push_back({"kernelSpec", "Gemm"});
    first.step.metadata.push_back({"invocations", "2"});
    first.step.metadata.push_back({"reason", "OperatorKernel"});
    // Copying after the metadata is filled in keeps both steps identical; only the counter
    // readings differ, so nothing splits the pair into two keys.
    vek_package::CycleSample second = first;
    second.start_cycle = 100;
    second.end_cycle = 160;

    std::vector<vek_package::ProfileReport> reports(1);
    reports[0].clock_hz = 1500000000;
    reports[0].tiles.push_back({0, {first, second}});

    const vek_package::Result<CalibrationDatabase> result =
        calibrate_profiles(reports, "vek21", "test-build");
    if (!result.ok()) {
        check_runner::fail("calibration failed: " + result.error().message);
    }
    const CalibrationDatabase& database = result.value();
    CHECK_EQ(database.measurements.size(), 1u);
    const CalibrationMeasurement& measurement = database.measurements[0];
    CHECK_EQ(measurement.samples, 2u);
    // The samples last 40 and 60 cycles and each covers 2 invocations, giving 40 / 2 = 20 and 60 /
    // 2 = 30.
    CHECK_EQ(measurement.minimum_cycles, 20u);
    CHECK_EQ(measurement.maximum_cycles, 30u);
    CHECK_THAT(!measurement.key.dimensions.contains("reason"),
               "assertion failed: !measurement.key.dimensions.contains_key(\"reason\")");
    CHECK_THAT(!measurement.key.dimensions.contains("invocations"),
               "assertion failed: !measurement.key.dimensions.contains_key(\"invocations\")");
}

}  // namespace vek_profile::tests
