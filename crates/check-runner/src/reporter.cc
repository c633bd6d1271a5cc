/*
 * Passes each event of a run to the one format picked at construction, and keeps the shared
 * counts, results and log itself so that no format has to. `run_started` comes first because it
 * sets the total. Each finished check then goes through `check_finished`, and `run_finished`
 * closes the report from the accumulated state.
 */
#include "reporter.h"

#include <utility>

namespace check_runner::internal {
namespace {

using FormatReporter = std::variant<PrettyReporter, TerseReporter, JsonReporter, JunitReporter>;

FormatReporter reporter_for(OutputFormat format) {
    switch (format) {
        case OutputFormat::Pretty:
            return PrettyReporter{};
        case OutputFormat::Terse:
            return TerseReporter{};
        case OutputFormat::Json:
            return JsonReporter{};
        case OutputFormat::Junit:
            return JunitReporter{};
    }
    return PrettyReporter{};
}

void write_log(std::ofstream& log, std::string_view name, const Result& result) {
    switch (result.verdict) {
        case Verdict::Passed:
            log << "ok " << name << '\n';
            break;
        case Verdict::Failed:
        case Verdict::TimeLimitExceeded:
            log << "failed " << name << '\n';
            break;
        case Verdict::Ignored:
            if (!result.message.empty()) {
                log << "ignored: " << result.message << ' ' << name << '\n';
            } else {
                log << "ignored " << name << '\n';
            }
            break;
    }
    // Flushing after every line keeps the log current if the process dies during a later check.
    log.flush();
}

}  // namespace

bool shows_output(const Options& options, const Result& result) {
    if (options.no_capture) {
        return false;
    }
    if (result.verdict == Verdict::Failed || result.verdict == Verdict::TimeLimitExceeded) {
        return true;
    }
    // A pass that printed nothing is not shown, whereas a failure returns true above even with
    // empty output.
    return result.verdict == Verdict::Passed && options.show_output && !result.output.empty();
}

// `settings.options` is dereferenced here, so it must not be null. The options, checks, console
// and log are only referred to, and must outlive the reporter.
Reporter::Reporter(ReportSettings settings, Console& console, std::ofstream* log)
    : log_(log), format_(reporter_for(settings.options->format)) {
    state_.settings = std::move(settings);
    state_.console = &console;
}

void Reporter::run_started(std::size_t count, std::optional<std::uint64_t> seed) {
    state_.total = count;
    std::visit([&](auto& format) { format.run_started(state_, seed); }, format_);
}

void Reporter::check_started(std::size_t row) {
    std::visit([&](auto& format) { format.check_started(state_, row); }, format_);
}

void Reporter::long_running(std::size_t row) {
    std::visit([&](auto& format) { format.long_running(state_, row); }, format_);
}

void Reporter::check_finished(Result result) {
    switch (result.verdict) {
        case Verdict::Passed:
            ++state_.passed;
            break;
        case Verdict::Failed:
        case Verdict::TimeLimitExceeded:
            ++state_.failed;
            break;
        case Verdict::Ignored:
            ++state_.ignored;
            break;
    }
    if (log_ != nullptr) {
        // `row` indexes the full table of checks, not the order in which they run.
        write_log(*log_, state_.settings.checks[result.row].name, result);
    }
    std::visit([&](auto& format) { format.check_finished(state_, result); }, format_);
    // Stored last because the move empties `result`, which the log and the format still read.
    // While a format handles a check, the counts therefore include it but `results` does not.
    state_.results.push_back(std::move(result));
}

void Reporter::run_finished(std::size_t filtered_out, double seconds) {
    std::visit([&](auto& format) { format.run_finished(state_, filtered_out, seconds); }, format_);
}

}  // namespace check_runner::internal
