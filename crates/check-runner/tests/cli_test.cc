// check-runner-demo driven as a user would: command lines in; exit status, standard output and
// standard error out, compared exactly except for the run times.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "json_reader.h"
#include "process.h"
#include "xml_reader.h"

namespace check_runner::testing {
namespace {

// Starts the demo program as a child process and holds what comes back against expected text or
// parsed events. Text cases are rows of a Case table that pass through expect_run, which runs the
// program, masks the run times and compares. The JSON tests parse the output line by line and the
// JUnit tests parse it as one XML document, then look at fields. Expected texts are built from
// shared constants and the summary and refusal helpers, so a change to the demo's five checks
// touches those constants, many table rows and the parsed-format tests alike.
const std::string kDemo = CHECK_RUNNER_DEMO;

// Brings texts that differ only in line order to the same string: "b\na\n" and "a\nb\n" both
// become "a\nb\n". Repeated lines are kept, so a line printed twice or lost still makes the
// comparison fail.
std::string sorted_lines(const std::string& text) {
    std::vector<std::string> lines = split_lines(text);
    std::sort(lines.begin(), lines.end());
    std::string joined;
    for (const std::string& line : lines) {
        joined += line + "\n";
    }
    return joined;
}

// The first heading stands over the captured output of the failed check, the second over the list
// of names. Must stay above kFullRun: objects at namespace scope in one file are initialised from
// top to bottom, and kFullRun reads this string while it is being built.
const std::string kFailuresBlock =
    "\nfailures:\n"
    "\n---- demo::fails stdout ----\n"
    "diagnostic line\n"
    "demo failure\n"
    "\nfailures:\n"
    "    demo::fails\n";

// Output of a run without filters: 2 passed, 1 failed and 2 ignored make up the 5 of the heading.
// T.TT is the placeholder that mask_times leaves where the program printed a time, so this can
// only be compared with masked output.
const std::string kFullRun =
    "\nrunning 5 tests\n"
    "test demo::fails ... FAILED\n"
    "test demo::ignored ... ignored\n"
    "test demo::ignored_with_reason ... ignored, needs hardware\n"
    "test demo::passes ... ok\n"
    "test demo::prints ... ok\n" +
    kFailuresBlock +
    "\ntest result: FAILED. 2 passed; 1 failed; 2 ignored; 0 measured; 0 filtered out; "
    "finished in T.TTs\n\n";

// The blank line and the totals belong to the normal listing; with -q they are left out, which is
// why the terse row spells out its own text.
const std::string kListing =
    "demo::fails: test\n"
    "demo::ignored: test\n"
    "demo::ignored_with_reason: test\n"
    "demo::passes: test\n"
    "demo::prints: test\n"
    "\n5 tests, 0 benchmarks\n";

// The result word is passed in, not worked out from the counts. summary(true, 1, 0, 0, 4) gives
// "test result: ok. 1 passed; 0 failed; 0 ignored; 0 measured; 4 filtered out". The leading line
// break makes a blank line after pretty results, but in terse format it ends the row of result
// characters.
std::string summary(bool ok, int passed, int failed, int ignored, int filtered_out) {
    return "\ntest result: " + std::string(ok ? "ok" : "FAILED") + ". " + std::to_string(passed) +
           " passed; " + std::to_string(failed) + " failed; " + std::to_string(ignored) +
           " ignored; 0 measured; " + std::to_string(filtered_out) +
           " filtered out; finished in T.TTs\n\n";
}

// The option is quoted as the program reports it, including the value when it is the value that is
// experimental: "--format json", but plain "--shuffle".
std::string refusal(const std::string& option) {
    return "error: the option '" + option +
           "' is experimental; add '-Z unstable-options' to switch experimental options on\n";
}

// LinesAsSet is for runs with more than one thread, where checks may finish in a different order
// each time.
enum class Compare { Exact, LinesAsSet };

// Rows are filled in by position, so the two defaulted members come last and most rows can stop
// after err. A row that needs environment entries, written as NAME=value, has to spell out compare
// first.
struct Case {
    const char* label;
    std::vector<std::string> arguments;
    int status;
    std::string out;
    std::string err;
    Compare compare = Compare::Exact;
    std::vector<std::string> environment = {};
};

// Uses EXPECT checks throughout, so a bad row reports all its differences and the rows after it
// still run; the trace adds the row's label to each message. Standard error is compared without
// masking, so expected error text must not contain a time.
void expect_run(const Case& c) {
    SCOPED_TRACE(c.label);
    const ProcessRun run = run_process(kDemo, c.arguments, c.environment);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.err, c.err);
    if (c.compare == Compare::Exact) {
        EXPECT_EQ(mask_times(run.out), c.out);
    } else {
        EXPECT_EQ(sorted_lines(mask_times(run.out)), sorted_lines(c.out));
        // Sorting throws away positions, so the heading is checked separately. rfind with position
        // 0 can match only at the very start, which makes this a "starts with" test.
        EXPECT_EQ(run.out.rfind("\nrunning ", 0), 0u) << run.out;
    }
}

// The exit status is 101 when a check that ran has failed and 0 otherwise, even if the filters
// leave nothing. "--exact prints" shows this: no full name equals "prints", so 0 tests run, 5 are
// filtered out and the status is 0.
TEST(DemoCommandLine, RunsSelectsAndReportsInPrettyFormat) {
    // Exact rows use one thread unless at most the heading and summary are printed. With
    // --no-capture the failure message goes to standard error, so the failures block has headings
    // and names but no output. In process, printf is not captured and lands between name and
    // result; the parallel in-process row skips prints, whose raw text could otherwise split
    // another line. After --fail-fast the checks not reached appear in no count: the heading says
    // 5, the summary adds up to 1. The --ensure-time limits are 50 and 100 seconds, which leaves
    // room for a slow machine.
    const Case cases[] = {
        {"one at a time", {"--test-threads", "1"}, 101, kFullRun, ""},
        {"one at a time, = form", {"--test-threads=1"}, 101, kFullRun, ""},
        {"default threads", {}, 101, kFullRun, "", Compare::LinesAsSet},
        {"three at once", {"--test-threads", "3"}, 101, kFullRun, "", Compare::LinesAsSet},
        {"one filter, singular noun",
         {"--test-threads", "1", "passes"},
         0,
         "\nrunning 1 test\ntest demo::passes ... ok\n" + summary(true, 1, 0, 0, 4),
         ""},
        {"two filters",
         {"--test-threads", "1", "pass", "prints"},
         0,
         "\nrunning 2 tests\ntest demo::passes ... ok\ntest demo::prints ... ok\n" +
             summary(true, 2, 0, 0, 3),
         ""},
        {"exact without the prefix selects nothing",
         {"--exact", "prints"},
         0,
         "\nrunning 0 tests\n" + summary(true, 0, 0, 0, 5),
         ""},
        {"exact whole name",
         {"--exact", "demo::prints", "--test-threads", "1"},
         0,
         "\nrunning 1 test\ntest demo::prints ... ok\n" + summary(true, 1, 0, 0, 4),
         ""},
        {"skip twice",
         {"--skip", "fails", "--skip=ignored", "--test-threads", "1"},
         0,
         "\nrunning 2 tests\ntest demo::passes ... ok\ntest demo::prints ... ok\n" +
             summary(true, 2, 0, 0, 3),
         ""},
        {"every word after -- is a filter",
         {"--test-threads", "1", "--", "--list"},
         0,
         "\nrunning 0 tests\n" + summary(true, 0, 0, 0, 5),
         ""},
        {"only ignored ones run",
         {"--ignored", "--test-threads", "1"},
         0,
         "\nrunning 2 tests\ntest demo::ignored ... ok\ntest demo::ignored_with_reason ... ok\n" +
             summary(true, 2, 0, 0, 3),
         ""},
        {"ignored ones run too",
         {"--include-ignored", "--test-threads", "1"},
         101,
         "\nrunning 5 tests\ntest demo::fails ... FAILED\ntest demo::ignored ... ok\n"
         "test demo::ignored_with_reason ... ok\ntest demo::passes ... ok\n"
         "test demo::prints ... ok\n" +
             kFailuresBlock + summary(false, 4, 1, 0, 0),
         ""},
        {"show output",
         {"--show-output", "--test-threads", "1"},
         101,
         "\nrunning 5 tests\n"
         "test demo::fails ... FAILED\n"
         "test demo::ignored ... ignored\n"
         "test demo::ignored_with_reason ... ignored, needs hardware\n"
         "test demo::passes ... ok\n"
         "test demo::prints ... ok\n"
         "\nsuccesses:\n"
         "\n---- demo::prints stdout ----\n"
         "hello from demo::prints\n"
         "\nsuccesses:\n"
         "    demo::passes\n"
         "    demo::prints\n" +
             kFailuresBlock + summary(false, 2, 1, 2, 0),
         ""},
        {"no capture: output between name and result word, message on stderr",
         {"--no-capture", "--test-threads", "1"},
         101,
         "\nrunning 5 tests\n"
         "test demo::fails ... diagnostic line\nFAILED\n"
         "test demo::ignored ... ignored\n"
         "test demo::ignored_with_reason ... ignored, needs hardware\n"
         "test demo::passes ... ok\n"
         "test demo::prints ... hello from demo::prints\nok\n"
         "\nfailures:\n"
         "\nfailures:\n"
         "    demo::fails\n" +
             summary(false, 2, 1, 2, 0),
         "demo failure\n"},
        {"no capture with show output: both headings of both blocks, nothing between them",
         {"--no-capture", "--show-output", "--test-threads", "1", "--skip", "ignored"},
         101,
         "\nrunning 3 tests\n"
         "test demo::fails ... diagnostic line\nFAILED\n"
         "test demo::passes ... ok\n"
         "test demo::prints ... hello from demo::prints\nok\n"
         "\nsuccesses:\n"
         "\nsuccesses:\n"
         "    demo::passes\n"
         "    demo::prints\n"
         "\nfailures:\n"
         "\nfailures:\n"
         "    demo::fails\n" +
             summary(false, 2, 1, 0, 2),
         "demo failure\n"},
        {"show output when no passed check printed: both headings",
         {"--show-output", "--test-threads", "1", "passes"},
         0,
         "\nrunning 1 test\n"
         "test demo::passes ... ok\n"
         "\nsuccesses:\n"
         "\nsuccesses:\n"
         "    demo::passes\n" +
             summary(true, 1, 0, 0, 4),
         ""},
        {"show output when no check passed: both headings, no names",
         {"--show-output", "--test-threads", "1", "fails"},
         101,
         "\nrunning 1 test\n"
         "test demo::fails ... FAILED\n"
         "\nsuccesses:\n"
         "\nsuccesses:\n" +
             kFailuresBlock + summary(false, 0, 1, 0, 4),
         ""},
        {"colour always",
         {"--color", "always", "--test-threads", "1", "--skip", "pass"},
         101,
         "\nrunning 4 tests\n"
         "test demo::fails ... \x1b[31mFAILED\x1b[0m\n"
         "test demo::ignored ... \x1b[33mignored\x1b[0m\n"
         "test demo::ignored_with_reason ... \x1b[33mignored, needs hardware\x1b[0m\n"
         "test demo::prints ... \x1b[32mok\x1b[0m\n" +
             kFailuresBlock +
             "\ntest result: \x1b[31mFAILED\x1b[0m. 1 passed; 1 failed; 2 ignored; 0 measured; "
             "1 filtered out; finished in T.TTs\n\n",
         ""},
        {"colour auto is off when output is not a terminal",
         {"--color=auto", "--test-threads", "1"},
         101,
         kFullRun,
         ""},
        {"colour never", {"--color", "never", "--test-threads", "1"}, 101, kFullRun, ""},
        {"bench alone reports every check ignored without running it",
         {"--bench", "--test-threads", "1"},
         0,
         "\nrunning 5 tests\ntest demo::fails ... ignored\ntest demo::ignored ... ignored\n"
         "test demo::ignored_with_reason ... ignored\ntest demo::passes ... ignored\n"
         "test demo::prints ... ignored\n" +
             summary(true, 0, 0, 5, 0),
         ""},
        {"bench with test runs them",
         {"--bench", "--test", "--test-threads", "1"},
         101,
         kFullRun,
         ""},
        {"test alone runs them", {"--test", "--test-threads", "1"}, 101, kFullRun, ""},
        {"fail fast stops after the first failure",
         {"-Z", "unstable-options", "--fail-fast", "--test-threads", "1"},
         101,
         "\nrunning 5 tests\ntest demo::fails ... FAILED\n" + kFailuresBlock +
             summary(false, 0, 1, 0, 0),
         ""},
        {"report time",
         {"-Z", "unstable-options", "--report-time", "--test-threads", "1", "--skip", "fails"},
         0,
         "\nrunning 4 tests\n"
         "test demo::ignored ... ignored\n"
         "test demo::ignored_with_reason ... ignored, needs hardware\n"
         "test demo::passes ... ok <T.TTTs>\n"
         "test demo::prints ... ok <T.TTTs>\n" +
             summary(true, 2, 0, 2, 1),
         ""},
        {"ensure time within the limits",
         {"-Z", "unstable-options", "--ensure-time", "--test-threads", "1", "passes"},
         0,
         "\nrunning 1 test\ntest demo::passes ... ok <T.TTTs>\n" + summary(true, 1, 0, 0, 4),
         "",
         Compare::Exact,
         {"CHECK_TIME_UNIT=50000,100000"}},
        {"in process: std::cout captured, printf goes straight through",
         {"-Z", "unstable-options", "--force-run-in-process", "--test-threads", "1"},
         101,
         "\nrunning 5 tests\n"
         "test demo::fails ... FAILED\n"
         "test demo::ignored ... ignored\n"
         "test demo::ignored_with_reason ... ignored, needs hardware\n"
         "test demo::passes ... ok\n"
         "test demo::prints ... hello from demo::prints\nok\n" +
             kFailuresBlock + summary(false, 2, 1, 2, 0),
         ""},
        {"in process, in parallel",
         {"-Z", "unstable-options", "--force-run-in-process", "--skip", "prints"},
         101,
         "\nrunning 4 tests\n"
         "test demo::fails ... FAILED\n"
         "test demo::ignored ... ignored\n"
         "test demo::ignored_with_reason ... ignored, needs hardware\n"
         "test demo::passes ... ok\n" +
             kFailuresBlock + summary(false, 1, 1, 2, 1),
         "",
         Compare::LinesAsSet},
    };
    // Each row starts a new process with its own arguments and environment, so rows can be added,
    // removed or moved without affecting one another.
    for (const Case& c : cases) {
        expect_run(c);
    }
}

// In terse format a passed check prints ".", an ignored one "i", and a failed one a full line
// "NAME --- FAILED". In table order the demo gives the line for fails, then "ii" for the two
// ignored checks and ".." for passes and prints.
TEST(DemoCommandLine, TerseFormat) {
    // The line of result characters is ended by the line break that opens the next block.
    const std::string terse_tail = "ii.." + kFailuresBlock + summary(false, 2, 1, 2, 0);
    // The row with --include-ignored and --skip pass runs fails, ignored, ignored_with_reason and
    // prints: one FAILED line followed by "...", with 3 passed, 1 failed and 1 filtered out. Where
    // nothing failed, the line break at the start of the summary ends the row of characters
    // instead of the failures block.
    const Case cases[] = {
        {"-q",
         {"-q", "--test-threads", "1"},
         101,
         "\nrunning 5 tests\ndemo::fails --- FAILED\n" + terse_tail,
         ""},
        {"--quiet",
         {"--quiet", "--test-threads", "1"},
         101,
         "\nrunning 5 tests\ndemo::fails --- FAILED\n" + terse_tail,
         ""},
        {"--format terse",
         {"--format", "terse", "--test-threads", "1"},
         101,
         "\nrunning 5 tests\ndemo::fails --- FAILED\n" + terse_tail,
         ""},
        {"explicit format beats -q",
         {"-q", "--format=pretty", "--test-threads", "1"},
         101,
         kFullRun,
         ""},
        {"failure in the middle of a line",
         {"-q", "--include-ignored", "--test-threads", "1", "--skip", "pass"},
         101,
         "\nrunning 4 tests\ndemo::fails --- FAILED\n..." + kFailuresBlock +
             summary(false, 3, 1, 0, 1),
         ""},
        {"without failures the summary ends the line",
         {"-q", "--test-threads", "1", "--skip", "fails"},
         0,
         "\nrunning 4 tests\nii..\ntest result: ok. 2 passed; 0 failed; 2 ignored; 0 measured; 1 "
         "filtered out; finished in T.TTs\n\n",
         ""},
        {"a pass after a failure ends its line the same way",
         {"-q", "--test-threads", "1", "--skip", "ignored", "--skip", "prints"},
         101,
         "\nrunning 2 tests\ndemo::fails --- FAILED\n.\nfailures:\n"
         "\n---- demo::fails stdout ----\ndiagnostic line\ndemo failure\n"
         "\nfailures:\n    demo::fails\n" +
             summary(false, 1, 1, 0, 3),
         ""},
        {"terse show output",
         {"-q", "--show-output", "--test-threads", "1", "prints"},
         0,
         "\nrunning 1 test\n.\nsuccesses:\n\n---- demo::prints stdout ----\n"
         "hello from demo::prints\n\nsuccesses:\n    demo::prints\n" +
             summary(true, 1, 0, 0, 4),
         ""},
        {"terse list has names only",
         {"-q", "--list"},
         0,
         "demo::fails: test\ndemo::ignored: test\ndemo::ignored_with_reason: test\n"
         "demo::passes: test\ndemo::prints: test\n",
         ""},
    };
    for (const Case& c : cases) {
        expect_run(c);
    }
}

// A listing exits with 0. A refused command line exits with 101, leaves standard output empty and
// puts a single error on standard error, so a refusal must come before the "running" heading is
// printed.
TEST(DemoCommandLine, ListsAndRefusesBadCommandLines) {
    // Several rows fix which rule wins. The word after --shuffle-seed is taken as its value even
    // when it starts with a dash, so "-3" is rejected as a number and not as an option. -q and
    // --quiet count as the same option, reported under its long name. An unknown option beats
    // --help. The limits "200,100" are two valid numbers and are refused for their order alone.
    const Case cases[] = {
        {"list", {"--list"}, 0, kListing, ""},
        {"list with a filter and a skip",
         {"--list", "demo::p", "--skip", "prints"},
         0,
         "demo::passes: test\n\n1 test, 0 benchmarks\n",
         ""},
        {"list only ignored",
         {"--list", "--ignored"},
         0,
         "demo::ignored: test\ndemo::ignored_with_reason: test\n\n2 tests, 0 benchmarks\n",
         ""},
        {"list in junit format is the plain listing",
         {"--list", "-Z", "unstable-options", "--format", "junit"},
         0,
         kListing,
         ""},
        {"threads 0",
         {"--test-threads", "0"},
         101,
         "",
         "error: argument for --test-threads must not be 0\n"},
        {"threads not a number",
         {"--test-threads", "many"},
         101,
         "",
         "error: argument for --test-threads must be a number > 0 (error: invalid digit in "
         "\"many\")\n"},
        {"threads missing",
         {"--test-threads"},
         101,
         "",
         "error: Argument to option 'test-threads' missing\n"},
        {"unknown option", {"--bogus"}, 101, "", "error: Unrecognized option: 'bogus'\n"},
        {"bad word wins over help",
         {"--help", "--bogus"},
         101,
         "",
         "error: Unrecognized option: 'bogus'\n"},
        {"colour",
         {"--color", "pink"},
         101,
         "",
         "error: argument for --color must be auto, always, or never (was pink)\n"},
        {"format",
         {"--format", "xml"},
         101,
         "",
         "error: argument for --format must be pretty, terse, json or junit (was xml)\n"},
        {"seed",
         {"-Z", "unstable-options", "--shuffle-seed", "-3"},
         101,
         "",
         "error: argument for --shuffle-seed must be a number (error: invalid digit in "
         "\"-3\")\n"},
        {"ignored twice over",
         {"--include-ignored", "--ignored"},
         101,
         "",
         "error: the options --include-ignored and --ignored are mutually exclusive\n"},
        {"given twice", {"-q", "--quiet"}, 101, "", "error: Option 'quiet' given more than once\n"},
        {"flag with a value",
         {"--list=yes"},
         101,
         "",
         "error: Option 'list' does not take an argument\n"},
        {"unknown -Z word",
         {"-Z", "everything"},
         101,
         "",
         "error: 'everything' is not a known -Z option; the only one is 'unstable-options'\n"},
        {"json is experimental", {"--format", "json"}, 101, "", refusal("--format json")},
        {"shuffle is experimental", {"--shuffle"}, 101, "", refusal("--shuffle")},
        {"fail fast is experimental", {"--fail-fast"}, 101, "", refusal("--fail-fast")},
        {"in process is experimental",
         {"--force-run-in-process"},
         101,
         "",
         refusal("--force-run-in-process")},
        {"exclusion is experimental",
         {"--exclude-should-fail"},
         101,
         "",
         refusal("--exclude-should-fail")},
        {"malformed time limits",
         {"-Z", "unstable-options", "--report-time"},
         101,
         "",
         "error: CHECK_TIME_UNIT must be WARN_MS,CRITICAL_MS: two whole numbers of "
         "milliseconds, the first not above the second (was \"fast\")\n",
         Compare::Exact,
         {"CHECK_TIME_UNIT=fast"}},
        {"time limits in the wrong order",
         {"-Z", "unstable-options", "--ensure-time"},
         101,
         "",
         "error: CHECK_TIME_UNIT must be WARN_MS,CRITICAL_MS: two whole numbers of "
         "milliseconds, the first not above the second (was \"200,100\")\n",
         Compare::Exact,
         {"CHECK_TIME_UNIT=200,100"}},
    };
    // The environment column matters for the last two rows, where the command line itself is valid
    // and the error comes from CHECK_TIME_UNIT.
    for (const Case& c : cases) {
        expect_run(c);
    }
}

// Help must work without running checks, which shows as the absence of a "test result:" summary.
// The usage line is expected to repeat the program path just as it was used to start the process.
TEST(DemoCommandLine, HelpPrintsUsageAndRunsNothing) {
    for (const char* word : {"--help", "-h"}) {
        const ProcessRun run = run_process(kDemo, {word});
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out.rfind("Usage: " + kDemo + " [OPTIONS] [FILTERS...]\n", 0), 0u);
        EXPECT_NE(run.out.find("Run ignored and not ignored tests"), std::string::npos);
        // This option is refused without -Z unstable-options, yet help has to list it without that
        // switch.
        EXPECT_NE(run.out.find("--exclude-should-fail"), std::string::npos);
        EXPECT_EQ(run.out.find("test result:"), std::string::npos);
    }
}

