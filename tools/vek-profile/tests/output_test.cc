// The exact output of the tool, command line by command line: tables write figures in fixed
// notation, every form names a field the same way, totals stand apart from the rows of data,
// every subcommand writes JSON, calibrate writes CSV, and command-line errors are in the tool's
// own words. Then every table of every example file is checked for exponent notation.
#include <algorithm>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "run_tool.h"

namespace vek_profile_cli::testing {
namespace {

// One run of the tool and everything it must print. The cases are brace-initialised by position,
// so the order of the fields is part of every table below: swapping out and err would still
// compile and would compare each stream with the other's text.
struct Case {
    // Shown only in failure messages. It is what tells one case from another there, since the
    // cases of a test share the same EXPECT lines.
    const char* name;
    std::vector<std::string> arguments;
    // The exit status. The cases here use three values: 0 for success, 2 for a command line the
    // tool rejects, and 1 for a run that fails on what the files hold, such as profiles whose
    // clocks differ.
    int status;
    // Compared whole and byte for byte, so column padding, blank lines and the last newline all
    // count. The raw strings open with text directly after the parenthesis, because a line break
    // there would become a leading empty line in the expected output.
    std::string out;
    // Compared as strictly as out. An empty string therefore demands that a successful run writes
    // nothing to standard error, not even a warning.
    std::string err;
};

// Runs the cases in order, each through its own call of run_tool. The checks are EXPECT and not
// ASSERT, so a mismatch in one case does not hide the results of those after it.
void expect_outputs(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        const ToolRun run = run_tool(c.arguments);
        // The tool's standard error goes into this message because a wrong status usually comes
        // with a reason printed there, while the comparison of out would only show that the table
        // is absent.
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, c.out) << c.name;
        EXPECT_EQ(run.err, c.err) << c.name;
    }
}

