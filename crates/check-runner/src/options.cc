/*
 * Turns command line words into an Options value and writes the help text, both from one table of
 * options. Parsing goes in stages: the words become option occurrences and filters, repeats are
 * refused, each occurrence is applied through its row's function, and then the rules that span
 * several options are checked. Because those rules run last, the order of the words does not
 * matter to them. The first failure ends the parse with an InvalidArgument error, and no partly
 * filled options are returned.
 */
#include "check_runner/options.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <limits>
#include <system_error>

namespace check_runner {
namespace {

using vek_package::ErrorCode;
using vek_package::Status;

// A refused command line, in the words of `message`.
vek_package::Error usage_error(std::string message) {
    return vek_package::make_error(ErrorCode::InvalidArgument, std::move(message));
}

// What a parse builds: the options, and what the rules that read more than one word need.
struct Parsing {
    Options options;
    bool quiet = false;         // -q given; an explicit --format wins over it
    bool format_given = false;  // --format given
    // The options keep only the latest choice about ignored checks, so these two flags are what
    // reveals that both were given.
    bool ignored_given = false;
    bool include_ignored_given = false;
};

// Whether an option takes a value, and how often it may be given.
enum class ValueShape : std::uint8_t {
    Flag,           // no value; at most once
    Value,          // one value; at most once
    RepeatedValue,  // one value each time; any number of times
};

// Applies one occurrence of an option to the parse; fails with InvalidArgument.
using Apply = Status (*)(Parsing& parsing, std::string_view value);

// One option: everything the parser and the help text know about it.
struct OptionRow {
    std::string_view name;  // long name without dashes; "Z" for -Z, which has no long form
    char short_name;        // 0 when there is none
    ValueShape shape;
    std::string_view hint;  // argument hint in the help text; empty for a flag
    bool experimental;      // refused unless -Z unstable-options switches experimental options on
    std::span<const std::string_view> experimental_values;  // values refused the same way
    std::string_view help;  // the help text; the experimental mark is added from the fields
    Apply apply;
};

// A decimal word as an unsigned number; fails with InvalidArgument saying why it is not one.
template <class Unsigned>
vek_package::Result<Unsigned> parse_unsigned(std::string_view word) {
    // from_chars would refuse an empty word too; testing it here gives the message its own
    // wording.
    if (word.empty()) {
        return usage_error("cannot read a number from an empty word");
    }
    // The scan refuses signs, spaces and letters anywhere in the word. For "4x", from_chars alone
    // would read 4 and stop at the x; here the word is refused with the digit message.
    for (char c : word) {
        if (c < '0' || c > '9') {
            return usage_error("invalid digit in \"" + std::string(word) + "\"");
        }
    }
    Unsigned value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    // With only digits left, the failure to expect is a value past the type's range. For a 64-bit
    // type, 18446744073709551615 is accepted and 18446744073709551616 is refused with the largest
    // value named.
    if (error == std::errc::result_out_of_range) {
        return usage_error("number too large, the largest is " +
                           std::to_string(std::numeric_limits<Unsigned>::max()));
    }
    if (error != std::errc() || end != word.data() + word.size()) {
        return usage_error("invalid number \"" + std::string(word) + "\"");
    }
    return value;
}

// Apply for a flag that sets one field of the options.
template <bool Options::*Field>
Status set_flag(Parsing& parsing, std::string_view) {
    // The field is a template argument, so each instantiation is a plain function that fits the
    // Apply pointer in the table.
    parsing.options.*Field = true;
    return {};
}

// Wraps the parser's reason in a message that names the option, and writes the field only after
// both tests pass.
Status apply_test_threads(Parsing& parsing, std::string_view value) {
    const vek_package::Result<std::size_t> threads = parse_unsigned<std::size_t>(value);
    if (!threads) {
        return usage_error("argument for --test-threads must be a number > 0 (error: " +
                           threads.error().message + ")");
    }
    // Zero is a well-formed number to parse_unsigned, so the lower bound has to be tested
    // separately.
    if (*threads == 0) {
        return usage_error("argument for --test-threads must not be 0");
    }
    parsing.options.test_threads = *threads;
    return {};
}

// The match is exact and case-sensitive, so "Auto" is refused.
Status apply_color(Parsing& parsing, std::string_view value) {
    if (value == "auto") {
        parsing.options.color = ColorChoice::Auto;
    } else if (value == "always") {
        parsing.options.color = ColorChoice::Always;
    } else if (value == "never") {
        parsing.options.color = ColorChoice::Never;
    } else {
        return usage_error("argument for --color must be auto, always, or never (was " +
                           std::string(value) + ")");
    }
    return {};
}

// Accepts json and junit without asking whether experimental options are on: -Z may still follow
// on the command line, so parse_options decides that after every word has been applied.
Status apply_format(Parsing& parsing, std::string_view value) {
    if (value == "pretty") {
        parsing.options.format = OutputFormat::Pretty;
    } else if (value == "terse") {
        parsing.options.format = OutputFormat::Terse;
    } else if (value == "json") {
        parsing.options.format = OutputFormat::Json;
    } else if (value == "junit") {
        parsing.options.format = OutputFormat::Junit;
    } else {
        return usage_error("argument for --format must be pretty, terse, json or junit (was " +
                           std::string(value) + ")");
    }
    // Set for an explicit "pretty" as well, which is how "-q --format pretty" stays pretty.
    parsing.format_given = true;
    return {};
}

// A seed switches shuffling on by itself, so --shuffle-seed 7 needs no --shuffle beside it. Zero
// is an ordinary seed here.
Status apply_shuffle_seed(Parsing& parsing, std::string_view value) {
    const vek_package::Result<std::uint64_t> seed = parse_unsigned<std::uint64_t>(value);
    if (!seed) {
        return usage_error(
            "argument for --shuffle-seed must be a number (error: " + seed.error().message + ")");
    }
    parsing.options.shuffle_seed = *seed;
    parsing.options.shuffle = true;
    return {};
}

// Only sets the switch; the refusal of experimental options happens in parse_options, once all
// occurrences have been applied.
Status apply_unstable(Parsing& parsing, std::string_view value) {
    if (value != "unstable-options") {
        return usage_error("'" + std::string(value) +
                           "' is not a known -Z option; the only one is 'unstable-options'");
    }
    parsing.options.unstable = true;
    return {};
}

// A named array with static lifetime, because the table row keeps only a span over it.
constexpr std::string_view kExperimentalFormats[] = {"json", "junit"};

// The parser looks options up here and help_text prints the rows in this order. Occurrences are
// compared by row address, so an option needs exactly one row; a second row with the same name
// would never be found by find_long. A new option takes a row with its function, plus a check in
// parse_options if it depends on other options.
constexpr OptionRow kOptions[] = {
    {"include-ignored",
     0,
     ValueShape::Flag,
     "",
     false,
     {},
     "Run ignored and not ignored tests",
     [](Parsing& parsing, std::string_view) -> Status {
         // Writes the same field as --ignored, so the later of the two would win if parse_options
         // did not refuse the pair.
         parsing.options.ignored = IgnoredChecks::Include;
         parsing.include_ignored_given = true;
         return {};
     }},
    {"ignored",
     0,
     ValueShape::Flag,
     "",
     false,
     {},
     "Run only ignored tests",
     [](Parsing& parsing, std::string_view) -> Status {
         parsing.options.ignored = IgnoredChecks::Only;
         parsing.ignored_given = true;
         return {};
     }},
    {"force-run-in-process",
     0,
     ValueShape::Flag,
     "",
     true,
     {},
     "Run every test on a thread of this process instead of a child process of its own. Output "
     "written through std::cout, std::cerr and std::clog is still captured per test, but printf "
     "from a test goes straight through, and a test that crashes, aborts or exits ends the whole "
     "run",
     set_flag<&Options::force_run_in_process>},
    {"exclude-should-fail",
     0,
     ValueShape::Flag,
     "",
     true,
     {},
     "Leave out every test that is expected to fail (whose expected-failure mode is not none)",
     set_flag<&Options::exclude_should_fail>},
    {"test",
     0,
     ValueShape::Flag,
     "",
     false,
     {},
     "Run tests and not benchmarks",
     set_flag<&Options::test>},
    {"bench",
     0,
     ValueShape::Flag,
     "",
     false,
     {},
     "Run benchmarks instead of tests",
     set_flag<&Options::bench>},
    {"list",
     0,
     ValueShape::Flag,
     "",
     false,
     {},
     "List all tests and benchmarks",
     set_flag<&Options::list>},
    {"fail-fast",
     0,
     ValueShape::Flag,
     "",
     true,
     {},
     "Don't start new tests after the first failure",
     set_flag<&Options::fail_fast>},
    {"help",
     'h',
     ValueShape::Flag,
     "",
     false,
     {},
     "Display this message",
     set_flag<&Options::help>},
    {"logfile",
     0,
     ValueShape::Value,
     "PATH",
     false,
     {},
     "Write logs to the specified file (deprecated)",
     [](Parsing& parsing, std::string_view value) -> Status {
         // The view points into a Given that lives only as long as the parse, so the path is
         // copied.
         parsing.options.logfile = std::string(value);
         return {};
     }},
    {"no-capture",
     0,
     ValueShape::Flag,
     "",
     false,
     {},
     "don't capture stdout/stderr of each task, allow printing directly",
     set_flag<&Options::no_capture>},
    {"test-threads",
     0,
     ValueShape::Value,
     "n_threads",
     false,
     {},
     "Number of threads used for running tests in parallel",
     apply_test_threads},
    {"skip",
     0,
     ValueShape::RepeatedValue,
     "FILTER",
     false,
     {},
     "Skip tests whose names contain FILTER (this flag can be used multiple times)",
     [](Parsing& parsing, std::string_view value) -> Status {
         // Appends instead of replacing: "--skip a --skip b" keeps both words, in that order.
         parsing.options.skips.emplace_back(value);
         return {};
     }},
    {"quiet",
     'q',
     ValueShape::Flag,
     "",
     false,
     {},
     "Display one character per test instead of one line. Alias to --format=terse",
     [](Parsing& parsing, std::string_view) -> Status {
         // Only noted here. Setting the format at once would make the result depend on whether -q
         // came before or after --format.
         parsing.quiet = true;
         return {};
     }},
    {"exact",
     0,
     ValueShape::Flag,
     "",
     false,
     {},
     "Exactly match filters rather than by substring",
     set_flag<&Options::exact>},
    {"color",
     0,
     ValueShape::Value,
     "auto|always|never",
     false,
     {},
     "Configure coloring of output: auto = colorize if stdout is a tty and tests are run "
     "serially (default), unless NO_COLOR is set to a non-empty value; always = always colorize "
     "output; never = never colorize output",
     apply_color},
    {"format", 0, ValueShape::Value, "pretty|terse|json|junit", false, kExperimentalFormats,
     "Configure formatting of output: pretty = print verbose output; terse = display one "
     "character per test; json = output a json document; junit = output a JUnit document",
     apply_format},
    {"show-output",
     0,
     ValueShape::Flag,
     "",
     false,
     {},
     "Show captured stdout of successful tests",
     set_flag<&Options::show_output>},
    {"Z",
     'Z',
     ValueShape::RepeatedValue,
     "unstable-options",
     false,
     {},
     "Switch on experimental options: unstable-options = allow the options marked experimental",
     apply_unstable},
    {"report-time",
     0,
     ValueShape::Flag,
     "",
     true,
     {},
     "Show execution time of each test. Threshold values for colorized output can be set in "
     "CHECK_TIME_UNIT as WARN_MS,CRITICAL_MS (default 60000,120000)",
     set_flag<&Options::report_time>},
    {"ensure-time",
     0,
     ValueShape::Flag,
     "",
     true,
     {},
     "Treat excess of the test execution time limit as error. The critical limit is the second "
     "value of CHECK_TIME_UNIT; implies --report-time",
     [](Parsing& parsing, std::string_view) -> Status {
         // Sets the implied field directly. Giving --report-time as well is no repeat, since
         // repeats are judged by table row and not by the field that is set.
         parsing.options.ensure_time = true;
         parsing.options.report_time = true;
         return {};
     }},
    {"shuffle",
     0,
     ValueShape::Flag,
     "",
     true,
     {},
     "Run tests in random order",
     set_flag<&Options::shuffle>},
    {"shuffle-seed",
     0,
     ValueShape::Value,
     "SEED",
     true,
     {},
     "Run tests in random order; seed the random number generator with SEED",
     apply_shuffle_seed},
};

// Returns a row of the static table, or null when nothing matches. Names must match in full, so
// "--col" does not stand for --color.
const OptionRow* find_long(std::string_view name) {
    if (name == "Z") {
        return nullptr;  // -Z has no long form
    }
    for (const OptionRow& row : kOptions) {
        if (row.name == name) {
            return &row;
        }
    }
    return nullptr;
}

// Letters are case-sensitive. Rows with a short name of 0 have no short form and are reached
// through find_long.
const OptionRow* find_short(char name) {
    for (const OptionRow& row : kOptions) {
        if (row.short_name == name) {
            return &row;
        }
    }
    return nullptr;
}

// One option occurrence as the command line gave it.
struct Given {
    // Points into kOptions, so equal pointers mean the same option, whether it was written as -h
    // or --help.
    const OptionRow* row;
    std::string value;  // empty for a flag
};

// The caller passes the option as the user would type it, dashes and any refused value included,
// such as "--format json".
std::string experimental_refusal(std::string_view option) {
    return "the option '" + std::string(option) +
           "' is experimental; add '-Z unstable-options' to switch experimental options on";
}

// The words as option occurrences (into `given`) and filters; fails with InvalidArgument at the
// first word that is not understood.
Status read_words(std::span<const std::string> words, std::vector<Given>& given,
                  std::vector<std::string>& filters) {
    bool only_filters = false;
    // The index also moves inside the loop when an option takes the next word as its value, so
    // that word is not read a second time.
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        // An empty word and a lone "-" are filters. The length test also guards the reads of
        // word[1] further down.
        if (only_filters || word.size() < 2 || word[0] != '-') {
            filters.push_back(word);
            continue;
        }
        // Only the first "--" is a separator; a later one is caught by the test above and becomes
        // a filter.
        if (word == "--") {
            only_filters = true;
            continue;
        }
        if (word[1] == '-') {
            std::string_view body = std::string_view(word).substr(2);
            // Only the first '=' separates: "--logfile=a=b" gives the name "logfile" and the value
            // "a=b". Without one, find returns npos and the name is the whole body.
            const std::size_t equals = body.find('=');
            const std::string_view name = body.substr(0, equals);
            const OptionRow* row = find_long(name);
            if (row == nullptr) {
                return usage_error("Unrecognized option: '" + std::string(name) + "'");
            }
            Given occurrence{row, {}};
            if (row->shape == ValueShape::Flag) {
                // The '=' itself is what counts, so "--list=" is refused although its value is
                // empty.
                if (equals != std::string_view::npos) {
                    return usage_error("Option '" + std::string(row->name) +
                                       "' does not take an argument");
                }
            } else if (equals != std::string_view::npos) {
                // The text after '=' may be empty: "--skip=" passes an empty value on to the
                // option's function.
                occurrence.value = std::string(body.substr(equals + 1));
            } else if (i + 1 < words.size()) {
                // The next word is taken as it stands, even with a leading dash: "--skip --list"
                // skips names containing "--list" and does not ask for a listing.
                occurrence.value = words[++i];
            } else {
                return usage_error("Argument to option '" + std::string(row->name) + "' missing");
            }
            given.push_back(std::move(occurrence));
            continue;
        }
        // Short options, possibly grouped ("-hq"); an option with a value takes the rest of the
        // word or the next word.
        for (std::size_t at = 1; at < word.size(); ++at) {
            const OptionRow* row = find_short(word[at]);
            if (row == nullptr) {
                return usage_error("Unrecognized option: '" + std::string(1, word[at]) + "'");
            }
            Given occurrence{row, {}};
            if (row->shape != ValueShape::Flag) {
                if (at + 1 < word.size()) {
                    // An '=' has no special meaning in the short form: "-Z=x" gives the value
                    // "=x".
                    occurrence.value = word.substr(at + 1);
                } else if (i + 1 < words.size()) {
                    occurrence.value = words[++i];
                } else {
                    return usage_error("Argument to option '" + std::string(row->name) +
                                       "' missing");
                }
                given.push_back(std::move(occurrence));
                // The value has used up the rest of the word, so its characters must not be read
                // as further short options.
                break;
            }
            given.push_back(std::move(occurrence));
        }
    }
    return {};
}

}  // namespace