TEST(DemoCommandLine, OutputErrorIsReported) {
    // The word after the -c script becomes $0, so the demo's path reaches the shell as data and
    // needs no quoting of its own. exec replaces the shell, so the status seen here is the demo's.
    // Writes to /dev/full fail with "No space left on device"; standard error is not redirected
    // and still reaches the test.
    const ProcessRun run =
        run_process("/bin/sh", {"-c", "exec \"$0\" --test-threads 1 > /dev/full", kDemo});
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.err, "error: io error when listing tests: No space left on device\n");
}

// Uses one path for a run and then a listing, in that order, and ends with a path that cannot be
// opened.
TEST(DemoCommandLine, LogFile) {
    const std::string path = ::testing::TempDir() + "check_runner_demo.log";
    // Removes what an earlier run of this test may have left, so that the contents read below come
    // from this process. The result is ignored because the file usually does not exist.
    std::remove(path.c_str());
    const ProcessRun run = run_process(kDemo, {"--logfile", path, "--test-threads", "1"});
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.err, "warning: `--logfile` is deprecated\n");
    EXPECT_EQ(mask_times(run.out), kFullRun);
    std::ifstream log(path);
    std::stringstream contents;
    contents << log.rdbuf();
    // Each line has the result before the name, and an ignore reason goes between them. If the
    // file could not be opened, the stream stays empty and this comparison fails.
    EXPECT_EQ(contents.str(),
              "failed demo::fails\nignored demo::ignored\n"
              "ignored: needs hardware demo::ignored_with_reason\nok demo::passes\n"
              "ok demo::prints\n");

    // Writes to the same path again. Finding just the one listed name afterwards proves that the
    // log is replaced and not appended to.
    const ProcessRun listing = run_process(kDemo, {"--list", "--logfile=" + path, "pass"});
    EXPECT_EQ(listing.status, 0);
    std::ifstream list_log(path);
    std::stringstream list_contents;
    list_contents << list_log.rdbuf();
    EXPECT_EQ(list_contents.str(), "demo::passes: test\n");

    // The directory does not exist, so the log cannot be created. Empty standard output shows that
    // the program stops there, before it prints a heading or runs a check.
    const ProcessRun bad = run_process(kDemo, {"--logfile", "/nonexistent/dir/run.log"});
    EXPECT_EQ(bad.status, 101);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err,
              "warning: `--logfile` is deprecated\n"
              "error: io error when listing tests: No such file or directory\n");
}

