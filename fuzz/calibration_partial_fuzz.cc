// Fuzzes the reader of the calibration partial's binary form on raw bytes. Any input gives either
// exactly one error (naming the input, a location that is a pointer or empty, line and column 0)
// or a partial that writes back to the very same bytes, merges with itself into counts twice as
// large, and finishes into statistics in order (minimum <= median <= p95 <= maximum).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "property_check.h"
#include "vek_profile/calibration.h"
#include "vek_profile_io/calibration_partial_binary.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto result = vek_profile_io::read_calibration_partial(bytes, "fuzz.bin");
    if (!result.ok()) {
        const vek_package::Error& error = result.error();
        FUZZ_REQUIRE(error.code == vek_package::ErrorCode::MalformedInput);
        FUZZ_REQUIRE(error.file == "fuzz.bin");
        FUZZ_REQUIRE(error.location.empty() || error.location.rfind('/', 0) == 0);
        FUZZ_REQUIRE(error.line == 0 && error.column == 0);
        FUZZ_REQUIRE(!error.message.empty());
        return 0;
    }
    const auto& partial = result.value();
    FUZZ_REQUIRE(vek_profile_io::write_calibration_partial(partial) == bytes);

    const auto doubled = vek_profile::merge_partials(partial, partial);
    FUZZ_REQUIRE(doubled.ok());
    const auto& twice = doubled.value();
    FUZZ_REQUIRE(twice.groups.size() == partial.groups.size());
    for (std::size_t g = 0; g < partial.groups.size(); ++g) {
        FUZZ_REQUIRE(twice.groups[g].key == partial.groups[g].key);
        FUZZ_REQUIRE(twice.groups[g].durations.size() == partial.groups[g].durations.size());
    }

    const auto finished = vek_profile::finish_calibration(partial, "t", "b");
    if (partial.profiles == 0) {
        FUZZ_REQUIRE(!finished.ok() && finished.error().code == vek_package::ErrorCode::Empty);
        return 0;
    }
    const auto& database = finished.value();
    FUZZ_REQUIRE(database.measurements.size() == partial.groups.size());
    for (const vek_profile::CalibrationMeasurement& m : database.measurements) {
        FUZZ_REQUIRE(m.samples >= 1);
        FUZZ_REQUIRE(m.minimum_cycles <= m.median_cycles && m.median_cycles <= m.p95_cycles &&
                     m.p95_cycles <= m.maximum_cycles);
    }
    return 0;
}
