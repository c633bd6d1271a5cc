// The command line of vek-profile: exit statuses, error lines, help, version, the options that
// reach the query and the CSV forms. (output_test.cc pins whole outputs.)
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_tool.h"

namespace vek_profile_cli::testing {
namespace {

// Counts line feeds, not lines: a last line without its line feed is not counted. An error message
// that lost its final line feed would therefore give 0 and fail the checks for exactly one line.
std::size_t line_count(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Status 2 stands for a command line that is wrong in itself, status 1 for a valid command whose
// input files cannot be used. Either way standard output must stay empty, so that a caller who
// pipes the result never gets half of one.
TEST(Cli, FailsWithOneLineOnStandardErrorAndNothingOnStandardOutput) {
    // The end_cycle of -4 is the value the reader must refuse. It sits in the first sample of the
    // first tile, which is why the expected messages point at /tiles/0/samples/0/end_cycle. The
    // path of the file goes into the table below, so the file has to exist before the table is
    // built.
    const TemporaryFile bad(R"({"clock_hz": 1, "tiles": [{"physical_tile": 0, "samples": [
        {"step": {}, "start_cycle": 1, "end_cycle": -4}]}]})");
    // A well-formed profile with no tiles. Its clock of 1000000000 Hz differs from the 1500000000
    // Hz of the calibration example, and that difference alone must stop a calibration, even
    // though this file adds no samples.
    const TemporaryFile other_clock(R"({"clock_hz": 1000000000, "tiles": []})");
    const std::string tour = example("format_tour.json");
    // The error lines repeat this path just as it was passed on the command line, so the expected
    // text is built from the same string.
    const std::string calibration = example("calibration_normalizes_merged_invocations.json");
    // The numeric cases sit one past the edge of their range: 18446744073709551616 is 2^64 for a
    // limit, 4294967296 is 2^32 for a tile. In the calibrate cases the order matters: an
    // unreadable file is reported ahead of a clock mismatch that stands earlier in the list, and
    // of two unreadable files the first one given is named.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        std::string error;  // the whole line; empty: only its count is checked
    } cases[] = {
        {"no subcommand", {}, 2, ""},
        {"unknown subcommand", {"show", tour}, 2, ""},
        {"missing profile", {"query"}, 2, ""},
        {"unknown option", {"query", tour, "--colour"}, 2, ""},
        {"bad grouping",
         {"query", tour, "--group-by", "colour"},
         2,
         "vek-profile: --group-by: expected kind, kernel, operation, phase, tile or metadata, got "
         "\"colour\" (see vek-profile query --help)"},
        {"bad order", {"query", tour, "--sort-by", "size"}, 2, ""},
        {"bad kind", {"query", tour, "--kind", "Compute"}, 2, ""},
        {"tile not a number",
         {"query", tour, "--tile", "x"},
         2,
         "vek-profile: --tile: expected an unsigned integer no larger than 4294967295, got \"x\" "
         "(see vek-profile query --help)"},
        {"negative phase", {"query", tour, "--phase", "-1"}, 2, ""},
        {"limit out of range", {"query", tour, "--limit", "18446744073709551616"}, 2, ""},
        {"bad format",
         {"query", tour, "--format", "xml"},
         2,
         "vek-profile: --format: expected table or json or csv, got \"xml\" (see vek-profile "
         "query --help)"},
        {"calibrate without target", {"calibrate", calibration, "--build-id", "b"}, 2, ""},
        {"exchange bad tile", {"exchange", tour, "--tile", "4294967296"}, 2, ""},
        {"missing file",
         {"info", "/nonexistent/profile.json"},
         1,
         "vek-profile: /nonexistent/profile.json: cannot open: No such file or directory"},
        {"bad profile",
         {"query", bad.path()},
         1,
         "vek-profile: " + bad.path() +
             ": /tiles/0/samples/0/end_cycle: expected an unsigned 32-bit integer, got -4"},
        {"bad profile among good ones",
         {"calibrate", calibration, bad.path(), "--target", "t", "--build-id", "b"},
         1,
         ""},
        {"calibration: an unreadable file after a clock mismatch comes first",
         {"calibrate", calibration, other_clock.path(), bad.path(), "--target", "t", "--build-id",
          "b"},
         1,
         "vek-profile: " + bad.path() +
             ": /tiles/0/samples/0/end_cycle: expected an unsigned 32-bit integer, got -4"},
        {"calibration: the first of two unreadable files",
         {"calibrate", calibration, "/nonexistent/profile.json", bad.path(), "--target", "t",
          "--build-id", "b"},
         1,
         "vek-profile: /nonexistent/profile.json: cannot open: No such file or directory"},
        {"calibration clocks differ",
         {"calibrate", calibration, other_clock.path(), "--target", "t", "--build-id", "b"},
         1,
         "vek-profile: calibration failed: profile clock frequencies differ: " + calibration +
             " has 1500000000 Hz, " + other_clock.path() + " has 1000000000 Hz"},
    };
    // Command-line and input failures go through the same checks. The name of the case is added to
    // each failure message, because the loop would otherwise not show which row failed.
    for (const Case& c : cases) {
        const ToolRun run = run_tool(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        // This count is checked for the rows without an expected text too, so a usage error that
        // also printed the whole help would fail here.
        EXPECT_EQ(line_count(run.err), 1u) << c.name << ": " << run.err;
        if (!c.error.empty()) {
            // The table holds the line without its line feed, which is added here. The comparison
            // is of the whole text, prefix included.
            EXPECT_EQ(run.err, c.error + "\n") << c.name;
        }
    }
}