// The result lines ("test NAME ... WORD") of a pretty run, in the order printed.
std::vector<std::string> result_lines(const std::string& out) {
    std::vector<std::string> lines;
    for (const std::string& line : split_lines(out)) {
        // The summary line also begins with "test ", so it is the search for " ... " that keeps it
        // out.
        if (line.rfind("test ", 0) == 0 && line.find(" ... ") != std::string::npos) {
            lines.push_back(line);
        }
    }
    return lines;
}

// One thread is part of the base command line because the printed order shows the shuffled order
// only when checks run one after another.
TEST(DemoCommandLine, ShuffleOrderFollowsTheSeed) {
    const std::vector<std::string> base = {"-Z", "unstable-options", "--test-threads", "1"};
    // Copies the base words before adding to them, so calls do not build up options from one
    // another.
    auto with = [&](std::vector<std::string> extra) {
        std::vector<std::string> words = base;
        words.insert(words.end(), extra.begin(), extra.end());
        return run_process(kDemo, words);
    };
    const ProcessRun first = with({"--shuffle-seed", "42"});
    const ProcessRun again = with({"--shuffle-seed=42"});
    EXPECT_EQ(first.out.rfind("\nrunning 5 tests (shuffle seed: 42)\n", 0), 0u) << first.out;
    EXPECT_EQ(result_lines(first.out), result_lines(again.out));
    // Sorted, the shuffled lines must equal those of a plain run, which proves that shuffling
    // neither loses nor repeats a check. This works because the demo's table order is also the
    // sorted order of its result lines; a demo check added out of name order would break it.
    std::vector<std::string> sorted = result_lines(first.out);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, result_lines(run_process(kDemo, {"--test-threads", "1"}).out));

    // Some seed among a few gives a different order from table order and from seed 42.
    bool differs = false;
    // Five checks have 120 possible orders, so a single other seed could match seed 42 by chance.
    // One difference among five seeds is enough.
    for (const char* seed : {"1", "2", "3", "4", "5"}) {
        // Once a difference is found, the left side is true and the remaining seeds start no
        // process.
        differs =
            differs || result_lines(with({"--shuffle-seed", seed}).out) != result_lines(first.out);
    }
    EXPECT_TRUE(differs);

    // A clock seed is printed and repeats its order.
    const ProcessRun clocked = with({"--shuffle"});
    const std::string marker = "(shuffle seed: ";
    const std::size_t at = clocked.out.find(marker);
    // Must stop the test here: with npos the offset below would wrap round and pick out unrelated
    // text.
    ASSERT_NE(at, std::string::npos) << clocked.out;
    // Takes the text between the marker and the next ")". For "(shuffle seed: 42)" the marker is
    // 15 characters long and the bracket is 17 after its start, so 17 - 15 = 2 characters, "42",
    // are copied.
    const std::string seed =
        clocked.out.substr(at + marker.size(), clocked.out.find(')', at) - at - marker.size());
    EXPECT_EQ(result_lines(with({"--shuffle-seed", seed}).out), result_lines(clocked.out));
}