TEST(Output, OfEverySubcommandInEveryForm) {
    // Tables round for reading and choose a unit, while csv and JSON keep milliseconds and more
    // digits. At 1.5 GHz, 20 cycles are 13.3 ns in the query table. Calibrate's longest sample of
    // 30 cycles is 20.0 under maximum_ns in the table and 0.00002 under maximum_ms in csv. In the
    // csv by phase, 55 work cycles over 35 phase cycles stay 1.5714285714285714. A column asked
    // for as duration_ms is thus headed duration_ns in a table.
    expect_outputs({
        {"query table: fixed milliseconds, totals above the groups",
         {"query", example("groups_parallel_samples_by_kernel.json")},
         0,
         R"out(clock_hz: 1000000000
tile_count: 2  sample_count: 2  matched_sample_count: 2
profile_span_cycles: 30  profile_span_ns: 30.0

name  sample_count  tile_count  phase_cycles  phase_ns  work_cycles  average_active_tiles  maximum_cycles
----  ------------  ----------  ------------  --------  -----------  --------------------  --------------
add              2           2            30      30.0           50                  1.67              30
)out",
         ""},
        {"query table: a 1.5 GHz clock in ns, the time point, listed samples, every column",
         {"query", example("filters_by_normalized_time_and_metadata_across_counter_wrap.json"),
          "--at-offset", "12", "--metadata", "block=1", "--samples", "1", "--wide"},
         0,
         R"out(clock_hz: 1500000000
tile_count: 1  sample_count: 2  matched_sample_count: 1
profile_span_cycles: 20  profile_span_ns: 13.3
at_offset: 12

name  sample_count  tile_count  phase_count  phase_cycles  phase_ns  work_cycles  average_active_tiles  mean_cycles  p50_cycles  p95_cycles  maximum_cycles  first_offset  last_offset
----  ------------  ----------  -----------  ------------  --------  -----------  --------------------  -----------  ----------  ----------  --------------  ------------  -----------
add              1           1            1            10      6.67           10                  1.00        10.00          10          10              10            10           20

samples
physical_tile  offset  duration  duration_ns  phase  epoch  kind     operation    kernel  metadata
-------------  ------  --------  -----------  -----  -----  ----     ---------    ------  --------
            9      10        10         6.67      1      0  compute  operation 1  add     block=1
)out",
         ""},
        {"query table: dimension columns with --wide",
         {"query", example("groups_by_semantic_metadata_value.json"), "--group-by", "metadata",
          "--metadata-key", "block", "--wide"},
         0,
         R"out(clock_hz: 1000000000
tile_count: 1  sample_count: 2  matched_sample_count: 2
profile_span_cycles: 30  profile_span_ns: 30.0

name  metadataKey  metadataValue  sample_count  tile_count  phase_count  phase_cycles  phase_ns  work_cycles  average_active_tiles  mean_cycles  p50_cycles  p95_cycles  maximum_cycles  first_offset  last_offset
----  -----------  -------------  ------------  ----------  -----------  ------------  --------  -----------  --------------------  -----------  ----------  ----------  --------------  ------------  -----------
1     block        1                         1           1            1            20      20.0           20                  1.00        20.00          20          20              20            10           30
0     block        0                         1           1            1            10      10.0           10                  1.00        10.00          10          10              10             0           10
)out",
         ""},
        {"query table: the columns named, in their order, in each table",
         {"query", example("format_tour.json"), "--samples", "2", "--columns",
          "name,p95_cycles,kind,duration_ms", "--columns", "offset"},
         0,
         R"out(clock_hz: 1000000000
tile_count: 4  sample_count: 8  matched_sample_count: 7
profile_span_cycles: 100  profile_span_ns: 100

name         p95_cycles
----         ----------
(no kernel)          25
gemm-f16             40

samples
kind     duration_ns  offset
----     -----------  ------
compute         60.0      20
compute         40.0      30
)out",
         ""},
        {"query csv: the same field names",
         {"query", example("format_tour.json"), "--group-by", "phase", "--sort-by", "name",
          "--format", "csv"},
         0,
         "name,epoch,phase,sample_count,tile_count,phase_count,phase_cycles,phase_ms,work_cycles,"
         "average_active_tiles,mean_cycles,p50_cycles,p95_cycles,maximum_cycles,first_offset,last_"
         "offset\n"
         "phase "
         "0/0,0,0,3,2,1,35,0.000035,55,1.5714285714285714,18.333333333333332,20,20,30,0,100\n"
         "phase 1/0,0,1,2,2,1,60,0.00006,100,1.6666666666666667,50.0,40,40,60,20,80\n"
         "phase 2/1,1,2,2,2,1,25,0.000025,40,1.6,20.0,15,15,25,70,95\n",
         ""},
        {"exchange table: totals above the rows",
         {"exchange", example("format_tour.json")},
         0,
         R"out(sample_count: 2
total  event_cycles: 20  send: 6  receive: 8
total  simultaneous: 2  partner_busy: 2  idle: 6

physical_tile  sample_index  operation     event_cycles  send  receive  simultaneous  partner_busy  idle
-------------  ------------  ---------     ------------  ----  -------  ------------  ------------  ----
            4             0  load weights            10     3        4             1             1     3
            7             0  load weights            10     3        4             1             1     3
)out",
         ""},
        {"exchange csv: data rows only",
         {"exchange", example("format_tour.json"), "--format", "csv"},
         0,
         "physical_tile,sample_index,phase,operation,event_cycles,send,receive,simultaneous,"
         "partner_busy,idle\n"
         "4,0,0,load weights,10,3,4,1,1,3\n"
         "7,0,0,load weights,10,3,4,1,1,3\n",
         ""},
        {"exchange table: every column",
         {"exchange", example("format_tour.json"), "--tile", "4", "--wide"},
         0,
         R"out(sample_count: 1
total  event_cycles: 10  send: 3  receive: 4
total  simultaneous: 1  partner_busy: 1  idle: 3

physical_tile  sample_index  phase  operation     event_cycles  send  receive  simultaneous  partner_busy  idle
-------------  ------------  -----  ---------     ------------  ----  -------  ------------  ------------  ----
            4             0      0  load weights            10     3        4             1             1     3
)out",
         ""},
        {"exchange json: totals with event_cycles",
         {"exchange", example("format_tour.json"), "--tile", "7", "--format", "json"},
         0,
         R"out({
  "sample_count": 1,
  "samples": [
    {
      "physical_tile": 7,
      "sample_index": 0,
      "phase": 0,
      "operation": "load weights",
      "event_cycles": 10,
      "send": 3,
      "receive": 4,
      "simultaneous": 1,
      "partner_busy": 1,
      "idle": 3
    }
  ],
  "total": {
    "event_cycles": 10,
    "send": 3,
    "receive": 4,
    "simultaneous": 1,
    "partner_busy": 1,
    "idle": 3
  }
}
)out",
         ""},
        {"calibrate table",
         {"calibrate", example("calibration_normalizes_merged_invocations.json"), "--target",
          "vek21", "--build-id", "test-build"},
         0,
         R"out(schema_version: 1
target: vek21
build_id: test-build
clock_hz: 1500000000
measurements: 1

kernel    dimensions                sample_count  minimum_cycles  median_cycles  p95_cycles  maximum_cycles  maximum_ns
------    ----------                ------------  --------------  -------------  ----------  --------------  ----------
gemm-f16  block=0, kernelSpec=Gemm             2              20             20          20              30        20.0
)out",
         ""},
        {"calibrate csv",
         {"calibrate", example("calibration_normalizes_merged_invocations.json"), "--target",
          "vek21", "--build-id", "test-build", "--format", "csv"},
         0,
         "kernel,dimensions,sample_count,minimum_cycles,median_cycles,p95_cycles,maximum_cycles,"
         "maximum_"
         "ms\n"
         "gemm-f16,\"{\"\"block\"\":\"\"0\"\",\"\"kernelSpec\"\":\"\"Gemm\"\"}\",2,20,20,20,30,0."
         "00002\n",
         ""},
        {"info table",
         {"info", example("format_tour.json")},
         0,
         "file: " + example("format_tour.json") + "\n" + R"out(clock_hz: 1000000000
tile_count: 4  empty_tile_count: 1
sample_count: 8

kind             sample_count
----             ------------
exchange                    2
compute                     3
synchronization             2
idle                        1

profile_span_cycles: 100  profile_span_ns: 100
shared_clock_span_cycles: 106  shared_clock_span_ns: 106

kernels
kernel    sample_count
------    ------------
""                   6
gemm-f16             2

operation_count: 5

operations
operation      sample_count
---------      ------------
barrier                   2
load weights              2
matmul/tile               2
""                        1
nothing to do             1

metadata
name         distinct_value_count  sample_count
----         --------------------  ------------
block                           2             4
invocations                     1             2
kernelSpec                      1             2

phases
phase  sample_count
-----  ------------
    0             4
    1             2
    2             2

tiles
physical_tile  sample_count
-------------  ------------
            4             3
            7             4
            9             0
           11             1
)out",
         ""},
        {"info json",
         {"info", example("format_tour.json"), "--format", "json"},
         0,
         "{\n  \"file\": \"" + example("format_tour.json") + "\",\n" +
             R"out(  "clock_hz": 1000000000,
  "tile_count": 4,
  "empty_tile_count": 1,
  "sample_count": 8,
  "kinds": [
    {
      "kind": "exchange",
      "sample_count": 2
    },
    {
      "kind": "compute",
      "sample_count": 3
    },
    {
      "kind": "synchronization",
      "sample_count": 2
    },
    {
      "kind": "idle",
      "sample_count": 1
    }
  ],
  "profile_span_cycles": 100,
  "profile_span_ms": 0.0001,
  "shared_clock_span_cycles": 106,
  "shared_clock_span_ms": 0.000106,
  "kernels": [
    {
      "kernel": "",
      "sample_count": 6
    },
    {
      "kernel": "gemm-f16",
      "sample_count": 2
    }
  ],
  "operation_count": 5,
  "operations": [
    {
      "operation": "barrier",
      "sample_count": 2
    },
    {
      "operation": "load weights",
      "sample_count": 2
    },
    {
      "operation": "matmul/tile",
      "sample_count": 2
    },
    {
      "operation": "",
      "sample_count": 1
    },
    {
      "operation": "nothing to do",
      "sample_count": 1
    }
  ],
  "metadata": [
    {
      "name": "block",
      "distinct_value_count": 2,
      "sample_count": 4
    },
    {
      "name": "invocations",
      "distinct_value_count": 1,
      "sample_count": 2
    },
    {
      "name": "kernelSpec",
      "distinct_value_count": 1,
      "sample_count": 2
    }
  ],
  "phases": [
    {
      "phase": 0,
      "sample_count": 4
    },
    {
      "phase": 1,
      "sample_count": 2
    },
    {
      "phase": 2,
      "sample_count": 2
    }
  ],
  "tiles": [
    {
      "physical_tile": 4,
      "sample_count": 3
    },
    {
      "physical_tile": 7,
      "sample_count": 4
    },
    {
      "physical_tile": 9,
      "sample_count": 0
    },
    {
      "physical_tile": 11,
      "sample_count": 1
    }
  ]
}
)out",
         ""},
    });
}