// A full standard output fails the run with one line, whether the output is written whole or,
// as the exchange rows are, a line at a time.
TEST(Cli, ReportsAStandardOutputThatCannotBeWritten) {
    const std::string tour = example("format_tour.json");
    // Three subcommands are covered, and exchange in its default, CSV and JSON forms. A write
    // error may show up only when buffered output is flushed, so success cannot be reported before
    // the last byte has gone out.
    const std::vector<std::vector<std::string>> cases = {
        {"query", tour},
        {"info", tour},
        {"exchange", tour},
        {"exchange", tour, "--format", "csv"},
        {"exchange", tour, "--format", "json"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        // On Linux a write to /dev/full fails with ENOSPC, which gives the text "No space left on
        // device" without having to fill a real disk.
        const ToolRun run = run_tool_into(arguments, "/dev/full");
        // The number of words is part of the label because three of the runs start with
        // "exchange": the plain one has 2 words, those with a format have 4.
        EXPECT_EQ(run.status, 1) << arguments[0] << " " << arguments.size();
        EXPECT_EQ(run.err, "vek-profile: cannot write the output: No space left on device\n")
            << arguments[0] << " " << arguments.size();
    }
}

// Help and version are results, not errors: they go to standard output with status 0. Only one
// telling word of each help text is pinned, so its wording can change without touching this test.
TEST(Cli, PrintsHelpForEverySubcommandAndTheVersion) {
    struct Case {
        std::vector<std::string> arguments;
        // For the top-level help this is the name of a subcommand; for the others it is an option
        // or the operand that the subcommand takes.
        const char* must_mention;
    } cases[] = {
        {{"--help"}, "calibrate"},          {{"query", "--help"}, "--operation-contains"},
        {{"exchange", "--help"}, "--tile"}, {{"calibrate", "--help"}, "--build-id"},
        {{"info", "--help"}, "PROFILE"},
    };
    for (const Case& c : cases) {
        const ToolRun run = run_tool(c.arguments);
        EXPECT_EQ(run.status, 0) << c.arguments.front();
        EXPECT_NE(run.out.find(c.must_mention), std::string::npos) << run.out;
        EXPECT_EQ(run.err, "");
    }
    const ToolRun version = run_tool({"--version"});
    EXPECT_EQ(version.status, 0);
    // Compared whole, so a change of the version number has to be made here as well.
    EXPECT_EQ(version.out, "vek-profile 0.1.0\n");
}

// The hint at the end of a usage error names the help of the subcommand that was used. With an
// unknown subcommand such as "show" there is none to name, and the hint falls back to the
// top-level --help.
TEST(Cli, UsageErrorsNameTheSubcommandsHelp) {
    const std::string tour = example("format_tour.json");
    const std::string calibration = example("calibration_normalizes_merged_invocations.json");
    // A window runs from --from up to but not including --to, so 5 to 5 holds no cycle and is
    // refused. The last case reaches the calibration example through ../examples/: the two path
    // strings differ, so a plain comparison of strings would not find the repeat, and the message
    // then gives both spellings.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        // Stored without the "vek-profile: " prefix and the final line feed, which are added where
        // the output is compared.
        std::string error;  // the whole line
    } cases[] = {
        {"unknown option",
         {"query", tour, "--colour"},
         "unknown option --colour (see vek-profile query --help)"},
        {"extra words, in the order given",
         {"trace", tour, "-o", "-", "a", "b", "c"},
         "unexpected arguments a b c (see vek-profile trace --help)"},
        {"one extra word",
         {"diff", tour, tour, "x"},
         "unexpected argument x (see vek-profile diff --help)"},
        {"option without its value",
         {"exchange", tour, "--tile"},
         "--tile needs a value (see vek-profile exchange --help)"},
        {"a checked value",
         {"trace", tour, "-o", "-", "--max-events", "x"},
         "--max-events: expected an unsigned integer no larger than 18446744073709551615, got "
         "\"x\" (see vek-profile trace --help)"},
        {"no subcommand named",
         {"show"},
         "unknown subcommand \"show\": expected query, exchange, calibrate, info, trace, report or "
         "diff "
         "(see vek-profile --help)"},
        {"an empty window",
         {"report", tour, "-o", "-", "--from", "5", "--to", "5"},
         "--from must be below --to: the window is the cycles from --from up to, not including, "
         "--to (see vek-profile report --help)"},
        {"standard input twice",
         {"calibrate", "-", "-", "--target", "t", "--build-id", "b"},
         "- (standard input) given more than once: it can be read only once (see vek-profile "
         "calibrate --help)"},
        {"one file twice",
         {"calibrate", calibration, calibration, "--target", "t", "--build-id", "b"},
         calibration +
             " given twice: its samples would count twice; --allow-duplicates accepts that (see "
             "vek-profile calibrate --help)"},
        {"one file under two names",
         {"calibrate", calibration,
          example("../examples/") + "calibration_normalizes_merged_"
                                    "invocations.json",
          "--target", "t", "--build-id", "b"},
         calibration + " and " + example("../examples/") +
             "calibration_normalizes_merged_invocations.json are one file: its samples would "
             "count twice; --allow-duplicates accepts that (see vek-profile calibrate --help)"},
    };
    for (const Case& c : cases) {
        const ToolRun run = run_tool(c.arguments);
        // Nothing but usage errors is listed here, so the status is fixed at 2 and not kept per
        // case.
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err, "vek-profile: " + c.error + "\n") << c.name;
    }
    // Asked for, the same file counts twice.
    const ToolRun twice = run_tool({"calibrate", calibration, calibration, "--target", "t",
                                    "--build-id", "b", "--allow-duplicates", "--format", "csv"});
    // The command that was refused in the table succeeds once --allow-duplicates is given.
    EXPECT_EQ(twice.status, 0) << twice.err;
    // The baseline: the same target, build id and format, with the file given once.
    const ToolRun once =
        run_tool({"calibrate", calibration, "--target", "t", "--build-id", "b", "--format", "csv"});
    // If the second copy were accepted but silently dropped, both outputs would be equal. The test
    // asks only for a difference and does not say which figures change.
    EXPECT_NE(twice.out, once.out);
}