// JSON: every line is one object; events in order with the fields of the format.
std::vector<JsonValue> json_lines(const std::string& out) {
    std::vector<JsonValue> values;
    for (const std::string& line : split_lines(out)) {
        vek_package::Result<JsonValue> value = read_json(line);
        // EXPECT is used because ASSERT macros return without a value and cannot be used in a
        // function that returns one. The message is built only on failure, so error() is not read
        // from a good result. A line that does not parse is dropped, and the callers' size checks
        // then fail as well.
        EXPECT_TRUE(value.ok()) << value.error().message << ": " << line;
        if (value) {
            EXPECT_EQ(value->kind, JsonValue::Kind::Object) << line;
            values.push_back(std::move(*value));
        }
    }
    return values;
}

// A missing field and one of another kind both give "<absent>", so a comparison fails with
// readable text instead of following a null pointer.
std::string text_of(const JsonValue& object, std::string_view name) {
    const JsonValue* value = object.find(name);
    return value != nullptr && value->kind == JsonValue::Kind::String ? value->text : "<absent>";
}

// The counts, positions and times tested here are never negative, so -1 fails both the equality
// checks and the lower bounds.
double number_of(const JsonValue& object, std::string_view name) {
    const JsonValue* value = object.find(name);
    return value != nullptr && value->kind == JsonValue::Kind::Number ? value->number : -1;
}

