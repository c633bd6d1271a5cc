/*
 * Checks the stored binary form of a profile in both directions. Stores, fixed and random, are
 * written and read back and must compare equal; then the bytes of one small store are cut short or
 * patched, and the reader must refuse them with an error that names the place. The patches rest on
 * the layout of that store, whose offsets are worked out from its texts and from the end of the
 * data, so a change to small_store or to the form has to be followed there.
 */
#include "vek_profile_io/profile_binary.h"

#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "check_runner/seeded_rng.h"
#include "vek_profile_io/profile_reader.h"

namespace vek_profile_io {
namespace {

using vek_package::CycleSample;
using vek_package::ProfileExchangeActivityKind;
using vek_package::ProfileReport;
using vek_package::ProfileStep;
using vek_package::ProfileStepKind;
using vek_package::ProfileStore;

// Two distinct steps with every field set, a tile with samples across the counter wrap and an
// empty tile. The texts are distinctive so that the tests can find their bytes.
ProfileStore small_store() {
    ProfileStep exchange;
    exchange.local_index = 7;
    exchange.phase = 2;
    exchange.epoch = 1;
    exchange.kind = ProfileStepKind::Exchange;
    exchange.operation = "OPERATION";
    exchange.kernel = "KERNEL";
    // The same name twice: metadata is a list of pairs, and both must survive the round trip.
    exchange.metadata = {{"NAME", "VALUE"}, {"NAME", "again"}};
    exchange.exchange_activities = {{ProfileExchangeActivityKind::PartnerBusy, 3, 9}};
    exchange.exchange_event_cycles = 12;
    ProfileStep compute;
    compute.kernel = "gemm";
    ProfileReport report;
    report.clock_hz = 1'000'000'000;
    // The first sample starts 6 cycles before the 32-bit counter wraps and ends at 20, so it lasts
    // 26 cycles. The third uses the first one's step again, which makes three samples but two
    // stored steps.
    report.tiles = {{4,
                     {CycleSample{exchange, 4294967290u, 20}, CycleSample{compute, 20, 80},
                      CycleSample{exchange, 80, 81}}},
                    {9, {}}};
    return vek_package::store_from_report(report);
}

ProfileStore read_ok(const std::string& bytes) {
    vek_package::Result<vek_package::ProfileStore> result = read_profile_binary(bytes, "blob");
    if (!result.ok()) {
        const vek_package::Error& error = result.error();
        // The failure is recorded here, so the test fails even if the empty store returned next
        // happens to equal the one the caller expects.
        ADD_FAILURE() << error_line(error);
        return {};
    }
    return std::move(result).value();
}

TEST(ProfileBinary, RoundTripsAndEveryStoreHasOneForm) {
    const ProfileStore empty;
    const ProfileStore small = small_store();
    for (const ProfileStore* store : {&empty, &small}) {
        const std::string bytes = write_profile_binary(*store);
        EXPECT_EQ(read_ok(bytes), *store);
        // Writing what was read must give the same bytes again, not merely an equal store.
        EXPECT_EQ(write_profile_binary(read_ok(bytes)), bytes);
    }
}

TEST(ProfileBinary, RandomStoresRoundTrip) {
    // Each is valid UTF-8, since the reader refuses other text; empty, quoted and multi-byte ones
    // are among them.
    static const char* const kTexts[] = {"",     "add",         "gemm-f16",
                                         "a\"b", "caf\xc3\xa9", "\xf0\x9f\x98\x80"};
    const std::uint64_t seed = 0x62696E;
    check_runner::SeededRng rng(seed);
    for (int iteration = 0; iteration < 200; ++iteration) {
        const auto text = [&] { return std::string(kTexts[rng.below(std::size(kTexts))]); };
        ProfileReport report;
        report.clock_hz = rng.next_u64();
        for (std::size_t t = rng.size_closed(0, 4); t > 0; --t) {
            auto& tile = report.tiles.emplace_back();
            tile.physical_tile = static_cast<std::uint32_t>(rng.next_u64());
            for (std::size_t s = rng.size_closed(0, 12); s > 0; --s) {
                CycleSample& sample = tile.samples.emplace_back();
                sample.step.phase = rng.u32_closed(0, 2);
                sample.step.epoch = rng.u32_closed(0, 4294967295u);
                // The upper bound is left out, so kinds run from 0 to 3, the range the reader
                // accepts; activity kinds below run from 0 to 2 likewise.
                sample.step.kind = static_cast<ProfileStepKind>(rng.u8_half_open(0, 4));
                sample.step.operation = text();
                sample.step.kernel = text();
                for (std::size_t m = rng.size_closed(0, 2); m > 0; --m) {
                    // Braces evaluate their items from left to right, so a seed gives the same
                    // name and value with any compiler.
                    sample.step.metadata.push_back({text(), text()});
                }
                for (std::size_t a = rng.size_closed(0, 2); a > 0; --a) {
                    sample.step.exchange_activities.push_back(
                        {static_cast<ProfileExchangeActivityKind>(rng.u8_half_open(0, 3)),
                         rng.u32_closed(0, 100), rng.u32_closed(0, 100)});
                }
                sample.start_cycle = rng.u32_closed(0, 4294967295u);
                // Drawn apart from the start, so an end below its start, as after a wrap, is
                // common.
                sample.end_cycle = rng.u32_closed(0, 4294967295u);
            }
        }
        const ProfileStore store = vek_package::store_from_report(report);
        ASSERT_EQ(read_ok(write_profile_binary(store)), store)
            << "seed " << seed << " iteration " << iteration;
    }
}

TEST(ProfileBinary, RefusesEveryTruncation) {
    const std::string bytes = write_profile_binary(small_store());
    // Starts with no bytes at all and stops one byte short of the whole.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const vek_package::Result<vek_package::ProfileStore> result =
            read_profile_binary(bytes.substr(0, size), "blob");
        ASSERT_FALSE(result.ok()) << "cut at " << size;
        const auto& error = result.error();
        EXPECT_EQ(error.code, vek_package::ErrorCode::MalformedInput);
        EXPECT_EQ(error.file, "blob");
        // Binary data has no lines to point to, so the line stays 0.
        EXPECT_EQ(error.line, 0u);
    }
}

// Little-endian bytes of `value`, as the form stores it.
template <class T>
std::string le(T value) {
    std::string out(sizeof(T), '\0');
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        // Takes the lowest byte first: a 32-bit 2 becomes 02 00 00 00.
        out[i] = static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i) & 0xFF);
    }
    return out;
}

