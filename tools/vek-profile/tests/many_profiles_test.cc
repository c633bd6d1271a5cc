// Several profiles in one command (query, exchange and info over PROFILE... or --files-from), and
// --threads on every subcommand: each profile's result is the one it gives alone, shown under its
// name in the order given, and no thread count changes a byte of any output.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "run_tool.h"

namespace vek_profile_cli::testing {
namespace {

// Returns the bytes unchanged, so that they can be fed to the tool's standard input as an exact
// copy of the file.
std::string file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// getline drops the line feeds, so text with and without a final one gives the same lines, and
// empty text gives none. Blank lines in between are kept.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The first list is taken by value, so a test can extend the same base command again and again
// without changing it.
std::vector<std::string> with(std::vector<std::string> words,
                              const std::vector<std::string>& more) {
    words.insert(words.end(), more.begin(), more.end());
    return words;
}

// A profile of `tiles` tiles of `samples_per_tile` samples each, over a few kernels, phases and
// exchange windows: large enough that its samples arrays span many of the reader's pieces.
std::string generated_profile(int tiles, int samples_per_tile) {
    // Nothing here is random: the text depends on the two arguments alone, so a failure can be
    // repeated with the same profile.
    std::string text = R"({"clock_hz": 1330000000, "steps": [)";
    const char* kernels[] = {"matmul", "softmax", "gather"};
    for (int step = 0; step < 12; ++step) {
        text += step == 0 ? "" : ",";
        // Steps 3, 7 and 11 are exchanges, in phases 0, 1 and 2. The nine others are compute steps
        // that take the three kernels in turn, so groupings by kind, kernel and phase each have
        // more than one group.
        if (step % 4 == 3) {
            text += R"({"kind": "exchange", "operation": "exchange/)" + std::to_string(step) +
                    R"(", "phase": )" + std::to_string(step % 3) +
                    R"(, "exchange_event_cycles": 40, "exchange_activities": [)"
                    R"({"kind": "send", "start_cycle": 0, "end_cycle": 10},)"
                    R"({"kind": "receive", "start_cycle": 5, "end_cycle": 25}]})";
        } else {
            text += R"({"kind": "compute", "operation": "op/)" + std::to_string(step) +
                    R"(", "kernel": ")" + kernels[step % 3] + R"(", "phase": )" +
                    std::to_string(step % 3) + "}";
        }
    }
    text += R"(], "tiles": [)";
    for (int tile = 0; tile < tiles; ++tile) {
        text += tile == 0 ? "" : ",";
        text += R"({"physical_tile": )" + std::to_string(tile) + R"(, "samples": [)";
        std::uint64_t cycle = static_cast<std::uint64_t>(tile) * 7;
        for (int i = 0; i < samples_per_tile; ++i) {
            // Lengths run from 20 to 109 cycles and vary with both the sample and the tile: sample
            // 2 of tile 1 gives 74 + 11 = 85, so 105 cycles.
            const std::uint64_t length = 20 + static_cast<std::uint64_t>((i * 37 + tile * 11) % 90);
            text += i == 0 ? "" : ",";
            // The tile number shifts the step, so at the same index neighbouring tiles are in
            // different steps.
            text += R"({"step": )" + std::to_string((i + tile) % 12) + R"(, "start_cycle": )" +
                    std::to_string(cycle) + R"(, "end_cycle": )" + std::to_string(cycle + length) +
                    "}";
            // The gap of 0 to 4 cycles keeps the samples of a tile in order and free of overlap.
            // At no more than 113 cycles each, 2500 samples end far below the 32-bit limit of a
            // cycle.
            cycle += length + static_cast<std::uint64_t>(i % 5);
        }
        text += "]}";
    }
    return text + "]}";
}

