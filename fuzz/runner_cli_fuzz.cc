// Fuzzes the check runner's option parser with any list of words (known options and their
// arguments, "=" forms, grouped short flags, "--", bad numbers, raw bytes). Every list must give
// either options or exactly one error message of a known form, and never both. Options must be
// consistent (experimental ones only with -Z unstable-options, no zero thread count, filters
// taken from the words), words appended after "--" must become filters and nothing else, and a
// bad command line stays bad with --help in front.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check_runner/options.h"
#include "fuzz_input.h"
#include "property_check.h"

namespace {

using check_runner::IgnoredChecks;
using check_runner::Options;
using check_runner::OutputFormat;

constexpr std::array<std::string_view, 64> kWords = {
    "--include-ignored",
    "--ignored",
    "--force-run-in-process",
    "--exclude-should-fail",
    "--test",
    "--bench",
    "--list",
    "--fail-fast",
    "-h",
    "--help",
    "--logfile",
    "/tmp/checks.log",
    "--no-capture",
    "--test-threads",
    "0",
    "1",
    "8",
    "-1",
    "99999999999999999999999",
    "--skip",
    "groups",
    "-q",
    "--quiet",
    "--exact",
    "--color",
    "auto",
    "always",
    "never",
    "bogus",
    "--format",
    "pretty",
    "terse",
    "json",
    "junit",
    "--show-output",
    "-Z",
    "unstable-options",
    "-Zunstable-options",
    "--report-time",
    "--ensure-time",
    "--shuffle",
    "--shuffle-seed",
    "18446744073709551615",
    "18446744073709551616",
    "--",
    "-",
    "--test-threads=2",
    "--list=yes",
    "--format=json",
    "-qh",
    "-hZ",
    "-x",
    "--bogus",
    "tests::groups",
    "",
    "--color=",
    "--=",
    "-q=1",
    "--format=junit",
    "--shuffle-seed=7",
    "-Zbogus",
    "--skip=",
    "+3",
    "--test-threads=0x10",
};

// Long names of the options that take an argument, and of those that may be repeated.
constexpr std::array<std::string_view, 7> kWithArgument = {
    "test-threads", "logfile", "skip", "color", "format", "Z", "shuffle-seed"};
constexpr std::array<std::string_view, 2> kRepeatable = {"skip", "Z"};
constexpr std::array<std::string_view, 18> kFlags = {"include-ignored",
                                                     "ignored",
                                                     "force-run-in-process",
                                                     "exclude-should-fail",
                                                     "test",
                                                     "bench",
                                                     "list",
                                                     "fail-fast",
                                                     "help",
                                                     "no-capture",
                                                     "quiet",
                                                     "exact",
                                                     "show-output",
                                                     "report-time",
                                                     "ensure-time",
                                                     "shuffle",
                                                     "h",
                                                     "q"};

bool is_one_of(std::string_view name, std::span<const std::string_view> names) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool within_some_word(std::string_view text, const std::vector<std::string>& words) {
    return std::any_of(words.begin(), words.end(), [text](const std::string& word) {
        return word.find(text) != std::string::npos;
    });
}

// The part of `message` between `prefix` and `suffix`, when it has that form.
bool has_form(std::string_view message, std::string_view prefix, std::string_view suffix,
              std::string_view& middle) {
    if (message.size() < prefix.size() + suffix.size() || !message.starts_with(prefix) ||
        !message.ends_with(suffix)) {
        return false;
    }
    middle = message.substr(prefix.size(), message.size() - prefix.size() - suffix.size());
    return true;
}

// Checks that `message` has exactly one of the runner's error forms, and that the word it
// quotes comes from the command line.
void check_error(const std::string& message, const std::vector<std::string>& words) {
    FUZZ_REQUIRE(!message.empty());
    int forms = 0;
    std::string_view middle;
    if (message == "argument for --test-threads must not be 0" ||
        message == "the options --include-ignored and --ignored are mutually exclusive") {
        ++forms;
    }
    if (has_form(message, "argument for --test-threads must be a number > 0 (error: ", ")",
                 middle) ||
        has_form(message, "argument for --shuffle-seed must be a number (error: ", ")", middle)) {
        FUZZ_REQUIRE(!middle.empty());
        ++forms;
    }
    if (has_form(message, "argument for --color must be auto, always, or never (was ", ")",
                 middle)) {
        FUZZ_REQUIRE(middle != "auto" && middle != "always" && middle != "never");
        FUZZ_REQUIRE(within_some_word(middle, words));
        ++forms;
    }
    if (has_form(message, "argument for --format must be pretty, terse, json or junit (was ", ")",
                 middle)) {
        FUZZ_REQUIRE(middle != "pretty" && middle != "terse" && middle != "json" &&
                     middle != "junit");
        FUZZ_REQUIRE(within_some_word(middle, words));
        ++forms;
    }
    if (has_form(message, "Unrecognized option: '", "'", middle)) {
        FUZZ_REQUIRE(!is_one_of(middle, kWithArgument) || middle == "Z");
        FUZZ_REQUIRE(within_some_word(middle, words));
        ++forms;
    }
    if (has_form(message, "Argument to option '", "' missing", middle)) {
        FUZZ_REQUIRE(is_one_of(middle, kWithArgument));
        ++forms;
    }
    if (has_form(message, "Option '", "' given more than once", middle)) {
        FUZZ_REQUIRE(is_one_of(middle, kFlags) || is_one_of(middle, kWithArgument));
        FUZZ_REQUIRE(!is_one_of(middle, kRepeatable));
        ++forms;
    }
    if (has_form(message, "Option '", "' does not take an argument", middle)) {
        FUZZ_REQUIRE(is_one_of(middle, kFlags));
        ++forms;
    }
    if (has_form(message, "the option '",
                 "' is experimental; add '-Z unstable-options' to switch experimental options on",
                 middle)) {
        FUZZ_REQUIRE(!middle.empty());
        ++forms;
    }
    if (has_form(message, "'", "' is not a known -Z option; the only one is 'unstable-options'",
                 middle)) {
        FUZZ_REQUIRE(middle != "unstable-options");
        ++forms;
    }
    if (forms != 1) {
        vek_fuzz::property_failed(__FILE__, __LINE__, "the message has exactly one known form",
                                  "message: " + message);
    }
}

void check_options(const Options& options, const std::vector<std::string>& words) {
    if (options.test_threads) {
        FUZZ_REQUIRE(*options.test_threads >= 1);
    }
    FUZZ_REQUIRE(!options.ensure_time || options.report_time);
    FUZZ_REQUIRE(!options.shuffle_seed || options.shuffle);
    if (!options.unstable) {
        FUZZ_REQUIRE(options.format != OutputFormat::Json);
        FUZZ_REQUIRE(options.format != OutputFormat::Junit);
        FUZZ_REQUIRE(!options.shuffle);
        FUZZ_REQUIRE(!options.report_time);
        FUZZ_REQUIRE(!options.ensure_time);
        FUZZ_REQUIRE(!options.fail_fast);
        FUZZ_REQUIRE(!options.force_run_in_process);
        FUZZ_REQUIRE(!options.exclude_should_fail);
    }
    for (const auto& filter : options.filters) {
        FUZZ_REQUIRE(std::find(words.begin(), words.end(), filter) != words.end());
    }
    for (const auto& skip : options.skips) {
        FUZZ_REQUIRE(within_some_word(skip, words));
    }
    if (options.logfile) {
        FUZZ_REQUIRE(within_some_word(*options.logfile, words));
    }
}

// Every field but the filters.
bool same_apart_from_filters(const Options& left, const Options& right) {
    return left.skips == right.skips && left.exact == right.exact &&
           left.ignored == right.ignored && left.list == right.list && left.help == right.help &&
           left.test_threads == right.test_threads && left.format == right.format &&
           left.color == right.color && left.show_output == right.show_output &&
           left.no_capture == right.no_capture && left.unstable == right.unstable &&
           left.report_time == right.report_time && left.ensure_time == right.ensure_time &&
           left.shuffle == right.shuffle && left.shuffle_seed == right.shuffle_seed &&
           left.fail_fast == right.fail_fast &&
           left.force_run_in_process == right.force_run_in_process &&
           left.exclude_should_fail == right.exclude_should_fail && left.bench == right.bench &&
           left.test == right.test && left.logfile == right.logfile;
}

// Appends one more flag to words that parsed and hold no "--" (so the flag is read as an
// option): it must either set its field and change nothing else, or be refused as a repeat or,
// for the two ignored-check flags, as mutually exclusive with the other one, in whichever order
// the two came.
void check_one_more_flag(const std::vector<std::string>& words, const Options& options,
                         std::string_view flag) {
    std::vector<std::string> extended = words;
    extended.emplace_back(flag);
    const vek_package::Result<Options> result = check_runner::parse_options(extended);
    Options expected = options;
    std::string error;
    const std::string repeated =
        "Option '" + std::string(flag.substr(2)) + "' given more than once";
    const std::string exclusive =
        "the options --include-ignored and --ignored are mutually exclusive";
    if (flag == "--list") {
        error = options.list ? repeated : "";
        expected.list = true;
    } else if (flag == "--exact") {
        error = options.exact ? repeated : "";
        expected.exact = true;
    } else if (flag == "--ignored") {
        error = options.ignored == IgnoredChecks::Only      ? repeated
                : options.ignored == IgnoredChecks::Include ? exclusive
                                                            : "";
        expected.ignored = IgnoredChecks::Only;
    } else if (flag == "--include-ignored") {
        error = options.ignored == IgnoredChecks::Include ? repeated
                : options.ignored == IgnoredChecks::Only  ? exclusive
                                                          : "";
        expected.ignored = IgnoredChecks::Include;
    }
    if (!error.empty()) {
        FUZZ_REQUIRE(!result.ok());
        FUZZ_REQUIRE(result.error().code == vek_package::ErrorCode::InvalidArgument);
        FUZZ_REQUIRE_EQ(result.error().message, error);
        return;
    }
    FUZZ_REQUIRE(result.ok());
    FUZZ_REQUIRE(result->filters == expected.filters);
    FUZZ_REQUIRE(same_apart_from_filters(*result, expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vek_fuzz::FuzzInput input(data, size);
    std::vector<std::string> words(input.below(10));
    for (auto& word : words) {
        word = input.word(kWords, 24);
    }

    const vek_package::Result<Options> result = check_runner::parse_options(words);
    if (!result) {
        FUZZ_REQUIRE(result.error().code == vek_package::ErrorCode::InvalidArgument);
        FUZZ_REQUIRE(!result.error().message.empty());
        check_error(result.error().message, words);
        // A bad word anywhere wins over a request for help.
        std::vector<std::string> with_help = {"--help"};
        with_help.insert(with_help.end(), words.begin(), words.end());
        FUZZ_REQUIRE(!check_runner::parse_options(with_help).ok());
        return 0;
    }
    check_options(*result, words);

    // Words after "--" are filters, whatever they look like. When the words already hold a
    // "--" (as the separator or as the argument of an option) the appended one may be a filter
    // too; otherwise it only separates.
    const bool had_separator = std::find(words.begin(), words.end(), "--") != words.end();
    std::vector<std::string> extended = words;
    extended.push_back("--");
    const std::string tail = input.word(kWords, 24);
    extended.push_back(tail);
    std::vector<std::string> separated_filters = result->filters;
    separated_filters.push_back(tail);
    std::vector<std::string> filter_filters = result->filters;
    filter_filters.push_back("--");
    filter_filters.push_back(tail);
    const vek_package::Result<Options> longer = check_runner::parse_options(extended);
    FUZZ_REQUIRE(longer.ok());
    FUZZ_REQUIRE(longer->filters == separated_filters ||
                 (had_separator && longer->filters == filter_filters));
    FUZZ_REQUIRE(same_apart_from_filters(*longer, *result));

    if (!had_separator) {
        constexpr std::array<std::string_view, 4> kFlagsToAdd = {"--list", "--exact", "--ignored",
                                                                 "--include-ignored"};
        check_one_more_flag(words, *result, kFlagsToAdd[input.below(kFlagsToAdd.size())]);
    }
    return 0;
}