// Overwrites bytes of `bytes` at `at` with `with`.
std::string patched(std::string bytes, std::size_t at, const std::string& with) {
    // Replaces as many bytes as it puts in, so later offsets still hold. `bytes` is a copy, and
    // the caller's good data stays good for the next row.
    bytes.replace(at, with.size(), with);
    return bytes;
}

TEST(ProfileBinary, RefusesCorruptedFieldsWithTheirPlace) {
    const std::string good = write_profile_binary(small_store());
    // Places found from the distinctive texts and from the end of the data (three samples and
    // two tiles: the columns take 36 bytes, the total count 8, each tile record 12).
    const std::size_t operation = good.find("OPERATION");
    // A text is stored after its 8-byte length, and the one-byte kind stands just before the
    // operation's length.
    const std::size_t kind = operation - 8 - 1;
    const std::size_t kernel = good.find("KERNEL");
    // Past the 5 letters of the last metadata value and the 8-byte count of activities.
    const std::size_t activity_kind = good.find("again") + 5 + 8;
    const std::size_t columns = good.size() - 36;
    const std::size_t total = columns - 8;
    // The two 12-byte tile records end at the total; the sample count is the last 8 bytes of a
    // record, after 4 others.
    const std::size_t first_tile_count = total - 2 * 12 + 4;
    // The step count fills bytes 20 to 27, so the first step begins at 28.
    const std::size_t step_count = 20;
    // Back from the kernel's text over its length, the length of the empty operation, the kind and
    // the 12 bytes that open a step.
    const std::size_t second_step = good.find("gemm") - 8 - 8 - 1 - 12;
    // Puts a second copy of the first step between the two steps. The count goes from 2 to 3 with
    // it, or the reader would take the last step's bytes for what follows the table.
    std::string repeated_first_step = patched(good, step_count, le<std::uint64_t>(3));
    repeated_first_step.insert(second_step, good.substr(28, second_step - 28));
    struct Case {
        const char* name;
        std::string bytes;
        const char* location;
        const char* what_starts;
    } cases[] = {
        {"empty", "", "/", "the data ends early"},
        {"not a stored profile", "{\"clock_hz\": 1}" + good, "/", "expected a stored profile"},
        {"another version", patched(good, 8, le<std::uint32_t>(2)), "/version",
         "expected version 1, got 2"},
        {"step kind past idle", patched(good, kind, le<std::uint8_t>(4)), "/steps/0/kind",
         "expected a step kind from 0 to 3, got 4"},
        {"activity kind past partner busy", patched(good, activity_kind, le<std::uint8_t>(3)),
         "/steps/0/exchange_activities/0/kind", "expected an activity kind from 0 to 2, got 3"},
        {"text not UTF-8", patched(good, kernel, "\xff"), "/steps/0/kernel", "expected UTF-8 text"},
        {"text longer than the data", patched(good, kernel - 8, le<std::uint64_t>(1) + "\xff"),
         "/steps/0/kernel", "expected UTF-8 text"},
        {"step count past the data",
         patched(good, step_count, le<std::uint64_t>(std::uint64_t{1} << 40)), "/steps",
         "expected at most"},
        {"metadata count past the data",
         patched(good, kernel + 6, le<std::uint64_t>(~std::uint64_t{0})), "/steps/0/metadata",
         "expected at most"},
        {"repeated step", repeated_first_step, "/steps/1",
         "expected a step unlike every other, got a repeat of step 0"},
        {"tile count past the data", patched(good, total - 2 * 12 - 8, le<std::uint64_t>(99)),
         "/tiles", "expected at most"},
        {"tile samples past the data",
         patched(good, first_tile_count, le<std::uint64_t>(~std::uint64_t{0} / 2)),
         "/tiles/0/sample_count", "expected at most"},
        {"total unlike the tiles", patched(good, total, le<std::uint64_t>(2)), "/sample_count",
         "expected the tiles' 3 samples, got 2"},
        {"a byte past the end", good + "x", "/", "expected 36 bytes of columns, got 37"},
        {"step index past the table", patched(good, columns + 24 + 8, le<std::uint32_t>(2)),
         "/step_indices/2", "expected a step index below 2, got 2"},
    };
    // The columns are three runs of 4-byte values, 12 bytes each for three samples, so columns +
    // 24 + 8 in the last row is the third step index. Its 2 is the first value past a table of two
    // steps.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const vek_package::Result<vek_package::ProfileStore> result =
            read_profile_binary(c.bytes, "blob");
        ASSERT_FALSE(result.ok());
        const auto& error = result.error();
        EXPECT_EQ(error.code, vek_package::ErrorCode::MalformedInput);
        EXPECT_EQ(error.file, "blob");
        EXPECT_EQ(error.location, c.location);
        // rfind with position 0 matches only at the start, so a row gives just the beginning of
        // its message.
        EXPECT_EQ(error.message.rfind(c.what_starts, 0), 0u) << error.message;
        EXPECT_EQ(error_line(error).rfind("blob: ", 0), 0u);
    }
}

}  // namespace
}  // namespace vek_profile_io