TEST(ManyProfiles, JsonHoldsEachProfilesOwnReportInTheOrderGiven) {
    const std::string tour = example("format_tour.json");
    const std::string kernels = example("groups_parallel_samples_by_kernel.json");
    // One file is given twice, with another in between. Merging duplicates or sorting by name
    // would change the output and fail.
    const std::vector<std::string> files = {kernels, tour, kernels};
    const std::vector<std::vector<std::string>> commands = {
        {"query", "--format", "json"},
        {"query", "--format", "json", "--group-by", "tile", "--samples", "2"},
        {"exchange", "--format", "json"},
        {"info", "--format", "json"},
    };
    for (const auto& command : commands) {
        // The expected document is put together from the output of single runs, so the test needs
        // no stored copy of any report. The file names go in as they are, which works because
        // these paths hold nothing that JSON has to escape.
        std::string expected = "{\"profiles\":[";
        for (std::size_t i = 0; i < files.size(); ++i) {
            const ToolRun alone = run_tool(with(command, {files[i]}));
            ASSERT_EQ(alone.status, 0) << command[0] << ": " << alone.err;
            // The step below cuts off the last character of the output, so it has to be a line
            // feed and not the end of the report.
            ASSERT_TRUE(alone.out.ends_with("\n")) << command[0];
            expected += (i == 0 ? "{\"file\":\"" : ",{\"file\":\"") + files[i] +
                        "\",\"report\":" + alone.out.substr(0, alone.out.size() - 1) + "}";
        }
        expected += "]}\n";
        const ToolRun run = run_tool(with(command, files));
        EXPECT_EQ(run.status, 0) << command[0] << ": " << run.err;
        EXPECT_EQ(run.out, expected) << command[0];
    }
}

TEST(ManyProfiles, CsvGainsAProfileColumnAndKeepsEachProfilesRows) {
    const std::string tour = example("format_tour.json");
    const std::string kernels = example("groups_parallel_samples_by_kernel.json");
    const std::vector<std::string> files = {tour, kernels, tour};
    const std::vector<std::vector<std::string>> commands = {
        {"query", "--format", "csv"},
        {"query", "--format", "csv", "--group-by", "phase"},
        {"query", "--format", "csv", "--samples", "3"},
        {"exchange", "--format", "csv"},
    };
    for (const auto& command : commands) {
        std::string header;
        std::string rows;
        for (const std::string& file : files) {
            const ToolRun alone = run_tool(with(command, {file}));
            ASSERT_EQ(alone.status, 0) << command[0] << ": " << alone.err;
            const std::vector<std::string> lines = lines_of(alone.out);
            ASSERT_FALSE(lines.empty());
            // Each file alone gives the same header for the same command, so it does not matter
            // that the last one is kept. The combined output must hold it once, with the new
            // column in front.
            header = "profile," + lines[0] + "\n";
            for (std::size_t i = 1; i < lines.size(); ++i) {
                // Rows keep their order within a profile, and the profiles keep theirs. The name
                // needs no quoting here, as the example paths hold no comma.
                rows += file + "," + lines[i] + "\n";
            }
        }
        const ToolRun run = run_tool(with(command, files));
        EXPECT_EQ(run.status, 0) << command[0] << ": " << run.err;
        EXPECT_EQ(run.out, header + rows) << command[0] << " " << command.back();
    }
}

// The first word of each line of `text` that begins with one of `names`, in order.
std::vector<std::string> row_names(const std::string& text, const std::vector<std::string>& names) {
    std::vector<std::string> found;
    for (const std::string& line : lines_of(text)) {
        for (const std::string& name : names) {
            // The space after the name demands a whole first word, so a path that merely begins
            // with another one is not taken for it. Lines such as headers match no name and are
            // left out.
            if (line.starts_with(name + " ")) {
                found.push_back(name);
                break;
            }
        }
    }
    return found;
}

