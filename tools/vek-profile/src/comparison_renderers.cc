/*
 * Renders a comparison of two query reports as a text table or as CSV, one row per group and four
 * cells per chosen figure. Small switch helpers pick a figure out of a group's summary or its
 * change, so both renderers loop over a list of figures instead of naming fields. That list comes
 * from the caller, who can take it from a preset or have it parsed from text, and its order is the
 * column order. Both renderers get their percentages from one helper, which returns nothing when
 * no percentage exists; the table puts a word in that place and the CSV an empty cell.
 */
#include "comparison_renderers.h"

#include <algorithm>
#include <optional>
#include <set>

#include "csv.h"
#include "text_table.h"
#include "vek_profile_io/json_text.h"

namespace vek_profile_cli {
namespace {

using vek_profile::ComparisonStatus;
using vek_profile::GroupComparison;
using vek_profile::GroupSummary;
using vek_profile::QueryComparison;
using vek_profile::ReportHeader;

// The lookup table of parse_compared_figures and the source of the names its error message offers.
// A figure that is in the enum but not here cannot be chosen by name.
constexpr ComparedFigure kAllFigures[] = {
    ComparedFigure::PhaseCycles, ComparedFigure::WorkCycles, ComparedFigure::SampleCount,
    ComparedFigure::P50Cycles,   ComparedFigure::P95Cycles,  ComparedFigure::MaximumCycles};

std::uint64_t figure_value(const GroupSummary& group, ComparedFigure figure) {
    switch (figure) {
        case ComparedFigure::PhaseCycles:
            return group.phase_cycles;
        case ComparedFigure::WorkCycles:
            return group.work_cycles;
        case ComparedFigure::SampleCount:
            return group.sample_count;
        case ComparedFigure::P50Cycles:
            return group.p50_cycles;
        case ComparedFigure::P95Cycles:
            return group.p95_cycles;
        case ComparedFigure::MaximumCycles:
            return group.maximum_cycles;
    }
    // The switch has no default label, so a compiler that checks switches can point out an
    // enumerator without a case. This return serves values outside the enum.
    return 0;
}

std::int64_t figure_change(const vek_profile::GroupChange& change, ComparedFigure figure) {
    switch (figure) {
        case ComparedFigure::PhaseCycles:
            return change.phase_cycles;
        case ComparedFigure::WorkCycles:
            return change.work_cycles;
        case ComparedFigure::SampleCount:
            return change.sample_count;
        case ComparedFigure::P50Cycles:
            return change.p50_cycles;
        case ComparedFigure::P95Cycles:
            return change.p95_cycles;
        case ComparedFigure::MaximumCycles:
            return change.maximum_cycles;
    }
    return 0;
}

// Zero and negative values go through std::to_string unchanged, so 5 gives "+5", 0 gives "0" and
// -5 gives "-5".
std::string signed_text(std::int64_t value) {
    return value > 0 ? "+" + std::to_string(value) : std::to_string(value);
}

const char* status_text(ComparisonStatus status) {
    switch (status) {
        case ComparisonStatus::Both:
            return "both";
        case ComparisonStatus::BeforeOnly:
            return "before-only";
        case ComparisonStatus::AfterOnly:
            return "after-only";
    }
    return "both";
}

// change × 100 / before; absent when there is no percentage (one side only, or from 0).
std::optional<double> change_percent(const GroupComparison& row, ComparedFigure figure) {
    // Must come before the dereference of row.change below.
    if (!row.change) {
        return std::nullopt;
    }
    const std::uint64_t before = figure_value(row.before, figure);
    const std::int64_t change = figure_change(*row.change, figure);
    // Keeps the division below from dividing by zero. A figure that stayed at 0 counts as 0
    // percent; one that grew from 0 has no percentage, which the table shows as "from 0".
    if (before == 0) {
        return change == 0 ? std::optional<double>(0.0) : std::nullopt;
    }
    // Both operands become double first. In integers the fraction would be lost, and a negative
    // change would turn into a huge unsigned number next to the unsigned before. For example,
    // before 200 and change 25 give 12.5.
    return static_cast<double>(change) * 100.0 / static_cast<double>(before);
}

std::string percent_text(double percent) {
    std::string text = fixed_text(percent, 1);
    if (text == "-0.0") {
        text = "0.0";
    }
    return (percent > 0 && text != "0.0" ? "+" : "") + text + "%";
}

std::string header_line(const char* side, const std::string& file, const ReportHeader& header) {
    return std::string(side) + ": " + printable(file) +
           "  profile_span_cycles: " + std::to_string(header.profile_span_cycles) +
           "  matched_sample_count: " + std::to_string(header.matched_sample_count) +
           "  sample_count: " + std::to_string(header.sample_count) + "\n";
}

// Collects the union of the dimension names over all groups, since one group may lack a name
// another has. The set removes duplicates and sorts, which makes the CSV column order independent
// of the row order.
std::vector<std::string> dimension_names(const QueryComparison& comparison) {
    std::set<std::string> names;
    for (const GroupComparison& row : comparison.groups) {
        for (const auto& [name, value] : row.dimensions) {
            names.insert(name);
        }
    }
    return {names.begin(), names.end()};
}

}  // namespace

std::vector<ComparedFigure> all_compared_figures() {
    return {std::begin(kAllFigures), std::end(kAllFigures)};
}

std::vector<ComparedFigure> default_table_figures() {
    return {ComparedFigure::PhaseCycles, ComparedFigure::WorkCycles};
}

std::string_view figure_name(ComparedFigure figure) {
    switch (figure) {
        case ComparedFigure::PhaseCycles:
            return "phase_cycles";
        case ComparedFigure::WorkCycles:
            return "work_cycles";
        case ComparedFigure::SampleCount:
            return "sample_count";
        case ComparedFigure::P50Cycles:
            return "p50_cycles";
        case ComparedFigure::P95Cycles:
            return "p95_cycles";
        case ComparedFigure::MaximumCycles:
            return "maximum_cycles";
    }
    return "";
}

// Cuts the list at its commas and looks each word up in kAllFigures. For "phase_cycles,p95_cycles"
// the first word ends at the comma at 12, the second starts at 13 and ends at the list's size, 23,
// and start then becomes 24, which ends the loop.
vek_package::Result<std::vector<ComparedFigure>> parse_compared_figures(std::string_view list) {
    using vek_package::ErrorCode;
    using vek_package::make_error;
    std::string names;
    for (const ComparedFigure figure : kAllFigures) {
        names += names.empty() ? "" : ", ";
        names += figure_name(figure);
    }
    std::vector<ComparedFigure> figures;
    std::size_t start = 0;
    // The loop also runs when start equals the size, so an empty list or a trailing comma yields
    // an empty word, which matches no figure and is refused. With < both would be accepted.
    while (start <= list.size()) {
        // The last word has no comma after it, and find returns npos. Capping that at the size
        // makes comma + 1 step past the end; npos + 1 would wrap round to 0.
        const std::size_t comma = std::min(list.find(',', start), list.size());
        const std::string_view word = list.substr(start, comma - start);
        // The match is exact: a space after a comma or a capital letter makes the word unknown.
        const auto* found = std::find_if(std::begin(kAllFigures), std::end(kAllFigures),
                                         [&](ComparedFigure f) { return figure_name(f) == word; });
        if (found == std::end(kAllFigures)) {
            return make_error(ErrorCode::InvalidArgument, "--columns: expected figures among " +
                                                              names + ", got \"" +
                                                              std::string(word) + "\"");
        }
        // A repeated figure would give the CSV two sets of columns under the same headings.
        if (std::find(figures.begin(), figures.end(), *found) != figures.end()) {
            return make_error(ErrorCode::InvalidArgument,
                              "--columns: " + std::string(word) + " is given twice");
        }
        figures.push_back(*found);
        start = comma + 1;
    }
    return figures;
}

// Groups on one side are answered from their status first. Without that, a row that has no change
// would fall through to "from 0".
std::string change_percent_text(const GroupComparison& row, ComparedFigure figure) {
    if (row.status == ComparisonStatus::AfterOnly) {
        return "new";
    }
    if (row.status == ComparisonStatus::BeforeOnly) {
        return "gone";
    }
    const std::optional<double> percent = change_percent(row, figure);
    return percent ? percent_text(*percent) : "from 0";
}

// Renders the table before the line of figure names that stands above it, because the names are
// placed by the column positions found in the finished table.
std::string comparison_table(const QueryComparison& comparison, const ComparedFiles& files,
                             const std::vector<ComparedFigure>& figures) {
    std::string out = header_line("before", files.before, comparison.before);
    out += header_line("after", files.after, comparison.after);
    // Indexed by the numeric value of ComparisonStatus. The summary line below reads slot 0 as
    // both, 1 as before-only and 2 as after-only, so the enumerators must keep those values.
    std::size_t counts[3] = {0, 0, 0};
    for (const GroupComparison& row : comparison.groups) {
        ++counts[static_cast<int>(row.status)];
    }
    std::string span_change = "span_change_cycles: " + signed_text(comparison.span_change_cycles);
    // The percentage is left out when the span before is 0, which could not be divided by.
    if (comparison.before.profile_span_cycles > 0) {
        span_change += " (" +
                       percent_text(static_cast<double>(comparison.span_change_cycles) * 100.0 /
                                    static_cast<double>(comparison.before.profile_span_cycles)) +
                       ")";
    }
    out += span_change + "  groups: " + std::to_string(counts[0]) + " both, " +
           std::to_string(counts[1]) + " before-only, " + std::to_string(counts[2]) +
           " after-only\n\n";

    // Two fixed columns, then four for each figure. The cells of each row and the column
    // arithmetic of the names line both rely on this layout.
    std::vector<Column> columns = {{"name", Align::Left}, {"status", Align::Left}};
    for (std::size_t f = 0; f < figures.size(); ++f) {
        for (const char* heading : {"before", "after", "change", "%"}) {
            columns.push_back({heading, Align::Right});
        }
    }
    std::vector<std::vector<std::string>> rows;
    for (const GroupComparison& row : comparison.groups) {
        std::vector<std::string> cells = {row.name.empty() ? "\"\"" : row.name,
                                          status_text(row.status)};
        for (const ComparedFigure figure : figures) {
            // An absent side shows "-" so that it cannot be taken for a measured 0.
            const bool has_before = row.status != ComparisonStatus::AfterOnly;
            const bool has_after = row.status != ComparisonStatus::BeforeOnly;
            cells.push_back(has_before ? std::to_string(figure_value(row.before, figure)) : "-");
            cells.push_back(has_after ? std::to_string(figure_value(row.after, figure)) : "-");
            cells.push_back(row.change ? signed_text(figure_change(*row.change, figure)) : "-");
            cells.push_back(change_percent_text(row, figure));
        }
        rows.push_back(std::move(cells));
    }
    const std::string table = render_table(columns, rows);

    // A line naming each figure, ending where its last column ends. Every column of the figures
    // is aligned right, so the end of its run of dashes in the rule line is the column's end.
    const std::size_t rule_start = table.find('\n') + 1;
    // The second line of the table, viewed in place; the view stays valid because table is not
    // changed afterwards.
    const std::string_view rule(table.data() + rule_start,
                                table.find('\n', rule_start) - rule_start);
    std::vector<std::size_t> column_ends;
    // A dash followed by a space or by the end of the line closes a column: "----  ------" gives
    // the ends 4 and 12.
    for (std::size_t at = 0; at < rule.size(); ++at) {
        if (rule[at] == '-' && (at + 1 == rule.size() || rule[at + 1] == ' ')) {
            column_ends.push_back(at + 1);
        }
    }
    std::string names_line;
    for (std::size_t f = 0; f < figures.size(); ++f) {
        // The index of the figure's % column, the last of its four: 5 for the first figure, 9 for
        // the second.
        const std::size_t column = 2 + 4 * f + 3;
        const std::string_view name = figure_name(figures[f]);
        const std::size_t end = column < column_ends.size() ? column_ends[column] : 0;
        // Leaves at least two spaces after the previous name, even where a name is wider than its
        // columns.
        const std::size_t earliest = names_line.empty() ? 0 : names_line.size() + 2;
        // Pads so that the name ends at the column's end: with end 40, "phase_cycles" (12
        // characters) starts at 28. The test on end avoids an unsigned wrap below 0, and the
        // maximum keeps resize from cutting off names already written.
        names_line.resize(std::max(earliest, end > name.size() ? end - name.size() : 0), ' ');
        names_line += name;
    }
    return out + names_line + "\n" + table;
}

// The header and the rows push their cells in the same order, so a column added to one must be
// added to the other. With 3 dimensions and 2 figures, each record has 1 + 3 + 1 + 8 = 13 fields.
std::string comparison_csv(const QueryComparison& comparison,
                           const std::vector<ComparedFigure>& figures) {
    std::string out;
    const auto record = [&out](const std::vector<std::string>& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            out += i == 0 ? "" : ",";
            out += csv_field(fields[i]);
        }
        out += '\n';
    };
    const std::vector<std::string> dimensions = dimension_names(comparison);
    std::vector<std::string> header = {"name"};
    header.insert(header.end(), dimensions.begin(), dimensions.end());
    header.push_back("status");
    for (const ComparedFigure figure : figures) {
        const std::string name(figure_name(figure));
        for (const char* suffix : {"_before", "_after", "_change", "_change_percent"}) {
            header.push_back(name + suffix);
        }
    }
    record(header);
    for (const GroupComparison& row : comparison.groups) {
        std::vector<std::string> cells = {row.name};
        for (const std::string& name : dimensions) {
            // A group without this dimension gets an empty cell, which keeps the later columns in
            // line with the header.
            const auto found = row.dimensions.find(name);
            cells.push_back(found == row.dimensions.end() ? std::string() : found->second);
        }
        cells.push_back(status_text(row.status));
        for (const ComparedFigure figure : figures) {
            const bool has_before = row.status != ComparisonStatus::AfterOnly;
            const bool has_after = row.status != ComparisonStatus::BeforeOnly;
            cells.push_back(has_before ? std::to_string(figure_value(row.before, figure)) : "");
            cells.push_back(has_after ? std::to_string(figure_value(row.after, figure)) : "");
            // Written without the table's plus sign, as a plain number.
            cells.push_back(row.change ? std::to_string(figure_change(*row.change, figure)) : "");
            // Empty for a group on one side and for growth from 0; the status and before cells
            // tell the two apart.
            const std::optional<double> percent = change_percent(row, figure);
            cells.push_back(percent ? vek_profile_io::json_number_text(*percent) : "");
        }
        record(cells);
    }
    return out;
}

}  // namespace vek_profile_cli
