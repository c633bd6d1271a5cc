#include "check_runner/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <system_error>

namespace check_runner {
namespace {

enum class Id : std::uint8_t {
    IncludeIgnored,
    Ignored,
    ForceRunInProcess,
    ExcludeShouldFail,
    Test,
    Bench,
    List,
    FailFast,
    Help,
    Logfile,
    NoCapture,
    TestThreads,
    Skip,
    Quiet,
    Exact,
    Color,
    Format,
    ShowOutput,
    Unstable,
    ReportTime,
    EnsureTime,
    Shuffle,
    ShuffleSeed,
};

struct OptionSpec {
    Id id;
    std::string_view name;  // long name without dashes; "Z" for -Z
    char short_name;        // 0 when there is none
    std::string_view hint;  // argument hint; empty for a flag
    bool repeatable;
    std::string_view help;
};

constexpr std::array kOptions = {
    OptionSpec{Id::IncludeIgnored, "include-ignored", 0, "", false,
               "Run ignored and not ignored tests"},
    OptionSpec{Id::Ignored, "ignored", 0, "", false, "Run only ignored tests"},
    OptionSpec{Id::ForceRunInProcess, "force-run-in-process", 0, "", false,
               "Experimental: run every test on a thread of this process instead of a child "
               "process of its own. Output written through std::cout, std::cerr and std::clog is "
               "still captured per test, but printf from a test goes straight through, and a test "
               "that crashes, aborts or exits ends the whole run"},
    OptionSpec{Id::ExcludeShouldFail, "exclude-should-fail", 0, "", false,
               "Experimental: leave out every test that is expected to fail (whose expected-"
               "failure mode is not none)"},
    OptionSpec{Id::Test, "test", 0, "", false, "Run tests and not benchmarks"},
    OptionSpec{Id::Bench, "bench", 0, "", false, "Run benchmarks instead of tests"},
    OptionSpec{Id::List, "list", 0, "", false, "List all tests and benchmarks"},
    OptionSpec{Id::FailFast, "fail-fast", 0, "", false,
               "Don't start new tests after the first failure (experimental)"},
    OptionSpec{Id::Help, "help", 'h', "", false, "Display this message"},
    OptionSpec{Id::Logfile, "logfile", 0, "PATH", false,
               "Write logs to the specified file (deprecated)"},
    OptionSpec{Id::NoCapture, "no-capture", 0, "", false,
               "don't capture stdout/stderr of each task, allow printing directly"},
    OptionSpec{Id::TestThreads, "test-threads", 0, "n_threads", false,
               "Number of threads used for running tests in parallel"},
    OptionSpec{Id::Skip, "skip", 0, "FILTER", true,
               "Skip tests whose names contain FILTER (this flag can be used multiple times)"},
    OptionSpec{Id::Quiet, "quiet", 'q', "", false,
               "Display one character per test instead of one line. Alias to --format=terse"},
    OptionSpec{Id::Exact, "exact", 0, "", false, "Exactly match filters rather than by substring"},
    OptionSpec{Id::Color, "color", 0, "auto|always|never", false,
               "Configure coloring of output: auto = colorize if stdout is a tty and tests are "
               "run serially (default), unless NO_COLOR is set to a non-empty value; always = "
               "always colorize output; never = never colorize output"},
    OptionSpec{Id::Format, "format", 0, "pretty|terse|json|junit", false,
               "Configure formatting of output: pretty = print verbose output; terse = display "
               "one character per test; json = output a json document (experimental); junit = "
               "output a JUnit document (experimental)"},
    OptionSpec{Id::ShowOutput, "show-output", 0, "", false,
               "Show captured stdout of successful tests"},
    OptionSpec{Id::Unstable, "Z", 'Z', "unstable-options", true,
               "Switch on experimental options: unstable-options = allow the options marked "
               "experimental"},
    OptionSpec{
        Id::ReportTime, "report-time", 0, "", false,
        "Show execution time of each test (experimental). Threshold values for colorized "
        "output can be set in CHECK_TIME_UNIT as WARN_MS,CRITICAL_MS (default 60000,120000)"},
    OptionSpec{Id::EnsureTime, "ensure-time", 0, "", false,
               "Treat excess of the test execution time limit as error (experimental). The "
               "critical limit is the second value of CHECK_TIME_UNIT; implies --report-time"},
    OptionSpec{Id::Shuffle, "shuffle", 0, "", false, "Run tests in random order"},
    OptionSpec{Id::ShuffleSeed, "shuffle-seed", 0, "SEED", false,
               "Run tests in random order; seed the random number generator with SEED"},
};

const OptionSpec* find_long(std::string_view name) {
    if (name == "Z") {
        return nullptr;  // -Z has no long form
    }
    for (const OptionSpec& spec : kOptions) {
        if (spec.name == name) {
            return &spec;
        }
    }
    return nullptr;
}

const OptionSpec* find_short(char name) {
    for (const OptionSpec& spec : kOptions) {
        if (spec.short_name == name) {
            return &spec;
        }
    }
    return nullptr;
}

// One option occurrence as the command line gave it.
struct Given {
    const OptionSpec* spec;
    std::string value;  // empty for a flag
};

// Why a decimal word is not an unsigned number, or empty when it is one.
template <class Unsigned>
std::string parse_unsigned(std::string_view word, Unsigned& value) {
    if (word.empty()) {
        return "cannot read a number from an empty word";
    }
    for (char c : word) {
        if (c < '0' || c > '9') {
            return "invalid digit in \"" + std::string(word) + "\"";
        }
    }
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error == std::errc::result_out_of_range) {
        return "number too large, the largest is " +
               std::to_string(std::numeric_limits<Unsigned>::max());
    }
    if (error != std::errc() || end != word.data() + word.size()) {
        return "invalid number \"" + std::string(word) + "\"";
    }
    return {};
}

ParseResult failure(std::string message) {
    return ParseResult{std::nullopt, std::move(message)};
}

std::string experimental_refusal(std::string_view option) {
    return "the option '" + std::string(option) +
           "' is experimental; add '-Z unstable-options' to switch experimental options on";
}

}  // namespace

