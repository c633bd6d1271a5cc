// vek-profile diff and report --compare, driven as a user would: the comparison of a profile with
// itself, the JSON objects shared with query, the table and CSV forms, the regression gate and the
// usage errors.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json_reader.h"
#include "run_tool.h"
#include "vek_profile_io/profile_writer.h"

namespace vek_profile_cli::testing {
namespace {

using check_runner::testing::JsonValue;
using vek_package::CycleSample;
using vek_package::ProfileReport;
using vek_package::ProfileStepKind;
using vek_package::TileProfile;

// Text that is not JSON marks the test as failed but still returns an empty value, because a gtest
// ASSERT cannot be used in a function that returns something. The error is read only on failure:
// gtest evaluates the streamed message only then.
JsonValue parsed(const std::string& text) {
    const auto document = check_runner::testing::read_json(text);
    EXPECT_TRUE(document) << document.error().message << "\n" << text;
    return document ? *document : JsonValue{};
}

// Gives the bytes unchanged, and an empty string if the file cannot be opened.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A one-tile profile of compute samples running back to back: (kernel, cycles) in order.
std::string profile_text(const std::vector<std::pair<std::string, std::uint32_t>>& runs) {
    ProfileReport profile;
    // At 1 GHz a cycle lasts one nanosecond.
    profile.clock_hz = 1'000'000'000;
    TileProfile tile;
    // The first sample does not start at cycle 0, so the tests also show that the span counts from
    // the first sample: runs of 100, 50 and 5 cycles give a span of 155, not 1155.
    std::uint32_t cursor = 1000;
    for (const auto& [kernel, cycles] : runs) {
        CycleSample sample;
        sample.step.kind = ProfileStepKind::Compute;
        sample.step.kernel = kernel;
        sample.step.operation = "op " + kernel;
        sample.start_cycle = cursor;
        // The end is the first cycle after the sample and the start of the next one. With no gaps
        // between samples, the span is simply the sum of the cycles passed in.
        sample.end_cycle = cursor + cycles;
        cursor += cycles;
        tile.samples.push_back(sample);
    }
    profile.tiles.push_back(tile);
    // The text comes from the project's own profile writer, so these tests also depend on the tool
    // being able to read what that writer produces.
    return vek_profile_io::write_profile_json(profile);
}

// Every number of an object of changes, which must all be 0.
void expect_all_zero(const JsonValue& change, const std::string& context) {
    // A group found on one side only has a null change. Without this check the loop would have no
    // members to visit and the test would pass without looking at anything. The ASSERT leaves this
    // function only; the caller goes on.
    ASSERT_EQ(change.kind, JsonValue::Kind::Object) << context;
    for (const auto& [name, value] : change.members) {
        // The number is compared as written, so 0.0 or -0 would fail as well.
        EXPECT_EQ(value.number_text, "0") << context << ": " << name;
    }
}

TEST(Diff, AProfileAgainstItselfChangesNothing) {
    const std::string tour = example("format_tour.json");
    for (const char* grouping : {"kernel", "tile", "phase"}) {
        // The gate is set to its strictest value, 0 percent. An unchanged figure has not grown by
        // more than that, so the run must still end with status 0.
        const ToolRun json = run_tool({"diff", tour, tour, "--format", "json", "--group-by",
                                       grouping, "--fail-if-slower", "0"});
        ASSERT_EQ(json.status, 0) << json.err;
        EXPECT_EQ(json.err, "");
        const JsonValue document = parsed(json.out);
        EXPECT_EQ(document.find("span_change_cycles")->number_text, "0");
        // Without a group the loop below would check nothing.
        ASSERT_FALSE(document.find("groups")->items.empty());
        for (const JsonValue& row : document.find("groups")->items) {
            EXPECT_EQ(row.find("status")->text, "both") << grouping;
            // The parentheses make the first addition one with a std::string; added from left to
            // right, two C string pointers would meet, which does not compile.
            expect_all_zero(*row.find("change"), grouping + (": " + row.find("name")->text));
        }
        const ToolRun table = run_tool({"diff", tour, tour, "--group-by", grouping});
        ASSERT_EQ(table.status, 0) << table.err;
        EXPECT_NE(table.out.find("span_change_cycles: 0 "), std::string::npos) << table.out;
        // The table marks an increase with a plus sign, so a table without one shows no increase
        // in any row. It also prints the profiles' paths, which therefore must not contain a plus.
        EXPECT_EQ(table.out.find('+'), std::string::npos) << table.out;
    }
}

// The headers and groups of diff's JSON are the objects query prints for each profile.
TEST(Diff, JsonCarriesTheObjectsOfQuery) {
    // The two kernels present in both profiles cover a changed and an unchanged group, "gone" and
    // "new" the groups that exist on one side only.
    const TemporaryFile before(profile_text({{"a", 100}, {"b", 50}, {"gone", 5}}));
    const TemporaryFile after(profile_text({{"a", 130}, {"b", 50}, {"new", 7}}));
    const std::vector<std::string> options = {"--group-by", "kernel", "--sort-by", "work-cycles"};
    // Takes the arguments by value and extends its own copy. The diff and both queries thus run
    // with the same grouping and order, without which their objects could not be compared. The
    // status is checked with EXPECT because a lambda that returns a value cannot use ASSERT.
    const auto run = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"--format", "json"});
        const ToolRun result = run_tool(arguments);
        EXPECT_EQ(result.status, 0) << result.err;
        return parsed(result.out);
    };
    const JsonValue comparison = run({"diff", before.path(), after.path()});
    const JsonValue old_report = run({"query", before.path()});
    const JsonValue new_report = run({"query", after.path()});
    EXPECT_EQ(comparison.keys(),
              (std::vector<std::string>{"before", "after", "span_change_cycles", "groups"}));

    // A header is the query's object up to its groups, member for member, as written.
    const auto header_text = [](const JsonValue& report) {
        // Stops at "groups", so it relies on the header members being written before the groups.
        // The names go into the text along with the values, which makes a changed order of members
        // fail too.
        std::string text;
        for (const auto& [name, value] : report.members) {
            if (name == "groups") {
                break;
            }
            text += name + "=" +
                    (value.kind == JsonValue::Kind::Null ? "null" : value.number_text) + ";";
        }
        return text;
    };
    // find gives a pointer, and [0] is used here to dereference it.
    EXPECT_EQ(header_text(comparison.find("before")[0]), header_text(old_report));
    EXPECT_EQ(header_text(comparison.find("after")[0]), header_text(new_report));
    // The after profile lasts 130 + 50 + 7 = 187 cycles, the before profile 100 + 50 + 5 = 155,
    // which leaves 32.
    EXPECT_EQ(comparison.find("span_change_cycles")->number_text, "32");

    const auto group_text = [](const JsonValue& group) {
        std::string text;
        for (const auto& [name, value] : group.members) {
            // Number and string are joined so that one line of code serves members of both kinds,
            // such as the name and the cycle counts.
            text += name + "=" + value.number_text + value.text + ";";
        }
        return text;
    };
    // Returns a pointer into the report it was given, so that report has to outlive the result.
    // Null means that the profile has no group of that name.
    const auto group_named = [](const JsonValue& report, const std::string& name) {
        for (const JsonValue& group : report.find("groups")->items) {
            if (group.find("name")->text == name) {
                return &group;
            }
        }
        // The cast is needed because both return statements of a lambda without a declared return
        // type must have the same type, and a bare nullptr has one of its own.
        return static_cast<const JsonValue*>(nullptr);
    };
    // Keeps the order of the rows for the check below. Rows are sorted by the size of the change,
    // whatever its sign, which is why gone with -5 comes before b with 0.
    std::vector<std::string> names;
    for (const JsonValue& row : comparison.find("groups")->items) {
        const std::string name = row.find("name")->text;
        names.push_back(name);
        for (const auto& [side, report] :
             {std::pair{"before", &old_report}, {"after", &new_report}}) {
            const JsonValue* expected = group_named(*report, name);
            const JsonValue& actual = *row.find(side);
            // A group that query does not list for this profile must be an explicit null in the
            // comparison, not an absent member or an object of zeros.
            if (expected == nullptr) {
                EXPECT_EQ(actual.kind, JsonValue::Kind::Null) << name << " " << side;
            } else {
                EXPECT_EQ(group_text(actual), group_text(*expected)) << name << " " << side;
            }
        }
        // Rows for groups on one side only have the same six members as the others, so a reader of
        // the JSON need not test whether a key is there.
        EXPECT_EQ(row.keys(), (std::vector<std::string>{"name", "dimensions", "status", "before",
                                                        "after", "change"}));
    }
    // By the change of work cycles: a +30, new +7, gone -5, b 0.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "new", "gone", "b"}));
    const JsonValue& a = comparison.find("groups")->items[0];
    EXPECT_EQ(a.find("status")->text, "both");
    // The changes cover fewer figures than query prints: phase_ms, average_active_tiles and
    // mean_cycles, which its CSV has, are not among them.
    EXPECT_EQ(a.find("change")->keys(),
              (std::vector<std::string>{"sample_count", "tile_count", "phase_count", "phase_cycles",
                                        "work_cycles", "p50_cycles", "p95_cycles", "maximum_cycles",
                                        "first_offset", "last_offset"}));
    EXPECT_EQ(a.find("change")->find("phase_cycles")->number_text, "30");
    // Kernel a runs first in both profiles, so its end moves by as much as it grew, from 100 to
    // 130.
    EXPECT_EQ(a.find("change")->find("last_offset")->number_text, "30");
    EXPECT_EQ(comparison.find("groups")->items[1].find("status")->text, "after-only");
    // There is no before value to subtract, so the change is null, although the row took its place
    // in the order by its 7 cycles.
    EXPECT_EQ(comparison.find("groups")->items[1].find("change")->kind, JsonValue::Kind::Null);
    EXPECT_EQ(comparison.find("groups")->items[2].find("status")->text, "before-only");
    // b moved by 30 cycles: its offsets change, its cycles do not.
    const JsonValue& b = *comparison.find("groups")->items[3].find("change");
    EXPECT_EQ(b.find("first_offset")->number_text, "30");
    EXPECT_EQ(b.find("work_cycles")->number_text, "0");
}