// All words are read before any is applied, so an unknown option is reported ahead of a bad value:
// "--color=red --nope" complains about "nope". Filters go straight into the options, while option
// values wait in the list of occurrences.
vek_package::Result<Options> parse_options(std::span<const std::string> words) {
    std::vector<Given> given;
    Parsing parsing;
    if (Status status = read_words(words, given, parsing.options.filters); !status) {
        return std::move(status).error();
    }

    // Repeats, in the order the words came.
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (given[i].row->shape == ValueShape::RepeatedValue) {
            continue;
        }
        // Each occurrence is compared with the earlier ones only, so the error comes at the second
        // use. "-h --help" counts as a repeat because both lead to one row, and repeating the same
        // value is refused too.
        for (std::size_t j = 0; j < i; ++j) {
            if (given[j].row == given[i].row) {
                return usage_error("Option '" + std::string(given[i].row->name) +
                                   "' given more than once");
            }
        }
    }

    // Functions run in word order, and the first one that refuses its value ends the parse.
    for (const Given& occurrence : given) {
        if (Status status = occurrence.row->apply(parsing, occurrence.value); !status) {
            return std::move(status).error();
        }
    }
    Options& options = parsing.options;
    if (parsing.quiet && !parsing.format_given) {
        options.format = OutputFormat::Terse;
    }
    if (parsing.ignored_given && parsing.include_ignored_given) {
        return usage_error("the options --include-ignored and --ignored are mutually exclusive");
    }

    // Asked only now so that -Z works wherever it stands. A value unknown to its option has
    // already failed by this point, so "--format=xml" gets the message about formats and not this
    // one.
    if (!options.unstable) {
        // Experimental options and values, in the order the words came.
        for (const Given& occurrence : given) {
            const OptionRow& row = *occurrence.row;
            if (row.experimental) {
                return usage_error(experimental_refusal("--" + std::string(row.name)));
            }
            // Rows without experimental values have an empty span, so nothing matches for them,
            // not even a flag's empty value. "--format pretty" passes and "--format json" is
            // refused.
            if (std::find(row.experimental_values.begin(), row.experimental_values.end(),
                          occurrence.value) != row.experimental_values.end()) {
                return usage_error(
                    experimental_refusal("--" + std::string(row.name) + " " + occurrence.value));
            }
        }
    }
    // The name is a reference into the local parse, so without the move the strings and vectors
    // would be copied.
    return std::move(options);
}

