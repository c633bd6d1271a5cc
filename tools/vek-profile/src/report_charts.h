// The charts of the report's and the comparison's pages, each a <section> with its heading,
// notes, inline SVG and legend, written onto the page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "html_page.h"
#include "report_data.h"
#include "vek_profile/comparison.h"
#include "vek_profile/query.h"

namespace vek_profile_cli::html {

constexpr std::size_t kBarGroups = 15;      // groups in the bar chart
constexpr std::size_t kExchangeGroups = 8;  // groups in the exchange split, beside the total

constexpr const char* kRoleColours[] = {"#56B4E9", "#009E73", "#0072B2", "#D55E00", "#DDDDDD"};
constexpr std::string_view kRoleLabels[] = {"send only", "receive only", "send and receive",
                                            "partner busy only", "idle"};
constexpr const char* kBeforeColour = "#999999";  // the earlier profile, in every chart
constexpr const char* kAfterColour = "#0072B2";   // the later profile

// The opening of a histogram bar's <rect>, up to its fill: bar `bar` of a plot whose top left is
// (`x0`, `top`) and whose height is `height`, as tall as `count` of the `tallest` bar (at least 1).
void histogram_bar(Page& page, int x0, int top, int height, double bar_width, int bar,
                   std::uint64_t count, std::uint64_t tallest);
// Why a chart of groups is empty.
const char* no_groups(const vek_profile::QueryReport& report);
// A list of `count` colour swatches with their labels.
void legend(Page& page, const char* const* colours, const std::string_view* labels,
            std::size_t count);
// A time axis of `width` pixels from `x0` at height `y`: cycles, and times when the clock is known.
void time_axis(Page& page, std::uint64_t span, std::uint64_t clock_hz, int x0, int width, int y);

// The report page's charts.
void group_bars(Page& page, const vek_profile::QueryReport& report);
void tile_strip(Page& page, const Pass& pass, const vek_profile::QueryReport& report,
                std::uint64_t clock_hz);
void histograms(Page& page, const Pass& pass, const vek_profile::QueryReport& report);
void exchange_split(Page& page, const Pass& pass);

// The comparison page's charts.
void paired_bars(Page& page, const vek_profile::QueryComparison& comparison);
void overlaid_histograms(Page& page, const vek_profile::QueryComparison& comparison,
                         const std::vector<FineHistogram>& before,
                         const std::vector<FineHistogram>& after);

}  // namespace vek_profile_cli::html