TEST(Diff, TableAndCsvShowTheChosenFigures) {
    const TemporaryFile before(profile_text({{"a", 100}, {"b", 50}, {"gone", 5}}));
    // Here b is halved, so that the table has to show a decrease as well as the increase of a.
    const TemporaryFile after(profile_text({{"a", 130}, {"b", 25}, {"new", 7}}));

    const ToolRun table = run_tool({"diff", before.path(), after.path()});
    ASSERT_EQ(table.status, 0) << table.err;
    EXPECT_NE(table.out.find("before: " + before.path() + "  profile_span_cycles: 155"),
              std::string::npos)
        << table.out;
    // The spans are 155 and 130 + 25 + 7 = 162, so the change is 7, and 7 / 155 is 4.5% after
    // rounding.
    EXPECT_NE(table.out.find("span_change_cycles: +7 (+4.5%)  groups: 2 both, 1 before-only, "
                             "1 after-only"),
              std::string::npos)
        << table.out;
    // The figure names end above the last column of their figure.
    EXPECT_EQ(table.out.substr(table.out.find("\n\n") + 2),
              "                                    phase_cycles                    work_cycles\n"
              "name  status       before  after  change       %  before  after  change       %\n"
              "----  ------       ------  -----  ------       -  ------  -----  ------       -\n"
              "a     both            100    130     +30  +30.0%     100    130     +30  +30.0%\n"
              "b     both             50     25     -25  -50.0%      50     25     -25  -50.0%\n"
              "new   after-only        -      7       -     new       -      7       -     new\n"
              "gone  before-only       5      -       -    gone       5      -       -    gone\n");

    const ToolRun chosen =
        run_tool({"diff", before.path(), after.path(), "--columns", "maximum_cycles,sample_count"});
    ASSERT_EQ(chosen.status, 0) << chosen.err;
    // The lines above the table are cut off first, so that only its own column names are searched.
    const std::string chosen_table = chosen.out.substr(chosen.out.find("\n\n"));
    EXPECT_NE(chosen_table.find("maximum_cycles"), std::string::npos);
    // phase_cycles is one of the two default figures: --columns has to replace the defaults, not
    // add to them.
    EXPECT_EQ(chosen_table.find("phase_cycles"), std::string::npos);
    // The figures appear in the order in which they were asked for.
    EXPECT_LT(chosen_table.find("maximum_cycles"), chosen_table.find("sample_count"));

    const ToolRun csv = run_tool({"diff", before.path(), after.path(), "--format", "csv",
                                  "--columns", "phase_cycles,p95_cycles"});
    ASSERT_EQ(csv.status, 0) << csv.err;
    // The CSV is meant for programs: an increase has no plus sign, the percentage no percent sign,
    // and what a one-sided group lacks is an empty field, not a dash or the word "new".
    EXPECT_EQ(csv.out,
              "name,status,phase_cycles_before,phase_cycles_after,phase_cycles_change,"
              "phase_cycles_change_percent,p95_cycles_before,p95_cycles_after,p95_cycles_change,"
              "p95_cycles_change_percent\n"
              "a,both,100,130,30,30.0,100,130,30,30.0\n"
              "b,both,50,25,-25,-50.0,50,25,-25,-50.0\n"
              "new,after-only,,7,,,,7,,\n"
              "gone,before-only,5,,,,5,,,\n");
    // Without --columns the CSV has all six figures, where the table shows two. With four columns
    // per figure plus the name and the status, that makes 26 columns.
    const ToolRun all = run_tool({"diff", before.path(), after.path(), "--format", "csv"});
    ASSERT_EQ(all.status, 0) << all.err;
    // Records end in a line feed alone, without a carriage return.
    EXPECT_EQ(all.out.find('\r'), std::string::npos);
    EXPECT_EQ(all.out.substr(0, all.out.find('\n')),
              "name,status,phase_cycles_before,phase_cycles_after,phase_cycles_change,"
              "phase_cycles_change_percent,work_cycles_before,work_cycles_after,work_cycles_change,"
              "work_cycles_change_percent,sample_count_before,sample_count_after,"
              "sample_count_change,sample_count_change_percent,p50_cycles_before,p50_cycles_after,"
              "p50_cycles_change,p50_cycles_change_percent,p95_cycles_before,p95_cycles_after,"
              "p95_cycles_change,p95_cycles_change_percent,maximum_cycles_before,"
              "maximum_cycles_after,maximum_cycles_change,maximum_cycles_change_percent");
}