ParseResult parse_options(std::span<const std::string> words) {
    std::vector<Given> given;
    Options options;
    bool only_filters = false;

    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (only_filters || word.size() < 2 || word[0] != '-') {
            options.filters.push_back(word);
            continue;
        }
        if (word == "--") {
            only_filters = true;
            continue;
        }
        if (word[1] == '-') {
            std::string_view body = std::string_view(word).substr(2);
            const std::size_t equals = body.find('=');
            const std::string_view name = body.substr(0, equals);
            const OptionSpec* spec = find_long(name);
            if (spec == nullptr) {
                return failure("Unrecognized option: '" + std::string(name) + "'");
            }
            Given occurrence{spec, {}};
            if (spec->hint.empty()) {
                if (equals != std::string_view::npos) {
                    return failure("Option '" + std::string(spec->name) +
                                   "' does not take an argument");
                }
            } else if (equals != std::string_view::npos) {
                occurrence.value = std::string(body.substr(equals + 1));
            } else if (i + 1 < words.size()) {
                occurrence.value = words[++i];
            } else {
                return failure("Argument to option '" + std::string(spec->name) + "' missing");
            }
            given.push_back(std::move(occurrence));
            continue;
        }
        // Short options, possibly grouped ("-hq"); an option with an argument takes the rest of
        // the word or the next word.
        for (std::size_t at = 1; at < word.size(); ++at) {
            const OptionSpec* spec = find_short(word[at]);
            if (spec == nullptr) {
                return failure("Unrecognized option: '" + std::string(1, word[at]) + "'");
            }
            Given occurrence{spec, {}};
            if (!spec->hint.empty()) {
                if (at + 1 < word.size()) {
                    occurrence.value = word.substr(at + 1);
                } else if (i + 1 < words.size()) {
                    occurrence.value = words[++i];
                } else {
                    return failure("Argument to option '" + std::string(spec->name) + "' missing");
                }
                given.push_back(std::move(occurrence));
                break;
            }
            given.push_back(std::move(occurrence));
        }
    }

    // Repeats, in the order the words came.
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (given[i].spec->repeatable) {
            continue;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (given[j].spec == given[i].spec) {
                return failure("Option '" + std::string(given[i].spec->name) +
                               "' given more than once");
            }
        }
    }

    bool quiet = false;
    std::optional<std::string> format_word;
    std::optional<std::string> color_word;
    std::optional<std::string> threads_word;
    std::optional<std::string> seed_word;
    for (const Given& occurrence : given) {
        switch (occurrence.spec->id) {
            case Id::IncludeIgnored:
                options.ignored = IgnoredChecks::Include;
                break;
            case Id::Ignored:
                options.ignored = IgnoredChecks::Only;
                break;
            case Id::ForceRunInProcess:
                options.force_run_in_process = true;
                break;
            case Id::ExcludeShouldFail:
                options.exclude_should_fail = true;
                break;
            case Id::Test:
                options.test = true;
                break;
            case Id::Bench:
                options.bench = true;
                break;
            case Id::List:
                options.list = true;
                break;
            case Id::FailFast:
                options.fail_fast = true;
                break;
            case Id::Help:
                options.help = true;
                break;
            case Id::Logfile:
                options.logfile = occurrence.value;
                break;
            case Id::NoCapture:
                options.no_capture = true;
                break;
            case Id::TestThreads:
                threads_word = occurrence.value;
                break;
            case Id::Skip:
                options.skips.push_back(occurrence.value);
                break;
            case Id::Quiet:
                quiet = true;
                break;
            case Id::Exact:
                options.exact = true;
                break;
            case Id::Color:
                color_word = occurrence.value;
                break;
            case Id::Format:
                format_word = occurrence.value;
                break;
            case Id::ShowOutput:
                options.show_output = true;
                break;
            case Id::Unstable:
                if (occurrence.value != "unstable-options") {
                    return failure(
                        "'" + occurrence.value +
                        "' is not a known -Z option; the only one is 'unstable-options'");
                }
                options.unstable = true;
                break;
            case Id::ReportTime:
                options.report_time = true;
                break;
            case Id::EnsureTime:
                options.ensure_time = true;
                options.report_time = true;
                break;
            case Id::Shuffle:
                options.shuffle = true;
                break;
            case Id::ShuffleSeed:
                seed_word = occurrence.value;
                break;
        }
    }

    if (threads_word) {
        std::size_t threads = 0;
        if (std::string reason = parse_unsigned(*threads_word, threads); !reason.empty()) {
            return failure("argument for --test-threads must be a number > 0 (error: " + reason +
                           ")");
        }
        if (threads == 0) {
            return failure("argument for --test-threads must not be 0");
        }
        options.test_threads = threads;
    }
    if (color_word) {
        if (*color_word == "auto") {
            options.color = ColorChoice::Auto;
        } else if (*color_word == "always") {
            options.color = ColorChoice::Always;
        } else if (*color_word == "never") {
            options.color = ColorChoice::Never;
        } else {
            return failure("argument for --color must be auto, always, or never (was " +
                           *color_word + ")");
        }
    }
    if (format_word) {
        if (*format_word == "pretty") {
            options.format = OutputFormat::Pretty;
        } else if (*format_word == "terse") {
            options.format = OutputFormat::Terse;
        } else if (*format_word == "json") {
            options.format = OutputFormat::Json;
        } else if (*format_word == "junit") {
            options.format = OutputFormat::Junit;
        } else {
            return failure("argument for --format must be pretty, terse, json or junit (was " +
                           *format_word + ")");
        }
    } else if (quiet) {
        options.format = OutputFormat::Terse;
    }
    if (seed_word) {
        std::uint64_t seed = 0;
        if (std::string reason = parse_unsigned(*seed_word, seed); !reason.empty()) {
            return failure("argument for --shuffle-seed must be a number (error: " + reason + ")");
        }
        options.shuffle_seed = seed;
        options.shuffle = true;
    }
    const auto given_option = [&](Id id) {
        return std::any_of(given.begin(), given.end(),
                           [&](const Given& occurrence) { return occurrence.spec->id == id; });
    };
    if (given_option(Id::Ignored) && given_option(Id::IncludeIgnored)) {
        return failure("the options --include-ignored and --ignored are mutually exclusive");
    }

    if (!options.unstable) {
        // Experimental options in the order the words came.
        for (const Given& occurrence : given) {
            switch (occurrence.spec->id) {
                case Id::Format:
                    if (options.format == OutputFormat::Json ||
                        options.format == OutputFormat::Junit) {
                        return failure(experimental_refusal("--format " + occurrence.value));
                    }
                    break;
                case Id::Shuffle:
                case Id::ShuffleSeed:
                case Id::ReportTime:
                case Id::EnsureTime:
                case Id::FailFast:
                case Id::ForceRunInProcess:
                case Id::ExcludeShouldFail:
                    return failure(experimental_refusal("--" + std::string(occurrence.spec->name)));
                default:
                    break;
            }
        }
    }
    return ParseResult{std::move(options), {}};
}