namespace {

// Appends `text` to `out` wrapped at `width`, every line indented by `indent` columns; the first
// line starts at column `column` (the caller has written that much already).
void append_wrapped(std::string& out, std::string_view text, std::size_t indent, std::size_t column,
                    std::size_t width) {
    // At least 20 columns stay free for text after the indent, however narrow the width: with an
    // indent of 32, a width of 40 or 0 is raised to 52, while 80 stays 80.
    const std::size_t usable = width > indent + 20 ? width : indent + 20;
    bool first_word = true;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t space = text.find(' ', at);
        const std::string_view word =
            text.substr(at, space == std::string_view::npos ? std::string_view::npos : space - at);
        at = space == std::string_view::npos ? text.size() : space + 1;
        // Two spaces in a row give an empty word, which is dropped, so runs of spaces shrink to
        // one.
        if (word.empty()) {
            continue;
        }
        // The 1 is the separating space: at column 75 of 80, a word of 4 letters still fits and
        // one of 5 wraps. Words are never split; one longer than the line gets a line of its own,
        // and the first word is written without a test.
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
    // The closing newline is written even for empty text, so the caller starts on a fresh line.
    out += '\n';
}

// The row's help with its experimental mark: "(experimental)" after an experimental option's
// text, "(experimental: json, junit)" after that of an option with experimental values.
std::string option_help(const OptionRow& row) {
    std::string text(row.help);
    // The mark for the whole option comes first; a row that also listed experimental values would
    // not have them named.
    if (row.experimental) {
        text += " (experimental)";
    } else if (!row.experimental_values.empty()) {
        text += " (experimental:";
        for (std::size_t i = 0; i < row.experimental_values.size(); ++i) {
            text += i == 0 ? " " : ", ";
            text += row.experimental_values[i];
        }
        text += ")";
    }
    return text;
}

}  // namespace