// A one-cycle-per-second clock and the fastest clock there is: milliseconds far above and far
// below 1, which a general format would write with an exponent.
TEST(Output, ExtremeClocksKeepFixedNotation) {
    // At 1 Hz a cycle lasts a second, so the end cycle, the largest unsigned 32-bit value, gives a
    // span of 4294967295 s. With six significant digits a general format would print that as
    // 4.29497e+09. The sample names only its kernel, and the expected tables show what stands in
    // for the rest: kind compute, phase 0, epoch 0 and a blank operation.
    const TemporaryFile slow(R"({"clock_hz": 1, "tiles": [{"physical_tile": 0, "samples": [
        {"step": {"kernel": "k"}, "start_cycle": 0, "end_cycle": 4294967295}]}]})");
    // The clock is the largest unsigned 64-bit value, 2^64 - 1. The same 4294967295 cycles then
    // last 1/(2^32 + 1) s, about 0.2328 ns or 2.3e-7 ms, which the info table must show as 0.23
    // under a heading in ns.
    const TemporaryFile fast(R"({"clock_hz": 18446744073709551615, "tiles": [
        {"physical_tile": 0, "samples": [
        {"step": {"kernel": "k"}, "start_cycle": 0, "end_cycle": 4294967295}]}]})");
    // Both files are named locals of the test, so they outlive the runs that read them, and their
    // paths can be built into the expected text. The slow clock moves the unit in the headings to
    // seconds, and the large figures widen their columns beyond the headings. The info case also
    // fixes how empty parts look: kinds without samples are listed with 0, and the metadata table
    // keeps its heading with no rows under it.
    expect_outputs({
        {"a 1 Hz clock: query with a listed sample",
         {"query", slow.path(), "--samples", "1", "--wide"},
         0,
         R"out(clock_hz: 1
tile_count: 1  sample_count: 1  matched_sample_count: 1
profile_span_cycles: 4294967295  profile_span_s: 4294967295

name  sample_count  tile_count  phase_count  phase_cycles     phase_s  work_cycles  average_active_tiles    mean_cycles  p50_cycles  p95_cycles  maximum_cycles  first_offset  last_offset
----  ------------  ----------  -----------  ------------     -------  -----------  --------------------    -----------  ----------  ----------  --------------  ------------  -----------
k                1           1            1    4294967295  4294967295   4294967295                  1.00  4294967295.00  4294967295  4294967295      4294967295             0   4294967295

samples
physical_tile  offset    duration  duration_s  phase  epoch  kind     operation  kernel  metadata
-------------  ------    --------  ----------  -----  -----  ----     ---------  ------  --------
            0       0  4294967295  4294967295      0      0  compute             k
)out",
         ""},
        {"a 1 Hz clock: calibrate",
         {"calibrate", slow.path(), "--target", "t", "--build-id", "b"},
         0,
         R"out(schema_version: 1
target: t
build_id: b
clock_hz: 1
measurements: 1

kernel  dimensions  sample_count  minimum_cycles  median_cycles  p95_cycles  maximum_cycles   maximum_s
------  ----------  ------------  --------------  -------------  ----------  --------------   ---------
k                              1      4294967295     4294967295  4294967295      4294967295  4294967295
)out",
         ""},
        {"the fastest clock: info",
         {"info", fast.path()},
         0,
         "file: " + fast.path() + "\n" + R"out(clock_hz: 18446744073709551615
tile_count: 1  empty_tile_count: 0
sample_count: 1

kind             sample_count
----             ------------
exchange                    0
compute                     1
synchronization             0
idle                        0

profile_span_cycles: 4294967295  profile_span_ns: 0.23
shared_clock_span_cycles: 4294967295  shared_clock_span_ns: 0.23

kernels
kernel  sample_count
------  ------------
k                  1

operation_count: 1

operations
operation  sample_count
---------  ------------
""                    1

metadata
name  distinct_value_count  sample_count
----  --------------------  ------------

phases
phase  sample_count
-----  ------------
    0             1

tiles
physical_tile  sample_count
-------------  ------------
            0             1
)out",
         ""},
    });
}