// --limit cuts the rows in the comparison's order. Cutting each side first would keep a and c
// before but a and b after, and show c as gone and b as new.
TEST(Diff, TheLimitCutsTheComparisonNotEachSide) {
    // The changes are +30 for a, +5 for b and -50 for c, so a limit of 2 must keep c and a, in
    // that order.
    const TemporaryFile before(profile_text({{"a", 100}, {"b", 50}, {"c", 60}}));
    const TemporaryFile after(profile_text({{"a", 130}, {"b", 55}, {"c", 10}}));
    const ToolRun limited = run_tool({"diff", before.path(), after.path(), "--format", "csv",
                                      "--columns", "phase_cycles", "--limit", "2"});
    ASSERT_EQ(limited.status, 0) << limited.err;
    // Both rows are complete, with the status "both". The percentage for c is -50 / 60 = -83.33,
    // written with full precision, unlike the single decimal of the table.
    EXPECT_EQ(limited.out,
              "name,status,phase_cycles_before,phase_cycles_after,phase_cycles_change,"
              "phase_cycles_change_percent\n"
              "c,both,60,10,-50,-83.33333333333333\n"
              "a,both,100,130,30,30.0\n");
}

// A figure fails the gate when it grows by more than the percentage and, if --min-cycles is given,
// by at least that many cycles. The first limit is strict, so 30% passes a gate of 30; the second
// is not, so +30 cycles still counts with a minimum of 30. Failure gives status 1, the same as an
// unreadable file.
TEST(Diff, TheGateFailsOnASlowerGroupOrSpan) {
    // "a" is 30% slower (+30 cycles), "b" 10% (+5), the span 35 of 155 (22.6%) longer.
    const TemporaryFile before(profile_text({{"a", 100}, {"b", 50}, {"gone", 5}}));
    // "new" has no earlier value to compare with, and none of the messages below names it as
    // slower; its cycles do count in the span, which is 130 + 55 + 5 = 190.
    const TemporaryFile after(profile_text({{"a", 130}, {"b", 55}, {"new", 5}}));
    struct Case {
        const char* name;
        // With a minimum of 36 cycles both the span (+35) and a (+30) are too small to count, and
        // the run passes. At 25% only a is named, because the span grew by 22.6%.
        std::vector<std::string> gate;
        int status;
        std::string error;  // the whole standard error
    } cases[] = {
        {"no gate", {}, 0, ""},
        {"above the threshold",
         {"--fail-if-slower", "25"},
         1,
         "vek-profile: slower by more than 25%: group \"a\" 100 -> 130 cycles\n"},
        {"span and two groups",
         {"--fail-if-slower", "5"},
         1,
         "vek-profile: slower by more than 5%: profile span 155 -> 190 cycles; group \"a\" 100 "
         "-> 130 cycles; group \"b\" 50 -> 55 cycles\n"},
        {"exactly at the threshold", {"--fail-if-slower", "30"}, 0, ""},
        {"below it", {"--fail-if-slower", "40"}, 0, ""},
        {"small growth left out",
         {"--fail-if-slower", "5", "--min-cycles", "30"},
         1,
         "vek-profile: slower by more than 5% and at least 30 cycles: profile span 155 -> 190 "
         "cycles; group \"a\" 100 -> 130 cycles\n"},
        {"every growth too small", {"--fail-if-slower", "5", "--min-cycles", "36"}, 0, ""},
        {"a filter keeps the offender out",
         {"--fail-if-slower", "25", "--kernel", "b", "--min-cycles", "1000"},
         0,
         ""},
    };
    for (const Case& c : cases) {
        // The gate must behave the same whatever the output format, and its message goes to
        // standard error, where it cannot spoil the JSON.
        for (const char* format : {"table", "json"}) {
            std::vector<std::string> arguments = {"diff", before.path(), after.path(), "--format",
                                                  format};
            arguments.insert(arguments.end(), c.gate.begin(), c.gate.end());
            const ToolRun run = run_tool(arguments);
            EXPECT_EQ(run.status, c.status) << c.name << " " << format << ": " << run.err;
            EXPECT_EQ(run.err, c.error) << c.name << " " << format;
            // A failed gate must not suppress the comparison, which is what a user needs to see
            // why it failed.
            EXPECT_FALSE(run.out.empty()) << c.name << ": the output is printed as usual";
        }
    }
}