// Prints one entry per table row and then the notes, all wrapped to the same width.
std::string help_text(std::string_view program, std::size_t width) {
    constexpr std::size_t kHelpColumn = 32;
    std::string out = "Usage: " + std::string(program) + " [OPTIONS] [FILTERS...]\n\nOptions:\n";
    for (const OptionRow& row : kOptions) {
        std::string left = "    ";
        if (row.short_name != 0) {
            left += '-';
            left += row.short_name;
            // A one-letter name marks a row with only a short form, so Z gets neither the comma
            // here nor a "--Z" below.
            if (row.name.size() > 1) {
                left += ", ";
            }
        } else {
            // Four spaces take the place of "-h, ", so long names line up in one column.
            left += "    ";
        }
        if (row.name.size() > 1) {
            left += "--";
            left += row.name;
        }
        if (!row.hint.empty()) {
            left += ' ';
            left += row.hint;
        }
        out += left;
        std::size_t column = left.size();
        // Two spaces must remain before the help. "    -h, --help" is 14 wide and gets 18 spaces;
        // --force-run-in-process ends at 30 and just fits; --color with its hint reaches 33 and
        // sends its help to the next line. Resetting the column also keeps the unsigned
        // subtraction below from wrapping around.
        if (column + 2 > kHelpColumn) {
            out += '\n';
            column = 0;
        }
        out.append(kHelpColumn - column, ' ');
        // The padding has already brought the line to the help column, so the starting column
        // equals the indent.
        append_wrapped(out, option_help(row), kHelpColumn, kHelpColumn, width);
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
        "Capture: each test runs in a child process of its own, forked from a helper process "
        "that the runner starts before anything else, so everything it writes to "
        "standard output or standard error, by any means, is captured for that test and shown "
        "only if it fails (or with --show-output), and a test that crashes, aborts or exits "
        "early fails alone while the run goes on. --no-capture lets tests write straight to "
        "the terminal.",
        "Options marked (experimental) are refused unless -Z unstable-options comes with them. "
        "The exit "
        "status is 0 when no selected test failed and 101 otherwise, or for a bad command line.",
    };
    // The newline before each note leaves an empty line, since the text before it already ended
    // its own line.
    for (std::string_view note : kNotes) {
        out += '\n';
        append_wrapped(out, note, 0, 0, width);
    }
    return out;
}

}  // namespace check_runner
