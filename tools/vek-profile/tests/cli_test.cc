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

std::size_t line_count(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(Cli, FailsWithOneLineOnStandardErrorAndNothingOnStandardOutput) {
    const TemporaryFile bad(R"({"clock_hz": 1, "tiles": [{"physical_tile": 0, "samples": [
        {"step": {}, "start_cycle": 1, "end_cycle": -4}]}]})");
    const TemporaryFile other_clock(R"({"clock_hz": 1000000000, "tiles": []})");
    const std::string tour = example("format_tour.json");
    const std::string calibration = example("calibration_normalizes_merged_invocations.json");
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
         "\"colour\""},
        {"bad order", {"query", tour, "--sort-by", "size"}, 2, ""},
        {"bad kind", {"query", tour, "--kind", "Compute"}, 2, ""},
        {"tile not a number",
         {"query", tour, "--tile", "x"},
         2,
         "vek-profile: --tile: expected an unsigned integer no larger than 4294967295, got \"x\""},
        {"negative phase", {"query", tour, "--phase", "-1"}, 2, ""},
        {"limit out of range", {"query", tour, "--limit", "18446744073709551616"}, 2, ""},
        {"bad format",
         {"query", tour, "--format", "xml"},
         2,
         "vek-profile: --format: expected table or json or csv, got \"xml\""},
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
        {"calibration clocks differ",
         {"calibrate", calibration, other_clock.path(), "--target", "t", "--build-id", "b"},
         1,
         "vek-profile: calibration failed: profile clock frequencies differ: " + calibration +
             " has 1500000000 Hz, " + other_clock.path() + " has 1000000000 Hz"},
    };
    for (const Case& c : cases) {
        const ToolRun run = run_tool(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(line_count(run.err), 1u) << c.name << ": " << run.err;
        if (!c.error.empty()) {
            EXPECT_EQ(run.err, c.error + "\n") << c.name;
        }
    }
}

// A full standard output fails the run with one line, whether the output is written whole or,
// as the exchange rows are, a line at a time.
TEST(Cli, ReportsAStandardOutputThatCannotBeWritten) {
    const std::string tour = example("format_tour.json");
    const std::vector<std::vector<std::string>> cases = {
        {"query", tour},
        {"info", tour},
        {"exchange", tour},
        {"exchange", tour, "--format", "csv"},
        {"exchange", tour, "--format", "json"},
    };
    for (const std::vector<std::string>& arguments : cases) {
        const ToolRun run = run_tool_into(arguments, "/dev/full");
        EXPECT_EQ(run.status, 1) << arguments[0] << " " << arguments.size();
        EXPECT_EQ(run.err, "vek-profile: cannot write the output: No space left on device\n")
            << arguments[0] << " " << arguments.size();
    }
}

TEST(Cli, PrintsHelpForEverySubcommandAndTheVersion) {
    struct Case {
        std::vector<std::string> arguments;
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
    EXPECT_EQ(version.out, "vek-profile 0.1.0\n");
}

TEST(Cli, QueryCsvHasOneRowPerGroupOrPerListedSample) {
    const std::string profile = example("format_tour.json");
    const ToolRun groups =
        run_tool({"query", profile, "--group-by", "phase", "--sort-by", "name", "--format", "csv"});
    EXPECT_EQ(groups.status, 0) << groups.err;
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
    EXPECT_EQ(samples.out,
              "physical_tile,offset,duration,phase,epoch,kind,operation,kernel,metadata\n"
              "7,95,5,0,0,idle,nothing to do,,[]\n");
}

TEST(Cli, QueryOptionsReachTheQuery) {
    const std::string profile = example("format_tour.json");
    struct Case {
        const char* name;
        std::vector<std::string> options;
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
    const ToolRun limited = run_tool({"query", profile, "--format", "json", "--limit", "0"});
    EXPECT_NE(limited.out.find("\"groups\": [],"), std::string::npos) << limited.out;
}

std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Cli, ReadsStandardInputForDashInEverySubcommand) {
    const std::string tour = example("format_tour.json");
    const std::string calibration = example("calibration_normalizes_merged_invocations.json");
    struct Case {
        const char* name;
        std::vector<std::string> from_file;  // the same command on the file
        std::vector<std::string> from_input;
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
        ASSERT_EQ(expected.status, 0) << c.name << ": " << expected.err;
        const ToolRun run = run_tool_with_input(c.from_input, {file_text(c.input)});
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, expected.out) << c.name;
        EXPECT_EQ(run.err, "") << c.name;
    }
    const ToolRun info = run_tool_with_input({"info", "-"}, {file_text(tour)});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_EQ(info.out.rfind("file: standard input\n", 0), 0u) << info.out;
}

TEST(Cli, RefusesAStreamThatIsNotAProfileOnItsFirstByte) {
    struct Case {
        const char* name;
        std::string input;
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
    const std::size_t half = text.size() / 2;
    const ToolRun run = run_tool_with_input({"query", "-", "--format", "json"},
                                            {text.substr(0, half), text.substr(half)}, 1500);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, run_tool({"query", example("format_tour.json"), "--format", "json"}).out);
}

}  // namespace
}  // namespace vek_profile_cli::testing