TEST(DemoJson, EventStreamOneCheckAtATime) {
    const ProcessRun run =
        run_process(kDemo, {"-Z", "unstable-options", "--format", "json", "--show-output",
                            "--report-time", "--test-threads", "1"});
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.err, "");
    const std::vector<JsonValue> events = json_lines(run.out);
    // One suite start, a start and a result for each of 5 checks, and one suite end: 1 + 5 * 2 + 1
    // = 12. The test must stop on any other size because the code below indexes up to events[11].
    ASSERT_EQ(events.size(), 12u) << run.out;

    using Keys = std::vector<std::string>;
    // Keys are compared as a vector, so the order of the fields counts as well as their names.
    EXPECT_EQ(events[0].keys(), (Keys{"type", "event", "test_count"}));
    EXPECT_EQ(text_of(events[0], "event"), "started");
    EXPECT_EQ(number_of(events[0], "test_count"), 5);

    // An empty message or stdout_text means that the value is not compared; whether the field
    // exists at all is settled by keys. Ignored checks did not run and so have no exec_time, even
    // with --report-time.
    struct Expected {
        std::string name;
        std::string event;
        Keys keys;
        std::string message;
        std::string stdout_text;
    } expected[] = {
        {"demo::fails",
         "failed",
         {"type", "name", "event", "exec_time", "stdout"},
         "",
         "diagnostic line\ndemo failure\n"},
        {"demo::ignored", "ignored", {"type", "name", "event"}, "", ""},
        {"demo::ignored_with_reason",
         "ignored",
         {"type", "name", "event", "message"},
         "needs hardware",
         ""},
        {"demo::passes", "ok", {"type", "name", "event", "exec_time"}, "", ""},
        {"demo::prints",
         "ok",
         {"type", "name", "event", "exec_time", "stdout"},
         "",
         "hello from demo::prints\n"},
    };
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        // With one thread a check's result directly follows its start. Check i therefore has
        // events 1 + 2i and 2 + 2i: the first has 1 and 2, the last, i = 4, has 9 and 10, and 11
        // is left for the suite end.
        const JsonValue& started = events[1 + 2 * i];
        const JsonValue& result = events[2 + 2 * i];
        EXPECT_EQ(started.keys(), (Keys{"type", "event", "name"}));
        EXPECT_EQ(text_of(started, "type"), "test");
        EXPECT_EQ(text_of(started, "event"), "started");
        EXPECT_EQ(text_of(started, "name"), e.name);
        EXPECT_EQ(result.keys(), e.keys);
        EXPECT_EQ(text_of(result, "type"), "test");
        EXPECT_EQ(text_of(result, "name"), e.name);
        EXPECT_EQ(text_of(result, "event"), e.event);
        // The guard is needed because text_of gives "<absent>", not an empty string, for a field
        // that is not there.
        if (!e.message.empty()) {
            EXPECT_EQ(text_of(result, "message"), e.message);
        }
        if (!e.stdout_text.empty()) {
            EXPECT_EQ(text_of(result, "stdout"), e.stdout_text);
        }
        if (result.find("exec_time") != nullptr) {
            EXPECT_GE(number_of(result, "exec_time"), 0.0);
        }
    }
    const JsonValue& end = events[11];
    EXPECT_EQ(end.keys(), (Keys{"type", "event", "passed", "failed", "ignored", "measured",
                                "filtered_out", "exec_time"}));
    EXPECT_EQ(text_of(end, "type"), "suite");
    EXPECT_EQ(text_of(end, "event"), "failed");
    EXPECT_EQ(number_of(end, "passed"), 2);
    EXPECT_EQ(number_of(end, "failed"), 1);
    EXPECT_EQ(number_of(end, "ignored"), 2);
    EXPECT_EQ(number_of(end, "measured"), 0);
    EXPECT_EQ(number_of(end, "filtered_out"), 0);
    EXPECT_GE(number_of(end, "exec_time"), 0.0);
}