TEST(Cli, HelpThatCannotBeWrittenSaysWhy) {
    // Help and version have an error line of their own, which says what could not be written; a
    // failed result says "the output" instead.
    for (const char* word : {"--help", "--version"}) {
        const ToolRun run = run_tool_into({word}, "/dev/full");
        EXPECT_EQ(run.status, 1) << word;
        // The word is compared as a std::string because == on two C string pointers would compare
        // addresses, not characters.
        EXPECT_EQ(run.err, std::string("vek-profile: cannot write the ") +
                               (word == std::string("--help") ? "help" : "version") +
                               " to standard output: No space left on device\n")
            << word;
    }
}

// An exchange step without an event window, one with a window, and a compute step.
constexpr const char* kWindowless = R"({"clock_hz": 1000, "tiles": [{"physical_tile": 3,
  "samples": [
    {"step": {"phase": 1, "operation": "sync data", "kind": "exchange"},
     "start_cycle": 0, "end_cycle": 10},
    {"step": {"phase": 2, "operation": "copy", "kind": "exchange", "exchange_event_cycles": 4,
              "exchange_activities": [{"kind": "send", "start_cycle": 0, "end_cycle": 2}]},
     "start_cycle": 10, "end_cycle": 20},
    {"step": {"phase": 2, "operation": "add", "kind": "compute"},
     "start_cycle": 20, "end_cycle": 30}]}]})";

