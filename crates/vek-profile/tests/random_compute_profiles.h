// Random profiles for the calibration's partial and thread tests: tiles that repeat a few steps,
// most of them Compute steps with a kernel, dimension metadata and invocation counts, and
// durations from a narrow range so that keys collect repeated durations.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "vek_package/profile.h"

namespace vek_profile::tests {

inline vek_package::ProfileReport random_compute_profile(std::mt19937_64& rng,
                                                         std::uint64_t clock_hz) {
    const auto below = [&](std::uint64_t bound) {
        return std::uniform_int_distribution<std::uint64_t>(0, bound - 1)(rng);
    };
    const std::vector<std::string> kernels{"", "gemm", "conv", "a longer kernel"};
    const std::vector<std::string> names{"invocations", "reason", "block", "dtype"};
    const std::vector<std::string> values{"2", "+3", "0", "f32", "7"};
    std::vector<vek_package::ProfileStep> program(1 + below(10));
    for (vek_package::ProfileStep& step : program) {
        step.local_index = static_cast<std::uint32_t>(below(6));
        step.kind = below(5) == 0 ? vek_package::ProfileStepKind::Exchange
                                  : vek_package::ProfileStepKind::Compute;
        step.kernel = kernels[below(kernels.size())];
        for (std::uint64_t entries = below(4); entries > 0; --entries) {
            step.metadata.push_back({names[below(names.size())], values[below(values.size())]});
        }
    }
    vek_package::ProfileReport report;
    report.clock_hz = clock_hz;
    for (std::uint64_t tiles = below(6); tiles > 0; --tiles) {
        vek_package::TileProfile tile;
        tile.physical_tile = static_cast<std::uint32_t>(below(5));
        auto cursor = static_cast<std::uint32_t>(below(1u << 31));
        for (std::uint64_t samples = below(60); samples > 0; --samples) {
            vek_package::CycleSample sample;
            sample.step = program[below(program.size())];
            sample.start_cycle = cursor;
            sample.end_cycle =
                cursor + static_cast<std::uint32_t>(below(3) == 0 ? below(5000) : below(40));
            cursor = sample.end_cycle;
            tile.samples.push_back(sample);
        }
        report.tiles.push_back(tile);
    }
    return report;
}

}  // namespace vek_profile::tests