// Mistakes on the command line give status 2, a file that cannot be read gives 1. Options of query
// are not all taken over: --samples is refused here. The percentage is a bare number, so "5%" is
// refused too.
TEST(Diff, UsageErrorsAndUnreadableFiles) {
    const std::string tour = example("format_tour.json");
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        int status;
        // Where given, the text is the complete standard error, with prefix and line feed.
        std::string error;  // the whole line; empty: only one line is checked
    } cases[] = {
        {"one profile", {"diff", tour}, 2, ""},
        {"standard input twice",
         {"diff", "-", "-"},
         2,
         "vek-profile: standard input (-) can be only one of the two profiles compared (see "
         "vek-profile diff --help)\n"},
        {"unknown figure",
         {"diff", tour, tour, "--columns", "phase_cycles,speed"},
         2,
         "vek-profile: --columns: expected figures among phase_cycles, work_cycles, "
         "sample_count, p50_cycles, p95_cycles, maximum_cycles, got \"speed\" (see vek-profile "
         "diff --help)\n"},
        {"figure twice", {"diff", tour, tour, "--columns", "p50_cycles,p50_cycles"}, 2, ""},
        {"bad percentage", {"diff", tour, tour, "--fail-if-slower", "5%"}, 2, ""},
        {"min-cycles alone",
         {"diff", tour, tour, "--min-cycles", "5"},
         2,
         "vek-profile: --min-cycles applies only with --fail-if-slower (see vek-profile diff "
         "--help)\n"},
        {"bad grouping", {"diff", tour, tour, "--group-by", "colour"}, 2, ""},
        {"samples are not compared", {"diff", tour, tour, "--samples", "3"}, 2, ""},
        {"missing after file",
         {"diff", tour, "/nonexistent/after.json"},
         1,
         "vek-profile: /nonexistent/after.json: cannot open: No such file or directory\n"},
        {"report needs one of the two", {"report", "-o", "/dev/null"}, 2, ""},
        {"report given both",
         {"report", tour, "--compare", tour, tour, "-o", "/dev/null"},
         2,
         "vek-profile: give either PROFILE or --compare BEFORE AFTER (see vek-profile report "
         "--help)\n"},
    };
    for (const Case& c : cases) {
        const ToolRun run = run_tool(c.arguments);
        EXPECT_EQ(run.status, c.status) << c.name << ": " << run.err;
        EXPECT_EQ(run.out, "") << c.name;
        // This holds for the rows without an expected text as well, so none of these failures may
        // print more than its one line.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << c.name << ": " << run.err;
        if (!c.error.empty()) {
            EXPECT_EQ(run.err, c.error) << c.name;
        }
    }
}

