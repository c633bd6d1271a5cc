/*
 * Pins the JSON that the result writers produce for query reports, comparisons, exchange reports
 * and calibration databases, and checks how exchange counts are taken from a profile. The writer
 * tests fill the result structures by hand and mostly compare the whole text, so member order,
 * indentation, number format, escapes and the final newline are all part of what is checked. The
 * comparison test gets its input from compare_reports, so row order and changes come from there.
 * The last test builds a small profile instead and compares structures, with no JSON involved.
 */
#include "vek_profile_io/result_json.h"

#include <string>

#include <gtest/gtest.h>

namespace vek_profile_io {
namespace {

TEST(WriteQueryReportJson, WritesEveryFieldInOrder) {
    vek_profile::QueryReport report;
    report.clock_hz = 1000000000;
    report.tile_count = 2;
    report.sample_count = 2;
    report.matched_sample_count = 2;
    report.profile_span_cycles = 30;
    // 30 cycles at 1 GHz are 30 ns, or 0.00003 ms. The expected text has this as a plain decimal,
    // so a writer that switched to an exponent would fail here.
    report.profile_span_ms = 0.00003;
    vek_profile::GroupSummary group;
    group.name = "phase 7/2";
    // Phase is given before epoch, but the expected text has epoch first: dimensions come out
    // ordered by name, not in the order they were given.
    group.dimensions = {{"phase", "7"}, {"epoch", "2"}};
    group.sample_count = 2;
    group.tile_count = 2;
    group.phase_count = 1;
    group.phase_cycles = 30;
    group.phase_ms = 0.00003;
    group.work_cycles = 50;
    // This quotient has no finite decimal form. The expected 1.6666666666666667 has enough digits
    // to read back as the same double, while the whole-valued mean below keeps its ".0".
    group.average_active_tiles = 50.0 / 30.0;
    group.mean_cycles = 25.0;
    group.p50_cycles = 20;
    group.p95_cycles = 20;
    group.maximum_cycles = 30;
    group.first_offset = 0;
    group.last_offset = 30;
    report.groups = {group};
    // The epoch of the sample is left unset, and the expected text shows its default of 0.
    vek_profile::SampleRecord sample;
    sample.physical_tile = 9;
    sample.offset = 10;
    sample.duration = 10;
    sample.phase = 1;
    sample.kind = "compute";
    sample.operation = "operation 1";
    sample.kernel = "add";
    // Metadata is written as a list of name and value objects, unlike dimensions, which become one
    // object keyed by name.
    sample.metadata = {{"block", "1"}};
    report.samples = {sample};

    EXPECT_EQ(write_query_report_json(report), R"({
  "clock_hz": 1000000000,
  "tile_count": 2,
  "sample_count": 2,
  "matched_sample_count": 2,
  "profile_span_cycles": 30,
  "profile_span_ms": 0.00003,
  "at_offset": null,
  "groups": [
    {
      "name": "phase 7/2",
      "dimensions": {
        "epoch": "2",
        "phase": "7"
      },
      "sample_count": 2,
      "tile_count": 2,
      "phase_count": 1,
      "phase_cycles": 30,
      "phase_ms": 0.00003,
      "work_cycles": 50,
      "average_active_tiles": 1.6666666666666667,
      "mean_cycles": 25.0,
      "p50_cycles": 20,
      "p95_cycles": 20,
      "maximum_cycles": 30,
      "first_offset": 0,
      "last_offset": 30
    }
  ],
  "samples": [
    {
      "physical_tile": 9,
      "offset": 10,
      "duration": 10,
      "phase": 1,
      "epoch": 0,
      "kind": "compute",
      "operation": "operation 1",
      "kernel": "add",
      "metadata": [
        {
          "name": "block",
          "value": "1"
        }
      ]
    }
  ]
}
)");
    // The same report again with the optional offset set and both lists empty: the offset becomes
    // a number instead of null, and an empty list stays on one line as []. The search covers just
    // the end of the text, since the rest was compared above.
    report.at_offset = 12;
    report.groups.clear();
    report.samples.clear();
    const std::string text = write_query_report_json(report);
    EXPECT_NE(text.find("\"at_offset\": 12,\n  \"groups\": [],\n  \"samples\": []\n}"),
              std::string::npos)
        << text;
}

// The headers and groups are written by the query report's own writers: the same members, in the
// same order, with the same numbers; one-sided rows have null for the absent side and the change.
TEST(WriteQueryComparisonJson, WritesBothHeadersAndEveryRow) {
    // Makes a group with a few figures derived from `phase_cycles`. The fields not set here keep
    // their defaults, which is why the expected text has zeros for tile_count, p50_cycles and
    // others.
    const auto group = [](const char* name, std::uint64_t phase_cycles) {
        vek_profile::GroupSummary summary;
        summary.name = name;
        summary.sample_count = 1;
        summary.phase_cycles = phase_cycles;
        summary.work_cycles = phase_cycles;
        summary.mean_cycles = static_cast<double>(phase_cycles);
        summary.maximum_cycles = static_cast<std::uint32_t>(phase_cycles);
        summary.last_offset = phase_cycles;
        return summary;
    };
    vek_profile::QueryReport before;
    before.clock_hz = 1000;
    before.tile_count = 1;
    before.sample_count = 2;
    before.matched_sample_count = 2;
    before.profile_span_cycles = 15;
    before.profile_span_ms = 15.0;
    // "a" is in both reports, "gone" is in this one alone, and the after report adds a name of its
    // own, so the three possible row statuses all occur.
    before.groups = {group("a", 10), group("gone", 5)};
    // Starting from a copy keeps the clock and the counts equal, so the two headers differ just in
    // the offset and the span set below.
    vek_profile::QueryReport after = before;
    after.at_offset = 3;
    // The span shrinks from 15 to 12, so the expected change is -3: changes have to be signed
    // although the spans themselves are not negative.
    after.profile_span_cycles = 12;
    after.profile_span_ms = 12.0;
    // The quotes in the second name must be escaped in both places where it is written, in the row
    // and in the group on its after side.
    after.groups = {group("a", 4), group("new \"x\"", 8)};
    after.groups[1].dimensions = {{"physicalTile", "7"}};

    // Group "a" goes from 10 to 4 phase cycles, giving -6. The change object has no phase_ms,
    // average_active_tiles or mean_cycles, although both sides list them. No sort key is passed,
    // so the rows come in the default order of compare_reports: the new group, then "a", then
    // "gone".
    const std::string text =
        write_query_comparison_json(vek_profile::compare_reports(before, after));
    EXPECT_EQ(text, R"({
  "before": {
    "clock_hz": 1000,
    "tile_count": 1,
    "sample_count": 2,
    "matched_sample_count": 2,
    "profile_span_cycles": 15,
    "profile_span_ms": 15.0,
    "at_offset": null
  },
  "after": {
    "clock_hz": 1000,
    "tile_count": 1,
    "sample_count": 2,
    "matched_sample_count": 2,
    "profile_span_cycles": 12,
    "profile_span_ms": 12.0,
    "at_offset": 3
  },
  "span_change_cycles": -3,
  "groups": [
    {
      "name": "new \"x\"",
      "dimensions": {
        "physicalTile": "7"
      },
      "status": "after-only",
      "before": null,
      "after": {
        "name": "new \"x\"",
        "dimensions": {
          "physicalTile": "7"
        },
        "sample_count": 1,
        "tile_count": 0,
        "phase_count": 0,
        "phase_cycles": 8,
        "phase_ms": 0.0,
        "work_cycles": 8,
        "average_active_tiles": 0.0,
        "mean_cycles": 8.0,
        "p50_cycles": 0,
        "p95_cycles": 0,
        "maximum_cycles": 8,
        "first_offset": 0,
        "last_offset": 8
      },
      "change": null
    },
    {
      "name": "a",
      "dimensions": {},
      "status": "both",
      "before": {
        "name": "a",
        "dimensions": {},
        "sample_count": 1,
        "tile_count": 0,
        "phase_count": 0,
        "phase_cycles": 10,
        "phase_ms": 0.0,
        "work_cycles": 10,
        "average_active_tiles": 0.0,
        "mean_cycles": 10.0,
        "p50_cycles": 0,
        "p95_cycles": 0,
        "maximum_cycles": 10,
        "first_offset": 0,
        "last_offset": 10
      },
      "after": {
        "name": "a",
        "dimensions": {},
        "sample_count": 1,
        "tile_count": 0,
        "phase_count": 0,
        "phase_cycles": 4,
        "phase_ms": 0.0,
        "work_cycles": 4,
        "average_active_tiles": 0.0,
        "mean_cycles": 4.0,
        "p50_cycles": 0,
        "p95_cycles": 0,
        "maximum_cycles": 4,
        "first_offset": 0,
        "last_offset": 4
      },
      "change": {
        "sample_count": 0,
        "tile_count": 0,
        "phase_count": 0,
        "phase_cycles": -6,
        "work_cycles": -6,
        "p50_cycles": 0,
        "p95_cycles": 0,
        "maximum_cycles": -6,
        "first_offset": 0,
        "last_offset": -6
      }
    },
    {
      "name": "gone",
      "dimensions": {},
      "status": "before-only",
      "before": {
        "name": "gone",
        "dimensions": {},
        "sample_count": 1,
        "tile_count": 0,
        "phase_count": 0,
        "phase_cycles": 5,
        "phase_ms": 0.0,
        "work_cycles": 5,
        "average_active_tiles": 0.0,
        "mean_cycles": 5.0,
        "p50_cycles": 0,
        "p95_cycles": 0,
        "maximum_cycles": 5,
        "first_offset": 0,
        "last_offset": 5
      },
      "after": null,
      "change": null
    }
  ]
}
)");
}

