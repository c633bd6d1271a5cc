// Reading the command line: each case is a list of words and the options or the one error it
// gives.
#include "check_runner/options.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace check_runner {
namespace {

using Words = std::vector<std::string>;

// The rows with two faults or with `--help` fix the order of the checks. `--help` does not cut
// parsing short: a bad option, a bad value or an experimental option next to it is still refused,
// whichever comes first on the line.
TEST(ParseOptions, RefusesBadCommandLinesWithOneMessage) {
    struct Case {
        // The words after the program name. A value may be the next word or follow "=".
        // "--test-threads=" has a value that is empty, and "--test-threads" as the last word has
        // none, so the two give different errors. "-1" is taken as the value, not as an option,
        // and fails as a number.
        Words words;
        // The whole message, compared exactly. Repeated options are named by their long name even
        // when given in short form, so "-q -q" reports 'quiet'.
        std::string error;
    } cases[] = {
        {{"--test-threads", "0"}, "argument for --test-threads must not be 0"},
        {{"--test-threads=0"}, "argument for --test-threads must not be 0"},
        {{"--test-threads", "x"},
         "argument for --test-threads must be a number > 0 (error: invalid digit in \"x\")"},
        {{"--test-threads", "-1"},
         "argument for --test-threads must be a number > 0 (error: invalid digit in \"-1\")"},
        {{"--test-threads="},
         "argument for --test-threads must be a number > 0 (error: cannot read a number from an "
         "empty word)"},
        {{"--test-threads", "99999999999999999999999"},
         "argument for --test-threads must be a number > 0 (error: number too large, the largest "
         "is 18446744073709551615)"},
        {{"--test-threads"}, "Argument to option 'test-threads' missing"},
        {{"--skip"}, "Argument to option 'skip' missing"},
        {{"-Z"}, "Argument to option 'Z' missing"},
        {{"--color", "blue"}, "argument for --color must be auto, always, or never (was blue)"},
        {{"--format=xml"}, "argument for --format must be pretty, terse, json or junit (was xml)"},
        {{"-Z", "unstable-options", "--shuffle-seed", "abc"},
         "argument for --shuffle-seed must be a number (error: invalid digit in \"abc\")"},
        {{"--ignored", "--include-ignored"},
         "the options --include-ignored and --ignored are mutually exclusive"},
        {{"--include-ignored", "--list", "--ignored"},
         "the options --include-ignored and --ignored are mutually exclusive"},
        {{"--bogus"}, "Unrecognized option: 'bogus'"},
        {{"--bogus=1"}, "Unrecognized option: 'bogus'"},
        {{"-x"}, "Unrecognized option: 'x'"},
        {{"--help", "--bogus"}, "Unrecognized option: 'bogus'"},
        {{"--bogus", "--help"}, "Unrecognized option: 'bogus'"},
        {{"--help", "--test-threads", "0"}, "argument for --test-threads must not be 0"},
        {{"--test-threads", "2", "--test-threads", "3"},
         "Option 'test-threads' given more than once"},
        {{"-q", "-q"}, "Option 'quiet' given more than once"},
        {{"-q", "--quiet"}, "Option 'quiet' given more than once"},
        {{"-h", "--help"}, "Option 'help' given more than once"},
        {{"--list=yes"}, "Option 'list' does not take an argument"},
        {{"--exact="}, "Option 'exact' does not take an argument"},
        {{"-Z", "nightly"},
         "'nightly' is not a known -Z option; the only one is 'unstable-options'"},
        {{"--format", "json"},
         "the option '--format json' is experimental; add '-Z unstable-options' to switch "
         "experimental options on"},
        {{"--format=junit"},
         "the option '--format junit' is experimental; add '-Z unstable-options' to switch "
         "experimental options on"},
        {{"--shuffle"},
         "the option '--shuffle' is experimental; add '-Z unstable-options' to switch "
         "experimental options on"},
        {{"--shuffle-seed", "3"},
         "the option '--shuffle-seed' is experimental; add '-Z unstable-options' to switch "
         "experimental options on"},
        {{"--report-time"},
         "the option '--report-time' is experimental; add '-Z unstable-options' to switch "
         "experimental options on"},
        {{"--ensure-time"},
         "the option '--ensure-time' is experimental; add '-Z unstable-options' to switch "
         "experimental options on"},
        {{"--fail-fast"},
         "the option '--fail-fast' is experimental; add '-Z unstable-options' to switch "
         "experimental options on"},
        {{"--force-run-in-process"},
         "the option '--force-run-in-process' is experimental; add '-Z unstable-options' to "
         "switch experimental options on"},
        {{"--exclude-should-fail"},
         "the option '--exclude-should-fail' is experimental; add '-Z unstable-options' to "
         "switch experimental options on"},
        {{"--help", "--shuffle"},
         "the option '--shuffle' is experimental; add '-Z unstable-options' to switch "
         "experimental options on"},
    };
    for (const Case& c : cases) {
        // Names the command line in a failure report, since all rows share the same assertions.
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const vek_package::Result<Options> result = parse_options(c.words);
        // ASSERT rather than EXPECT, because the next statement reads the error, which a
        // successful result does not have. It leaves the test at once, so later rows are not tried
        // after such a failure.
        ASSERT_FALSE(result.ok());
        // Compares the error code along with the message: every refusal in the table must be
        // InvalidArgument.
        EXPECT_EQ(result.error(),
                  vek_package::make_error(vek_package::ErrorCode::InvalidArgument, c.error));
    }
}

TEST(ParseOptions, ReadsGoodCommandLines) {
    struct Case {
        Words words;
        // Each row brings its own checks, so it can look at just the fields its words should
        // change. The first row, with no words, covers the defaults.
        std::function<void(const Options&)> expect;
    } cases[] = {
        {{},
         [](const Options& o) {
             EXPECT_TRUE(o.filters.empty());
             EXPECT_EQ(o.format, OutputFormat::Pretty);
             EXPECT_EQ(o.color, ColorChoice::Auto);
             EXPECT_EQ(o.ignored, IgnoredChecks::Skip);
             // Without the option the field stays empty instead of holding some number, so a
             // caller can tell "not given" from a chosen count. Zero is refused by the parser and
             // cannot serve as that mark.
             EXPECT_FALSE(o.test_threads.has_value());
             // Joined with ||, so one flag that is on is enough to fail the line.
             EXPECT_FALSE(o.list || o.help || o.exact || o.shuffle || o.unstable);
         }},
        {{"groups", "kernel"},
         [](const Options& o) {
             // Words that are not options become filters, kept in the order given.
             EXPECT_EQ(o.filters, (Words{"groups", "kernel"}));
         }},
        {{"--test-threads", "4"}, [](const Options& o) { EXPECT_EQ(o.test_threads, 4u); }},
        {{"--test-threads=1"}, [](const Options& o) { EXPECT_EQ(o.test_threads, 1u); }},
        {{"--skip", "a", "--skip=b", "c"},
         [](const Options& o) {
             // `--skip` may be repeated, unlike `--test-threads`, and both ways of writing the
             // value add to the same list. The "c" after them belongs to no option and becomes a
             // filter.
             EXPECT_EQ(o.skips, (Words{"a", "b"}));
             EXPECT_EQ(o.filters, Words{"c"});
         }},
        {{"--skip", "--exact"},  // an option's argument is the next word, whatever it looks like
         [](const Options& o) {
             EXPECT_EQ(o.skips, Words{"--exact"});
             // The word was used up as the value of `--skip`, so it must not switch the option on
             // as well.
             EXPECT_FALSE(o.exact);
         }},
        {{"--", "--list", "-q"},
         [](const Options& o) {
             // After "--" everything is a filter, even words that look like options. The "--"
             // itself is dropped.
             EXPECT_EQ(o.filters, (Words{"--list", "-q"}));
             EXPECT_FALSE(o.list);
         }},
        {{"-"}, [](const Options& o) { EXPECT_EQ(o.filters, Words{"-"}); }},
        {{"-q"}, [](const Options& o) { EXPECT_EQ(o.format, OutputFormat::Terse); }},
        {{"--quiet", "--format", "pretty"},
         [](const Options& o) { EXPECT_EQ(o.format, OutputFormat::Pretty); }},
        {{"--format=pretty", "-q"},
         [](const Options& o) { EXPECT_EQ(o.format, OutputFormat::Pretty); }},
        {{"-hq"},
         [](const Options& o) {
             EXPECT_TRUE(o.help);
             // "-hq" is read as "-h" and "-q" together, and `-q` alone selects the terse format.
             // In the two rows before this one an explicit `--format` wins over `-q` in either
             // order.
             EXPECT_EQ(o.format, OutputFormat::Terse);
         }},
        {{"-Zunstable-options", "--format", "json"},
         [](const Options& o) {
             // The value of a short option may be attached to it, so "-Zunstable-options" equals
             // "-Z unstable-options". The row after this one puts `-Z` behind the option it
             // permits, so the check for experimental options must wait until all words are read.
             EXPECT_TRUE(o.unstable);
             EXPECT_EQ(o.format, OutputFormat::Json);
         }},
        {{"--format", "junit", "-Z", "unstable-options"},
         [](const Options& o) { EXPECT_EQ(o.format, OutputFormat::Junit); }},
        {{"-Z", "unstable-options", "--shuffle-seed", "18446744073709551615"},
         [](const Options& o) {
             // Giving a seed turns shuffling on, with no need for `--shuffle` beside it.
             EXPECT_TRUE(o.shuffle);
             // The largest 64-bit unsigned value, 2^64 - 1, must survive unchanged. Parsing
             // through a signed or floating-point type would lose it.
             EXPECT_EQ(o.shuffle_seed, 18446744073709551615ull);
         }},
        {{"-Z", "unstable-options", "--ensure-time"},
         [](const Options& o) { EXPECT_TRUE(o.ensure_time && o.report_time); }},
        {{"--color", "never", "--ignored"},
         [](const Options& o) {
             EXPECT_EQ(o.color, ColorChoice::Never);
             // `--ignored` alone means only the ignored checks run, while `--include-ignored` runs
             // them together with the others. That is why giving both is an error.
             EXPECT_EQ(o.ignored, IgnoredChecks::Only);
         }},
        {{"--include-ignored", "--exact", "--list", "--show-output", "--no-capture", "--bench",
          "--test", "--logfile", "run.log"},
         [](const Options& o) {
             EXPECT_EQ(o.ignored, IgnoredChecks::Include);
             // Joined with &&, so each of these options must have been read, without one of them
             // swallowing the next.
             EXPECT_TRUE(o.exact && o.list && o.show_output && o.no_capture && o.bench && o.test);
             EXPECT_EQ(o.logfile, "run.log");
         }},
        {{"-Z", "unstable-options", "-Z", "unstable-options", "--fail-fast",
          "--force-run-in-process", "--exclude-should-fail", "--report-time"},
         [](const Options& o) {
             // `-Z unstable-options` appears twice in this row and is accepted, an exception to
             // the rule against repeating that `-q` and `--test-threads` follow. One use permits
             // all the experimental options on the line.
             EXPECT_TRUE(o.fail_fast && o.force_run_in_process && o.exclude_should_fail &&
                         o.report_time);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.words));
        const vek_package::Result<Options> result = parse_options(c.words);
        // Stops before `*result` is read when parsing failed, and prints the parser's message to
        // show why.
        ASSERT_TRUE(result.ok()) << result.error().message;
        c.expect(*result);
    }
}

TEST(HelpText, NamesEveryOptionAndWrapsToTheWidth) {
    const std::string text = help_text("prog", 60);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(text.rfind("Usage: prog [OPTIONS] [FILTERS...]\n", 0), 0u);
    // Some names carry a trailing space because they begin another option's name: without it
    // "--test" would be found in "--test-threads" and "--shuffle" in "--shuffle-seed", and a
    // missing entry would go unnoticed.
    for (const char* option : {"--include-ignored",
                               "--ignored",
                               "--force-run-in-process",
                               "--exclude-should-fail",
                               "--test ",
                               "--bench",
                               "--list",
                               "--fail-fast",
                               "-h, --help",
                               "--logfile PATH",
                               "--no-capture",
                               "--test-threads n_threads",
                               "--skip FILTER",
                               "-q, --quiet",
                               "--exact",
                               "--color",
                               "--format",
                               "--show-output",
                               "-Z unstable-options",
                               "--report-time",
                               "--ensure-time",
                               "--shuffle ",
                               "--shuffle-seed SEED"}) {
        EXPECT_NE(text.find(option), std::string::npos) << option;
    }
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        // The limit is the width passed to `help_text` above, so the two numbers must change
        // together. The line end is not part of `line` and does not count.
        EXPECT_LE(line.size(), 60u) << line;
        at = end + 1;
    }
}