// Each case expects an empty standard output and one complete message on standard error, so a
// stray usage text or a half-written table would fail it. Lists inside the messages, such as the
// subcommands and the columns, are spelled out in full and must be extended here when the tool
// gains one.
TEST(Output, CommandLineErrorsInTheToolsOwnWords) {
    const std::string tour = example("format_tour.json");
    const std::string calibration = example("calibration_normalizes_merged_invocations.json");
    // The ending of errors found before a subcommand is known, which can only point to the general
    // help. It carries the final newline, so a message built with it must not add another.
    const std::string help = " (see vek-profile --help)\n";
    // The ending once the subcommand is known: help_of("query") gives " (see vek-profile query
    // --help)" and a newline. A case has to pass the subcommand it runs, as the exact comparison
    // would catch a pointer to another one's help.
    const auto help_of = [](const std::string& subcommand) {
        return " (see vek-profile " + subcommand + " --help)\n";
    };
    // The cases with status 2 end in one of the two help endings. The calibration case does not,
    // since its command line is valid and only the files disagree, so it has status 1 and a plain
    // newline. It is given three files, one at 1.5 GHz and then two at 1 GHz, and the message
    // names the first file and the first that differs from it, leaving out the third.
    expect_outputs({
        {"no subcommand",
         {},
         2,
         "",
         "vek-profile: a subcommand is required: query, exchange, calibrate, info, trace, "
         "report or diff" +
             help},
        {"only an option",
         {"--colour"},
         2,
         "",
         "vek-profile: a subcommand is required: query, exchange, calibrate, info, trace, "
         "report or diff" +
             help},
        {"unknown subcommand",
         {"bogus", tour},
         2,
         "",
         "vek-profile: unknown subcommand \"bogus\": expected query, exchange, calibrate, info, "
         "trace, report or diff" +
             help},
        {"format given twice",
         {"query", tour, "--format", "json", "--format", "csv"},
         2,
         "",
         "vek-profile: --format: given more than once" + help_of("query")},
        {"a value option given twice to another subcommand",
         {"calibrate", calibration, "--target", "a", "--build-id", "b", "--target", "c"},
         2,
         "",
         "vek-profile: --target: given more than once" + help_of("calibrate")},
        {"a flag given twice",
         {"query", tour, "--shared-clock", "--shared-clock"},
         2,
         "",
         "vek-profile: --shared-clock: given more than once" + help_of("query")},
        {"metadata grouping without its key",
         {"query", tour, "--group-by", "metadata"},
         2,
         "",
         "vek-profile: --group-by metadata needs --metadata-key NAME, the metadata entry naming "
         "the groups" +
             help_of("query")},
        {"metadata key with the default grouping",
         {"query", tour, "--metadata-key", "block"},
         2,
         "",
         "vek-profile: --metadata-key applies only to --group-by metadata" + help_of("query")},
        {"metadata key with another grouping",
         {"query", tour, "--group-by", "tile", "--metadata-key", "block"},
         2,
         "",
         "vek-profile: --metadata-key applies only to --group-by metadata" + help_of("query")},
        {"an unknown column",
         {"query", tour, "--columns", "name,tile"},
         2,
         "",
         "vek-profile: --columns: no column \"tile\"; the columns are name,epoch,phase,"
         "physicalTile,metadataKey,metadataValue,sample_count,tile_count,phase_count,phase_cycles,"
         "phase_ms,work_cycles,average_active_tiles,mean_cycles,p50_cycles,p95_cycles,maximum_"
         "cycles,first_offset,last_offset,physical_tile,offset,duration,duration_ms,kind,kernel,"
         "operation,metadata" +
             help_of("query")},
        {"an exchange column of the query",
         {"exchange", tour, "--columns", "sample_count"},
         2,
         "",
         "vek-profile: --columns: no column \"sample_count\"; the columns are physical_tile,"
         "sample_index,phase,operation,event_cycles,send,receive,simultaneous,partner_busy,idle" +
             help_of("exchange")},
        {"columns and wide together",
         {"query", tour, "--columns", "name", "--wide"},
         2,
         "",
         "vek-profile: --columns and --wide: give one or the other" + help_of("query")},
        {"columns of csv",
         {"exchange", tour, "--wide", "--format", "csv"},
         2,
         "",
         "vek-profile: --wide applies only to --format table" + help_of("exchange")},
        {"info has no csv",
         {"info", tour, "--format", "csv"},
         2,
         "",
         "vek-profile: --format: expected table or json, got \"csv\"" + help_of("info")},
        {"calibration clocks differ: both files and both clocks",
         {"calibrate", calibration, example("groups_parallel_samples_by_kernel.json"), tour,
          "--target", "t", "--build-id", "b"},
         1,
         "",
         "vek-profile: calibration failed: profile clock frequencies differ: " + calibration +
             " has 1500000000 Hz, " + example("groups_parallel_samples_by_kernel.json") +
             " has 1000000000 Hz\n"},
    });
    // Repeatable options stay repeatable.
    const ToolRun tiles =
        run_tool({"query", tour, "--tile", "4", "--tile", "7", "--format", "csv"});
    // Success alone is checked: it shows that a second --tile is accepted where a second --format
    // is refused above. The rows that the two tiles select are not compared.
    EXPECT_EQ(tiles.status, 0) << tiles.err;
}