TEST(ManyProfiles, TablesShowEveryRowUnderItsProfileInTheOrderGiven) {
    const std::string tour = example("format_tour.json");
    const std::string kernels = example("groups_parallel_samples_by_kernel.json");
    struct Case {
        const char* name;
        std::vector<std::string> command;
        std::vector<std::string> rows;  // the profile of each row, in order
    } cases[] = {
        // Totals, then the groups: tour has 2 kernel groups, the other 1.
        {"query", {"query", tour, kernels}, {tour, kernels, tour, tour, kernels}},
        {"query with listed samples",
         {"query", kernels, tour, "--samples", "1"},
         {kernels, tour, kernels, tour, tour, kernels, tour}},
        // Totals, then the exchange samples: tour has 2, the other none.
        {"exchange", {"exchange", kernels, tour}, {kernels, tour, tour, tour}},
    };
    for (const Case& c : cases) {
        const ToolRun run = run_tool(c.command);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        // Only the first word of each row is compared, so the test holds whatever the widths or
        // figures of the other columns are, while a missing, extra or misplaced row still fails.
        EXPECT_EQ(row_names(run.out, {tour, kernels}), c.rows) << c.name << "\n" << run.out;
        EXPECT_TRUE(run.out.starts_with("profile ")) << c.name << "\n" << run.out;
    }
    // info shows each profile's summary, whole, one after another.
    const ToolRun tour_info = run_tool({"info", tour});
    const ToolRun kernels_info = run_tool({"info", kernels});
    const ToolRun both = run_tool({"info", tour, kernels});
    EXPECT_EQ(both.status, 0) << both.err;
    // For `info` there is no shared table: the two single outputs are joined with one extra line
    // feed between them.
    EXPECT_EQ(both.out, tour_info.out + "\n" + kernels_info.out);
}

TEST(ManyProfiles, StandardInputIsOneOfThemUnderItsName) {
    const std::string tour = example("format_tour.json");
    // Giving the same file twice yields the reference: the run with standard input must differ
    // from it in the names of the second half only.
    const ToolRun from_files = run_tool({"query", tour, tour, "--format", "csv"});
    const ToolRun run =
        run_tool_with_input({"query", tour, "-", "--format", "csv"}, {file_text(tour)});
    EXPECT_EQ(run.status, 0) << run.err;
    // The rows of the second profile carry "standard input" instead of the file's name.
    const std::vector<std::string> lines = lines_of(from_files.out);
    ASSERT_GT(lines.size(), 1u);
    const std::size_t per_file = (lines.size() - 1) / 2;
    std::string expected = lines[0] + "\n";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        expected += i <= per_file ? lines[i] + "\n"
                                  : "standard input" + lines[i].substr(tour.size()) + "\n";
    }
    EXPECT_EQ(run.out, expected);
}

TEST(ManyProfiles, FilesFromReadsOneNamePerLineFromAFileOrStandardInput) {
    const std::string tour = example("format_tour.json");
    const std::string kernels = example("groups_parallel_samples_by_kernel.json");
    const ToolRun expected = run_tool({"query", tour, kernels, tour, "--format", "json"});
    ASSERT_EQ(expected.status, 0) << expected.err;
    // There is no line feed after the last name, so the same string serves as the unterminated
    // list, and adding one makes the regular list.
    const std::string names = tour + "\n" + kernels + "\n" + tour;
    const TemporaryFile list(names + "\n");
    const TemporaryFile unterminated(names);
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;
    } cases[] = {
        {"a list file", {"--files-from", list.path()}, ""},
        {"a list without a final line feed", {"--files-from", unterminated.path()}, ""},
        {"the list on standard input", {"--files-from", "-"}, names + "\n"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> arguments = with({"query", "--format", "json"}, c.arguments);
        // An empty input in the table means that the case does not use standard input at all, and
        // the tool is then run without any.
        const ToolRun run =
            c.input.empty() ? run_tool(arguments) : run_tool_with_input(arguments, {c.input});
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, expected.out) << c.name;
    }
    const TemporaryFile one(tour + "\n");
    // A list with a single name must act like that name on the command line: the plain output of
    // one profile, without the form used for several.
    EXPECT_EQ(run_tool({"info", "--files-from", one.path()}).out, run_tool({"info", tour}).out);
}