// The dash stands for the second profile here. One of the two can come from standard input but not
// both, since the stream can be read only once.
TEST(Diff, ReadsOneSideFromStandardInput) {
    const std::string tour = example("format_tour.json");
    const ToolRun from_files = run_tool({"diff", tour, tour, "--format", "json"});
    const ToolRun from_input =
        run_tool_with_input({"diff", tour, "-", "--format", "json"}, {read_file(tour)});
    ASSERT_EQ(from_input.status, 0) << from_input.err;
    // Equal output also means that the JSON does not depend on where a profile came from.
    EXPECT_EQ(from_input.out, from_files.out);
}

TEST(Diff, TheComparisonPageIsTheSameThroughDiffAndReport) {
    // The kernels are chosen so that the page has a group on both sides (a), one only before (b)
    // and one only after (c).
    const TemporaryFile before(profile_text({{"a", 100}, {"b", 50}}));
    const TemporaryFile after(profile_text({{"a", 130}, {"c", 50}}));
    // Empty files that serve only as paths for the two commands to write their pages to.
    const TemporaryFile through_diff("");
    const TemporaryFile through_report("");
    // With --html the page is written in addition to the normal output, so standard output must
    // still carry the CSV.
    const ToolRun diff = run_tool(
        {"diff", before.path(), after.path(), "--html", through_diff.path(), "--format", "csv"});
    ASSERT_EQ(diff.status, 0) << diff.err;
    EXPECT_EQ(diff.out.substr(0, 5), "name,");
    const ToolRun report =
        run_tool({"report", "--compare", before.path(), after.path(), "-o", through_report.path()});
    ASSERT_EQ(report.status, 0) << report.err;
    // The two streams are joined so that one check shows that report printed nothing on either.
    EXPECT_EQ(report.out + report.err, "");
    const std::string page = read_file(through_report.path());
    // Compared byte for byte, so the page may not contain anything that depends on the command
    // that made it or on the moment it was made.
    EXPECT_EQ(read_file(through_diff.path()), page);
    // Two files left empty would also be equal, so the page is searched for its table and its
    // title.
    EXPECT_NE(page.find("<table id=\"group-table\""), std::string::npos);
    EXPECT_NE(page.find("Profile comparison"), std::string::npos);
}

}  // namespace
}  // namespace vek_profile_cli::testing
