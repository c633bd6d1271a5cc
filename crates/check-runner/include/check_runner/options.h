// The runner's command line: the options a user gives, read from the words after the program
// path. Reading is pure: no I/O, no environment, no exit. Every list of words gives either the
// options or exactly one InvalidArgument error, whose message is the text that follows "error: "
// on standard error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vek_package/result.h"

namespace check_runner {

// How results are written.
enum class OutputFormat : std::uint8_t {
    Pretty,  // one line per check
    Terse,   // one character per check
    Json,    // one JSON object per line (experimental)
    Junit,   // one JUnit XML document (experimental)
};

// When result words are coloured.
enum class ColorChoice : std::uint8_t {
    Auto,    // when standard output is a terminal and checks run one at a time
    Always,  // always
    Never,   // never
};

// Which checks marked ignore run.
enum class IgnoredChecks : std::uint8_t {
    Skip,     // reported as ignored, not run (the default)
    Include,  // run with the others (--include-ignored)
    Only,     // only they run (--ignored)
};

struct Options {
    std::vector<std::string> filters;  // a name must contain one (equal one with `exact`)
    std::vector<std::string> skips;    // a name containing one (equal with `exact`) is left out
    bool exact = false;
    IgnoredChecks ignored = IgnoredChecks::Skip;
    bool list = false;
    bool help = false;
    std::optional<std::size_t> test_threads;  // at least 1; absent: the hardware's threads
    OutputFormat format = OutputFormat::Pretty;
    ColorChoice color = ColorChoice::Auto;
    bool show_output = false;
    bool no_capture = false;
    bool unstable = false;  // -Z unstable-options
    bool report_time = false;
    bool ensure_time = false;  // implies report_time
    bool shuffle = false;      // true also when shuffle_seed is given
    std::optional<std::uint64_t> shuffle_seed;
    bool fail_fast = false;
    bool force_run_in_process = false;
    bool exclude_should_fail = false;
    bool bench = false;
    bool test = false;
    std::optional<std::string> logfile;
};

// Reads the words that follow the program path. Forms: "--name value", "--name=value", short
// flags "-h", "-q" and "-Z value" (also "-Zvalue"); every word after "--" and every other word
// is a filter. A bad word anywhere wins over --help. Fails with InvalidArgument only.
vek_package::Result<Options> parse_options(std::span<const std::string> words);

// The help text: the usage line for `program`, every option with its argument hint and help,
// and notes on filters, parallelism, ordering and capture, wrapped to `width` columns.
std::string help_text(std::string_view program, std::size_t width);

}  // namespace check_runner
