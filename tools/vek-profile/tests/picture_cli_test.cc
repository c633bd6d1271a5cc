// `vek-profile trace` and `vek-profile report` driven as a user would: the file the trace writes,
// the note on a cut, and the failures of both. (The report's page is checked in
// html_report_test.cc.)
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <simdjson.h>

#include "run_tool.h"

namespace vek_profile_cli::testing {
namespace {

// Returns a name, not a file. mkstemp reserves a unique name by creating the file, which is
// removed again, so nothing exists at the path when the tool runs. The suffix is added last
// because mkstemp wants its X characters at the end of the template. The failure test needs the
// path absent, since it checks that no file appears there.
std::string temporary_path(const std::string& suffix) {
    char name[] = "/tmp/vek-profile-trace-XXXXXX";
    const int fd = mkstemp(name);
    EXPECT_GE(fd, 0);
    close(fd);
    std::remove(name);
    return std::string(name) + suffix;
}

// A file that cannot be opened reads as an empty string, which sample_events then reports as "not
// JSON", so a trace that was not written still fails the test.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// The "sample" events of a trace document and its number of events.
std::size_t sample_events(const std::string& text) {
    simdjson::dom::parser parser;
    // simdjson reads past the end of its input, hence the padded copy. The parsed elements point
    // into the parser, which has to outlive the loop below.
    const simdjson::padded_string padded(text);
    simdjson::dom::element document;
    if (parser.parse(padded).get(document) != simdjson::SUCCESS) {
        ADD_FAILURE() << "not JSON";
        return 0;
    }
    std::size_t samples = 0;
    // A document without a traceEvents array makes simdjson throw here, which fails the test
    // instead of counting 0.
    for (simdjson::dom::element event : document["traceEvents"].get_array()) {
        std::string_view category;
        // Metadata events may lack a "cat"; the failed lookup skips them, and exchange role runs
        // drop out by their different category.
        if (event["cat"].get(category) == simdjson::SUCCESS && category == "sample") {
            ++samples;
        }
    }
    return samples;
}

// The trace goes to the file alone: standard output stays empty, and these uncut traces leave no
// note on standard error either. A filter changes the number of sample events, while grouping and
// the shared clock leave it at 7.
TEST(PictureCli, WritesTheTraceOfTheFilteredSamplesToTheFile) {
    const std::string tour = example("format_tour.json");
    struct Case {
        const char* name;
        std::vector<std::string> options;
        std::size_t samples;
    } cases[] = {
        {"every sample of non-zero length", {}, 7},
        {"kind filter", {"--kind", "exchange"}, 2},
        {"tile filter", {"--tile", "7"}, 4},
        {"shared clock keeps the cropped sample", {"--shared-clock"}, 7},
        {"grouping names the events", {"--group-by", "tile"}, 7},
    };
    for (const Case& c : cases) {
        const std::string path = temporary_path(".json");
        std::vector<std::string> arguments = {"trace", tour, "-o", path};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolRun run = run_tool(arguments);
        EXPECT_EQ(run.status, 0) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_EQ(run.err, "") << c.name;
        EXPECT_EQ(sample_events(read_file(path)), c.samples) << c.name;
        std::remove(path.c_str());
    }
}

// A listed sample as the CSV of `query --samples` gives it: tile, offset and duration.
struct Listed {
    std::uint64_t tile = 0;
    std::uint64_t offset = 0;
    std::uint64_t duration = 0;
    friend bool operator==(const Listed&, const Listed&) = default;
};

// Reads the first three columns of each row and ignores the rest, so a row starting "7,20,10"
// becomes tile 7, offset 20, duration 10. Sorting by tile and offset makes two listings comparable
// whatever order the query printed them in.
std::vector<Listed> listed_samples(const std::string& csv) {
    std::vector<Listed> samples;
    std::istringstream lines(csv);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        Listed sample;
        char comma = 0;
        std::istringstream fields(line);
        fields >> sample.tile >> comma >> sample.offset >> comma >> sample.duration;
        samples.push_back(sample);
    }
    std::sort(samples.begin(), samples.end(), [](const Listed& a, const Listed& b) {
        return std::tie(a.tile, a.offset) < std::tie(b.tile, b.offset);
    });
    return samples;
}

// --from and --to keep the samples that overlap the window, in query and trace alike: checked
// against the whole listing filtered here, on both timelines.
TEST(PictureCli, AWindowKeepsTheSamplesOverlappingIt) {
    const std::string tour = example("format_tour.json");
    const std::optional<std::uint64_t> none;
    // An empty optional leaves that side of the window open. Of the 144 pairs, 66 have both bounds
    // with from equal to or after to and are skipped, which leaves 78 windows on each timeline.
    const std::optional<std::uint64_t> bounds[] = {none, 0, 1, 5, 19, 20, 21, 70, 95, 99, 100, 106};
    for (const bool shared_clock : {false, true}) {
        // The listing limit of 100 lies well above the 7 samples of the example, so the base
        // listing is whole and can serve as the reference for every window.
        std::vector<std::string> base = {"query", tour, "--samples", "100", "--format", "csv"};
        if (shared_clock) {
            base.push_back("--shared-clock");
        }
        const std::vector<Listed> all = listed_samples(run_tool(base).out);
        ASSERT_EQ(all.size(), 7u);
        for (const auto& from : bounds) {
            for (const auto& to : bounds) {
                if (from && to && *from >= *to) {
                    continue;
                }
                std::vector<std::string> window;
                if (from) {
                    window.insert(window.end(), {"--from", std::to_string(*from)});
                }
                if (to) {
                    window.insert(window.end(), {"--to", std::to_string(*to)});
                }
                std::vector<Listed> expected;
                for (const Listed& sample : all) {
                    // Samples and windows are half open, so touching is not overlapping. A sample
                    // at offset 20 lasting 10 cycles is kept by --from 29 but not by --from 30,
                    // and by --to 21 but not by --to 20.
                    if ((!from || sample.offset + sample.duration > *from) &&
                        (!to || sample.offset < *to)) {
                        expected.push_back(sample);
                    }
                }
                const std::string name = std::string(shared_clock ? "shared " : "") + "from " +
                                         (from ? std::to_string(*from) : "-") + " to " +
                                         (to ? std::to_string(*to) : "-");
                std::vector<std::string> query = base;
                query.insert(query.end(), window.begin(), window.end());
                const ToolRun run = run_tool(query);
                EXPECT_EQ(run.status, 0) << name << ": " << run.err;
                // The expected entries keep the offsets and durations of the unwindowed listing,
                // so a window has to select samples without cropping them or moving their offsets.
                EXPECT_EQ(listed_samples(run.out), expected) << name;

                const std::string path = temporary_path(".json");
                std::vector<std::string> trace = {"trace", tour, "-o", path};
                if (shared_clock) {
                    trace.push_back("--shared-clock");
                }
                trace.insert(trace.end(), window.begin(), window.end());
                EXPECT_EQ(run_tool(trace).status, 0) << name;
                // The trace is compared by its number of sample events; the query above has
                // already pinned which samples they are.
                EXPECT_EQ(sample_events(read_file(path)), expected.size()) << name;
                std::remove(path.c_str());
            }
        }
    }
}

// The example gives 13 events, of which a budget of 10 keeps 4 samples and 6 role runs and leaves
// out the 3 later samples. A cut is no failure: the status stays 0 and the note alone tells of it.
TEST(PictureCli, NotesACutOnStandardError) {
    const std::string path = temporary_path(".json");
    const ToolRun run =
        run_tool({"trace", example("format_tour.json"), "-o", path, "--max-events", "10"});
    EXPECT_EQ(run.status, 0) << run.err;
    // The size in kB (its figure follows the length of the file name in the trace: pinned in
    // trace_writer_test.cc).
    const std::string head =
        "vek-profile: trace cut to 10 events (--max-events): samples from offset 70 cycles "
        "(70.0 ns) on are left out, 3 events; wrote ";
    const std::string tail =
        " kB (10 events) to " + path + "; narrow it with --from/--to, --tile, --kind or --phase\n";
    // rfind with position 0 can match at the start only, which makes it a prefix test. Together
    // with the tail and the length check below, the three characters of the size are the one part
    // left open.
    EXPECT_EQ(run.err.rfind(head, 0), 0u) << run.err;
    EXPECT_TRUE(run.err.ends_with(tail)) << run.err;
    EXPECT_EQ(run.err.size(), head.size() + 3 + tail.size()) << run.err;  // "N.N"
    // The two exchange samples with their six role runs at offset 0, the two at 20 and 30.
    EXPECT_EQ(sample_events(read_file(path)), 4u);
    std::remove(path.c_str());
}

TEST(PictureCli, FailsWithOneLineAndLeavesNoFile) {
    const std::string tour = example("format_tour.json");
    // All cases share this path. It does not exist beforehand, so finding it after a run means
    // that the failed command left a file behind.
    const std::string path = temporary_path(".json");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        // Here 2 goes with a bad command line (a missing or malformed option) and 1 with a file
        // that cannot be read or written.
        int status;
        std::string error;  // the start of the line
    } cases[] = {
        {"no output file", {"trace", tour}, 2, "vek-profile: --output is required"},
        {"bad budget",
         {"trace", tour, "-o", path, "--max-events", "-1"},
         2,
         "vek-profile: --max-events: expected"},
        {"no such profile",
         {"trace", "/nonexistent/profile.json", "-o", path},
         1,
         "vek-profile: /nonexistent/profile.json:"},
        {"no such directory",
         {"trace", tour, "-o", "/nonexistent/trace.json"},
         1,
         "vek-profile: /nonexistent/trace.json: cannot open for writing:"},
        {"a full disk",
         {"trace", tour, "-o", "/dev/full"},
         1,
         "vek-profile: /dev/full: cannot write:"},
        {"report: no output file", {"report", tour}, 2, "vek-profile: --output is required"},
        {"report: bad grouping",
         {"report", tour, "-o", path, "--group-by", "colour"},
         2,
         "vek-profile: --group-by: expected"},
        {"report: no such profile",
         {"report", "/nonexistent/profile.json", "-o", path},
         1,
         "vek-profile: /nonexistent/profile.json:"},
        {"report: a full disk",
         {"report", tour, "-o", "/dev/full"},
         1,
         "vek-profile: /dev/full: cannot write:"},
    };
    for (const Case& c : cases) {
        const ToolRun run = run_tool(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << c.name << ": " << run.err;
        // Exactly one newline: the error is neither split over lines nor followed by usage text.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_FALSE(exists(path)) << c.name;
    }
}

}  // namespace
}  // namespace vek_profile_cli::testing