// True when `text` holds a number in exponent notation: a digit, "e" or "E", an optional sign and
// a digit.
bool has_exponent(std::string_view text) {
    // The bounds check is inside the helper so that callers may ask about a position past the end
    // and get false. That is what lets a text ending in "1e" or "1e-" be examined without a length
    // test at each use.
    const auto digit = [&](std::size_t i) {
        return i < text.size() && text[i] >= '0' && text[i] <= '9';
    };
    // Starting at 1 keeps i - 1 from wrapping round at the first character, and loses nothing,
    // since an exponent letter must follow a digit. Empty text and a single character never enter
    // the loop and give false.
    for (std::size_t i = 1; i < text.size(); ++i) {
        // The digit before the letter is what keeps ordinary words out: in "gemm-f16" the "e"
        // follows a "g", and in "exchange" no "e" follows a digit.
        if ((text[i] != 'e' && text[i] != 'E') || !digit(i - 1)) {
            continue;
        }
        // In "4.29497e+09" the "e" is at 7 after the digit at 6, next becomes 8, the "+" there
        // moves it to 9, and the "0" found at 9 settles it.
        std::size_t next = i + 1;
        // At most one sign is skipped, and the length is tested first because the letter may be
        // the last character, as in "1e".
        if (next < text.size() && (text[next] == '-' || text[next] == '+')) {
            ++next;
        }
        // Without a digit here the search goes on rather than ending, as a later letter may still
        // belong to an exponent. The digits are matched inside words too, so an example file with
        // a kernel or operation named like "a1e5" would count as having one.
        if (digit(next)) {
            return true;
        }
    }
    return false;
}