// Without --test-threads the events of different checks may interleave, so results are collected
// by type and sorted instead of being found by index.
TEST(DemoJson, ParallelRunWithoutTimesOrShownOutput) {
    const ProcessRun run =
        run_process(kDemo, {"-Z", "unstable-options", "--format=json", "--skip", "fails"});
    EXPECT_EQ(run.status, 0);
    const std::vector<JsonValue> events = json_lines(run.out);
    // With fails skipped, 4 checks remain: 1 + 4 * 2 + 1 = 10 events.
    ASSERT_EQ(events.size(), 10u) << run.out;
    std::vector<std::string> finished;
    for (const JsonValue& event : events) {
        if (text_of(event, "type") == "test" && text_of(event, "event") != "started") {
            EXPECT_EQ(event.find("exec_time"), nullptr);
            // demo::prints does write a line, but output of a passed check is reported only when
            // --show-output is given.
            EXPECT_EQ(event.find("stdout"), nullptr);
            finished.push_back(text_of(event, "name") + " " + text_of(event, "event"));
        }
    }
    std::sort(finished.begin(), finished.end());
    EXPECT_EQ(finished, (std::vector<std::string>{"demo::ignored ignored",
                                                  "demo::ignored_with_reason ignored",
                                                  "demo::passes ok", "demo::prints ok"}));
    EXPECT_EQ(text_of(events.back(), "event"), "ok");
    EXPECT_EQ(number_of(events.back(), "filtered_out"), 1);
}