// Each case must fail before anything is printed, with status 2 and one line that points to the
// help of the subcommand used. In the case of the list that comes from standard input, the dash on
// its second line asks for the same stream again.
TEST(ManyProfiles, UsageErrorsOfTheProfileList) {
    const std::string tour = example("format_tour.json");
    const TemporaryFile blank(tour + "\n\n" + tour + "\n");
    const TemporaryFile empty("");
    // Both dashes come from the list and not from the command line, so the rule of reading
    // standard input once has to be applied to the names after the list is read.
    const TemporaryFile two_dashes("-\n" + tour + "\n-\n");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        std::string input;  // on standard input, when not empty
        std::string error;
    } cases[] = {
        {"no profile", {"query"}, "", "a PROFILE, or --files-from LIST, is required"},
        {"both",
         {"exchange", tour, "--files-from", empty.path()},
         "",
         "give either PROFILE... or --files-from LIST"},
        {"a blank line",
         {"info", "--files-from", blank.path()},
         "",
         "--files-from: line 2 of " + blank.path() + " is blank; give one profile file per line"},
        {"an empty list",
         {"query", "--files-from", empty.path()},
         "",
         "--files-from: " + empty.path() + " names no profile"},
        {"a missing list",
         {"query", "--files-from", "/nonexistent/list"},
         "",
         "--files-from: cannot read /nonexistent/list: No such file or directory"},
        {"- as list and profile",
         {"query", "--files-from", "-"},
         tour + "\n-\n",
         "- (standard input) cannot be both the list of --files-from and a profile"},
        {"- twice",
         {"query", "-", tour, "-"},
         "",
         "- (standard input) given more than once: it can be read only once"},
        {"- twice in a list",
         {"query", "--files-from", two_dashes.path()},
         "",
         "- (standard input) given more than once: it can be read only once"},
    };
    for (const Case& c : cases) {
        const ToolRun run =
            c.input.empty() ? run_tool(c.arguments) : run_tool_with_input(c.arguments, {c.input});
        EXPECT_EQ(run.status, 2) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        // The whole error output is compared, so an additional line or a second message fails as
        // well. The first argument is the subcommand, which the hint repeats.
        EXPECT_EQ(run.err,
                  "vek-profile: " + c.error + " (see vek-profile " + c.arguments[0] + " --help)\n")
            << c.name;
    }
}

TEST(ManyProfiles, AMissingOrBadFileFailsTheWholeCommandWithItsOneLine) {
    const std::string tour = example("format_tour.json");
    // The file is well-formed JSON with one bad value, the end cycle of -4, so the message must
    // give the path to that value inside the document.
    const TemporaryFile bad(R"({"clock_hz": 1, "tiles": [{"physical_tile": 0, "samples": [
        {"step": {}, "start_cycle": 1, "end_cycle": -4}]}]})");
    const std::string bad_line = "vek-profile: " + bad.path() +
                                 ": /tiles/0/samples/0/end_cycle: expected an unsigned 32-bit "
                                 "integer, got -4\n";
    const std::string missing_line =
        "vek-profile: /nonexistent/a.json: cannot open: No such file or directory\n";
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::string error;  // the first failing file's line, in the order given
    } cases[] = {
        {"missing last", {tour, tour, "/nonexistent/a.json"}, missing_line},
        {"bad first", {bad.path(), tour}, bad_line},
        {"bad then missing", {tour, bad.path(), "/nonexistent/a.json"}, bad_line},
        {"missing then bad", {"/nonexistent/a.json", tour, bad.path()}, missing_line},
    };
    for (const Case& c : cases) {
        for (const std::string command : {"query", "exchange", "info"}) {
            // With several threads a later file may well fail earlier in time. The error must
            // still be that of the first failing file in the order given, so "bad then missing"
            // and "missing then bad" have different expected lines.
            for (const std::string threads : {"1", "2", "8"}) {
                const ToolRun run = run_tool(
                    with(with({command}, c.files), {"--threads", threads, "--format", "json"}));
                EXPECT_EQ(run.status, 1) << c.name << " " << command << " " << threads;
                // Nothing may be printed for the good files either, even when they come before the
                // failing one, so that a partial result cannot be taken for a whole one.
                EXPECT_EQ(run.out, "") << c.name << " " << command << " " << threads;
                EXPECT_EQ(run.err, c.error) << c.name << " " << command << " " << threads;
            }
        }
    }
}

