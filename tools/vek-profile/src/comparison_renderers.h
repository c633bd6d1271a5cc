// The table and CSV forms of a comparison of two query reports (the JSON form lives in
// vek_profile_io). Both show, per group, a chosen set of figures before and after, their change
// and the change in percent; a group on one side only says "new" or "gone" instead of a
// percentage in the table and leaves the cells of its absent side empty in CSV. Pure; only the
// reading of a list of figures can fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vek_package/result.h"
#include "vek_profile/comparison.h"

namespace vek_profile_cli {

// The figures a comparison can show, named as in the JSON documents.
enum class ComparedFigure : std::uint8_t {
    PhaseCycles,
    WorkCycles,
    SampleCount,
    P50Cycles,
    P95Cycles,
    MaximumCycles,
};

// Every figure, in the order above.
std::vector<ComparedFigure> all_compared_figures();

// The table's figures unless chosen: phase and work cycles, which fit a 120-column terminal.
std::vector<ComparedFigure> default_table_figures();

// The JSON field name of `figure`, e.g. "phase_cycles".
std::string_view figure_name(ComparedFigure figure);

// The figures of a comma-separated list of names ("phase_cycles,p95_cycles"), in the order given;
// fails with InvalidArgument on an unknown or repeated name or an empty list.
vek_package::Result<std::vector<ComparedFigure>> parse_compared_figures(std::string_view list);

// How each profile is named above the table ("standard input" for "-").
struct ComparedFiles {
    std::string before;
    std::string after;
};

// The change in percent of a figure, as the table writes it: "+12.5%", "-3.0%", "0.0%"; "new" or
// "gone" for a group on one side only, and "from 0" for growth from nothing.
std::string change_percent_text(const vek_profile::GroupComparison& row, ComparedFigure figure);

// Both headers and the counts of matched, gone and new groups above a table of the rows: name,
// status and, per figure, a heading line naming it over its before, after, change and % columns.
std::string comparison_table(const vek_profile::QueryComparison& comparison,
                             const ComparedFiles& files,
                             const std::vector<ComparedFigure>& figures);

// A header row and one row per group: name, the dimension columns, status, then per figure
// FIGURE_before, FIGURE_after, FIGURE_change and FIGURE_change_percent. Lines end in LF.
std::string comparison_csv(const vek_profile::QueryComparison& comparison,
                           const std::vector<ComparedFigure>& figures);

}  // namespace vek_profile_cli
