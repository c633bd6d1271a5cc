/*
 * Builds two self-contained HTML pages as strings: a report on one profile and a comparison of
 * two. Each page is written from top to bottom into one Page, whose text grows as the helpers
 * append to it, so the order of the calls is the order of the document. Text from outside goes
 * through Page::text, which escapes it, while operator<< appends markup and generated numbers as
 * they are. The tables carry raw values in data attributes, which the embedded script reads to
 * sort them. The page functions are templates, so an in-memory report and a store share one
 * implementation behind the public overloads.
 */
#include "html_report.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "html_page.h"
#include "option_values.h"
#include "report_charts.h"
#include "report_data.h"
#include "text_table.h"
#include "vek_profile/group_stats.h"
#include "vek_profile/sample_scan.h"

namespace vek_profile_cli {
namespace {

using namespace html;
using vek_package::ProfileReport;
using vek_package::ProfileStepKind;
using vek_profile::ComparisonStatus;
using vek_profile::GroupComparison;
using vek_profile::GroupSummary;
using vek_profile::Query;
using vek_profile::QueryComparison;
using vek_profile::QueryReport;
using vek_profile::ReportHeader;

// Builds plain text, not HTML: the metadata key, kernel, operation and filter strings go in as
// given, so the result must be written with Page::text. Clauses are joined by "; " and appear only
// for the parts of the query that are set.
std::string query_description(const Query& query) {
    std::string text = "grouped by ";
    text += group_by_word(query.group_by);
    // Only this grouping has a key to show; value_or keeps an unset key from being read.
    if (query.group_by == vek_profile::GroupBy::Metadata) {
        text += " \u201C" + query.metadata_key.value_or("") + "\u201D";
    }
    if (query.kind) {
        text += "; kind ";
        text += vek_package::kind_label(*query.kind);
    }
    if (query.kernel) {
        text += "; kernel \u201C" + *query.kernel + "\u201D";
    }
    if (query.operation_contains) {
        text += "; operation contains \u201C" + *query.operation_contains + "\u201D";
    }
    // An empty set adds nothing. The separator starts as a space and becomes a comma after the
    // first number, so tiles {1, 2, 5} give "; tiles 1, 2, 5", in ascending order because a
    // std::set iterates that way.
    const auto list = [&](const char* what, const std::set<std::uint32_t>& numbers) {
        if (numbers.empty()) {
            return;
        }
        text += "; ";
        text += what;
        const char* separator = " ";
        for (const std::uint32_t number : numbers) {
            text += separator + number_text(number);
            separator = ", ";
        }
    };
    list("tiles", query.tiles);
    list("phases", query.phases);
    for (const vek_profile::MetadataFilter& filter : query.metadata) {
        text += "; metadata \u201C" + filter.name + "\u201D";
        // A filter without a value is described by its name alone.
        if (filter.value) {
            text += " = \u201C" + *filter.value + "\u201D";
        }
    }
    if (query.at_offset) {
        text += "; covering cycle " + number_text(*query.at_offset);
    }
    if (query.from_offset) {
        text += "; ending after cycle " + number_text(*query.from_offset);
    }
    if (query.to_offset) {
        text += "; starting before cycle " + number_text(*query.to_offset);
    }
    // Unlike the clauses above, this one is written for either setting, so the reader can tell
    // which treatment of the clock the figures have.
    text += query.shared_clock ? "; shared clock" : "; initial entry span cropped";
    return text;
}

// Writes the title, the totals and the query. The totals come from the report, while clock_hz is
// passed in by the caller because it is read from the profile itself.
void header(Page& page, std::uint64_t clock_hz, const Query& query, const QueryReport& report,
            const ReportOptions& options) {
    page << "<header>\n<h1>Profile report</h1>\n<p class=\"file\">";
    page.text(options.profile_name);
    page << "</p>\n<dl class=\"facts\">";
    // The value is appended without escaping, so pass only generated text such as numbers here;
    // names from outside need Page::text.
    const auto fact = [&](const char* name, const std::string& value) {
        page << "<div><dt>" << name << "</dt><dd>" << value << "</dd></div>";
    };
    // A clock of 0 means the rate is not known, so it is spelled out instead of being shown as a
    // plain figure.
    fact("clock_hz", clock_hz == 0 ? std::string("unknown (0)") : grouped(clock_hz));
    fact("tile_count", grouped(report.tile_count));
    fact("sample_count", grouped(report.sample_count));
    fact("matched_sample_count", grouped(report.matched_sample_count));
    fact("profile_span_cycles", grouped(report.profile_span_cycles));
    const TimeUnit span_unit = time_unit(report.profile_span_ms);
    // The heading and the value must be given the same unit, or the label would not match the
    // number. The temporary string behind c_str() lives until the call ends, and fact writes it
    // out before returning.
    fact(time_heading("profile_span_ms", span_unit).c_str(),
         time_text(report.profile_span_ms, span_unit));
    fact("groups", grouped(report.groups.size()));
    page << "</dl>\n<p class=\"query\">";
    page.text(query_description(query));
    page << "</p>\n</header>\n";
}

// Writes the table of the first groups, in report order, up to options.table_rows. It ends a
// section it did not open, so it has to follow the call that starts that section; page_of runs
// group_bars just before it.
void group_table(Page& page, const QueryReport& report, const ReportOptions& options) {
    const std::size_t rows = std::min(options.table_rows, report.groups.size());
    // With no rows, from an empty report or a limit of 0, the section must still be closed or the
    // following parts of the page would nest inside it.
    if (rows == 0) {
        page << "</section>\n";
        return;
    }
    page << "<h3>Groups</h3>\n";
    if (rows < report.groups.size()) {
        page << "<p class=\"note\">The first " << number_text(rows) << " of "
             << number_text(report.groups.size())
             << " groups; <code>--limit</code> chooses how many.</p>\n";
    }
    page << "<p class=\"note\">Click a column heading to sort by it.</p>\n";
    // One unit serves the whole column, chosen from the largest time among the rows shown, so the
    // cells can be compared directly. Groups cut off by the limit have no influence on it.
    double largest_ms = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        largest_ms = std::max(largest_ms, report.groups[r].phase_ms);
    }
    const TimeUnit unit = time_unit(largest_ms);
    // These 14 headings must stay in the same order as the cells written for each row below, since
    // both the reader and the sort script match a heading to its cells by position.
    const std::string columns[] = {
        "name",         "sample_count",         "tile_count",
        "phase_count",  "phase_cycles",         time_heading("phase_ms", unit),
        "work_cycles",  "average_active_tiles", "mean_cycles",
        "p50_cycles",   "p95_cycles",           "maximum_cycles",
        "first_offset", "last_offset"};
    page << "<table id=\"group-table\" class=\"sortable\">\n<thead><tr>";
    for (std::size_t i = 0; i < std::size(columns); ++i) {
        // data-type tells the sort script how to compare a column: names by their text, the others
        // by the number in data-v.
        page << "<th scope=\"col\"" << (i == 0 ? " data-type=\"text\"" : " data-type=\"number\"")
             << ">" << heading(columns[i]) << "</th>";
    }
    page << "</tr></thead>\n<tbody>\n";
    for (std::size_t r = 0; r < rows; ++r) {
        const GroupSummary& group = report.groups[r];
        // data-order keeps the row's original position. The script falls back on it for equal
        // values, in both sort directions, so ties stay in report order.
        page << "<tr data-order=\"" << number_text(r) << "\"><td class=\"name\">";
        page.text(group.name);
        page << "</td>";
        // data-v holds plain digits because the shown text has narrow no-break spaces between
        // groups of digits, which the script's Number() would turn into NaN.
        const auto whole = [&](std::uint64_t value) {
            page << "<td data-v=\"" << number_text(value) << "\">" << grouped(value) << "</td>";
        };
        // Nine decimals in data-v keep values apart that look equal once rounded: 1.231 and 1.234
        // both show as 1.23 but still sort correctly.
        const auto real = [&](double value, const std::string& shown) {
            page << "<td data-v=\"" << fixed(value, 9) << "\">" << shown << "</td>";
        };
        whole(group.sample_count);
        whole(group.tile_count);
        whole(group.phase_count);
        whole(group.phase_cycles);
        // The sort value stays in milliseconds whatever unit the cell shows.
        real(group.phase_ms, time_text(group.phase_ms, unit));
        whole(group.work_cycles);
        real(group.average_active_tiles, fixed(group.average_active_tiles, 2));
        real(group.mean_cycles, fixed(group.mean_cycles, 2));
        whole(group.p50_cycles);
        whole(group.p95_cycles);
        whole(group.maximum_cycles);
        whole(group.first_offset);
        whole(group.last_offset);
        page << "</tr>\n";
    }
    page << "</tbody>\n</table>\n</section>\n";
}

// A raw string, so the CSS escapes for the sort arrows reach the page with their backslashes. The
// arrows depend on the aria-sort attribute that the sort script sets on the clicked heading and
// removes from the others.
constexpr std::string_view kStyle = R"(<style>
body{font:14px/1.45 "DejaVu Sans","Liberation Sans",Arial,sans-serif;color:#222;margin:24px auto;max-width:1000px;padding:0 16px;background:#fff}
h1{font-size:24px;margin:0 0 4px}h2{font-size:18px;margin:28px 0 6px;border-bottom:1px solid #ddd;padding-bottom:4px}h3{font-size:15px;margin:18px 0 6px}
.file{font-family:"DejaVu Sans Mono",monospace;margin:0 0 10px;word-break:break-all}
.facts{display:flex;flex-wrap:wrap;gap:8px 28px;margin:0}.facts div{display:flex;flex-direction:column}
.facts dt{font-size:12px;color:#666}.facts dd{margin:0;font-size:17px;font-weight:600}
.query,.note,.empty{color:#555;margin:6px 0}
svg.chart{display:block;max-width:100%;height:auto;font-size:12px;margin:8px 0}
svg text{fill:#222}svg .head{font-weight:600}svg .minor{fill:#666;font-size:11px}
svg .inside{fill:#fff;font-weight:600}svg .on-light{fill:#111}svg .mark-label{font-size:11px;font-weight:600}
svg .axis{stroke:#888;stroke-width:1}svg .mark{stroke-width:1.5}
.legend{list-style:none;padding:0;margin:4px 0 0;display:flex;flex-wrap:wrap;gap:4px 18px;font-size:13px}
.swatch{display:inline-block;width:12px;height:12px;margin-right:6px;vertical-align:-1px;border:1px solid #bbb}
table{border-collapse:collapse;font-size:13px;margin:6px 0;font-variant-numeric:tabular-nums}
th,td{padding:3px 8px;border-bottom:1px solid #e4e4e4;text-align:right;white-space:nowrap}th{white-space:normal;vertical-align:bottom}
th:first-child,td.name{text-align:left;white-space:normal;overflow-wrap:anywhere;min-width:110px;max-width:260px}
th{background:#f2f2f2;position:sticky;top:0}table.sortable th{cursor:pointer}
th[aria-sort=ascending]::after{content:" \25B2"}th[aria-sort=descending]::after{content:" \25BC"}
#script-errors{color:#b00}
</style>
)";

// Records any script error into the page, where a reader (and a test) sees it.
constexpr std::string_view kErrorScript = R"(<script>
window.onerror = function (message, source, line) {
  var list = document.getElementById("script-errors");
  if (!list) { list = document.createElement("pre"); list.id = "script-errors"; document.documentElement.appendChild(list); }
  list.hidden = false;
  list.setAttribute("data-script-error", "true");
  list.textContent += String(message) + " (line " + line + ")\n";
};
</script>
)";

// Sorts the group table by a clicked column; marks the page ready once it has run.
constexpr std::string_view kSortScript = R"(<script>
(function () {
  "use strict";
  var table = document.getElementById("group-table");
  if (table) {
    var headings = table.tHead.rows[0].cells;
    Array.prototype.forEach.call(headings, function (heading, column) {
      heading.addEventListener("click", function () {
        var descending = heading.getAttribute("aria-sort") !== "descending";
        Array.prototype.forEach.call(headings, function (h) { h.removeAttribute("aria-sort"); });
        heading.setAttribute("aria-sort", descending ? "descending" : "ascending");
        var numeric = heading.getAttribute("data-type") === "number";
        var body = table.tBodies[0];
        var rows = Array.prototype.slice.call(body.rows);
        rows.sort(function (a, b) {
          var x = a.cells[column], y = b.cells[column], order;
          if (numeric) {
            order = Number(x.getAttribute("data-v")) - Number(y.getAttribute("data-v"));
          } else {
            order = x.textContent < y.textContent ? -1 : (x.textContent > y.textContent ? 1 : 0);
          }
          if (descending) { order = -order; }
          return order !== 0 ? order : Number(a.getAttribute("data-order")) - Number(b.getAttribute("data-order"));
        });
        rows.forEach(function (row) { body.appendChild(row); });
      });
    });
  }
  document.body.setAttribute("data-report-ready", "ok");
})();
</script>
)";

// Gathers the data first and then writes the page. Works for any profile type that query,
// bucketed_pass and clock_of accept.
template <class Profile>
std::string page_of(const Profile& profile, const Query& query, const ReportOptions& options) {
    // The tables need only totals and groups, so the summary runs on a copy with a sample limit of
    // 0. The caller's query stays unchanged for the later pass and for the description in the
    // header.
    Query summary_query = query;
    summary_query.sample_limit = 0;
    const QueryReport report = vek_profile::query(profile, summary_query);
    // Needs the finished report, so it comes after the query. Its result is shared by the tile
    // strip, the histograms and the exchange split.
    const Pass pass = bucketed_pass(profile, query, report);

    Page page;
    page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>Profile report: ";
    page.text(options.profile_name);
    // The error script goes first so that its handler is in place before the sort script runs. It
    // creates its own output element if an error comes before the one at the end of the body
    // exists.
    page << "</title>\n" << kErrorScript << kStyle << "</head>\n<body>\n";
    header(page, vek_profile::clock_of(profile), query, report, options);
    group_bars(page, report);
    group_table(page, report, options);
    tile_strip(page, pass, report, vek_profile::clock_of(profile));
    histograms(page, pass, report);
    exchange_split(page, pass);
    // The sort script must follow the table, because it looks the table up as soon as it runs. As
    // its last step it sets data-report-ready on the body, so the attribute is missing if the
    // script fails earlier.
    page << "<pre id=\"script-errors\" hidden></pre>\n" << kSortScript << "</body>\n</html>\n";
    // A member of a local object is not moved implicitly on return, so without std::move the whole
    // page text would be copied.
    return std::move(page.html);
}

// The label is used both as the cell's text and as the row's CSS class, so a changed label needs
// the same change in the selectors of kComparisonStyle.
const char* status_label(ComparisonStatus status) {
    switch (status) {
        case ComparisonStatus::Both:
            return "both";
        case ComparisonStatus::BeforeOnly:
            return "before-only";
        case ComparisonStatus::AfterOnly:
            return "after-only";
    }
    // Reached only by a value outside the three enumerators; the function must still return a
    // string.
    return "both";
}

// Writes the facts of both profiles side by side, then the query, the change of the span and the
// number of groups by status.
void comparison_header(Page& page, const Query& query, const QueryComparison& comparison,
                       const ComparisonPageOptions& options) {
    page << "<header>\n<h1>Profile comparison</h1>\n<div class=\"sides\">\n";
    // Writes one side's block. The colour goes into a style attribute unescaped and must be a
    // constant, while the profile's name is escaped.
    const auto side = [&](const char* title, const char* colour, const std::string& name,
                          const ReportHeader& header) {
        page << "<div class=\"side\"><h2><span class=\"swatch\" style=\"background:" << colour
             << "\"></span>" << title << "</h2><p class=\"file\">";
        page.text(name);
        page << "</p><dl class=\"facts\">";
        const auto fact = [&](const char* label, const std::string& value) {
            page << "<div><dt>" << label << "</dt><dd>" << value << "</dd></div>";
        };
        fact("clock_hz",
             header.clock_hz == 0 ? std::string("unknown (0)") : grouped(header.clock_hz));
        fact("tile_count", grouped(header.tile_count));
        fact("sample_count", grouped(header.sample_count));
        fact("matched_sample_count", grouped(header.matched_sample_count));
        fact("profile_span_cycles", grouped(header.profile_span_cycles));
        // Each side picks its own unit, so the two spans may be shown in different units; compare
        // the cycles to be sure.
        const TimeUnit span_unit = time_unit(header.profile_span_ms);
        fact(time_heading("profile_span_ms", span_unit).c_str(),
             time_text(header.profile_span_ms, span_unit));
        page << "</dl></div>\n";
    };
    side("before", kBeforeColour, options.before_name, comparison.before);
    side("after", kAfterColour, options.after_name, comparison.after);
    // Indexed by the numeric value of the status. The sentence below relies on Both being 0,
    // BeforeOnly 1 and AfterOnly 2, so reordering or extending the enumeration needs a change here
    // too.
    std::size_t counts[3] = {0, 0, 0};
    for (const GroupComparison& row : comparison.groups) {
        ++counts[static_cast<int>(row.status)];
    }
    page << "</div>\n<p class=\"query\">";
    page.text(query_description(query));
    page << "</p>\n<p class=\"note\">Span change: " << signed_number(comparison.span_change_cycles)
         << " cycles";
    // An empty span before would mean dividing by zero, so the percentage is left out. With 2000
    // cycles before and a change of 500 this writes "(+25.0%)"; a negative number brings its own
    // minus sign.
    if (comparison.before.profile_span_cycles > 0) {
        page << (comparison.span_change_cycles > 0 ? " (+" : " (");
        page.number(static_cast<double>(comparison.span_change_cycles) * 100.0 /
                        static_cast<double>(comparison.before.profile_span_cycles),
                    1);
        page << "%)";
    }
    page << ". Groups: " << number_text(counts[0]) << " on both sides, " << number_text(counts[1])
         << " gone, " << number_text(counts[2]) << " new.</p>\n</header>\n";
}

// Counterpart of group_table with before, after and change for each figure. It likewise ends a
// section opened before the call, also when there are no rows.
void comparison_table(Page& page, const QueryComparison& comparison,
                      const ComparisonPageOptions& options) {
    const std::size_t rows = std::min(options.table_rows, comparison.groups.size());
    if (rows == 0) {
        page << "</section>\n";
        return;
    }
    page << "<h3>Groups</h3>\n";
    if (rows < comparison.groups.size()) {
        page << "<p class=\"note\">The first " << number_text(rows) << " of "
             << number_text(comparison.groups.size())
             << " groups; <code>--limit</code> chooses how many.</p>\n";
    }
    page << "<p class=\"note\">Click a column heading to sort by it. Change is after minus "
            "before.</p>\n";
    // The first figure, phase, is written by separate code below because it alone has a
    // percentage. The other five must keep the order of the tuples in the row loop.
    static const char* kFigures[] = {"phase", "work", "samples", "p50", "p95", "max"};
    page << "<div class=\"wide\"><table id=\"group-table\" class=\"sortable\">\n<thead><tr>"
            "<th scope=\"col\" data-type=\"text\">group</th>"
            "<th scope=\"col\" data-type=\"text\" class=\"status\">status</th>";
    for (const char* figure : kFigures) {
        for (const char* part : {"before", "after", "change", "%"}) {
            // Leaves 4 columns for phase and 3 for each of the other five figures: 19 numeric
            // columns, 21 with group and status. A row must write exactly as many cells.
            if (std::string_view(figure) != "phase" && std::string_view(part) == "%") {
                continue;
            }
            page << "<th scope=\"col\" data-type=\"number\">" << figure << " " << part << "</th>";
        }
    }
    page << "</tr></thead>\n<tbody>\n";
    for (std::size_t r = 0; r < rows; ++r) {
        const GroupComparison& row = comparison.groups[r];
        // A group found on both sides passes both tests; a group on one side fails only the test
        // for the other.
        const bool has_before = row.status != ComparisonStatus::AfterOnly;
        const bool has_after = row.status != ComparisonStatus::BeforeOnly;
        page << "<tr data-order=\"" << number_text(r) << "\" class=\"" << status_label(row.status)
             << "\"><td class=\"name\">";
        page.text(row.name);
        page << "</td><td class=\"status\">" << status_label(row.status) << "</td>";
        // A missing side shows a dash and sorts as -1, below a real 0, so absent groups do not mix
        // with groups that measured nothing.
        const auto whole = [&](bool present, std::uint64_t value) {
            if (present) {
                page << "<td data-v=\"" << number_text(value) << "\">" << grouped(value) << "</td>";
            } else {
                page << "<td data-v=\"-1\">\u2013</td>";
            }
        };
        // The sort value uses std::to_string because signed_number writes a typographic minus and
        // digit spacing that Number() cannot read. Without a change the cell shows a dash and
        // sorts as 0.
        const auto change = [&](std::int64_t value) {
            if (row.change) {
                page << "<td data-v=\"" << std::to_string(value) << "\">" << signed_number(value)
                     << "</td>";
            } else {
                page << "<td data-v=\"0\">\u2013</td>";
            }
        };
        const GroupSummary& before = row.before;
        const GroupSummary& after = row.after;
        // A default change stands in when there is none, so the fields can be read below without a
        // test in each place. Its values are not shown, since the change lambda and the percentage
        // both check row.change first.
        const vek_profile::GroupChange delta = row.change.value_or(vek_profile::GroupChange{});
        whole(has_before, before.phase_cycles);
        whole(has_after, after.phase_cycles);
        change(delta.phase_cycles);
        // The percentage has three cases: no change to show, so "new" or "gone"; a phase of 0
        // cycles before, where no ratio exists; and the normal one. The first two sort as 0.
        if (!row.change) {
            page << "<td data-v=\"0\">" << (has_after ? "new" : "gone") << "</td>";
        } else if (before.phase_cycles == 0) {
            page << "<td data-v=\"0\">" << (after.phase_cycles == 0 ? "0.0%" : "from 0") << "</td>";
        } else {
            // Converted to double before multiplying, so a large difference times 100 cannot
            // overflow an integer. From 200 to 250 cycles the change is 50, shown as "+25.0%" and
            // sorted as 25.000000000.
            const double percent = static_cast<double>(delta.phase_cycles) * 100.0 /
                                   static_cast<double>(before.phase_cycles);
            page << "<td data-v=\"" << fixed(percent, 9) << "\">" << (percent > 0 ? "+" : "")
                 << fixed(percent, 1) << "%</td>";
        }
        // The list is in the order of kFigures after phase. Old and new values are unsigned and
        // the difference is signed, as it can be negative.
        const std::tuple<std::uint64_t, std::uint64_t, std::int64_t> figures[] = {
            {before.work_cycles, after.work_cycles, delta.work_cycles},
            {before.sample_count, after.sample_count, delta.sample_count},
            {before.p50_cycles, after.p50_cycles, delta.p50_cycles},
            {before.p95_cycles, after.p95_cycles, delta.p95_cycles},
            {before.maximum_cycles, after.maximum_cycles, delta.maximum_cycles}};
        for (const auto& [old_value, new_value, difference] : figures) {
            whole(has_before, old_value);
            whole(has_after, new_value);
            change(difference);
        }
        page << "</tr>\n";
    }
    page << "</tbody>\n</table></div>\n</section>\n";
}

// Adds to kStyle for the comparison page only. The row selectors are the strings returned by
// status_label; rows with status "both" keep the normal colours.
constexpr std::string_view kComparisonStyle = R"(<style>
.sides{display:flex;flex-wrap:wrap;gap:12px 40px}.side{flex:1 1 420px}.side h2{margin-top:8px}
.wide{overflow-x:auto}th.status,td.status{text-align:left}
tr.after-only td.status{color:#0072B2;font-weight:600}tr.before-only td.status{color:#777;font-weight:600}
</style>
)";

// Takes a comparison that is already computed and reads the profiles themselves only for the
// histograms. The comparison must belong to the same two profiles and the same query, which is not
// checked here.
template <class Profile>
std::string comparison_page_of(const Profile& before, const Profile& after, const Query& query,
                               const QueryComparison& comparison,
                               const ComparisonPageOptions& options) {
    // The histograms cover the leading groups of the comparison, at most kHistogramGroups of them.
    // Both sides are asked for the same names in the same order, including groups that exist on
    // one side only.
    std::vector<std::string> names;
    for (std::size_t i = 0; i < std::min(kHistogramGroups, comparison.groups.size()); ++i) {
        names.push_back(comparison.groups[i].name);
    }
    const std::vector<FineHistogram> before_histograms = duration_histograms(before, query, names);
    const std::vector<FineHistogram> after_histograms = duration_histograms(after, query, names);

    Page page;
    page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>Profile comparison: ";
    // The title is built from two outside names, each escaped on its own, with the arrow between
    // them written as is.
    page.text(options.before_name);
    page << " \u2192 ";
    page.text(options.after_name);
    page << "</title>\n" << kErrorScript << kStyle << kComparisonStyle << "</head>\n<body>\n";
    comparison_header(page, query, comparison, options);
    paired_bars(page, comparison);
    comparison_table(page, comparison, options);
    overlaid_histograms(page, comparison, before_histograms, after_histograms);
    page << "<pre id=\"script-errors\" hidden></pre>\n" << kSortScript << "</body>\n</html>\n";
    return std::move(page.html);
}

}  // namespace

// Appends to `out` and keeps what is there. Both kinds of quotes are replaced, so the result fits
// quoted attributes as well as element content. Bytes of multi-byte UTF-8 characters never equal
// these ASCII characters and pass through unchanged. Escape a text only once: a second call would
// escape the ampersands written by the first.
void append_html_escaped(std::string& out, std::string_view text) {
    for (const char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out += c;
        }
    }
}

// The template has internal linkage, so callers reach it through these overloads, one for each
// kind of profile.
std::string html_report(const ProfileReport& profile, const Query& query,
                        const ReportOptions& options) {
    return page_of(profile, query, options);
}

std::string html_report(const vek_package::ProfileStore& store, const Query& query,
                        const ReportOptions& options) {
    return page_of(store, query, options);
}

// Both sides must be of the same kind, two stores here and two in-memory reports below; there is
// no overload that mixes them.
std::string html_comparison(const vek_package::ProfileStore& before,
                            const vek_package::ProfileStore& after, const Query& query,
                            const QueryComparison& comparison,
                            const ComparisonPageOptions& options) {
    return comparison_page_of(before, after, query, comparison, options);
}

std::string html_comparison(const ProfileReport& before, const ProfileReport& after,
                            const Query& query, const QueryComparison& comparison,
                            const ComparisonPageOptions& options) {
    return comparison_page_of(before, after, query, comparison, options);
}

}  // namespace vek_profile_cli