// The help of each option, keyed by its first word ("--list", "-h", "-Z"), joined from its
// wrapped lines.
std::map<std::string, std::string> option_helps(const std::string& text) {
    // Walks the text line by line, with `at` on the line end before the next line. The first line
    // read is the "Options:" heading itself, which is skipped because no option is current yet.
    std::map<std::string, std::string> helps;
    // Points into `helps`, which is fine while entries are added, since a std::map does not move
    // its elements.
    std::string* current = nullptr;
    std::size_t at = text.find("\nOptions:\n");
    while (at != std::string::npos && at < text.size()) {
        const std::size_t end = text.find('\n', at + 1);
        // For a last line without a line end, `end` is npos: the length is then cut to what
        // remains, and the loop stops on its condition.
        const std::string line = text.substr(at + 1, end - at - 1);
        at = end;
        const std::size_t first = line.find_first_not_of(' ');
        // A blank line has two meanings: before the first option it just follows the heading,
        // after it the list is over. `first` is npos here and is not used.
        if (line.empty()) {
            if (current != nullptr) {
                break;  // the notes follow the options
            }
            continue;
        }
        // Options with a short form start in column 4 and those with only a long form in column 8.
        // Other indents are continuation lines. For "    -h, --help", `first` is 4 and the next
        // space or comma is at 6, so the key is "-h".
        if (first == 4 || first == 8) {
            const std::string word = line.substr(first, line.find_first_of(" ,", first) - first);
            current = &helps[word];
        }
        // Continuation lines go to the option last seen. Each line adds one space after itself, so
        // every collected help ends in a space, which the ends_with checks below count on.
        if (current != nullptr) {
            *current += line + " ";
        }
    }
    return helps;
}