// Tests the checker itself. The last test only expects false from has_exponent, so a checker that
// never found anything would let it pass for every table.
TEST(Output, ExponentsAreRecognised) {
    // These cover a negative exponent, a signed positive one, a capital letter without a sign, and
    // a number in the middle of other text, as it would stand in a table row.
    for (const char* text : {"3e-05", "4.29497e+09", "1E5", "x 2e7 y"}) {
        EXPECT_TRUE(has_exponent(text)) << text;
    }
    // The near misses: a small number in fixed notation, names the tables really contain, a letter
    // with no digit after it, and a letter with no digit before it.
    for (const char* text : {"0.000030", "exchange", "gemm-f16", "1e", "e5", "phase 2/1"}) {
        EXPECT_FALSE(has_exponent(text)) << text;
    }
}

// The widest line of `text`, in characters.
// The widest line of `text` in characters, leaving out a "file: " line: that shows the path as
// the user gave it, as long as it is wherever the tree is checked out.
std::size_t widest_line(const std::string& text) {
    // widest covers the lines already ended, and width the line being read. They are joined only
    // at a line break or at the end of the text.
    std::size_t widest = 0;
    std::size_t width = 0;
    bool counted = true;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        // Whether a line counts is decided once, at its first character, and holds until the next
        // line starts. Testing for 0 first keeps text[at - 1] from reading before the beginning.
        if (at == 0 || text[at - 1] == '\n') {
            // compare takes at most the characters that remain, so a last line shorter than six
            // characters simply differs from "file: " and is counted.
            counted = text.compare(at, 6, "file: ") != 0;
        }
        if (c == '\n') {
            // A "file: " line is measured like the others but enters as 0, which leaves the
            // maximum as it was. The width has to be reset for such a line too, or its length
            // would be added to the line after it.
            widest = std::max(widest, counted ? width : 0);
            width = 0;
        } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
            // Bytes of the form 10xxxxxx continue a UTF-8 character and are passed over, so a
            // two-byte "é" adds 1 and not 2. The limit is thus on characters, whatever number of
            // bytes a name takes.
            ++width;
        }
    }
    // Takes in a last line that has no newline. When the text ends with one, width is already 0
    // and changes nothing, and empty text gives 0.
    return std::max(widest, counted ? width : 0);
}

