// The formats for people: pretty (one line per check) and terse (one character per check). Both
// end with the same closing blocks and summary.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "check_runner/report_text.h"
#include "reporter.h"

namespace check_runner::internal {
namespace {

constexpr std::string_view kGreen = "\x1b[32m";
constexpr std::string_view kRed = "\x1b[31m";
constexpr std::string_view kYellow = "\x1b[33m";

// Characters on a terse line before it is ended with the progress count.
constexpr std::size_t kTerseLine = 88;

// With colour off the text comes back unchanged, so callers need not test the setting themselves.
// With colour on, the trailing reset code keeps the colour from running on into whatever is
// written next.
std::string coloured(const RunState& state, std::string_view text, std::string_view colour) {
    if (!state.settings.colour) {
        return std::string(text);
    }
    return std::string(colour) + std::string(text) + "\x1b[0m";
}

// A check over its time limit counts as a failure here, so it is listed in the failures block, and
// the terse format names it on a line of its own.
bool is_failure(const Result& result) {
    return result.verdict == Verdict::Failed || result.verdict == Verdict::TimeLimitExceeded;
}

std::string result_word(const RunState& state, const Result& result) {
    switch (result.verdict) {
        case Verdict::Passed:
            return coloured(state, "ok", kGreen);
        case Verdict::Failed:
            return coloured(state, "FAILED", kRed);
        case Verdict::TimeLimitExceeded:
            return coloured(state, "FAILED (time limit exceeded)", kRed);
        case Verdict::Ignored:
            if (!result.message.empty()) {
                return coloured(state, "ignored, " + result.message, kYellow);
            }
            return coloured(state, "ignored", kYellow);
    }
    // Reached only by a value outside the enumeration. As the switch has no default case, a
    // compiler can warn when a new verdict is not handled above.
    return {};
}

// " <1.234s>" with --report-time for a check that ran, coloured past the limits.
std::string time_text(const RunState& state, const Result& result) {
    if (!state.settings.options->report_time || !result.ran) {
        return {};
    }
    const std::string text = "<" + fixed_seconds(result.seconds, 3) + "s>";
    // Held as fractional seconds, so the comparisons with the limits lose nothing to rounding.
    const auto elapsed = std::chrono::duration<double>(result.seconds);
    // The critical limit has to be tested first: a time past both limits would otherwise stop at
    // the yellow branch. With limits of 0.5 s and 1 s, 1.2 s gives a red "<1.200s>", 0.7 s a
    // yellow "<0.700s>", and exactly 0.5 s stays uncoloured because the tests are strict.
    if (elapsed > state.settings.limits.critical) {
        return " " + coloured(state, text, kRed);
    }
    if (elapsed > state.settings.limits.warn) {
        return " " + coloured(state, text, kYellow);
    }
    return " " + text;
}

void write_first_line(RunState& state, std::optional<std::uint64_t> seed) {
    std::string line =
        "\nrunning " + std::to_string(state.total) + (state.total == 1 ? " test" : " tests");
    // This tests whether a seed is present, not its value, so a seed of 0 is printed too.
    if (seed) {
        line += " (shuffle seed: " + std::to_string(*seed) + ")";
    }
    state.console->write(line + "\n");
}

// Returns a whole line with its line break. The caller must first end any line it has left open,
// or the notice would be glued to it.
std::string long_running_line(const RunState& state, std::size_t row) {
    return "test " + std::string(state.settings.checks[row].name) + " has been running for over " +
           std::to_string(std::chrono::seconds(kLongRunningNotice).count()) + " seconds\n";
}

// "HEADING:", the captured output of each chosen check that wrote any, "HEADING:" again and the
// chosen names in ascending order. Without capture nothing stands between the two headings.
void write_block(RunState& state, bool failures) {
    const std::string heading = failures ? "failures:\n" : "successes:\n";
    // The pointers refer to elements of state.results, so that vector must not grow or be
    // reordered while this function uses them.
    std::vector<const Result*> chosen;
    for (const Result& result : state.results) {
        if (failures ? is_failure(result) : result.verdict == Verdict::Passed) {
            chosen.push_back(&result);
        }
    }
    std::string text = "\n" + heading;
    if (!state.settings.options->no_capture) {
        for (const Result* result : chosen) {
            // A check that wrote nothing gets no section here, but its name still appears in the
            // list below.
            if (result->output.empty()) {
                continue;
            }
            text += "\n---- " + std::string(state.settings.checks[result->row].name) +
                    " stdout ----\n" + result->output;
            // Output may stop in mid-line; without this break the next heading would continue that
            // line. The back() call is valid because text already holds the heading.
            if (text.back() != '\n') {
                text += '\n';
            }
        }
    }
    text += "\n" + heading;
    std::vector<std::string_view> names;
    for (const Result* result : chosen) {
        names.push_back(state.settings.checks[result->row].name);
    }
    // Only the names are sorted; the output sections above keep the order of state.results.
    std::sort(names.begin(), names.end());
    for (std::string_view name : names) {
        text += "    " + std::string(name) + "\n";
    }
    state.console->write(text);
}

// The closing blocks and the summary. Each opens with a line break, which also ends an open line.
void write_closing(RunState& state, std::size_t filtered_out, double seconds) {
    if (state.settings.options->show_output) {
        write_block(state, false);
    }
    if (state.failed > 0) {
        write_block(state, true);
    }
    // Only failures decide the outcome, so a run with no checks, or with nothing but ignored ones,
    // ends as "ok".
    const bool ok = state.failed == 0;
    state.console->write(
        "\ntest result: " + coloured(state, ok ? "ok" : "FAILED", ok ? kGreen : kRed) + ". " +
        std::to_string(state.passed) + " passed; " + std::to_string(state.failed) + " failed; " +
        std::to_string(state.ignored) + " ignored; 0 measured; " + std::to_string(filtered_out) +
        " filtered out; finished in " + fixed_seconds(seconds, 2) + "s\n\n");
}

}  // namespace

void PrettyReporter::run_started(RunState& state, std::optional<std::uint64_t> seed) {
    write_first_line(state, seed);
}

void PrettyReporter::check_started(RunState& state, std::size_t row) {
    // The name can go out ahead of its result only when nothing else can finish in between. With
    // several checks at once, check_finished() writes the whole line in one call instead.
    if (state.settings.one_at_a_time) {
        state.console->write("test " + std::string(state.settings.checks[row].name) + " ... ");
        line_open_ = true;
    }
}

void PrettyReporter::long_running(RunState& state, std::size_t row) {
    // Ends the open "test NAME ... " line before the notice. Clearing line_open_ afterwards makes
    // check_finished() write the name again, so the result does not stand alone on a line without
    // its check.
    state.console->write((line_open_ ? "\n" : "") + long_running_line(state, row));
    line_open_ = false;
}

void PrettyReporter::check_finished(RunState& state, const Result& result) {
    std::string line;
    if (!line_open_) {
        line = "test " + std::string(state.settings.checks[result.row].name) + " ... ";
    }
    line += result_word(state, result) + time_text(state, result) + "\n";
    line_open_ = false;
    state.console->write(line);
}

void PrettyReporter::run_finished(RunState& state, std::size_t filtered_out, double seconds) {
    write_closing(state, filtered_out, seconds);
}

void TerseReporter::run_started(RunState& state, std::optional<std::uint64_t> seed) {
    write_first_line(state, seed);
}

void TerseReporter::long_running(RunState& state, std::size_t row) {
    state.console->write((column_ > 0 ? "\n" : "") + long_running_line(state, row));
    column_ = 0;
}

// The two counters differ: done_ counts each finished check of the run, while column_ counts the
// characters on the current line and restarts with each new line.
void TerseReporter::check_finished(RunState& state, const Result& result) {
    ++done_;
    if (is_failure(result)) {
        // A failure first ends a partly filled line, then takes a full line itself, so the next
        // character starts again at column 0.
        std::string text = column_ > 0 ? "\n" : "";
        text += std::string(state.settings.checks[result.row].name) + " --- " +
                result_word(state, result) + "\n";
        column_ = 0;
        state.console->write(text);
        return;
    }
    std::string text = result.verdict == Verdict::Passed ? coloured(state, ".", kGreen)
                                                         : coloured(state, "i", kYellow);
    // The progress count comes after 88 characters on one line, not after every 88 checks. For 200
    // checks that all pass, the first full line ends with " 88/200"; if the 11th check fails
    // instead, the line after it fills up at " 99/200" (10 + 1 + 88).
    if (++column_ == kTerseLine) {
        text += " " + std::to_string(done_) + "/" + std::to_string(state.total) + "\n";
        column_ = 0;
    }
    state.console->write(text);
}

void TerseReporter::run_finished(RunState& state, std::size_t filtered_out, double seconds) {
    column_ = 0;
    write_closing(state, filtered_out, seconds);
}

}  // namespace check_runner::internal
