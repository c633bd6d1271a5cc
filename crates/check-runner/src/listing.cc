/*
 * Builds the text of a check listing as two strings that grow side by side: console text in the
 * chosen format, and log text that holds plain lines whatever the format. The rows are indexes
 * into the table and are listed in the order given. In JSON the row objects stand between a
 * discovery and a completion event; the other formats print the plain lines, followed by the
 * counts unless the format is terse.
 */
#include "listing.h"

#include "check_runner/report_text.h"

namespace check_runner::internal {
namespace {

// Every count but 1 takes the s, zero included: "0 tests", "1 test", "2 tests".
std::string plural(std::size_t count, std::string_view noun) {
    std::string text = std::to_string(count) + " " + std::string(noun);
    if (count != 1) {
        text += 's';
    }
    return text;
}

std::string_view kind_name(CheckKind kind) {
    switch (kind) {
        case CheckKind::Unit:
            return "unit";
        case CheckKind::Integration:
            return "integration";
        case CheckKind::Doc:
            return "doc";
        case CheckKind::Unknown:
            break;
    }
    return "unknown";
}

// json_string adds its own quotes, while the fixed words of kind_name are quoted here. A check
// with no ignore message gets an empty string, not null.
std::string json_row(const CheckDescriptor& check, bool ignore) {
    return "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": " + json_string(check.name) +
           ", \"ignore\": " + (ignore ? "true" : "false") +
           ", \"ignore_message\": " + json_string(check.ignore_message.value_or("")) +
           ", \"source_path\": " + json_string(check.source_path) +
           ", \"start_line\": " + std::to_string(check.start_line) +
           ", \"start_col\": " + std::to_string(check.start_column) +
           ", \"end_line\": " + std::to_string(check.end_line) +
           ", \"end_col\": " + std::to_string(check.end_column) + ", \"kind\": \"" +
           std::string(kind_name(check.kind)) + "\" }\n";
}

}  // namespace

Listing listing(std::span<const CheckDescriptor> checks, std::span<const std::size_t> rows,
                const Options& options) {
    Listing out;
    const bool json = options.format == OutputFormat::Json;
    std::size_t ignored = 0;
    if (json) {
        out.console += "{ \"type\": \"suite\", \"event\": \"discovery\" }\n";
    }
    for (std::size_t row : rows) {
        const CheckDescriptor& check = checks[row];
        // A marked check is reported as ignored only under Skip; under the other choices it is
        // listed as one that would run.
        const bool ignore = check.ignore && options.ignored == IgnoredChecks::Skip;
        ignored += ignore ? 1 : 0;
        const std::string line = std::string(check.name) + ": test\n";
        out.console += json ? json_row(check, ignore) : line;
        out.log += line;
    }
    if (json) {
        out.console += "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": " +
                       std::to_string(rows.size()) +
                       ", \"benchmarks\": 0, \"total\": " + std::to_string(rows.size()) +
                       ", \"ignored\": " + std::to_string(ignored) + " }\n";
    } else if (options.format != OutputFormat::Terse) {
        out.console += "\n" + plural(rows.size(), "test") + ", 0 benchmarks\n";
    }
    return out;
}

}  // namespace check_runner::internal