TEST(ManyProfiles, NotesNameTheirProfile) {
    const std::string tour = example("format_tour.json");
    const std::string kernels = example("groups_parallel_samples_by_kernel.json");
    const ToolRun alone = run_tool({"exchange", kernels});
    ASSERT_EQ(alone.status, 0) << alone.err;
    // Checked first because the comparison at the end cuts these 13 characters, "vek-profile: ",
    // off the note.
    ASSERT_TRUE(alone.err.starts_with("vek-profile: ")) << alone.err;
    const ToolRun run = run_tool({"exchange", tour, kernels, "--format", "csv"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The name goes between the tool's prefix and the note. The comparison covers all of the error
    // output, so the first profile must not add a note of its own.
    EXPECT_EQ(run.err, "vek-profile: " + kernels + ": " + alone.err.substr(13));
}

TEST(Threads, EveryCountGivesTheSameBytes) {
    // The large profile has 24 * 2500 = 60,000 samples and the small one 3 * 40 = 120. Work of
    // such unequal size can finish out of order, which would show if results were written as they
    // come in.
    const TemporaryFile big(generated_profile(24, 2500));
    const TemporaryFile small(generated_profile(3, 40));
    const std::string html = big.path() + ".html";
    // `trace` and `report` write to standard output by means of "-o -", so that the comparison of
    // `out` covers them like the other subcommands.
    const std::vector<std::vector<std::string>> commands = {
        {"query", big.path()},
        {"query", big.path(), "--group-by", "phase", "--samples", "5", "--format", "json"},
        {"query", small.path(), big.path(), small.path(), "--format", "csv"},
        {"exchange", big.path(), "--format", "csv"},
        {"exchange", small.path(), big.path()},
        {"info", big.path(), small.path(), "--format", "json"},
        {"diff", big.path(), small.path(), "--format", "json"},
        {"calibrate", big.path(), "--target", "t", "--build-id", "b", "--format", "json"},
        {"trace", big.path(), "-o", "-", "--kind", "exchange"},
        {"report", big.path(), "-o", "-"},
    };
    for (const auto& command : commands) {
        // The run with one thread is the reference. It must succeed with some output, otherwise
        // the comparisons below would only show that two empty results are equal.
        const ToolRun one = run_tool(with(command, {"--threads", "1"}));
        ASSERT_EQ(one.status, 0) << command[0] << ": " << one.err;
        ASSERT_FALSE(one.out.empty()) << command[0];
        for (const std::string threads : {"2", "8"}) {
            const ToolRun run = run_tool(with(command, {"--threads", threads}));
            EXPECT_EQ(run.status, 0) << command[0] << " " << threads << ": " << run.err;
            // EXPECT_TRUE on a comparison, where EXPECT_EQ would print both outputs in full on a
            // failure, and these can be very large.
            EXPECT_TRUE(run.out == one.out) << command[0] << " --threads " << threads;
            EXPECT_EQ(run.err, one.err) << command[0] << " --threads " << threads;
        }
        // The default, the machine's threads, too.
        EXPECT_TRUE(run_tool(command).out == one.out) << command[0];
    }
}

TEST(Threads, ACountBelowOneOrNotANumberIsAUsageError) {
    const std::string tour = example("format_tour.json");
    // Each subcommand is listed with the arguments it needs to run, so that the thread count is
    // the only thing wrong with the command line.
    const std::vector<std::vector<std::string>> commands = {
        {"query", tour},
        {"exchange", tour},
        {"info", tour},
        {"calibrate", tour, "--target", "t", "--build-id", "b"},
        {"trace", tour, "-o", "-"},
        {"report", tour, "-o", "-"},
        {"diff", tour, tour},
    };
    struct Case {
        std::string word;
        std::string error;
    } cases[] = {
        {"0", "--threads: expected at least 1 thread, got 0"},
        {"x", "--threads: expected an unsigned integer no larger than 4096, got \"x\""},
        {"4097", "--threads: expected an unsigned integer no larger than 4096, got \"4097\""},
        {"-1", ""},
    };
    for (const auto& command : commands) {
        for (const Case& c : cases) {
            const ToolRun run = run_tool(with(command, {"--threads", c.word}));
            EXPECT_EQ(run.status, 2) << command[0] << " " << c.word << ": " << run.err;
            EXPECT_EQ(run.out, "") << command[0] << " " << c.word;
            // An empty text in the table means that the wording is left open for that case.
            if (!c.error.empty()) {
                EXPECT_EQ(run.err, "vek-profile: " + c.error + " (see vek-profile " + command[0] +
                                       " --help)\n")
                    << command[0];
            }
        }
    }
}

}  // namespace
}  // namespace vek_profile_cli::testing
