// check-runner-faults driven as a user would: checks that crash, abort, throw, exit early or
// write megabytes fail alone (or pass, for plain output) with their captured output, while the
// other checks still run and the counts stay right.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "json_reader.h"
#include "process.h"
#include "xml_reader.h"

// Handed to posix_spawn below, so the runner started by hand gets this process's environment.
// POSIX leaves the declaration to the program.
extern char** environ;

namespace check_runner::testing {
namespace {

// The program each test here runs. The build must define the macro.
const std::string kFaults = CHECK_RUNNER_FAULTS;

// At 64 bytes a line this makes 65536 * 64 = 4194304 bytes, far more than a pipe holds by default,
// so the output can only arrive whole if it is read while the check is still writing.
constexpr int kBigLines = 65536;

std::string big_output() {
    std::string text;
    for (int i = 0; i < kBigLines; ++i) {
        std::string line = "line " + std::to_string(i);
        line.resize(63, '.');
        text += line + "\n";
    }
    return text;
}

// Compares big texts without a line diff, which would take minutes on megabytes.
void expect_same_text(const std::string& actual, const std::string& expected) {
    EXPECT_EQ(actual.size(), expected.size());
    // The form with both end iterators stops at the end of the shorter text. If the output was cut
    // off after 100 bytes, the difference is reported at byte 100 and the substr in the message is
    // empty rather than out of range.
    const auto mismatch =
        std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    EXPECT_TRUE(actual == expected)
        << "first difference at byte " << (mismatch.first - actual.begin()) << ": "
        << actual.substr(static_cast<std::size_t>(mismatch.first - actual.begin()), 80);
}

// The captured block printed under "---- NAME stdout ----", up to the next block or list.
std::string captured_block(const std::string& out, const std::string& name) {
    // The newline in front ties the header to the start of a line. It also means that the header
    // is not found at the very start of the output.
    const std::string header = "\n---- " + name + " stdout ----\n";
    const std::size_t at = out.find(header);
    if (at == std::string::npos) {
        return "<no block>";
    }
    const std::size_t start = at + header.size();
    std::size_t end = out.find("\n---- ", start);
    // A marker that is not found gives npos, the largest size_t, so min picks the nearest marker
    // that is there. The newline that begins the marker is left out of the block, but the newline
    // that ends the check's last line stays, as in "passing output\n". A check read this way must
    // not print one of these markers itself.
    end = std::min({end, out.find("\nfailures:\n", start), out.find("\nsuccesses:\n", start)});
    return out.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// Checks finish in any order when several run at once, so the lines are sorted before they are
// compared. The search for " ... " drops the "test result:" summary, which also begins with "test
// ".
std::vector<std::string> sorted_result_lines(const std::string& out) {
    std::vector<std::string> lines;
    for (const std::string& line : split_lines(out)) {
        if (line.rfind("test ", 0) == 0 && line.find(" ... ") != std::string::npos) {
            lines.push_back(line);
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

// Kept in byte order, because it is compared with sorted lines: "big_output ..." comes before
// "big_output_then_fails" since a space sorts before an underscore. The 18 rows are 9 ok, 8 FAILED
// and 1 ignored. A new check in the program changes this list, the summary below, the 16 in the
// --list test and the 18 in the fail-fast test.
const std::vector<std::string> kResultLines = {
    "test faults::aborts ... FAILED",
    "test faults::at_once_1 ... ok",
    "test faults::at_once_2 ... ok",
    "test faults::at_once_3 ... ok",
    "test faults::big_output ... ok",
    "test faults::big_output_then_fails ... FAILED",
    "test faults::built_only_is_not_run ... ok",
    "test faults::crashes ... FAILED",
    "test faults::exits_early ... FAILED",
    "test faults::expected_failure_passes ... FAILED",
    "test faults::expected_failure_with_message ... ok",
    "test faults::kills_the_helper ... ignored, kills the runner's helper",
    "test faults::names_its_thread ... ok",
    "test faults::passes ... ok",
    "test faults::returns_failure ... FAILED",
    "test faults::sleeps ... ok",
    "test faults::throws_unexpected ... FAILED",
    "test faults::writes_invalid_text ... FAILED",
};

TEST(Faults, EachFailsAloneAndTheRunGoesOn) {
    // The report must be the same whether the checks run one by one or side by side, apart from
    // the order of the result lines.
    for (const char* threads : {"1", "4"}) {
        SCOPED_TRACE(std::string("threads ") + threads);
        const ProcessRun run = run_process(kFaults, {"--test-threads", threads});
        EXPECT_EQ(run.status, 101);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(sorted_result_lines(run.out), kResultLines);
        // Times differ from run to run, so mask_times is applied before the summary is compared as
        // fixed text.
        EXPECT_NE(mask_times(run.out).find(
                      "\ntest result: FAILED. 9 passed; 8 failed; 1 ignored; 0 measured; 0 "
                      "filtered out; finished in T.TTs\n\n"),
                  std::string::npos);

        // Each entry pairs what the check printed before it went wrong with the reason the runner
        // adds after it. The exits_early row matters most: status 0 alone must not count as a
        // pass.
        struct Block {
            const char* name;
            std::vector<std::string> lines;  // in this order within the captured block
        } blocks[] = {
            {"faults::aborts", {"about to abort", "ended by signal"}},
            {"faults::crashes", {"about to crash"}},
            {"faults::exits_early",
             {"leaving early",
              "the check's process exited with status 0 before the check finished"}},
            {"faults::throws_unexpected",
             {"about to throw", "the check threw an unexpected exception: unexpected trouble"}},
            {"faults::returns_failure", {"returned failure"}},
            {"faults::expected_failure_passes", {"the check passed but was expected to fail"}},
        };
        for (const Block& block : blocks) {
            SCOPED_TRACE(block.name);
            const std::string text = captured_block(run.out, block.name);
            std::size_t at = 0;
            for (const std::string& line : block.lines) {
                const std::size_t found = text.find(line, at);
                EXPECT_NE(found, std::string::npos) << line << "\nin:\n" << text;
                // The next search starts after the line just found, which enforces the order. A
                // missing line leaves the position alone, so the lines after it are still looked
                // for and reported.
                at = found == std::string::npos ? at : found + line.size();
            }
        }
        expect_same_text(captured_block(run.out, "faults::big_output_then_fails"),
                         big_output() + "failed after a big output\n");
        // A check that passes has its output captured but not printed, since --show-output is not
        // given. The same goes for an expected failure that did fail.
        EXPECT_EQ(captured_block(run.out, "faults::passes"), "<no block>");
        EXPECT_EQ(captured_block(run.out, "faults::expected_failure_with_message"), "<no block>");
        // The failed checks are listed by name in sorted order even when they ran in parallel. The
        // first three are enough to show it.
        EXPECT_NE(run.out.find("\nfailures:\n    faults::aborts\n    "
                               "faults::big_output_then_fails\n    faults::crashes\n"),
                  std::string::npos);
    }
}

// --test-threads N runs at most N checks at once, isolated or in process, and N do run together.
// An isolated check's place is free again once its process has closed its output and record,
// before the process is reaped; each check here removes its file before it returns.
TEST(Faults, TestThreadsBoundsTheChecksRunningAtOnce) {
    // The process id keeps two runs of this test program at the same time from counting each
    // other's files.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("check-runner-at-once-" + std::to_string(::getpid()));
    for (const char* threads : {"1", "2"}) {
        for (const bool in_process : {false, true}) {
            SCOPED_TRACE(std::string("threads ") + threads + (in_process ? ", in process" : ""));
            // Each of the four combinations starts with an empty folder, so a file left by an
            // earlier run cannot raise the count. remove_all accepts a folder that does not exist
            // yet.
            std::filesystem::remove_all(folder);
            std::filesystem::create_directory(folder);
            // The checks report through their output, and a passing check's output is seen only
            // with --no-capture. Without --exact the last word is a filter, which here picks the
            // three at_once checks.
            std::vector<std::string> arguments = {"--no-capture", "--test-threads", threads,
                                                  "faults::at_once_"};
            if (in_process) {
                arguments.insert(arguments.end(),
                                 {"-Z", "unstable-options", "--force-run-in-process"});
            }
            const ProcessRun run =
                run_process(kFaults, arguments,
                            {"CHECK_RUNNER_AT_ONCE=" + folder.string(),
                             "CHECK_RUNNER_AT_ONCE_WANT=" + std::string(threads)});
            EXPECT_EQ(run.status, 0) << run.out << run.err;
            std::vector<int> seen;
            // One at a time, the output follows "test NAME ... " on its line.
            for (const std::string& line : split_lines(run.out)) {
                // The number starts 9 characters on, the length of "at once: ", and stoi stops at
                // the first character that is not a digit.
                if (const std::size_t at = line.find("at once: "); at != std::string::npos) {
                    seen.push_back(std::stoi(line.substr(at + 9)));
                }
            }
            // Stops the test here if a report is missing, because max_element on an empty vector
            // would return an iterator that must not be dereferenced.
            ASSERT_EQ(seen.size(), 3u) << run.out;
            // Equality tests both sides of the rule. With 2 threads, a highest count of 3 means
            // the bound was broken, and 1 means the checks never ran together.
            EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), std::stoi(threads)) << run.out;
        }
    }
    std::filesystem::remove_all(folder);
}

TEST(Faults, CrashEndsWithTheSignalWhenNoSanitizerCatchesIt) {
    const ProcessRun run = run_process(kFaults, {"--exact", "faults::crashes"});
    EXPECT_EQ(run.status, 101);
    const std::string text = captured_block(run.out, "faults::crashes");
    // Under a sanitizer its own handler reports the fault and exits instead; either way the
    // check failed with its output and a line that says how its process ended.
    const bool by_signal =
        text.find("the check's process was ended by signal 11 (SIGSEGV") != std::string::npos;
    const bool by_exit = text.find("the check's process exited with status") != std::string::npos;
    EXPECT_TRUE(by_signal || by_exit) << text;
}

TEST(Faults, HelperKilledFailsWhatItCouldNotRunWithoutWaiting) {
    // The whole captured block of a check that was refused, final newline included, so it also
    // shows that such a check printed nothing.
    const std::string not_run =
        "the check was not run: the runner's helper process was ended by signal 9 (SIGKILL: "
        "Killed) before the check started\n";
    // One at a time: the check that kills the helper is first in table order, so the helper is
    // gone before the others start. That check itself ends normally, and passes: the runner
    // reaps its process in the helper's place.
    const ProcessRun run = run_process(
        kFaults, {"--include-ignored", "--test-threads", "1", "--exact", "faults::kills_the_helper",
                  "faults::names_its_thread", "faults::passes"});
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(sorted_result_lines(run.out),
              (std::vector<std::string>{"test faults::kills_the_helper ... ok",
                                        "test faults::names_its_thread ... FAILED",
                                        "test faults::passes ... FAILED"}));
    for (const char* name : {"faults::names_its_thread", "faults::passes"}) {
        EXPECT_EQ(captured_block(run.out, name), not_run) << name;
    }
    EXPECT_NE(mask_times(run.out).find("\ntest result: FAILED. 1 passed; 2 failed; 0 ignored;"),
              std::string::npos);

    // In parallel the others may finish before the helper dies, or be refused after; either
    // way each is reported, and nothing waits for the dead helper.
    const ProcessRun parallel = run_process(
        kFaults, {"--include-ignored", "--test-threads", "4", "--exact", "faults::kills_the_helper",
                  "faults::sleeps", "faults::passes", "faults::big_output"});
    const std::vector<std::string> lines = sorted_result_lines(parallel.out);
    // Must stop the test on a wrong count, since lines[1] is read next. In sorted order the four
    // are big_output, kills_the_helper, passes and sleeps.
    ASSERT_EQ(lines.size(), 4u) << parallel.out;
    EXPECT_EQ(lines[1], "test faults::kills_the_helper ... ok");
    const std::string unknown =
        "the runner's helper process was ended by signal 9 (SIGKILL: Killed) before it reported "
        "how the check's process ended\n";
    for (const char* name : {"faults::big_output", "faults::passes", "faults::sleeps"}) {
        const std::string block = captured_block(parallel.out, name);
        // No block means the check passed before the helper died, which is a valid end too.
        if (block != "<no block>") {
            // Finds the start of the last line. The search begins at size - 2 to step over the
            // final newline: in "a\nb\n" it starts at index 2, finds the newline at 1, and the
            // last line is "b\n". A block of one line gives npos and is taken whole. Only the last
            // line is judged, because the check may have printed something before the helper died.
            const std::size_t reason = block.rfind('\n', block.size() - 2);
            const std::string last = block.substr(reason == std::string::npos ? 0 : reason + 1);
            EXPECT_TRUE(last == not_run || last == unknown) << name << ": " << last;
        }
    }
}

// The process ids of `pid`'s children.
std::vector<pid_t> children_of(pid_t pid) {
    // Linux lists a task's children here, separated by spaces. The main thread's id equals the
    // process id, so this is the list of the main thread. If the process is gone the file cannot
    // be opened, the loop reads nothing and the result is empty.
    std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                       "/children");
    std::vector<pid_t> children;
    for (pid_t child; list >> child;) {
        children.push_back(child);
    }
    return children;
}

TEST(Faults, HelperEndsWhenTheRunnerDies) {
    // This process adopts the helper once the runner is gone, so it can see the helper end.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // posix_spawn takes pointers to mutable characters, so the arguments live in named strings
    // that outlast the call. The array must end with a null pointer.
    std::string program = kFaults;
    std::string exact = "--exact";
    std::string name = "faults::sleeps";
    char* argv[] = {program.data(), exact.data(), name.data(), nullptr};
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t runner = 0;
    ASSERT_EQ(::posix_spawn(&runner, program.c_str(), &actions, nullptr, argv, environ), 0);
    ::posix_spawn_file_actions_destroy(&actions);

    // The helper is the runner's child, and its spares, one of which runs the sleeping check,
    // are the helper's.
    std::vector<pid_t> helpers;
    // One limit of ten seconds covers both loops: waiting for the helper to start and, after the
    // kill, waiting for it to end.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        helpers = children_of(runner);
        // A helper alone is not enough. Once it has a child of its own it is up and forking, which
        // is the state in which losing the runner is to be tested.
        if (!helpers.empty() && !children_of(helpers[0]).empty()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(helpers.size(), 1u);
    ::kill(runner, SIGKILL);
    int status = 0;
    // The runner must be gone before the helper is waited for. Only its death hands the helper to
    // this process. Before that, waitpid on the helper would fail with -1, and the loop below
    // would take that as its end.
    ASSERT_EQ(::waitpid(runner, &status, 0), runner);

    pid_t ended = 0;
    while (ended == 0 && std::chrono::steady_clock::now() < deadline) {
        // WNOHANG gives 0 while the helper still runs. Its process id or -1 ends the loop, and the
        // comparison below tells the two apart.
        ended = ::waitpid(helpers[0], &status, WNOHANG);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(ended, helpers[0]) << "the helper outlived the runner";
    // The helper has to notice the loss and leave by itself with status 0. Being killed by a
    // signal would not count.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // The sleeping check ends on its own and is adopted here too; reap it.
    while (::waitpid(-1, &status, 0) > 0) {
    }
    ::prctl(PR_SET_CHILD_SUBREAPER, 0);
}

TEST(Faults, CheckThreadIsNamedAfterTheCheck) {
    // The same check runs twice, first in a process of its own and then inside the runner, since
    // the thread that carries it is set up separately from the isolation.
    for (const std::vector<std::string>& words :
         std::vector<std::vector<std::string>>{{"--exact", "faults::names_its_thread"},
                                               {"-Z", "unstable-options", "--force-run-in-process",
                                                "--exact", "faults::names_its_thread"}}) {
        const ProcessRun run = run_process(kFaults, words);
        EXPECT_EQ(run.status, 0) << run.out;
        EXPECT_NE(run.out.find("test faults::names_its_thread ... ok\n"), std::string::npos);
    }
}

TEST(Faults, BigOutputOfAPassingCheckIsKeptWhole) {
    // --show-output makes the runner print the blocks of passing checks as well. The second check
    // runs beside the big one to show that their outputs are not mixed.
    const ProcessRun run = run_process(kFaults, {"--exact", "faults::big_output", "faults::passes",
                                                 "--show-output", "--test-threads", "2"});
    EXPECT_EQ(run.status, 0);
    expect_same_text(captured_block(run.out, "faults::big_output"), big_output());
    EXPECT_EQ(captured_block(run.out, "faults::passes"), "passing output\n");
}

TEST(Faults, TimeLimits) {
    // The two numbers in CHECK_TIME_UNIT are the warn limit and the critical limit. The sleeping
    // check takes longer than 250, so the first case fails it although the check itself succeeds,
    // and it stays far below the limits of the second case.
    struct Case {
        const char* limits;
        int status;
        std::string sleeps_line;
    } cases[] = {
        {"CHECK_TIME_UNIT=100,250", 101,
         "test faults::sleeps ... FAILED (time limit exceeded) <T.TTTs>"},
        {"CHECK_TIME_UNIT=50000,100000", 0, "test faults::sleeps ... ok <T.TTTs>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limits);
        const ProcessRun run = run_process(kFaults,
                                           {"-Z", "unstable-options", "--ensure-time", "--exact",
                                            "faults::sleeps", "--test-threads", "1"},
                                           {c.limits});
        EXPECT_EQ(run.status, c.status);
        // The newlines on both sides make this a match of the whole line, so nothing may follow
        // the masked time.
        EXPECT_NE(mask_times(run.out).find("\n" + c.sleeps_line + "\n"), std::string::npos)
            << run.out;
        if (c.status != 0) {
            EXPECT_NE(run.out.find("\nfailures:\n    faults::sleeps\n"), std::string::npos);
            EXPECT_NE(mask_times(run.out).find("0 passed; 1 failed;"), std::string::npos);
        }
    }
    // Colour: past the warn limit the time is yellow, past the critical limit red.
    const ProcessRun coloured = run_process(kFaults,
                                            {"-Z", "unstable-options", "--report-time", "--color",
                                             "always", "--exact", "faults::sleeps"},
                                            {"CHECK_TIME_UNIT=100,100000"});
    EXPECT_NE(coloured.out.find("\x1b[32mok\x1b[0m \x1b[33m<"), std::string::npos) << coloured.out;
}

TEST(Faults, ExcludeShouldFailLeavesOutExpectedFailures) {
    const ProcessRun run =
        run_process(kFaults, {"-Z", "unstable-options", "--exclude-should-fail", "--list"});
    EXPECT_EQ(run.status, 0);
    // Both expected_failure checks share this part of their names, so one search covers them. They
    // account for the drop from 18 checks to 16, and the ignored check is still listed.
    EXPECT_EQ(run.out.find("expected_failure"), std::string::npos);
    EXPECT_NE(run.out.find("\n16 tests, 0 benchmarks\n"), std::string::npos);
}

TEST(Faults, FailFastInParallelReportsOnlyWhatRan) {
    const ProcessRun run =
        run_process(kFaults, {"-Z", "unstable-options", "--fail-fast", "--test-threads", "2"});
    EXPECT_EQ(run.status, 101);
    // How many checks get to run depends on timing, so no fixed totals are possible. The result
    // lines are counted instead and must agree with the summary.
    std::size_t passed = 0;
    std::size_t failed = 0;
    std::size_t ignored = 0;
    for (const std::string& line : sorted_result_lines(run.out)) {
        (line.ends_with(" ok")                            ? passed
         : line.find(" ... ignored") != std::string::npos ? ignored
                                                          : failed) += 1;
    }
    EXPECT_GE(failed, 1u);
    // The first check aborts; at most the one beside it and those started before the failure
    // was seen follow, never the whole table.
    EXPECT_LT(passed + failed + ignored, 18u);
    EXPECT_NE(
        run.out.find("test result: FAILED. " + std::to_string(passed) + " passed; " +
                     std::to_string(failed) + " failed; " + std::to_string(ignored) + " ignored"),
        std::string::npos)
        << run.out;
}

TEST(Faults, MachineFormatsCarryBadBytesAndMarkup) {
    const ProcessRun json = run_process(kFaults, {"-Z", "unstable-options", "--format", "json",
                                                  "--exact", "faults::writes_invalid_text"});
    const std::vector<std::string> lines = split_lines(json.out);
    // Stops the test on any other number of lines, because the third one, which carries the
    // check's outcome and output, is read by index.
    ASSERT_EQ(lines.size(), 4u) << json.out;
    const vek_package::Result<JsonValue> failed = read_json(lines[2]);
    ASSERT_TRUE(failed.ok()) << failed.error().message << ": " << lines[2];
    ASSERT_NE(failed->find("stdout"), nullptr);
    // EF BF BD is the UTF-8 form of U+FFFD, the replacement character, and stands here for each of
    // the two invalid bytes. The control character 0x01 survives, because JSON can write it as an
    // escape.
    EXPECT_EQ(failed->find("stdout")->text,
              "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes <&> \"quoted\" \x01 end\n"
              "message with <xml> & \"quotes\"\n");

    const ProcessRun junit =
        run_process(kFaults, {"-Z", "unstable-options", "--format", "junit", "--exact",
                              "faults::writes_invalid_text", "faults::crashes"});
    const vek_package::Result<XmlElement> root = parse_xml(junit.out);
    ASSERT_TRUE(root.ok()) << root.error().message << "\n" << junit.out;
    // at() throws if the root has no child, so a malformed report fails the test instead of
    // reading past the end.
    const XmlElement& suite = root->children.at(0);
    EXPECT_EQ(suite.attribute("tests"), "2");
    EXPECT_EQ(suite.attribute("failures"), "2");
    for (const XmlElement& testcase : suite.children) {
        EXPECT_EQ(testcase.attribute("classname"), "faults");
        ASSERT_NE(testcase.child("failure"), nullptr);
        ASSERT_NE(testcase.child("system-out"), nullptr);
        // The two checks may come in either order, so they are told apart by name. The name is
        // given without its "faults::" part, which is the classname.
        if (testcase.attribute("name") == "writes_invalid_text") {
            EXPECT_EQ(testcase.child("failure")->attribute("message"),
                      "message with <xml> & \"quotes\"");
            // Unlike JSON, XML 1.0 cannot carry 0x01 even as a character reference, so here it
            // becomes U+FFFD as well. The text holds the printed line and then the failure
            // message, while the attribute above holds the message alone.
            EXPECT_EQ(testcase.child("system-out")->text,
                      "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes <&> \"quoted\" \xEF\xBF\xBD end\n"
                      "message with <xml> & \"quotes\"\n");
        } else {
            EXPECT_EQ(testcase.attribute("name"), "crashes");
            EXPECT_NE(testcase.child("system-out")->text.find("about to crash"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace check_runner::testing