TEST(HelpText, MarksEveryExperimentalOptionTheSameWay) {
    // A generous width leaves few wrapped lines, so a mark is unlikely to be split over two lines,
    // where the search for it would fail.
    const std::map<std::string, std::string> helps = option_helps(help_text("prog", 200));
    // Guards the parsing as well as the text: if the indents changed, options would be missed and
    // the loop below would check too little. A new option means raising this number and adding its
    // name to the list in the test above.
    EXPECT_EQ(helps.size(), 23u);
    // These names are compared with the keys of `helps`, so an option that gains a short form must
    // be listed here by that form.
    const std::set<std::string> experimental = {
        "--force-run-in-process", "--exclude-should-fail", "--fail-fast",
        "--report-time",          "--ensure-time",         "--shuffle",
        "--shuffle-seed"};
    for (const auto& [option, help] : helps) {
        SCOPED_TRACE(option);
        const std::size_t marks = [&] {
            std::size_t count = 0;
            // The search text has no closing bracket, so it counts both "(experimental)" and the
            // longer "(experimental: json, junit)".
            for (std::size_t at = help.find("(experimental"); at != std::string::npos;
                 at = help.find("(experimental", at + 1)) {
                ++count;
            }
            return count;
        }();
        if (experimental.contains(option)) {
            EXPECT_EQ(marks, 1u) << help;
            EXPECT_TRUE(help.ends_with(" (experimental) ")) << help;
        } else if (option == "--format") {
            // `--format` is partly experimental: only two of its values need the switch, so its
            // mark names them.
            EXPECT_EQ(marks, 1u) << help;
            EXPECT_TRUE(help.ends_with(" (experimental: json, junit) ")) << help;
        } else {
            EXPECT_EQ(marks, 0u) << help;
        }
        // The count above is case-sensitive. This catches a mark written in another style, such as
        // a sentence starting with a capital.
        EXPECT_EQ(help.find("Experimental"), std::string::npos) << help;
    }
    // What the help marks is what the parser refuses without -Z unstable-options.
    for (const std::string& option : experimental) {
        Words words = {option};
        // `--shuffle-seed` needs a value. Without one it would be refused for the missing
        // argument, and the check would pass without testing the experimental rule.
        if (option == "--shuffle-seed") {
            words.push_back("1");
        }
        EXPECT_FALSE(parse_options(words).ok()) << option;
    }
}

}  // namespace
}  // namespace check_runner
