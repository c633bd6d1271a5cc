/*
 * Pins the profile writer in two ways: one small report is compared with its exact JSON text, and
 * 200 seeded random reports are written, parsed back with parse_profile and compared with the
 * original. The first fixes the layout and the sharing of equal steps; the second shows that no
 * field is lost or changed between writer and reader.
 */
#include "vek_profile_io/profile_writer.h"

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

TEST(WriteProfileJson, WritesEqualStepsOnceAndEveryField) {
    ProfileStep step;
    step.kind = ProfileStepKind::Synchronization;
    step.operation = "sync \"all\"";
    step.metadata = {{"block", "0"}};
    step.exchange_activities = {{ProfileExchangeActivityKind::PartnerBusy, 1, 3}};
    ProfileReport report;
    report.clock_hz = 1000;
    // Both samples carry the same step, so the text lists it once and both refer to it as step 0.
    // The first sample wraps, from 4294967295 to 3, and its cycles are written as they stand.
    report.tiles = {{2, {CycleSample{step, 4294967295u, 3}, CycleSample{step, 3, 4}}}, {5, {}}};
    EXPECT_EQ(write_profile_json(report),
              "{\n"
              "  \"format\": \"vek-profile\",\n"
              "  \"version\": 1,\n"
              "  \"clock_hz\": 1000,\n"
              "  \"steps\": [\n"
              "    {\"local_index\": 0, \"phase\": 0, \"epoch\": 0, \"operation\": \"sync "
              "\\\"all\\\"\", \"kind\": \"synchronization\", \"kernel\": \"\", \"metadata\": "
              "[{\"name\": \"block\", \"value\": \"0\"}], \"exchange_activities\": [{\"kind\": "
              "\"partner_busy\", \"start_cycle\": 1, \"end_cycle\": 3}], "
              "\"exchange_event_cycles\": 0}\n"
              "  ],\n"
              "  \"tiles\": [\n"
              "    {\"physical_tile\": 2, \"samples\": [\n"
              "      {\"step\": 0, \"start_cycle\": 4294967295, \"end_cycle\": 3},\n"
              "      {\"step\": 0, \"start_cycle\": 3, \"end_cycle\": 4}\n"
              "    ]},\n"
              "    {\"physical_tile\": 5, \"samples\": []}\n"
              "  ]\n"
              "}\n");
}

// A profile drawn at random over every field, with texts that need escaping.
ProfileReport random_profile(check_runner::SeededRng& rng) {
    // Covers the empty string, quotes, a backslash, control characters, and UTF-8 sequences of two
    // and four bytes.
    static const char* const kTexts[] = {
        "",         "add", "gemm-f16", "a\"b\\c", "line\nbreak", "caf\xc3\xa9", "\xf0\x9f\x98\x80",
        "tab\there"};
    const auto text = [&] { return std::string(kTexts[rng.below(std::size(kTexts))]); };
    ProfileReport report;
    // Uses all 64 bits, so a reader that went through a double would lose digits above 2^53 and
    // fail the comparison.
    report.clock_hz = rng.next_u64();
    const std::size_t tile_count = rng.size_closed(0, 5);
    for (std::size_t t = 0; t < tile_count; ++t) {
        auto& tile = report.tiles.emplace_back();
        tile.physical_tile = static_cast<std::uint32_t>(rng.next_u64());
        const std::size_t sample_count = rng.size_closed(0, 20);
        for (std::size_t s = 0; s < sample_count; ++s) {
            CycleSample& sample = tile.samples.emplace_back();
            ProfileStep& step = sample.step;
            step.local_index = rng.u32_closed(0, 3);
            step.phase = rng.u32_closed(0, 2);
            // The full range makes two equal steps very unlikely, so the sharing of steps rests on
            // the test above.
            step.epoch = rng.u32_closed(0, 4294967295u);
            step.operation = text();
            // The upper bound is exclusive: values 0 to 3 cover the four kinds. A kind added to
            // the enum is not drawn until this bound is raised.
            step.kind = static_cast<ProfileStepKind>(rng.u8_half_open(0, 4));
            step.kernel = text();
            for (std::size_t m = rng.size_closed(0, 3); m > 0; --m) {
                // Braces evaluate left to right, so the name is drawn before the value and a seed
                // gives the same profile with any compiler.
                step.metadata.push_back({text(), text()});
            }
            for (std::size_t a = rng.size_closed(0, 3); a > 0; --a) {
                step.exchange_activities.push_back(
                    {static_cast<ProfileExchangeActivityKind>(rng.u8_half_open(0, 3)),
                     rng.u32_closed(0, 4294967295u), rng.u32_closed(0, 100)});
            }
            step.exchange_event_cycles = rng.u32_closed(0, 4294967295u);
            // Start and end are drawn independently, so an end below its start is common and has
            // to survive the round trip.
            sample.start_cycle = rng.u32_closed(0, 4294967295u);
            sample.end_cycle = rng.u32_closed(0, 4294967295u);
        }
    }
    return report;
}

TEST(WriteProfileJson, RoundTripsThroughTheReader) {
    const std::uint64_t seed = 0x726F756E64;
    // One generator serves all iterations, so repeating a late one means replaying the draws
    // before it.
    check_runner::SeededRng rng(seed);
    for (int iteration = 0; iteration < 200; ++iteration) {
        const ProfileReport report = random_profile(rng);
        const std::string text = write_profile_json(report);
        const vek_package::Result<vek_package::ProfileReport> back =
            parse_profile(text, "written.json");
        // ASSERT leaves the test at the first failure, so value() is not read from a result that
        // holds an error.
        ASSERT_TRUE(back.ok()) << "seed " << seed << " iteration " << iteration << ": "
                               << error_line(back.error());
        ASSERT_EQ(back.value(), report) << "seed " << seed << " iteration " << iteration;
    }
}

}  // namespace
}  // namespace vek_profile_io
