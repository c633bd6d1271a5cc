// The scenario executable driven as a user would: its command line, against its full table of
// eight scenarios.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "process.h"

namespace vek_profile {
namespace {

using check_runner::testing::mask_times;
using check_runner::testing::ProcessRun;
using check_runner::testing::run_process;
using check_runner::testing::split_lines;

// The path of the executable under test, supplied as a macro by the build.
const std::string kScenarios = VEK_PROFILE_SCENARIOS;

// Kept in alphabetical order, which is the order the program prints in when it lists or runs one
// at a time. The cases below refer to these names by index, so inserting or removing one shifts
// their expectations as well as the counts of 8.
const std::vector<std::string> kNames = {
    "tests::calibration_normalizes_merged_invocations_and_excludes_graph_metadata",
    "tests::common_origin_does_not_turn_first_exchange_skew_into_later_skew",
    "tests::filters_by_normalized_time_and_metadata_across_counter_wrap",
    "tests::groups_by_semantic_metadata_value",
    "tests::groups_parallel_samples_by_kernel",
    "tests::phase_cycles_include_sequential_repeated_operations",
    "tests::randomized_exchange_role_accounting_tracks_simultaneous_intervals",
    "tests::randomized_queries_crop_one_common_initial_entry_span",
};

// The closing lines of a successful run. "T.TT" stands where the run time would be and has to
// match what mask_times leaves there. In each case below the two counts add up to 8, the full
// table.
std::string summary(int passed, int filtered_out) {
    return "\ntest result: ok. " + std::to_string(passed) +
           " passed; 0 failed; 0 ignored; 0 measured; " + std::to_string(filtered_out) +
           " filtered out; finished in T.TTs\n\n";
}

std::string ok_lines(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        text += "test " + name + " ... ok\n";
    }
    return text;
}

// Gives a text a form that doesn't depend on line order, for runs whose tests finish in varying
// order. Repeated lines are kept, so a result printed twice still shows up as a difference.
std::string sorted_lines(const std::string& text) {
    std::vector<std::string> lines = split_lines(text);
    std::sort(lines.begin(), lines.end());
    std::string joined;
    for (const std::string& line : lines) {
        joined += line + "\n";
    }
    return joined;
}

// Each case starts the program afresh and compares exit status, standard error and standard
// output. A plain argument selects by substring, so "groups" finds two names, while --exact wants
// the full name including "tests::". Refused arguments exit with 101 and print nothing to standard
// output.
TEST(ScenariosCommandLine, RunsListsAndRefuses) {
    std::string listing;
    for (const std::string& name : kNames) {
        listing += name + ": test\n";
    }
    listing += "\n8 tests, 0 benchmarks\n";
    // The two names that contain "groups"; the other six count as filtered out.
    const std::vector<std::string> groups = {kNames[3], kNames[4]};

    struct Case {
        const char* label;
        std::vector<std::string> arguments;
        int status;
        std::string out;
        std::string err;
        // True where several tests may run at once and their result lines can come in any order.
        // Cases that run two or more tests and leave this false pass --test-threads 1 to fix the
        // order.
        bool parallel;
    } cases[] = {
        {"no arguments", {}, 0, "\nrunning 8 tests\n" + ok_lines(kNames) + summary(8, 0), "", true},
        {"one at a time",
         {"--test-threads", "1"},
         0,
         "\nrunning 8 tests\n" + ok_lines(kNames) + summary(8, 0),
         "",
         false},
        {"filter groups",
         {"groups", "--test-threads", "1"},
         0,
         "\nrunning 2 tests\n" + ok_lines(groups) + summary(2, 6),
         "",
         false},
        {"exact without the prefix",
         {"--exact", "groups_by_semantic_metadata_value"},
         0,
         "\nrunning 0 tests\n" + summary(0, 8),
         "",
         false},
        {"exact full name",
         {"--exact", "tests::groups_by_semantic_metadata_value"},
         0,
         "\nrunning 1 test\n" + ok_lines({kNames[3]}) + summary(1, 7),
         "",
         false},
        {"skip",
         {"--skip", "randomized", "--skip", "groups", "--test-threads", "1"},
         0,
         "\nrunning 4 tests\n" + ok_lines({kNames[0], kNames[1], kNames[2], kNames[5]}) +
             summary(4, 4),
         "",
         false},
        {"ignored", {"--ignored"}, 0, "\nrunning 0 tests\n" + summary(0, 8), "", false},
        {"list", {"--list"}, 0, listing, "", false},
        {"threads 0",
         {"--test-threads", "0"},
         101,
         "",
         "error: argument for --test-threads must not be 0\n",
         false},
        {"unknown option", {"--bogus"}, 101, "", "error: Unrecognized option: 'bogus'\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ProcessRun run = run_process(kScenarios, c.arguments);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.err, c.err);
        if (c.parallel) {
            // Both sides are sorted, so this proves that the same lines appear equally often but
            // not that the header comes first. The one-thread case, with the same expected text,
            // checks the order.
            EXPECT_EQ(sorted_lines(mask_times(run.out)), sorted_lines(c.out));
        } else {
            EXPECT_EQ(mask_times(run.out), c.out);
        }
    }
}

// The listing reports positions in a source file that are fixed values here, not derived from this
// build. The columns 8 to 41 span 33 characters, the length of the test name without "tests::". No
// times appear in a listing, so the output is compared unmasked.
TEST(ScenariosCommandLine, JsonListingCarriesTheSourcePositions) {
    const ProcessRun run =
        run_process(kScenarios, {"-Z", "unstable-options", "--format", "json", "--list", "--exact",
                                 "tests::groups_by_semantic_metadata_value"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out,
              "{ \"type\": \"suite\", \"event\": \"discovery\" }\n"
              "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": "
              "\"tests::groups_by_semantic_metadata_value\", \"ignore\": false, "
              "\"ignore_message\": \"\", \"source_path\": \"crates/vek-profile/src/lib\", "
              "\"start_line\": 1029, \"start_col\": 8, \"end_line\": 1029, \"end_col\": 41, "
              "\"kind\": \"unit\" }\n"
              "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": 1, \"benchmarks\": 0, "
              "\"total\": 1, \"ignored\": 0 }\n");
}

}  // namespace
}  // namespace vek_profile
