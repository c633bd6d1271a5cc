/*
 * Checks the binary form of calibration partials: what the writer produces must read back
 * unchanged, and damaged or inconsistent bytes must be refused with the right place and message.
 * The tests start from one sample partial. Broken input is made either by changing the struct
 * before it is written, which relies on the writer to serialise inconsistent partials without
 * complaint, or by patching the written bytes at fixed offsets. A change to the layout or to the
 * sample therefore reaches the table of refusals as well.
 */
#include "vek_profile_io/calibration_partial_binary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "vek_profile_io/profile_reader.h"

namespace vek_profile_io {
namespace {

using vek_profile::CalibrationGroup;
using vek_profile::CalibrationKey;
using vek_profile::CalibrationPartial;
using vek_profile::DurationCount;

// A valid partial of 3 profiles. Its keys ascend strictly: "conv" before "gemm", and the two
// "gemm" groups are ordered by their first dimension, "block" before "dtype". Durations are pairs
// of cycles and count, ascending by cycles, and include 0 and the largest 32-bit value. The
// refusal cases change groups and durations by index, so reordering or shortening this data
// changes what they test.
CalibrationPartial sample_partial() {
    return CalibrationPartial{
        3,
        1500000000,
        {CalibrationGroup{CalibrationKey{"conv", {}}, {{4, 2}, {9, 1}}},
         CalibrationGroup{CalibrationKey{"gemm", {{"block", "7"}, {"dtype", "f32"}}},
                          {{0, 1}, {4294967295u, 5}}},
         CalibrationGroup{CalibrationKey{"gemm", {{"dtype", "f16"}}}, {{12, 3}}}}};
}

// Records a failure without ending the test, because GoogleTest's fatal assertions cannot be used
// in a function that returns a value. The empty partial returned then could equal an expected
// empty one, but the test has already failed by that point.
CalibrationPartial read_ok(const std::string& bytes) {
    auto result = read_calibration_partial(bytes, "blob");
    if (!result.ok()) {
        const vek_package::Error& error = result.error();
        ADD_FAILURE() << error_line(error);
        return {};
    }
    return std::move(result).value();
}

TEST(CalibrationPartialBinary, RoundTripsWithOneForm) {
    // The second entry shows that a profile count of 1 with a clock of 0 and no groups is
    // accepted; only a count of 0 restricts the other fields. The last one has a kernel name with
    // a two-byte UTF-8 character.
    const std::vector<CalibrationPartial> partials{
        CalibrationPartial{},
        CalibrationPartial{1, 0, {}},
        sample_partial(),
        CalibrationPartial{
            2, 7, {CalibrationGroup{CalibrationKey{"k\xC3\xA9", {{"", ""}}}, {{1, 1}}}}},
    };
    for (const CalibrationPartial& partial : partials) {
        const std::string bytes = write_calibration_partial(partial);
        EXPECT_EQ(read_ok(bytes), partial);
        // Comparing bytes as well catches a difference that the equality of partials would not
        // see.
        EXPECT_EQ(write_calibration_partial(read_ok(bytes)), bytes);
    }
}

TEST(CalibrationPartialBinary, RefusesEveryTruncation) {
    const std::string bytes = write_calibration_partial(sample_partial());
    // Tries each proper prefix, from no bytes up to one byte short; the full length is left out
    // because it is valid.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const auto result = read_calibration_partial(bytes.substr(0, size), "blob");
        // Must be an ASSERT: the lines below take the error out of the result, which is there only
        // when the read failed.
        ASSERT_FALSE(result.ok()) << "cut at " << size;
        const auto& error = result.error();
        EXPECT_EQ(error.code, vek_package::ErrorCode::MalformedInput);
        EXPECT_EQ(error.file, "blob");
        // Line and column stay 0 because binary data has no lines of text to point at.
        EXPECT_EQ(error.line, 0u);
        EXPECT_EQ(error.column, 0u);
        EXPECT_FALSE(error.message.empty());
    }
}

// Overwrites the little-endian u64 at `offset` of `bytes`.
std::string with_u64(std::string bytes, std::size_t offset, std::uint64_t value) {
    // The shift binds tighter than the mask, so byte i receives bits 8i to 8i+7. For 2^60, byte 7
    // becomes 0x10 and the others 0. The string is a copy, so the caller's bytes stay intact;
    // offset + 8 must not exceed its size.
    for (std::size_t i = 0; i < 8; ++i) {
        bytes[offset + i] = static_cast<char>(value >> (8 * i) & 0xFF);
    }
    return bytes;
}

TEST(CalibrationPartialBinary, RefusesBrokenPromisesWithTheirPlace) {
    // Each call starts from a new sample, so one case's change cannot leak into the next.
    const auto written = [](const std::function<void(CalibrationPartial&)>& change) {
        CalibrationPartial partial = sample_partial();
        change(partial);
        return write_calibration_partial(partial);
    };
    const std::string good = write_calibration_partial(sample_partial());
    // Offsets in the header: magic 8, version 4, profiles 8, clock 8, group count 8.
    constexpr std::size_t kProfiles = 12;
    // 8 + 4 + 8 + 8 = 28, the bytes before the group count.
    constexpr std::size_t kGroups = 28;
    // 28 + 8 = 36: the first group follows the count directly and begins with the length of its
    // kernel name.
    constexpr std::size_t kFirstKernelSize = 36;
    // The order of checks shows in the expected places. Setting the profile count to 0 in the
    // sample leaves its clock nonzero, so the fault is reported at the clock; reaching the groups
    // check takes a clock of 0 too. Dimension indices follow the map's order: "invocations" sorts
    // after "dtype" and so is dimension 1.
    struct Case {
        const char* name;
        std::string bytes;
        std::string location;
        std::string what_starts;
    } cases[] = {
        {"wrong magic", "vekstore" + good.substr(8), "", "expected a calibration partial"},
        {"wrong version", good.substr(0, 8) + std::string("\x02\0\0\0", 4) + good.substr(12),
         "/version", "expected version 1"},
        {"trailing byte", good + "x", "", "expected the end of the data"},
        {"group count past the data", with_u64(good, kGroups, std::uint64_t{1} << 60), "/groups",
         "expected at most"},
        {"kernel size past the data",
         with_u64(good, kFirstKernelSize, std::numeric_limits<std::uint64_t>::max()),
         "/groups/0/kernel", "the data ends early"},
        {"no profiles but a clock", write_calibration_partial(CalibrationPartial{0, 5, {}}),
         "/clock_hz", "expected 0 for no profiles"},
        {"no profiles but groups", with_u64(good, kProfiles, 0), "/clock_hz",
         "expected 0 for no profiles"},
        {"no profiles, no clock, but groups",
         write_calibration_partial(
             CalibrationPartial{0, 0, {CalibrationGroup{CalibrationKey{"k", {}}, {{1, 1}}}}}),
         "/groups", "expected no groups"},
        {"empty kernel", written([](auto& p) { p.groups[0].key.kernel.clear(); }),
         "/groups/0/kernel", "expected a non-empty kernel"},
        {"bad UTF-8 in a kernel", written([](auto& p) { p.groups[0].key.kernel = "a\xFF"; }),
         "/groups/0/kernel", "expected UTF-8 text"},
        {"bad UTF-8 in a value",
         written([](auto& p) { p.groups[1].key.dimensions["block"] = "\xC3"; }),
         "/groups/1/dimensions/0/value", "expected UTF-8 text"},
        {"graph metadata as a dimension",
         written([](auto& p) { p.groups[2].key.dimensions["invocations"] = "2"; }),
         "/groups/2/dimensions/1/name", "expected a dimension name"},
        {"keys out of order", written([](auto& p) { std::swap(p.groups[0], p.groups[1]); }),
         "/groups/1", "expected keys in strictly ascending order"},
        {"repeated key", written([](auto& p) { p.groups[1] = p.groups[0]; }), "/groups/1",
         "expected keys in strictly ascending order"},
        {"no durations", written([](auto& p) { p.groups[2].durations.clear(); }),
         "/groups/2/durations", "expected at least one duration"},
        {"durations out of order",
         written([](auto& p) { std::swap(p.groups[0].durations[0], p.groups[0].durations[1]); }),
         "/groups/0/durations/1/cycles", "expected durations in strictly ascending order"},
        {"repeated duration", written([](auto& p) { p.groups[0].durations[1].cycles = 4; }),
         "/groups/0/durations/1/cycles", "expected durations in strictly ascending order"},
        {"zero count", written([](auto& p) { p.groups[1].durations[1].count = 0; }),
         "/groups/1/durations/1/count", "expected a count of at least 1"},
        {"counts past 2^64", written([](auto& p) {
             // The first duration has count 2, and 2 + (2^64 - 2) is exactly 2^64, one more than
             // the sum can hold. The fault is placed at the second count, where the sum overflows.
             p.groups[0].durations[1].count = std::numeric_limits<std::uint64_t>::max() - 1;
         }),
         "/groups/0/durations/1/count", "expected the group's counts to add up"},
    };
    for (const Case& c : cases) {
        const auto result = read_calibration_partial(c.bytes, "blob");
        ASSERT_FALSE(result.ok()) << c.name;
        const auto& error = result.error();
        EXPECT_EQ(error.code, vek_package::ErrorCode::MalformedInput);
        EXPECT_EQ(error.file, "blob") << c.name;
        EXPECT_EQ(error.location, c.location) << c.name;
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test; the rest of the message may change freely.
        EXPECT_EQ(error.message.rfind(c.what_starts, 0), 0u) << c.name << ": " << error.message;
    }
}

}  // namespace
}  // namespace vek_profile_io