TEST(DemoJson, Listing) {
    // The ignore column says whether a normal run with the same options would skip the check. With
    // --ignored the two marked checks would run, so both flags are false and the total of ignored
    // ones is 0.
    struct Case {
        std::vector<std::string> extra;
        std::vector<std::string> names;
        std::vector<bool> ignore;
        double ignored;
    } cases[] = {
        {{},
         {"demo::fails", "demo::ignored", "demo::ignored_with_reason", "demo::passes",
          "demo::prints"},
         {false, true, true, false, false},
         2},
        {{"--ignored"}, {"demo::ignored", "demo::ignored_with_reason"}, {false, false}, 0},
        {{"prints"}, {"demo::prints"}, {false}, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"-Z", "unstable-options", "--format", "json", "--list"};
        words.insert(words.end(), c.extra.begin(), c.extra.end());
        const ProcessRun run = run_process(kDemo, words);
        EXPECT_EQ(run.status, 0);
        const std::vector<JsonValue> events = json_lines(run.out);
        // The listing is framed by a discovery event and a completed event, hence the + 2.
        // Stopping on a mismatch keeps events[i + 1] within range.
        ASSERT_EQ(events.size(), c.names.size() + 2) << run.out;
        EXPECT_EQ(text_of(events.front(), "event"), "discovery");
        for (std::size_t i = 0; i < c.names.size(); ++i) {
            const JsonValue& test = events[i + 1];
            EXPECT_EQ(test.keys(),
                      (std::vector<std::string>{"type", "event", "name", "ignore", "ignore_message",
                                                "source_path", "start_line", "start_col",
                                                "end_line", "end_col", "kind"}));
            EXPECT_EQ(text_of(test, "event"), "discovered");
            EXPECT_EQ(text_of(test, "name"), c.names[i]);
            ASSERT_NE(test.find("ignore"), nullptr);
            EXPECT_EQ(test.find("ignore")->boolean, c.ignore[i]) << c.names[i];
            // The reason is reported even in the --ignored case, where the ignore flag itself is
            // false.
            EXPECT_EQ(text_of(test, "ignore_message"),
                      c.names[i] == "demo::ignored_with_reason" ? "needs hardware" : "");
            EXPECT_EQ(text_of(test, "source_path"), "crates/check-runner/demo/demo.cc");
            EXPECT_GT(number_of(test, "start_line"), 0);
            EXPECT_EQ(number_of(test, "end_line"), number_of(test, "start_line"));
            EXPECT_EQ(number_of(test, "start_col"), 9);
            // The end column is the start column plus the length of the full name: "demo::fails"
            // has 11 characters, so it ends at 20. A longer prefix or name moves it without a
            // change here.
            EXPECT_EQ(number_of(test, "end_col"), 9 + static_cast<double>(c.names[i].size()));
            EXPECT_EQ(text_of(test, "kind"), c.names[i] == "demo::prints" ? "integration" : "unit");
        }
        const JsonValue& end = events.back();
        EXPECT_EQ(text_of(end, "event"), "completed");
        EXPECT_EQ(number_of(end, "tests"), static_cast<double>(c.names.size()));
        EXPECT_EQ(number_of(end, "benchmarks"), 0);
        EXPECT_EQ(number_of(end, "total"), static_cast<double>(c.names.size()));
        EXPECT_EQ(number_of(end, "ignored"), c.ignored);
    }
}