TEST(WriteExchangeReportJson, WritesStepsThenTotal) {
    ExchangeReport report;
    // The values in order are tile, sample index, phase, operation and event cycles, then send,
    // receive, simultaneous, partner_busy and idle. The inner five are written beside the others,
    // not as a nested object. They fit together: 3 + 4 - 1 cycles are busy, and 4 idle ones make
    // 10.
    report.steps = {{4, 1, 3, "exchange \"x\"", 10, {3, 4, 1, 0, 4}}};
    report.total_event_cycles = 10;
    // The total is filled in by hand here, so this test covers its text; the summing itself is
    // tested by the ExchangeReport test below.
    report.total = {3, 4, 1, 0, 4};
    EXPECT_EQ(write_exchange_report_json(report), R"({
  "steps": [
    {
      "physical_tile": 4,
      "sample_index": 1,
      "phase": 3,
      "operation": "exchange \"x\"",
      "event_cycles": 10,
      "send": 3,
      "receive": 4,
      "simultaneous": 1,
      "partner_busy": 0,
      "idle": 4
    }
  ],
  "total": {
    "event_cycles": 10,
    "send": 3,
    "receive": 4,
    "simultaneous": 1,
    "partner_busy": 0,
    "idle": 4
  }
}
)");
}

TEST(WriteCalibrationJson, WritesMeasurementsInDatabaseOrder) {
    vek_profile::CalibrationDatabase database;
    database.target = "vek21";
    database.build_id = "test-build";
    database.clock_hz = 1500000000;
    // Each measurement is a key of kernel and dimensions, then the sample count, minimum, median,
    // p95 and maximum. The figures are written as given. The dimensions are listed with kernelSpec
    // first, but block comes first in the text, and a key without dimensions gives an empty
    // object.
    database.measurements = {
        {{"gemm-f16", {{"kernelSpec", "Gemm"}, {"block", "0"}}}, 2, 20, 20, 20, 30},
        {{"zz", {}}, 1, 5, 5, 5, 5},
    };
    EXPECT_EQ(write_calibration_json(database), R"({
  "schema_version": 1,
  "target": "vek21",
  "build_id": "test-build",
  "clock_hz": 1500000000,
  "measurements": [
    {
      "kernel": "gemm-f16",
      "dimensions": {
        "block": "0",
        "kernelSpec": "Gemm"
      },
      "samples": 2,
      "minimum_cycles": 20,
      "median_cycles": 20,
      "p95_cycles": 20,
      "maximum_cycles": 30
    },
    {
      "kernel": "zz",
      "dimensions": {},
      "samples": 1,
      "minimum_cycles": 5,
      "median_cycles": 5,
      "p95_cycles": 5,
      "maximum_cycles": 5
    }
  ]
}
)");
}