// A filter that matches nothing is not a failure: the status stays 0 and the result is still
// written, with one line on standard error to explain why it is empty. When every filter matches
// something by itself but no sample passes them together, the note says so and blames no single
// option.
TEST(Cli, NotesTheFilterThatNothingCanMatch) {
    const std::string tour = example("format_tour.json");
    // Of its three samples two are exchanges, and one of those has no event window. That is the "1
    // of the 2" in the note expected below.
    const TemporaryFile windowless(kWindowless);
    // Repeated --tile values widen the choice, so tile 99 goes unmentioned once tile 4 has
    // samples; if none has any, the note lists them in ascending order, 98 before 99. The tour's
    // timeline ends at cycle 100, so offset 99 is the last one inside and 100 is past the end,
    // except with --shared-clock, where 100 brings no note. For exchange, the notes speak of
    // exchange samples only, even if other kinds of sample would match.
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string note;  // the line on standard error; empty: none
    } cases[] = {
        {"a tile without samples",
         {"query", tour, "--tile", "99"},
         "--tile 99: the profile has no samples on that tile; see vek-profile info"},
        {"an empty tile",
         {"query", tour, "--tile", "9"},
         "--tile 9: the profile has no samples on that tile; see vek-profile info"},
        {"one tile of two has samples", {"query", tour, "--tile", "99", "--tile", "4"}, ""},
        {"two tiles without samples",
         {"query", tour, "--tile", "99", "--tile", "98"},
         "--tile 98 --tile 99: the profile has no samples on those tiles; see vek-profile info"},
        {"a phase",
         {"query", tour, "--phase", "7"},
         "--phase 7: the profile has no samples in that phase; see vek-profile info"},
        {"a kind",
         {"query", windowless.path(), "--kind", "idle"},
         "--kind idle: the profile has no samples of that kind; see vek-profile info"},
        {"a kernel",
         {"query", tour, "--kernel", "nothere"},
         "--kernel \"nothere\": no step of the profile has that kernel; see vek-profile info"},
        {"an operation text",
         {"query", tour, "--operation-contains", "zzz"},
         "--operation-contains \"zzz\": no operation of the profile contains it; see "
         "vek-profile info"},
        {"an empty metadata name",
         {"query", tour, "--metadata", ""},
         "--metadata \"\": no step of the profile has a metadata entry of that name; see "
         "vek-profile info"},
        {"a metadata value",
         {"query", tour, "--metadata", "block=9"},
         "--metadata \"block=9\": no step of the profile has that value for \"block\"; see "
         "vek-profile info"},
        {"a point at the end",
         {"query", tour, "--at-offset", "100"},
         "--at-offset 100: past the end of the timeline, which ends at cycle 100"},
        {"a point on the last cycle", {"query", tour, "--at-offset", "99"}, ""},
        {"the end of the shared clock",
         {"query", tour, "--at-offset", "100", "--shared-clock"},
         ""},
        {"a window past the end",
         {"query", tour, "--from", "100"},
         "--from 100: past the end of the timeline, which ends at cycle 100"},
        {"filters that match apart but not together",
         {"query", tour, "--kind", "idle", "--kernel", "gemm-f16"},
         "no sample matched the filters together"},
        {"trace",
         {"trace", tour, "-o", "/dev/null", "--kernel", "x"},
         "--kernel \"x\": no step of the profile has that kernel; see vek-profile info"},
        {"report",
         {"report", tour, "-o", "/dev/null", "--tile", "99"},
         "--tile 99: the profile has no samples on that tile; see vek-profile info"},
        {"exchange: a phase without exchange samples",
         {"exchange", tour, "--tile", "4", "--phase", "1"},
         "--phase 1: the profile has no exchange samples in that phase; see vek-profile info"},
        {"exchange: an operation of another kind",
         {"exchange", tour, "--operation-contains", "bar"},
         "--operation-contains \"bar\": no exchange operation of the profile contains it; see "
         "vek-profile info"},
        {"exchange: no exchange samples",
         {"exchange", example("groups_parallel_samples_by_kernel.json")},
         "the profile has no exchange samples"},
        {"exchange: a step without an event window",
         {"exchange", windowless.path()},
         "1 of the 2 exchange samples have no event window (exchange_event_cycles 0 or absent), "
         "so their role counts are all 0"},
        {"exchange: only steps with a window", {"exchange", windowless.path(), "--phase", "2"}, ""},
    };
    for (const Case& c : cases) {
        const ToolRun run = run_tool(c.arguments);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        // An empty note demands an empty standard error, so a note that appears without cause
        // fails as surely as one that is missing.
        EXPECT_EQ(run.err, c.note.empty() ? "" : "vek-profile: " + c.note + "\n") << c.name;
        // The trace and report cases send their result to /dev/null with -o, so their standard
        // output is not looked at.
        if (c.arguments[0] != "trace" && c.arguments[0] != "report") {
            EXPECT_NE(run.out, "") << c.name;  // the result is written all the same
        }
    }
}