// Runs the same command with one thread and with four, since the document must hold the same
// results however the checks were scheduled.
TEST(DemoJunit, DocumentHoldsEveryCheckWithFailureSkipsAndOutput) {
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(threads);
        const ProcessRun run = run_process(kDemo, {"-Z", "unstable-options", "--format", "junit",
                                                   "--show-output", "--test-threads", threads});
        EXPECT_EQ(run.status, 101);
        EXPECT_EQ(run.err, "");
        const vek_package::Result<XmlElement> root = parse_xml(run.out);
        ASSERT_TRUE(root.ok()) << root.error().message << "\n" << run.out;
        EXPECT_EQ(root->name, "testsuites");
        ASSERT_EQ(root->children.size(), 1u);
        const XmlElement& suite = root->children[0];
        EXPECT_EQ(suite.name, "testsuite");
        EXPECT_EQ(suite.attribute("name"), "check-runner-demo");
        EXPECT_EQ(suite.attribute("tests"), "5");
        EXPECT_EQ(suite.attribute("failures"), "1");
        EXPECT_EQ(suite.attribute("errors"), "0");
        EXPECT_EQ(suite.attribute("skipped"), "2");
        EXPECT_NE(suite.attribute("time"), "<absent>");
        // Has to stop on a wrong count, because cases[0] to cases[4] are read below.
        ASSERT_EQ(suite.children.size(), 5u);

        std::vector<const XmlElement*> cases;
        for (const XmlElement& testcase : suite.children) {
            EXPECT_EQ(testcase.name, "testcase");
            // The full name is split at "::": demo::fails has the class name "demo" and the name
            // "fails".
            EXPECT_EQ(testcase.attribute("classname"), "demo");
            EXPECT_NE(testcase.attribute("time"), "<absent>");
            cases.push_back(&testcase);
        }
        // Test cases may be in any order after a parallel run, so they are sorted by name to give
        // fixed positions. "ignored" comes before "ignored_with_reason" because it is a prefix of
        // it. The pointers refer to elements owned by root, which outlives them in each pass of
        // the loop.
        std::sort(cases.begin(), cases.end(), [](const XmlElement* a, const XmlElement* b) {
            return a->attribute("name") < b->attribute("name");
        });
        EXPECT_EQ(cases[0]->attribute("name"), "fails");
        const XmlElement* failure = cases[0]->child("failure");
        ASSERT_NE(failure, nullptr);
        // The failure element carries just the message, while system-out holds the printed line
        // and then the message.
        EXPECT_EQ(failure->attribute("message"), "demo failure");
        ASSERT_NE(cases[0]->child("system-out"), nullptr);
        EXPECT_EQ(cases[0]->child("system-out")->text, "diagnostic line\ndemo failure\n");

        EXPECT_EQ(cases[1]->attribute("name"), "ignored");
        ASSERT_NE(cases[1]->child("skipped"), nullptr);
        EXPECT_EQ(cases[2]->attribute("name"), "ignored_with_reason");
        ASSERT_NE(cases[2]->child("skipped"), nullptr);
        EXPECT_EQ(cases[2]->child("skipped")->attribute("message"), "needs hardware");

        EXPECT_EQ(cases[3]->attribute("name"), "passes");
        // This check prints nothing, so --show-output must not add an empty system-out element.
        EXPECT_TRUE(cases[3]->children.empty());
        EXPECT_EQ(cases[4]->attribute("name"), "prints");
        ASSERT_NE(cases[4]->child("system-out"), nullptr);
        EXPECT_EQ(cases[4]->child("system-out")->text, "hello from demo::prints\n");
    }
}

// The counterpart of the test above without --show-output. It uses the default thread count, so
// the check that prints is found by name and not by position.
TEST(DemoJunit, PassedOutputOnlyWithShowOutput) {
    const ProcessRun run = run_process(kDemo, {"-Z", "unstable-options", "--format", "junit"});
    const vek_package::Result<XmlElement> root = parse_xml(run.out);
    ASSERT_TRUE(root.ok()) << root.error().message;
    // at() throws if the document has no suite, which the test framework reports as a failure,
    // where [] would read out of range.
    for (const XmlElement& testcase : root->children.at(0).children) {
        if (testcase.attribute("name") == "prints") {
            EXPECT_EQ(testcase.child("system-out"), nullptr);
        }
    }
}

}  // namespace
}  // namespace check_runner::testing
