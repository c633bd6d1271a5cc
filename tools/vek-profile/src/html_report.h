// A one-file HTML report of one query: the report's header and its group table (sortable by each
// column), a bar chart of each group's phase cycles against its work cycles, a tile-activity strip
// (tiles down, the timeline across in fixed buckets, coloured by the kind that filled most of each
// bucket), duration histograms of the top groups with p50, p95 and maximum marked, and for
// profiles with exchange samples the split of their windows by role.
//
// The page is self-contained (inline SVG and style, two small fixed inline scripts, nothing
// fetched) and the same input gives the same bytes. Its size does not grow with the number of
// samples: the charts come from the engine's summaries and one bucketed pass. Every text from the
// profile or the command line is escaped for the HTML text or attribute it lands in and never
// reaches a script.
#pragma once

#include <cstddef>
#include <string>

#include "vek_package/profile.h"
#include "vek_package/profile_store.h"
#include "vek_profile/comparison.h"
#include "vek_profile/query.h"

namespace vek_profile_cli {

struct ReportOptions {
    std::string profile_name;      // shown in the title and header; usually the file name
    std::size_t table_rows = 500;  // at most this many groups in the table
};

// The whole page. The query's filters, grouping, order and limit apply; its listing does not.
std::string html_report(const vek_package::ProfileReport& profile, const vek_profile::Query& query,
                        const ReportOptions& options);

// The same page from the compact model of the same profile.
std::string html_report(const vek_package::ProfileStore& store, const vek_profile::Query& query,
                        const ReportOptions& options);

struct ComparisonPageOptions {
    std::string before_name;       // how the earlier profile is shown; usually its file name
    std::string after_name;        // the same for the later profile
    std::size_t table_rows = 500;  // at most this many groups in the table
};

// The page comparing one query over two profiles, made with the same escaping, style and scripts
// as the report: both headers side by side, the comparison's table (sortable by each column),
// paired phase and work bars per group, and overlaid duration histograms of the groups at the
// top of `comparison` with p50, p95 and maximum marked for each side. `comparison` is
// `compare_reports` of the query over `before` and `after` (cut as the caller likes); the
// histograms are counted from the profiles in one pass over each.
std::string html_comparison(const vek_package::ProfileStore& before,
                            const vek_package::ProfileStore& after, const vek_profile::Query& query,
                            const vek_profile::QueryComparison& comparison,
                            const ComparisonPageOptions& options);

// The same page from the owning model of the same profiles.
std::string html_comparison(const vek_package::ProfileReport& before,
                            const vek_package::ProfileReport& after,
                            const vek_profile::Query& query,
                            const vek_profile::QueryComparison& comparison,
                            const ComparisonPageOptions& options);

// `text` with & < > " ' written as character references: safe as HTML text and as the value of
// a quoted attribute, in HTML and in inline SVG.
void append_html_escaped(std::string& out, std::string_view text);

}  // namespace vek_profile_cli