// Values of one option widen the choice, while different options narrow it: phases 2 and 1
// together keep both rows, but "sync" with phase 2 keeps none, because that operation runs in
// phase 1. A run that keeps no row still succeeds and prints the header.
TEST(Cli, ExchangeTakesTheQuerysTileAndStepFilters) {
    const TemporaryFile windowless(kWindowless);
    const std::string header =
        "physical_tile,sample_index,phase,operation,event_cycles,send,receive,simultaneous,"
        "partner_busy,idle\n";
    // Without an event window there are no cycles to divide among the roles, so event_cycles and
    // the five role counts are all 0.
    const std::string sync = "3,0,1,sync data,0,0,0,0,0,0\n";
    // The event window has 4 cycles and the send covers cycles 0 to 2, so send is 2 and the
    // remaining 4 - 2 = 2 are idle. The sample_index of 1 is the sample's place on its tile: it
    // stays 1 when a filter removes the row before it.
    const std::string copy = "3,1,2,copy,4,2,0,0,0,2\n";
    struct Case {
        const char* name;
        std::vector<std::string> options;
        // Rows come in the order of the profile, not in the order in which the phases were asked
        // for. The compute sample is in none of them.
        std::string rows;
    } cases[] = {
        {"all", {}, sync + copy},
        {"tile", {"--tile", "3"}, sync + copy},
        {"phase", {"--phase", "2"}, copy},
        {"phases", {"--phase", "2", "--phase", "1"}, sync + copy},
        {"operation", {"--operation-contains", "sync"}, sync},
        {"operation and phase", {"--operation-contains", "sync", "--phase", "2"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"exchange", windowless.path(), "--format", "csv"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolRun run = run_tool(arguments);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, header + c.rows) << c.name;
    }
    // The totals are those of the rows kept.
    const ToolRun table = run_tool({"exchange", windowless.path(), "--phase", "2"});
    // A search backwards that may only start at position 0 is a test for a prefix, so the rows
    // below the totals are left open. Had the sync step been counted, sample_count would be 2.
    EXPECT_EQ(table.out.rfind("sample_count: 1\ntotal  event_cycles: 4  send: 2  receive: 0\n"
                              "total  simultaneous: 0  partner_busy: 0  idle: 2\n",
                              0),
              0u)
        << table.out;
}

// With --samples the CSV changes its shape: it has one row per matching sample and other columns,
// in place of the rows per group.
TEST(Cli, QueryCsvHasOneRowPerGroupOrPerListedSample) {
    const std::string profile = example("format_tour.json");
    const ToolRun groups =
        run_tool({"query", profile, "--group-by", "phase", "--sort-by", "name", "--format", "csv"});
    EXPECT_EQ(groups.status, 0) << groups.err;
    // The derived figures follow from the counts. In phase 0, 55 work cycles over 35 phase cycles
    // give 1.571 active tiles, and 55 over 3 samples a mean of 18.33. Its offsets run from 0 to
    // 100 though it was active for only 35 cycles, so phase_cycles is not last_offset minus
    // first_offset. Names are phase/epoch: "phase 2/1" is phase 2 of epoch 1.
    EXPECT_EQ(groups.out,
              "name,epoch,phase,sample_count,tile_count,phase_count,phase_cycles,phase_ms,"
              "work_cycles,average_active_tiles,mean_cycles,p50_cycles,p95_cycles,"
              "maximum_cycles,first_offset,last_offset\n"
              "phase 0/0,0,0,3,2,1,35,0.000035,55,1.5714285714285714,18.333333333333332,20,20,30,0,"
              "100\n"
              "phase 1/0,0,1,2,2,1,60,0.00006,100,1.6666666666666667,50.0,40,40,60,20,80\n"
              "phase 2/1,1,2,2,2,1,25,0.000025,40,1.6,20.0,15,15,25,70,95\n");

    const ToolRun samples = run_tool({"query", profile, "--kind", "idle", "--operation-contains",
                                      "nothing", "--samples", "3", "--format", "csv"});
    EXPECT_EQ(samples.status, 0) << samples.err;
    // Up to 3 samples were asked for and one matches, so there is one row. It starts at 95 and
    // lasts 5 cycles, which takes it to the end of the timeline at 100. A missing kernel is an
    // empty field, while missing metadata is written as [].
    EXPECT_EQ(samples.out,
              "physical_tile,offset,duration,phase,epoch,kind,operation,kernel,metadata\n"
              "7,95,5,0,0,idle,nothing to do,,[]\n");
}

// An option that was parsed but never handed on would leave the count at the full 7, so most cases
// expect a smaller number. Tiles 4 and 7 together bring back all 7, which shows that a repeated
// option adds to the first and does not replace it.
TEST(Cli, QueryOptionsReachTheQuery) {
    const std::string profile = example("format_tour.json");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        // The comma after the number is part of the text searched for, so that an expected 2
        // cannot match 20. An empty kernel must select the 5 samples without a kernel; treated as
        // no filter, it would give 7.
        const char* expected_matched;
    } cases[] = {
        {"no filter", {}, "\"matched_sample_count\": 7,"},
        {"one tile", {"--tile", "4"}, "\"matched_sample_count\": 3,"},
        {"repeated tile", {"--tile", "4", "--tile", "7"}, "\"matched_sample_count\": 7,"},
        {"phase", {"--phase", "2"}, "\"matched_sample_count\": 2,"},
        {"metadata name only", {"--metadata", "kernelSpec"}, "\"matched_sample_count\": 2,"},
        {"metadata name and value", {"--metadata", "block=0"}, "\"matched_sample_count\": 2,"},
        {"empty kernel is a filter", {"--kernel", ""}, "\"matched_sample_count\": 5,"},
        {"operation text", {"--operation-contains", "/"}, "\"matched_sample_count\": 2,"},
        {"kind", {"--kind", "synchronization"}, "\"matched_sample_count\": 2,"},
        {"time point", {"--at-offset", "0"}, "\"matched_sample_count\": 2,"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = {"query", profile, "--format", "json"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolRun run = run_tool(arguments);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_NE(run.out.find(c.expected_matched), std::string::npos) << c.name << run.out;
    }
    // A limit of 0 means no groups at all, not "no limit".
    const ToolRun limited = run_tool({"query", profile, "--format", "json", "--limit", "0"});
    EXPECT_NE(limited.out.find("\"groups\": [],"), std::string::npos) << limited.out;
}

// Binary mode keeps the bytes as they are on disk, so what is piped in equals what the tool reads
// from the file. A file that cannot be opened gives an empty string.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The output for a file serves as the expected output for the same bytes on standard input, so no
// text has to be pinned here.
TEST(Cli, ReadsStandardInputForDashInEverySubcommand) {
    const std::string tour = example("format_tour.json");
    const std::string calibration = example("calibration_normalizes_merged_invocations.json");
    struct Case {
        const char* name;
        std::vector<std::string> from_file;  // the same command on the file
        std::vector<std::string> from_input;
        // The path of the file, not its content: the loop reads it just before the run.
        std::string input;
    } cases[] = {
        {"query", {"query", tour, "--format", "json"}, {"query", "-", "--format", "json"}, tour},
        {"exchange", {"exchange", tour}, {"exchange", "-"}, tour},
        {"calibrate",
         {"calibrate", calibration, "--target", "t", "--build-id", "b"},
         {"calibrate", "-", "--target", "t", "--build-id", "b"},
         calibration},
    };
    for (const Case& c : cases) {
        const ToolRun expected = run_tool(c.from_file);
        // Stops the test if the reference run fails, since two failed runs with the same empty
        // output would otherwise compare equal.
        ASSERT_EQ(expected.status, 0) << c.name << ": " << expected.err;
        const ToolRun run = run_tool_with_input(c.from_input, {file_text(c.input)});
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, expected.out) << c.name;
        EXPECT_EQ(run.err, "") << c.name;
    }
    // info stands apart from the table because its output starts with the name of its source,
    // which is "standard input" here and so differs from a run on the file.
    const ToolRun info = run_tool_with_input({"info", "-"}, {file_text(tour)});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out.rfind("file: standard input\n", 0), 0u) << info.out;
}

