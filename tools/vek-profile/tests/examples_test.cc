// The example profiles written from the library's scenarios, run through the tool: each must
// reproduce the values its scenario requires.
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

#include "run_tool.h"

namespace vek_profile_cli::testing {
namespace {

// Runs the tool, requires success, and parses its JSON output.
class JsonRun {
  public:
    // Failures are recorded with EXPECT because gtest's ASSERT macros return from the enclosing
    // function, which a constructor does not allow. A failed run therefore still reaches the
    // parse, where output that is not valid JSON throws simdjson_error and ends the test.
    explicit JsonRun(const std::vector<std::string>& arguments) {
        const ToolRun run = run_tool(arguments);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        // simdjson may read a little past the end of its input, so the output is copied into a
        // string that carries the padding it needs.
        text_ = simdjson::padded_string(run.out);
        root_ = parser_.parse(text_);
    }
    simdjson::dom::element root() const { return root_; }

  private:
    simdjson::padded_string text_;
    // Owns the parsed document. root_ and every element or array taken from it are views into this
    // parser, so a JsonRun must outlive them.
    simdjson::dom::parser parser_;
    simdjson::dom::element root_;
};

// A missing key, or a value that is not a non-negative integer, makes the conversion throw
// simdjson_error, which fails the test.
std::uint64_t u64(simdjson::dom::element element, const char* key) {
    return std::uint64_t(element[key]);
}

// Integers are accepted too, since simdjson converts them to double: a mean printed as 25 still
// reads as 25.0.
double f64(simdjson::dom::element element, const char* key) {
    return double(element[key]);
}

// Copies the characters out of the parser's buffer, so the result does not depend on the JsonRun.
std::string text(simdjson::dom::element element, const char* key) {
    return std::string(std::string_view(element[key]));
}

// The two samples last 20 and 30 cycles, as the mean of 25 and the maximum of 30 imply. Their sum
// is the work of 50, and work over the 30 phase cycles is the average number of active tiles.
TEST(Examples, GroupsParallelSamplesByKernel) {
    const JsonRun run(
        {"query", example("groups_parallel_samples_by_kernel.json"), "--format", "json"});
    const auto root = run.root();
    EXPECT_EQ(u64(root, "profile_span_cycles"), 30u);
    const simdjson::dom::array groups = root["groups"];
    ASSERT_EQ(groups.size(), 1u);
    const simdjson::dom::element group = groups.at(0);
    EXPECT_EQ(text(group, "name"), "add");
    EXPECT_EQ(u64(group, "phase_cycles"), 30u);
    EXPECT_EQ(u64(group, "work_cycles"), 50u);
    // The comparison is exact, so the JSON must carry enough digits to parse back to the very
    // double that 50.0 / 30.0 gives.
    EXPECT_EQ(f64(group, "average_active_tiles"), 1.6666666666666667);
    EXPECT_EQ(f64(group, "average_active_tiles"), 50.0 / 30.0);
    EXPECT_EQ(u64(group, "sample_count"), 2u);
    EXPECT_EQ(u64(group, "tile_count"), 2u);
    EXPECT_EQ(u64(group, "phase_count"), 2u);
    EXPECT_EQ(u64(group, "p50_cycles"), 20u);
    // With two samples even the 95th percentile is the lower one, 20: percentiles are durations
    // from the data, not values interpolated towards 30.
    EXPECT_EQ(u64(group, "p95_cycles"), 20u);
    EXPECT_EQ(u64(group, "maximum_cycles"), 30u);
    EXPECT_EQ(f64(group, "mean_cycles"), 25.0);
    EXPECT_EQ(u64(group, "first_offset"), 0u);
    EXPECT_EQ(u64(group, "last_offset"), 30u);
    // 30 cycles in 0.00003 ms, or 30 ns, means a clock of 1 GHz.
    EXPECT_EQ(f64(group, "phase_ms"), 0.00003);
}

// The four samples add up to 36 cycles, hence the mean of 9 and the average of 36 / 20 = 1.8. The
// one phase takes 20 cycles although its longest sample takes 10, so samples that run one after
// the other must add to the phase instead of being reduced to the longest.
TEST(Examples, PhaseCyclesIncludeSequentialRepeatedOperations) {
    const JsonRun run({"query", example("phase_cycles_include_sequential_repeated_operations.json"),
                       "--format", "json"});
    const simdjson::dom::array groups = run.root()["groups"];
    ASSERT_EQ(groups.size(), 1u);
    const simdjson::dom::element group = groups.at(0);
    EXPECT_EQ(u64(group, "phase_cycles"), 20u);
    EXPECT_EQ(u64(group, "work_cycles"), 36u);
    EXPECT_EQ(f64(group, "average_active_tiles"), 1.8);
    EXPECT_EQ(u64(group, "sample_count"), 4u);
    EXPECT_EQ(u64(group, "phase_count"), 1u);
    EXPECT_EQ(u64(group, "p50_cycles"), 8u);
    EXPECT_EQ(u64(group, "p95_cycles"), 10u);
    EXPECT_EQ(u64(group, "maximum_cycles"), 10u);
    EXPECT_EQ(f64(group, "mean_cycles"), 9.0);
    EXPECT_EQ(u64(group, "last_offset"), 20u);
    EXPECT_EQ(f64(group, "phase_ms"), 0.00002);
}

TEST(Examples, GroupsBySemanticMetadataValue) {
    const JsonRun run({"query", example("groups_by_semantic_metadata_value.json"), "--group-by",
                       "metadata", "--metadata-key", "block", "--format", "json"});
    const simdjson::dom::array groups = run.root()["groups"];
    ASSERT_EQ(groups.size(), 2u);
    // The groups do not come in ascending order of name: 1 precedes 0, and a change of sort order
    // shows here.
    EXPECT_EQ(text(groups.at(0), "name"), "1");
    EXPECT_EQ(text(groups.at(1), "name"), "0");
    EXPECT_EQ(text(groups.at(0)["dimensions"], "metadataKey"), "block");
    EXPECT_EQ(text(groups.at(0)["dimensions"], "metadataValue"), "1");
}

TEST(Examples, FiltersByNormalizedTimeAndMetadataAcrossCounterWrap) {
    const JsonRun run(
        {"query", example("filters_by_normalized_time_and_metadata_across_counter_wrap.json"),
         "--at-offset", "12", "--metadata", "block=1", "--samples", "1", "--format", "json"});
    const auto root = run.root();
    // Checked beside the array, so that a filter matching too much cannot pass just because a
    // single sample is listed.
    EXPECT_EQ(u64(root, "matched_sample_count"), 1u);
    EXPECT_EQ(u64(root, "at_offset"), 12u);
    const simdjson::dom::array samples = root["samples"];
    ASSERT_EQ(samples.size(), 1u);
    EXPECT_EQ(u64(samples.at(0), "phase"), 1u);
    // The sample starts at 10, before the requested 12: the option picks a sample by the time it
    // covers, not by its start.
    EXPECT_EQ(u64(samples.at(0), "offset"), 10u);
    EXPECT_EQ(u64(samples.at(0), "physical_tile"), 9u);
}

TEST(Examples, CommonOriginDoesNotTurnFirstExchangeSkewIntoLaterSkew) {
    const JsonRun run(
        {"query", example("common_origin_does_not_turn_first_exchange_skew_into_later_skew.json"),
         "--kind", "compute", "--shared-clock", "--samples", "2", "--format", "json"});
    const auto root = run.root();
    const simdjson::dom::array samples = root["samples"];
    ASSERT_EQ(samples.size(), 2u);
    // A shift of one tile against the other would make these two offsets differ.
    for (const auto sample : samples) {
        EXPECT_EQ(u64(sample, "offset"), 50u);
    }
    const simdjson::dom::array groups = root["groups"];
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(text(groups.at(0), "name"), "gemm");
    EXPECT_EQ(u64(groups.at(0), "phase_cycles"), 10u);
}

// Only the wait after the latest start counts: 9700 - 9000 = 700 cycles of synchronization, then
// 300 of work, so the aligned span is 1000. The tile that starts at 1000 waits 8700 cycles in the
// raw data, and that excess must be gone.
TEST(Examples, CropsOneCommonInitialEntrySpan) {
    // Starts 1000, 9000, 2500 and 6000; every tile syncs until 9700 and then works 300 cycles.
    const std::uint64_t retained_wait = 9700 - 9000;
    const std::uint64_t work = 300;
    const JsonRun aligned({"query", example("crop_common_initial_entry_span.json"), "--group-by",
                           "kind", "--format", "json"});
    const JsonRun shared({"query", example("crop_common_initial_entry_span.json"), "--shared-clock",
                          "--format", "json"});
    EXPECT_EQ(u64(aligned.root(), "profile_span_cycles"), retained_wait + work);
    // Only a lower bound is required of the shared clock, which may keep differences between tiles
    // that alignment removes.
    EXPECT_GE(u64(shared.root(), "profile_span_cycles"),
              u64(aligned.root(), "profile_span_cycles"));
    // The flags make a missing group fail; without them the loop would pass over it silently.
    bool saw_synchronization = false;
    bool saw_compute = false;
    for (const auto group : simdjson::dom::array(aligned.root()["groups"])) {
        if (text(group, "name") == "synchronization") {
            saw_synchronization = true;
            EXPECT_EQ(u64(group, "first_offset"), 0u);
            // 700 is the wait of the tile that starts last. Any longer maximum means that another
            // tile kept part of its earlier wait.
            EXPECT_EQ(u64(group, "maximum_cycles"), retained_wait);
        } else if (text(group, "name") == "compute") {
            saw_compute = true;
            EXPECT_EQ(u64(group, "first_offset"), retained_wait);
        }
    }
    EXPECT_TRUE(saw_synchronization);
    EXPECT_TRUE(saw_compute);
}

TEST(Examples, CalibrationNormalizesMergedInvocationsAndExcludesGraphMetadata) {
    const JsonRun run({"calibrate", example("calibration_normalizes_merged_invocations.json"),
                       "--target", "vek21", "--build-id", "test-build", "--format", "json"});
    const auto root = run.root();
    EXPECT_EQ(u64(root, "schema_version"), 1u);
    EXPECT_EQ(text(root, "target"), "vek21");
    EXPECT_EQ(text(root, "build_id"), "test-build");
    EXPECT_EQ(u64(root, "clock_hz"), 1500000000u);
    const simdjson::dom::array measurements = root["measurements"];
    ASSERT_EQ(measurements.size(), 1u);
    const simdjson::dom::element measurement = measurements.at(0);
    EXPECT_EQ(text(measurement, "kernel"), "gemm-f16");
    EXPECT_EQ(u64(measurement, "sample_count"), 2u);
    EXPECT_EQ(u64(measurement, "minimum_cycles"), 20u);
    // As with the percentiles of a query, the median of two samples is the lower one, 20, and not
    // the midpoint 25.
    EXPECT_EQ(u64(measurement, "median_cycles"), 20u);
    EXPECT_EQ(u64(measurement, "p95_cycles"), 20u);
    EXPECT_EQ(u64(measurement, "maximum_cycles"), 30u);
    const simdjson::dom::object dimensions = measurement["dimensions"];
    EXPECT_EQ(dimensions.size(), 2u);
    EXPECT_EQ(text(measurement["dimensions"], "block"), "0");
    EXPECT_EQ(text(measurement["dimensions"], "kernelSpec"), "Gemm");
    // Reading error() instead of converting the result lets the test check for an absent key
    // without an exception.
    EXPECT_EQ(dimensions["reason"].error(), simdjson::NO_SUCH_FIELD);
    EXPECT_EQ(dimensions["invocations"].error(), simdjson::NO_SUCH_FIELD);
}

// Cycle 4 is both sent and received, so it counts in send (3), receive (4) and simultaneous (1).
// The activities cover [2,9), 7 cycles, which leaves 0, 1 and 9 idle.
TEST(Examples, TourExchangeStepsSplitByRole) {
    // Send [2,5), receive [4,8) and partner busy [8,9) in a window of 10 cycles.
    const JsonRun run({"exchange", example("format_tour.json"), "--format", "json"});
    const simdjson::dom::array steps = run.root()["samples"];
    ASSERT_EQ(steps.size(), 2u);
    struct Expected {
        std::uint64_t tile;
        // Both rows expect 0, so the index is not a running number over the listed steps.
        std::uint64_t sample_index;
    } expected[] = {{4, 0}, {7, 0}};
    for (std::size_t i = 0; i < 2; ++i) {
        const simdjson::dom::element step = steps.at(i);
        EXPECT_EQ(u64(step, "physical_tile"), expected[i].tile);
        EXPECT_EQ(u64(step, "sample_index"), expected[i].sample_index);
        EXPECT_EQ(text(step, "operation"), "load weights");
        EXPECT_EQ(u64(step, "event_cycles"), 10u);
        EXPECT_EQ(u64(step, "send"), 3u);
        EXPECT_EQ(u64(step, "receive"), 4u);
        EXPECT_EQ(u64(step, "simultaneous"), 1u);
        EXPECT_EQ(u64(step, "partner_busy"), 1u);
        EXPECT_EQ(u64(step, "idle"), 3u);
    }
    const simdjson::dom::element total = run.root()["total"];
    // Totals are sums over the two steps: 3 + 3 for send and for idle alike.
    EXPECT_EQ(u64(total, "send"), 6u);
    EXPECT_EQ(u64(total, "idle"), 6u);
}

}  // namespace
}  // namespace vek_profile_cli::testing