TEST(ExchangeReport, VisitsExchangeSamplesOfTheChosenTilesAndSumsThem) {
    using vek_package::ProfileExchangeActivityKind;
    vek_package::ProfileStep exchange;
    exchange.kind = vek_package::ProfileStepKind::Exchange;
    exchange.operation = "swap";
    exchange.exchange_event_cycles = 10;
    // Send covers cycles 2 to 5 and receive 4 to 8, so 3 and 4 cycles, with the one from 4 to 5
    // shared. Together they fill 6 of the 10 event cycles and leave 4 idle, which gives the {3, 4,
    // 1, 0, 4} expected below.
    exchange.exchange_activities = {{ProfileExchangeActivityKind::Send, 2, 5},
                                    {ProfileExchangeActivityKind::Receive, 4, 8}};
    // The kind is left at its default, which must not be Exchange: this step's sample is expected
    // to be passed over.
    vek_package::ProfileStep compute;
    vek_package::ProfileReport profile;
    // The samples last one cycle each while the exchange step has 10 event cycles, so the expected
    // counts show that the step's own cycles are used and not the sample's duration.
    profile.tiles = {{7, {{compute, 0, 1}, {exchange, 1, 2}}}, {3, {{exchange, 0, 1}}}};

    // An empty set of tiles means all tiles, not none.
    const ExchangeReport all = exchange_report(profile, {});
    ASSERT_EQ(all.steps.size(), 2u);
    // The sample index is 1 because it is the position among all samples of the tile, including
    // the compute sample that is skipped.
    EXPECT_EQ(all.steps[0], (ExchangeStepCounts{7, 1, 0, "swap", 10, {3, 4, 1, 0, 4}}));
    // Tile 3 follows tile 7 as it does in the profile; the steps are not sorted by tile number.
    EXPECT_EQ(all.steps[1], (ExchangeStepCounts{3, 0, 0, "swap", 10, {3, 4, 1, 0, 4}}));
    EXPECT_EQ(all.total_event_cycles, 20u);
    // Each role is summed over both steps, so every count is twice that of a single step.
    EXPECT_EQ(all.total, (vek_profile::ExchangeRoleCycles{6, 8, 2, 0, 8}));

    // With a chosen tile, both the steps and the totals cover that tile alone.
    const ExchangeReport tile3 = exchange_report(profile, {3});
    ASSERT_EQ(tile3.steps.size(), 1u);
    EXPECT_EQ(tile3.steps[0].physical_tile, 3u);
    EXPECT_EQ(tile3.total_event_cycles, 10u);
    EXPECT_EQ(tile3.total, (vek_profile::ExchangeRoleCycles{3, 4, 1, 0, 4}));
}

}  // namespace
}  // namespace vek_profile_io