// Every table the tool writes for every example file, under every grouping and with listed
// samples, is free of exponent notation such as 3e-05 or 4.29497e+09, and with its default
// columns fits 120 characters.
TEST(Output, NoTableOfAnyExampleHasAnExponentOrALineOver120) {
    // Counted so that the check at the end can tell a real pass from a loop that found nothing to
    // run.
    std::size_t files = 0;
    // New example files are picked up without being listed here, so each one added must work with
    // all the commands below. The iterator does not enter subdirectories and promises no order,
    // which is why every failure message names the file.
    for (const auto& entry : std::filesystem::directory_iterator(example(""))) {
        if (entry.path().extension() != ".json") {
            continue;
        }
        ++files;
        const std::string file = entry.path().string();
        // Each command begins with its subcommand, which command.front() relies on in the
        // messages. Calibrate gets one file at a time, as profiles with different clocks are
        // refused together. None of the commands asks for --wide, whose extra columns go well past
        // 120 characters.
        std::vector<std::vector<std::string>> commands = {
            {"info", file},
            {"exchange", file},
            {"calibrate", file, "--target", "t", "--build-id", "b"},
            {"query", file, "--shared-clock", "--samples", "100"},
        };
        // --samples 100 adds the table of listed samples, whose offsets and durations are further
        // figures to check. Metadata is left out of this loop because that grouping is an error
        // without --metadata-key.
        for (const char* group_by : {"kind", "kernel", "operation", "phase", "tile"}) {
            commands.push_back({"query", file, "--group-by", group_by, "--samples", "100"});
        }
        // The key is the same for every file, so a profile must give status 0 here whether or not
        // its samples carry an entry named block.
        commands.push_back({"query", file, "--group-by", "metadata", "--metadata-key", "block"});
        for (const auto& command : commands) {
            const ToolRun run = run_tool(command);
            // The two checks after this one look only at standard output and would both pass on
            // the empty output of a failed run, so the status has to be checked as well.
            EXPECT_EQ(run.status, 0) << file << " " << command.front() << ": " << run.err;
            EXPECT_FALSE(has_exponent(run.out)) << file << " " << command.front() << ":\n"
                                                << run.out;
            // The whole output goes into the message because the width alone would not show which
            // table or column grew too wide.
            EXPECT_LE(widest_line(run.out), 120u) << file << " " << command.front() << ":\n"
                                                  << run.out;
        }
    }
    // A lower bound rather than an exact count, so adding examples needs no change here, while a
    // wrong or nearly empty directory fails instead of passing with little checked.
    EXPECT_GE(files, 8u);
}

}  // namespace
}  // namespace vek_profile_cli::testing
