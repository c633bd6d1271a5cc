// The formats for programs: json (one object per line, as events happen) and junit (one XML
// document at the end). Every text goes through the escaping of report_text.h, so any bytes a
// check writes give a valid document.
#include <string>
#include <string_view>

#include "check_runner/report_text.h"
#include "reporter.h"

namespace check_runner::internal {

// The unnamed optional number has no field in this event, so a value passed there is dropped.
void JsonReporter::run_started(RunState& state, std::optional<std::uint64_t>) {
    state.console->write("{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": " +
                         std::to_string(state.total) + " }\n");
}

// check_finished takes the name from the same table row, which ties the two events together when
// several checks are under way.
void JsonReporter::check_started(RunState& state, std::size_t row) {
    state.console->write("{ \"type\": \"test\", \"event\": \"started\", \"name\": " +
                         json_string(state.settings.checks[row].name) + " }\n");
}

// The object stays open after the event name: verdict, time and output each append fields that
// begin with a comma, and the final write adds the closing brace.
void JsonReporter::check_finished(RunState& state, const Result& result) {
    const Options& options = *state.settings.options;
    std::string line =
        "{ \"type\": \"test\", \"name\": " + json_string(state.settings.checks[result.row].name) +
        ", \"event\": ";
    switch (result.verdict) {
        case Verdict::Passed:
            line += "\"ok\"";
            break;
        case Verdict::Failed:
            line += "\"failed\"";
            break;
        // An overrun is an ordinary "failed" event with a reason added, so a reader that knows
        // only the plain events still counts it as a failure.
        case Verdict::TimeLimitExceeded:
            line += "\"failed\", \"reason\": \"time limit exceeded\"";
            break;
        case Verdict::Ignored:
            line += "\"ignored\"";
            if (!result.message.empty()) {
                line += ", \"message\": " + json_string(result.message);
            }
            break;
    }
    // A result that did not run has no duration to state, so the option alone is not enough. The
    // number is unquoted with six decimals: 0.25 becomes 0.250000.
    if (options.report_time && result.ran) {
        line += ", \"exec_time\": " + fixed_seconds(result.seconds, 6);
    }
    if (shows_output(options, result)) {
        line += ", \"stdout\": " + json_string(result.output);
    }
    state.console->write(line + " }\n");
}

// The failure count alone decides the event: a run whose checks were all ignored or filtered out
// still ends with "ok".
void JsonReporter::run_finished(RunState& state, std::size_t filtered_out, double seconds) {
    const bool ok = state.failed == 0;
    state.console->write("{ \"type\": \"suite\", \"event\": \"" +
                         std::string(ok ? "ok" : "failed") +
                         "\", \"passed\": " + std::to_string(state.passed) +
                         ", \"failed\": " + std::to_string(state.failed) +
                         ", \"ignored\": " + std::to_string(state.ignored) +
                         ", \"measured\": 0, \"filtered_out\": " + std::to_string(filtered_out) +
                         ", \"exec_time\": " + fixed_seconds(seconds, 6) + " }\n");
}

// Composes the whole document from the stored results, so it must run after the last result is in
// state.results.
void JunitReporter::run_finished(RunState& state, std::size_t, double seconds) {
    const std::string& suite_name = state.settings.suite_name;
    std::string body;
    for (const Result& result : state.results) {
        const std::string_view name = state.settings.checks[result.row].name;
        // The last "::" divides the name: "a::b::c" gives class "a::b" and name "c". A name
        // without it stays whole and takes the suite name as its class.
        const std::size_t split = name.rfind("::");
        const std::string_view class_name =
            split == std::string_view::npos ? std::string_view(suite_name) : name.substr(0, split);
        const std::string_view short_name =
            split == std::string_view::npos ? name : name.substr(split + 2);
        body += "<testcase classname=\"" + xml_escaped(class_name) + "\" name=\"" +
                xml_escaped(short_name) + "\" time=\"" + fixed_seconds(result.seconds, 3) + "\">";
        switch (result.verdict) {
            case Verdict::Passed:
                break;
            // Both verdicts give the same element, with the message once as an attribute and once
            // as the element's text.
            case Verdict::Failed:
            case Verdict::TimeLimitExceeded:
                body += "<failure message=\"" + xml_escaped(result.message) +
                        "\" type=\"failure\">" + xml_escaped(result.message) + "</failure>";
                break;
            case Verdict::Ignored:
                body += "<skipped message=\"" + xml_escaped(result.message) + "\"/>";
                break;
        }
        // Empty output leaves the element out, even where shows_output allows it.
        if (shows_output(*state.settings.options, result) && !result.output.empty()) {
            body += "<system-out>" + xml_escaped(result.output) + "</system-out>";
        }
        body += "</testcase>\n";
    }
    std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
    // The test count is the number of stored results, while failures and skips come from counters
    // in the state, so the two must be kept in step. Errors are a constant 0 because no verdict
    // maps to that category.
    document += "<testsuite name=\"" + xml_escaped(suite_name) + "\" tests=\"" +
                std::to_string(state.results.size()) + "\" failures=\"" +
                std::to_string(state.failed) + "\" errors=\"0\" skipped=\"" +
                std::to_string(state.ignored) + "\" time=\"" + fixed_seconds(seconds, 3) + "\">\n";
    document += body;
    document += "</testsuite>\n</testsuites>\n";
    state.console->write(document);
}

}  // namespace check_runner::internal