// Three ways not to be a profile get three different messages: a byte that cannot start JSON is
// reported with its position, a JSON value of the wrong type by that type, and an empty stream as
// an empty file. The blanks before the array are skipped.
TEST(Cli, RefusesAStreamThatIsNotAProfileOnItsFirstByte) {
    struct Case {
        const char* name;
        std::string input;
        // Unlike in the tables above, this is the complete standard error, prefix and line feed
        // included.
        std::string error;
    } cases[] = {
        {"binary", std::string(1 << 20, '\0'),
         "vek-profile: standard input: /: expected well-formed JSON: expected a JSON object, got "
         "byte 0x00 (line 1, column 1)\n"},
        {"an array", "  [1, 2]",
         "vek-profile: standard input: /: expected a JSON object, got an array\n"},
        {"nothing", "",
         "vek-profile: standard input: /: expected a JSON object, got an empty file\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = run_tool_with_input({"info", "-"}, {c.input});
        EXPECT_EQ(run.status, 1) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err, c.error) << c.name;
    }
}

TEST(Cli, ShowsNoProgressWhenStandardErrorIsNotATerminal) {
    // A load from a pipe that stalls for longer than the second after which a terminal would
    // see the indicator.
    const std::string text = file_text(example("format_tour.json"));
    // The two pieces join to the whole text without a gap, so the stall falls in the middle of the
    // JSON document, while the load is under way.
    const std::size_t half = text.size() / 2;
    const ToolRun run = run_tool_with_input({"query", "-", "--format", "json"},
                                            {text.substr(0, half), text.substr(half)}, 1500);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // The same output as from the file shows that a read which stops halfway and goes on later
    // loses nothing.
    EXPECT_EQ(run.out, run_tool({"query", example("format_tour.json"), "--format", "json"}).out);
}

}  // namespace
}  // namespace vek_profile_cli::testing