namespace {

// Appends `text` to `out` wrapped at `width`, every line indented by `indent` columns; the first
// line starts at column `column` (the caller has written that much already).
void append_wrapped(std::string& out, std::string_view text, std::size_t indent, std::size_t column,
                    std::size_t width) {
    const std::size_t usable = width > indent + 20 ? width : indent + 20;
    bool first_word = true;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        const std::string_view word =
            text.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at);
        at = space == std::string_view::npos ? text.size() : space + 1;
        if (word.empty()) {
            continue;
        }
        if (!first_word && column + 1 + word.size() > usable) {
            out += '\n';
            out.append(indent, ' ');
            column = indent;
        } else if (!first_word) {
            out += ' ';
            ++column;
        }
        out += word;
        column += word.size();
        first_word = false;
    }
    out += '\n';
}

}  // namespace

std::string help_text(std::string_view program, std::size_t width) {
    constexpr std::size_t kHelpColumn = 32;
    std::string out = "Usage: " + std::string(program) + " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    for (const OptionSpec& spec : kOptions) {
        std::string left = "    ";
        if (spec.short_name != 0) {
            left += '-';
            left += spec.short_name;
            if (spec.name.size() > 1) {
                left += ", ";
            }
        } else {
            left += "    ";
        }
        if (spec.name.size() > 1) {
            left += "--";
            left += spec.name;
        }
        if (!spec.hint.empty()) {
            left += ' ';
            left += spec.hint;
        }
        out += left;
        std::size_t column = left.size();
        if (column + 2 > kHelpColumn) {
            out += '\n';
            column = 0;
        }
        out.append(kHelpColumn - column, ' ');
        append_wrapped(out, spec.help, kHelpColumn, kHelpColumn, width);
    }
    constexpr std::string_view kNotes[] = {
        "Filters: every word that is not an option is a filter. A test runs when its name "
        "contains at least one filter (equals one with --exact); with no filter every test "
        "runs. --skip then leaves out the tests whose names contain its word. Every word after "
        "'--' is a filter, even when it starts with a dash.",
        "Parallelism: tests run in parallel, at most --test-threads at once (by default as many "
        "as the machine has hardware threads), each on a thread of its own named after the "
        "test. With more than one at a time the result lines follow the order in which tests "
        "finish; use --test-threads=1 for one at a time, in table order.",
        "Ordering: tests run in the order of the table unless -Z unstable-options --shuffle asks "
        "for a random order; the seed is printed on the first line, and --shuffle-seed SEED "
        "repeats that order on any machine.",
        "Capture: each test runs in a child process of its own, so everything it writes to "
        "standard output or standard error, by any means, is captured for that test and shown "
        "only if it fails (or with --show-output), and a test that crashes, aborts or exits "
        "early fails alone while the run goes on. --no-capture lets tests write straight to "
        "the terminal.",
        "Experimental options are refused unless -Z unstable-options comes with them. The exit "
        "status is 0 when no selected test failed and 101 otherwise, or for a bad command line.",
    };
    for (std::string_view note : kNotes) {
        out += '\n';
        append_wrapped(out, note, 0, 0, width);
    }
    return out;
}

}  // namespace check_runner
