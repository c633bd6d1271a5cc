/*
 * Draws the charts of an HTML report as inline SVG, with figures already gathered elsewhere: bars
 * per group, a tile activity strip, duration histograms and exchange windows, plus two
 * before-and-after variants for a comparison. The chart functions append markup to a Page in the
 * order it is to be read, so the order of the calls is the order of the sections. Group figures
 * come from the report or comparison, while the strip, the binned durations and the exchange
 * totals come from Pass or from vectors passed in. Histograms are matched to groups by index
 * alone, so both must keep the same order. Each chart is laid out by hand in a space 960 units
 * wide, with its height computed from its rows before anything is drawn.
 */
#include "report_charts.h"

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

#include "histogram_axis.h"
#include "strip_scale.h"
#include "text_table.h"
#include "vek_profile/exchange_roles.h"
#include "vek_profile/group_stats.h"

namespace vek_profile_cli::html {

using vek_package::ProfileReport;
using vek_profile::ComparisonStatus;
using vek_profile::GroupComparison;
using vek_profile::GroupSummary;
using vek_profile::Query;
using vek_profile::QueryComparison;
using vek_profile::QueryReport;
using vek_profile::ReportHeader;

// Leaves the rect element open after its height attribute, so the caller must add the fill and
// close the element. That lets one caller nest a title in a solid bar and the other add an
// opacity. `tallest` is a divisor and must not be zero; both callers start it at 1 or more.
void histogram_bar(Page& page, int x0, int top, int height, double bar_width, int bar,
                   std::uint64_t count, std::uint64_t tallest) {
    // Heights grow up from the base line, so y is the plot's bottom less the height. With a height
    // of 88, a count of 3 against a tallest of 12 gives a bar 22 high that starts 66 below the
    // top. The minimum of 1 keeps a lone sample visible beside a very tall bar.
    const double bar_height =
        std::max(1.0, height * static_cast<double>(count) / static_cast<double>(tallest));
    page << "<rect x=\"";
    page.number(x0 + bar_width * bar + 0.5, 2);
    page << "\" y=\"";
    page.number(top + height - bar_height, 2);
    page << "\" width=\"";
    // Each bar is one unit narrower than its slot and starts half a unit in, which leaves a gap
    // between neighbours. When many bars make the slots narrow, the floor of 0.5 keeps the width
    // from reaching zero or going negative.
    page.number(std::max(0.5, bar_width - 1), 2);
    page << "\" height=\"";
    page.number(bar_height, 2);
    page << "\"";
}

// Tells apart the two ways a chart can be left without groups: nothing matched the query, or
// samples matched but the limit kept every group out of the report.
const char* no_groups(const QueryReport& report) {
    return report.matched_sample_count == 0 ? "No sample matched." : "No group is shown (--limit).";
}

// `colours` and `labels` are parallel arrays that must each hold at least `count` entries. The
// labels are written with the same operator as the markup, not through page.text as group names
// are, so pass only fixed text that needs no escaping.
void legend(Page& page, const char* const* colours, const std::string_view* labels,
            std::size_t count) {
    page << "<ul class=\"legend\">";
    for (std::size_t i = 0; i < count; ++i) {
        page << "<li><span class=\"swatch\" style=\"background:" << colours[i] << "\"></span>"
             << labels[i] << "</li>";
    }
    page << "</ul>\n";
}

void group_bars(Page& page, const QueryReport& report) {
    const std::size_t count = std::min(kBarGroups, report.groups.size());
    page << "<section id=\"groups\">\n<h2>Phase cycles and work cycles by group</h2>\n";
    if (count == 0) {
        page << "<p class=\"empty\">" << no_groups(report) << "</p>\n</section>\n";
        return;
    }
    page << "<p class=\"note\">Phase cycles: cycles during which at least one tile ran the group. "
            "Work cycles: the sum over tiles. Their ratio is the average number of active "
            "tiles.";
    if (count < report.groups.size()) {
        page << " The first " << number_text(count) << " of " << number_text(report.groups.size())
             << " groups, in the table's order.";
    }
    page << "</p>\n";
    // The maxima start at 1 because they are divisors in the bar widths: a report whose groups all
    // have zero cycles would otherwise divide by zero. They cover only the groups drawn, so the
    // longest bar shown fills its panel even when a group left out is larger.
    std::uint64_t phase_max = 1;
    std::uint64_t work_max = 1;
    for (std::size_t i = 0; i < count; ++i) {
        phase_max = std::max(phase_max, report.groups[i].phase_cycles);
        work_max = std::max(work_max, report.groups[i].work_cycles);
    }
    // The phase panel spans 220 to 510 and the work panel 530 to 820, which leaves the rest, up to
    // 955, for the average. Changing one constant moves the panels to its right, but not
    // kTilesRight or the viewBox width of 960.
    constexpr int kLabel = 210, kPanel = 290, kGap = 20, kRow = 24, kTop = 26;
    const int phase_x = kLabel + 10;
    const int work_x = phase_x + kPanel + kGap;
    constexpr int kTilesRight = 955;  // the average is right-aligned under its long heading
    const int height = kTop + kRow * static_cast<int>(count) + 6;
    page << "<svg id=\"chart-groups\" class=\"chart\" viewBox=\"0 0 960 " << number_text(height)
         << "\" width=\"960\" height=\"" << number_text(height)
         << "\" role=\"img\" aria-label=\"Phase and work cycles by group\">\n";
    page << "<text class=\"head\" x=\"" << number_text(phase_x) << "\" y=\"16\">phase_cycles</text>"
         << "<text class=\"head\" x=\"" << number_text(work_x) << "\" y=\"16\">work_cycles</text>"
         << "<text class=\"head\" x=\"" << number_text(kTilesRight)
         << "\" y=\"16\" text-anchor=\"end\">average_active_tiles</text>\n";
    // Draws one bar with its figure. `maximum` is the panel's own scale, so a phase bar and a work
    // bar of equal length do not stand for equal cycles.
    const auto bar = [&](int x, std::uint64_t value, std::uint64_t maximum, int y,
                         const char* colour) {
        const double width =
            std::max(1.0, static_cast<double>(kPanel) * static_cast<double>(value) /
                              static_cast<double>(maximum));
        page << "<rect x=\"" << number_text(x) << "\" y=\"" << number_text(y) << "\" width=\"";
        page.number(width);
        page << "\" height=\"14\" fill=\"" << colour << "\"/>";
        const std::string label = grouped(value);
        // A bar wider than 210 of the 290 units has its figure inside, aligned to its right end,
        // because too little room is left beyond it. A value at half the maximum gives a bar 145
        // wide, with the figure 4 units after it.
        if (width > kPanel - 80) {
            page << "<text class=\"inside\" x=\"";
            page.number(x + width - 4);
            page << "\" y=\"" << number_text(y + 11) << "\" text-anchor=\"end\">" << label
                 << "</text>";
        } else {
            page << "<text x=\"";
            page.number(x + width + 4);
            page << "\" y=\"" << number_text(y + 11) << "\">" << label << "</text>";
        }
    };
    for (std::size_t i = 0; i < count; ++i) {
        const GroupSummary& group = report.groups[i];
        const int y = kTop + kRow * static_cast<int>(i);
        // The title carries the full group name as a tooltip for the whole row, since the visible
        // label is shortened to fit the space left of the bars.
        page << "<g><title>";
        page.text(group.name);
        page << "</title><text x=\"" << number_text(kLabel) << "\" y=\"" << number_text(y + 11)
             << "\" text-anchor=\"end\">";
        page.text(shortened(group.name, 30));
        page << "</text>";
        bar(phase_x, group.phase_cycles, phase_max, y, "#0072B2");
        bar(work_x, group.work_cycles, work_max, y, "#56B4E9");
        page << "<text x=\"" << number_text(kTilesRight) << "\" y=\"" << number_text(y + 11)
             << "\" text-anchor=\"end\">";
        page.number(group.average_active_tiles, 2);
        page << "</text></g>\n";
    }
    page << "</svg>\n";
}

// Draws a base line with five ticks at the quarters of the span, each labelled in cycles and, when
// the clock is known, in time below. The caller must leave about 30 units under `y` for the two
// rows of text.
void time_axis(Page& page, std::uint64_t span, std::uint64_t clock_hz, int x0, int width, int y) {
    // The unit is chosen once from the full span, so that all ticks share it and can be compared;
    // choosing it per tick could mix units on one axis.
    const TimeUnit unit = time_unit(vek_profile::cycles_to_ms(span, clock_hz));
    page << "<line class=\"axis\" x1=\"" << number_text(x0) << "\" x2=\"" << number_text(x0 + width)
         << "\" y1=\"" << number_text(y) << "\" y2=\"" << number_text(y) << "\"/>";
    for (int tick = 0; tick <= 4; ++tick) {
        // Quotient and remainder are scaled apart, so the span is never multiplied by the tick as
        // a whole, which could overflow for a huge span. The result is still the exact quarter
        // rounded down: a span of 10 gives 0, 2, 5, 7 and 10, and the last tick is exactly the
        // span.
        const std::uint64_t cycles = span / 4 * static_cast<std::uint64_t>(tick) +
                                     span % 4 * static_cast<std::uint64_t>(tick) / 4;
        const int x = x0 + width * tick / 4;
        // The first and last labels are anchored inward so that they do not stick out past the
        // ends of the axis.
        const char* anchor = tick == 0 ? "start" : (tick == 4 ? "end" : "middle");
        page << "<line class=\"axis\" x1=\"" << number_text(x) << "\" x2=\"" << number_text(x)
             << "\" y1=\"" << number_text(y) << "\" y2=\"" << number_text(y + 4) << "\"/>"
             << "<text x=\"" << number_text(x) << "\" y=\"" << number_text(y + 16)
             << "\" text-anchor=\"" << anchor << "\">" << compact(cycles) << "</text>";
        if (clock_hz > 0) {
            page << "<text class=\"minor\" x=\"" << number_text(x) << "\" y=\""
                 << number_text(y + 29) << "\" text-anchor=\"" << anchor << "\">"
                 << time_text(vek_profile::cycles_to_ms(cycles, clock_hz), unit) << " " << unit.name
                 << "</text>";
        }
    }
}

// Draws the grid in pass.strip, which is stored row by row with scale.columns cells to a row. A
// cell holds the cycles spent in each shown kind, and a row may stand for several tiles.
void tile_strip(Page& page, const Pass& pass, const QueryReport& report, std::uint64_t clock_hz) {
    page << "<section id=\"tiles\">\n<h2>Tile activity</h2>\n";
    const TileRows& rows = pass.strip_rows;
    // This check must come before the layout: the row count divides the strip's height further
    // down, and a span of zero would leave no timeline to map across.
    if (rows.rows == 0 || report.profile_span_cycles == 0) {
        page << "<p class=\"empty\">No tile has a sample on the timeline.</p>\n</section>\n";
        return;
    }
    const StripScale& scale = pass.scale;
    // The span seldom divides evenly into the columns, so the note gives two widths when there is
    // a remainder. A span of 1000 over 300 columns reads as buckets of 3 or 4 cycles. The singular
    // "cycle" is right only when span and columns are equal, which makes each bucket one cycle
    // wide.
    const std::uint64_t narrow = scale.span / scale.columns;
    page << "<p class=\"note\">Tiles down, the timeline across in " << number_text(scale.columns)
         << " buckets of " << grouped(narrow);
    if (scale.span % scale.columns != 0) {
        page << " or " << grouped(narrow + 1);
    }
    page << (scale.span == scale.columns ? " cycle" : " cycles")
         << ". Each bucket takes the colour of the kind that filled most of it among the "
            "matching samples; paler buckets are less full.";
    if (rows.tiles_per_row > 1) {
        page << " Each row stands for " << number_text(rows.tiles_per_row) << " tiles.";
    }
    page << "</p>\n";
    constexpr int kLabel = 110, kWidth = 820;
    // Rows share about 480 units of height within limits: 20 rows would get 24 each and are held
    // to 16, 100 rows get 4, and 400 rows would get 1 and are raised to 3, so that strip grows to
    // 1200 units. The earlier check for no rows keeps the division valid.
    const int row_height = std::clamp(480 / static_cast<int>(rows.rows), 3, 16);
    // A label needs about 13 units, so this is 13 divided by the row height, rounded up. Rows 16
    // high are all labelled, while rows 4 high are labelled one in four.
    const int label_every = std::max(1, (13 + row_height - 1) / row_height);
    constexpr int kTop = 6;  // room for the first label
    const int strip_height = row_height * static_cast<int>(rows.rows);
    const int height = kTop + strip_height + 40;
    // A cycle's place across: the span maps onto the width exactly.
    const auto x_of = [&](std::uint64_t cycle) {
        return kLabel + kWidth * (static_cast<double>(cycle) / static_cast<double>(scale.span));
    };
    page << "<svg id=\"chart-tiles\" class=\"chart\" viewBox=\"0 0 960 " << number_text(height)
         << "\" width=\"960\" height=\"" << number_text(height)
         << "\" role=\"img\" aria-label=\"Tile activity over the timeline\">\n";
    page << "<rect x=\"" << number_text(kLabel) << "\" y=\"" << number_text(kTop) << "\" width=\""
         << number_text(kWidth) << "\" height=\"" << number_text(strip_height)
         << "\" fill=\"#F4F4F4\"/>\n";
    for (std::size_t row = 0; row < rows.rows; ++row) {
        const int y = kTop + static_cast<int>(row) * row_height;
        if (static_cast<int>(row) % label_every == 0) {
            const std::size_t first = row * rows.tiles_per_row;
            // The last row may hold fewer tiles than the others. With 10 tiles at 4 to a row, the
            // third row starts at index 8 and ends at 9, not 11, so the clamp keeps the lookup
            // inside rows.tiles. The same clamp gives row_tiles of 2, so that the short row is not
            // shown paler than it is.
            const std::size_t last = std::min(rows.tiles.size(), first + rows.tiles_per_row) - 1;
            std::string label = "tile " + number_text(rows.tiles[first]);
            if (last > first) {
                label += "\u2013" + number_text(rows.tiles[last]);
            }
            page << "<text x=\"" << number_text(kLabel - 6) << "\" y=\""
                 << number_text(y + row_height / 2 + 4) << "\" text-anchor=\"end\">" << label
                 << "</text>";
        }
        // Runs of buckets with one kind and one shade become one rectangle.
        const std::uint64_t row_tiles =
            std::min(rows.tiles.size(), (row + 1) * rows.tiles_per_row) - row * rows.tiles_per_row;
        std::size_t column = 0;
        while (column < scale.columns) {
            // Reduces a bucket to what can be seen of it: the index of its leading kind and a
            // shade from 0 to 3. An index of -1 marks a bucket without matching cycles. Runs are
            // merged on this pair, so anything new that affects a rectangle's look must be part of
            // it.
            const auto style = [&](std::size_t c) -> std::pair<int, int> {
                const std::array<std::uint64_t, kShownKindCount>& cell =
                    pass.strip[row * scale.columns + c];
                // Capacity is the bucket's own width times the tiles in the row, because buckets
                // can differ in width by a cycle. One average width for all would misjudge buckets
                // near a shade's threshold.
                const std::uint64_t capacity =
                    row_tiles * (scale.boundary(c + 1) - scale.boundary(c));
                // On a tie, max_element returns the first, so the kind listed earlier in
                // kShownKinds gives the colour.
                const auto most = std::max_element(cell.begin(), cell.end());
                if (*most == 0) {
                    return {-1, 0};
                }
                std::uint64_t filled = 0;
                for (const std::uint64_t cycles : cell) {
                    filled += cycles;
                }
                // The fill counts all shown kinds together, not just the leading one. The
                // thresholds are a quarter, a half and three quarters, compared by multiplying so
                // that no rounding enters. Two tiles over 4 cycles have a capacity of 8; 5 filled
                // cycles pass the half but not the three quarters, giving shade 2 and an opacity
                // of 0.8.
                const int shade =
                    filled * 4 >= capacity * 3
                        ? 3
                        : (filled * 2 >= capacity ? 2 : (filled * 4 >= capacity ? 1 : 0));
                return {static_cast<int>(most - cell.begin()), shade};
            };
            const std::pair<int, int> first = style(column);
            std::size_t end = column + 1;
            while (end < scale.columns && style(end) == first) {
                ++end;
            }
            // Empty runs draw nothing and let the grey background show through, which is the
            // colour the legend gives to "no matching sample".
            if (first.first >= 0) {
                static const char* kOpacity[] = {"0.35", "0.55", "0.8", "1"};
                page << "<rect x=\"";
                const double left = x_of(scale.boundary(column));
                page.number(left, 2);
                page << "\" y=\"" << number_text(y) << "\" width=\"";
                // The width is the difference of two mapped boundaries, not a column count times a
                // fixed width, so a run ends where the next begins even when bucket widths vary.
                page.number(x_of(scale.boundary(end)) - left, 2);
                page << "\" height=\"" << number_text(row_height) << "\" fill=\""
                     << kShownKinds[first.first].colour << "\" fill-opacity=\""
                     << kOpacity[first.second] << "\"/>";
            }
            // `end` is at least one past `column`, so the loop always advances, over empty runs as
            // well.
            column = end;
        }
        page << "\n";
    }
    // The axis takes its span from the report while the rectangles were placed with scale.span, so
    // the ticks line up with the strip only while the two are equal.
    time_axis(page, report.profile_span_cycles, clock_hz, kLabel, kWidth, kTop + strip_height + 2);
    page << "\n</svg>\n";
    const char* colours[kShownKindCount + 1];
    std::string_view labels[kShownKindCount + 1];
    for (std::size_t kind = 0; kind < kShownKindCount; ++kind) {
        colours[kind] = kShownKinds[kind].colour;
        labels[kind] = vek_package::kind_label(kShownKinds[kind].kind);
    }
    // The additional last entry explains the background. Its colour must match the fill of the
    // large rectangle drawn first.
    colours[kShownKindCount] = "#F4F4F4";
    labels[kShownKindCount] = "no matching sample";
    legend(page, colours, labels, kShownKindCount + 1);
    page << "</section>\n";
}

// Turns each group's fine bins into a panel with fewer bars, two panels to a row. Entry g of
// pass.histograms belongs to report.groups[g], so there must be at least as many groups as
// histograms.
void histograms(Page& page, const Pass& pass, const QueryReport& report) {
    page << "<section id=\"durations\">\n<h2>Sample durations of the top groups</h2>\n";
    if (pass.histograms.empty()) {
        page << "<p class=\"empty\">" << no_groups(report) << "</p>\n</section>\n";
        return;
    }
    page << "<p class=\"note\">Samples by duration in cycles, on a logarithmic scale where the "
            "durations of a group span a factor of 8 or more; the lines mark the median (p50), the "
            "95th percentile and the maximum. The shortest half percent of a group's samples is "
            "left off its axis when it would stretch it more than twofold.</p>\n";
    constexpr int kPanelWidth = 470, kPanelHeight = 170, kPlotLeft = 44, kPlotWidth = 410;
    constexpr int kPlotTop = 52, kPlotHeight = 88;
    // Rounds up so that an odd last panel gets a row of its own: 5 histograms take 3 rows, 510
    // units high.
    const int rows = static_cast<int>((pass.histograms.size() + 1) / 2);
    const int height = rows * kPanelHeight;
    page << "<svg id=\"chart-durations\" class=\"chart\" viewBox=\"0 0 960 " << number_text(height)
         << "\" width=\"960\" height=\"" << number_text(height)
         << "\" role=\"img\" aria-label=\"Duration histograms\">\n";
    for (std::size_t g = 0; g < pass.histograms.size(); ++g) {
        const GroupSummary& group = report.groups[g];
        const std::array<std::uint32_t, kFineBins>& fine = pass.histograms[g];
        // The axis runs from the shortest duration, or from where the shortest 0.5% end when
        // those few would stretch it more than twofold, to the longest.
        std::uint64_t total = 0;
        int first_bin = -1;
        for (int bin = 0; bin < kFineBins; ++bin) {
            const std::uint32_t count = fine[static_cast<std::size_t>(bin)];
            total += count;
            if (count > 0 && first_bin < 0) {
                first_bin = bin;
            }
        }
        if (first_bin < 0) {
            continue;  // not reached: every group has a sample
        }
        std::uint64_t shortest = fine_bin_start(first_bin);
        std::uint64_t left_off = 0;
        std::uint64_t below = 0;
        // Walks up from the first filled bin until more than total / 200 samples have been passed.
        // With 1000 samples the allowance is 5: if 3 lie near 100 cycles and the rest begin near
        // 900, the axis starts at the bin near 900 and left_off is 3. Below 200 samples the
        // allowance rounds to 0, the walk stops at the first bin and nothing is cut.
        for (int bin = first_bin; bin < kFineBins; ++bin) {
            const std::uint32_t count = fine[static_cast<std::size_t>(bin)];
            if (below + count > total / 200) {
                // The cut is made only if it moves the start to more than double. Otherwise the
                // short samples cost little room and stay in the chart, with left_off still zero.
                if (fine_bin_start(bin) > 2 * shortest) {
                    shortest = fine_bin_start(bin);
                    left_off = below;
                }
                break;
            }
            below += count;
        }
        // Keeps the axis from being reversed: its end is never below the start settled above.
        const std::uint64_t longest = std::max<std::uint64_t>(group.maximum_cycles, shortest);
        const HistogramAxis axis = histogram_axis(shortest, longest, fine_bin_width(longest));
        const int bars = axis.bars;
        std::vector<std::uint64_t> counts(static_cast<std::size_t>(bars));
        // A fine bin goes whole into the bar that holds its start; its samples are not split
        // between bars. Bins that start before the axis are skipped here, and they are the ones
        // reported as not drawn.
        for (int bin = first_bin; bin < kFineBins; ++bin) {
            const std::uint32_t count = fine[static_cast<std::size_t>(bin)];
            const std::uint64_t start = fine_bin_start(bin);
            if (count > 0 && start >= shortest) {
                counts[static_cast<std::size_t>(axis.bar_of(start))] += count;
            }
        }
        // Needs at least one bar, since max_element on an empty vector gives nothing to read. The
        // floor of 1 protects the division in histogram_bar.
        const std::uint64_t tallest =
            std::max<std::uint64_t>(1, *std::max_element(counts.begin(), counts.end()));
        // Even panels go left and odd ones right: the plots start at 44 and 534, and the right one
        // ends at 944, inside the 960 units. The third panel, g = 2, starts the second row at y =
        // 170.
        const int x0 = static_cast<int>(g % 2) * (kPanelWidth + 20) + kPlotLeft;
        const int y0 = static_cast<int>(g / 2) * kPanelHeight;
        const double bar_width = static_cast<double>(kPlotWidth) / bars;
        const auto x_of = [&](double cycles) { return x0 + kPlotWidth * axis.position(cycles); };
        page << "<g><title>";
        page.text(group.name);
        page << "</title><text class=\"head\" x=\"" << number_text(x0 - kPlotLeft) << "\" y=\""
             << number_text(y0 + 16) << "\">";
        page.text(shortened(group.name, 44));
        page << "</text><text class=\"minor\" x=\"" << number_text(x0 + kPlotWidth) << "\" y=\""
             << number_text(y0 + 16) << "\" text-anchor=\"end\">"
             << count_of(group.sample_count, "sample");
        if (left_off > 0) {
            page << " (" << grouped(left_off) << " shorter than " << compact(shortest)
                 << " cycles not drawn)";
        }
        page << "</text>\n";
        for (int bar = 0; bar < bars; ++bar) {
            const std::uint64_t count = counts[static_cast<std::size_t>(bar)];
            // An empty bar has to be skipped here, because histogram_bar would draw it one unit
            // high and make it look like a few samples.
            if (count == 0) {
                continue;
            }
            histogram_bar(page, x0, y0 + kPlotTop, kPlotHeight, bar_width, bar, count, tallest);
            page << " fill=\"#009E73\"><title>" << count_of(count, "sample") << "</title></rect>";
        }
        const int base = y0 + kPlotTop + kPlotHeight;
        page << "\n<line class=\"axis\" x1=\"" << number_text(x0) << "\" x2=\""
             << number_text(x0 + kPlotWidth) << "\" y1=\"" << number_text(base) << "\" y2=\""
             << number_text(base) << "\"/><text class=\"minor\" x=\"" << number_text(x0 - 4)
             << "\" y=\"" << number_text(y0 + kPlotTop + 8) << "\" text-anchor=\"end\">"
             << compact(tallest) << "</text>";
        for (const std::uint64_t tick : axis.ticks) {
            const double x = x_of(static_cast<double>(tick));
            page << "<line class=\"axis\" x1=\"";
            page.number(x, 1);
            page << "\" x2=\"";
            page.number(x, 1);
            page << "\" y1=\"" << number_text(base) << "\" y2=\"" << number_text(base + 3)
                 << "\"/><text class=\"minor\" x=\"";
            page.number(x, 1);
            page << "\" y=\"" << number_text(base + 14) << "\" text-anchor=\"middle\">"
                 << compact(tick) << "</text>";
        }
        // The markers, keyed in a row of their own above the plot so that no label overlaps.
        const std::pair<const char*, std::uint32_t> marks[] = {
            {"p50", group.p50_cycles}, {"p95", group.p95_cycles}, {"max", group.maximum_cycles}};
        static const char* kMarkColours[] = {"#000000", "#D55E00", "#7A3E9D"};
        for (int m = 0; m < 3; ++m) {
            const char* dash = m < 2 ? " stroke-dasharray=\"4 2\"" : "";
            // On a linear axis a mark is moved half a cycle on, to the middle of its own cycle: a
            // median of 100 is drawn at 100.5, between the edges at 100 and 101. A logarithmic
            // axis uses the value as it is.
            const double x =
                x_of(static_cast<double>(marks[m].second) + (axis.logarithmic ? 0 : 0.5));
            page << "<line class=\"mark\" x1=\"";
            page.number(x, 1);
            page << "\" x2=\"";
            page.number(x, 1);
            page << "\" y1=\"" << number_text(y0 + kPlotTop - 6) << "\" y2=\"" << number_text(base)
                 << "\" stroke=\"" << kMarkColours[m] << "\"" << dash << "/>";
            const int key_x = x0 + 130 * m;
            page << "<line class=\"mark\" x1=\"" << number_text(key_x) << "\" x2=\""
                 << number_text(key_x + 16) << "\" y1=\"" << number_text(y0 + 32) << "\" y2=\""
                 << number_text(y0 + 32) << "\" stroke=\"" << kMarkColours[m] << "\"" << dash
                 << "/><text class=\"mark-label\" x=\"" << number_text(key_x + 20) << "\" y=\""
                 << number_text(y0 + 36) << "\">" << marks[m].first << " "
                 << grouped(marks[m].second) << "</text>";
        }
        page << "</g>\n";
    }
    page << "</svg>\n</section>\n";
}

// Shows how exchange windows divide among five roles, as stacked bars and then as a table of the
// same rows: the total first, then the groups with the longest windows. Without exchange samples
// it writes nothing at all, where the other charts leave a section with a message.
void exchange_split(Page& page, const Pass& pass) {
    if (pass.exchange_total.samples == 0) {
        return;
    }
    std::vector<std::pair<std::string, const ExchangeTotals*>> rows = {
        {"all exchange samples", &pass.exchange_total}};
    std::vector<std::pair<std::string, const ExchangeTotals*>> groups;
    // The binding must stay a reference: the address taken of `totals` has to point into
    // pass.exchange, which outlives this function. A copy per iteration would leave the vector
    // full of dangling pointers.
    for (const auto& [name, totals] : pass.exchange) {
        groups.push_back({name, &totals});
    }
    // Sorts by window, longest first. Being stable, it leaves groups with equal windows in the
    // order in which pass.exchange gave them, so which groups make the cut on a tie depends on
    // that order.
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) {
        return a.second->window > b.second->window;
    });
    for (std::size_t i = 0; i < std::min(kExchangeGroups, groups.size()); ++i) {
        rows.push_back(groups[i]);
    }
    page << "<section id=\"exchange\">\n<h2>Exchange windows by role</h2>\n<p class=\"note\">"
            "The cycles of the exchange samples' event windows: sending only, receiving only, "
            "both at once, waiting on a busy partner with neither, and idle.";
    if (groups.size() > kExchangeGroups) {
        page << " The " << number_text(kExchangeGroups) << " groups with the longest windows of "
             << number_text(groups.size()) << ".";
    }
    page << "</p>\n";
    constexpr int kLabel = 210, kWidth = 620, kRow = 26;
    const int height = kRow * static_cast<int>(rows.size()) + 4;
    page << "<svg id=\"chart-exchange\" class=\"chart\" viewBox=\"0 0 960 " << number_text(height)
         << "\" width=\"960\" height=\"" << number_text(height)
         << "\" role=\"img\" aria-label=\"Exchange window cycles by role\">\n";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const ExchangeTotals& totals = *rows[r].second;
        const int y = kRow * static_cast<int>(r) + 4;
        page << "<g><title>";
        page.text(rows[r].first);
        page << "</title><text x=\"" << number_text(kLabel) << "\" y=\"" << number_text(y + 13)
             << "\" text-anchor=\"end\"" << (r == 0 ? " class=\"head\"" : "") << ">";
        page.text(shortened(rows[r].first, 30));
        page << "</text>";
        // The position of each part selects its colour and its label, so partition() must return
        // the parts in the order of kRoleColours and kRoleLabels. The text style depends on it
        // too, as the third part alone uses the "inside" class.
        const std::array<std::uint64_t, 5> parts = totals.partition();
        double x = kLabel + 10;
        for (std::size_t p = 0; p < parts.size(); ++p) {
            // A window of zero would make the share a division by zero. Such a row keeps its name
            // and its total but has no segments.
            if (parts[p] == 0 || totals.window == 0) {
                continue;
            }
            const double share = static_cast<double>(parts[p]) / static_cast<double>(totals.window);
            const double width = kWidth * share;
            page << "<rect x=\"";
            page.number(x, 2);
            page << "\" y=\"" << number_text(y) << "\" width=\"";
            page.number(width, 2);
            page << "\" height=\"18\" fill=\"" << kRoleColours[p] << "\"><title>" << kRoleLabels[p]
                 << ": " << grouped(parts[p]) << " cycles</title></rect>";
            // A segment has room for its percentage from 40 units, which is about 6.5% of the
            // window. A quarter of the window is 155 wide and is labelled; smaller segments still
            // give their cycles in the tooltip.
            if (width >= 40) {
                page << "<text class=\"" << (p == 2 ? "inside" : "on-light") << "\" x=\"";
                page.number(x + width / 2, 1);
                page << "\" y=\"" << number_text(y + 13) << "\" text-anchor=\"middle\">";
                page.number(100 * share, 1);
                page << "%</text>";
            }
            // Segments are laid end to end, so the bar reaches its full 620 units only when the
            // parts add up to the window. Skipped parts do not move x.
            x += width;
        }
        page << "<text class=\"minor\" x=\"" << number_text(kLabel + 10 + kWidth + 6) << "\" y=\""
             << number_text(y + 13) << "\">" << compact(totals.window) << " cycles</text></g>\n";
    }
    page << "</svg>\n";
    legend(page, kRoleColours, kRoleLabels, 5);
    page << "<table id=\"exchange-table\">\n<thead><tr><th scope=\"col\">name</th>"
            "<th scope=\"col\">sample_<wbr>count</th><th scope=\"col\">event_<wbr>cycles</th>"
            "<th scope=\"col\">send</th><th scope=\"col\">receive</th>"
            "<th scope=\"col\">simultaneous</th><th scope=\"col\">partner_<wbr>busy</th>"
            "<th scope=\"col\">idle</th></tr></thead>\n<tbody>\n";
    for (const auto& [name, totals] : rows) {
        page << "<tr><td class=\"name\">";
        page.text(name);
        page << "</td>";
        // The order of this list has to follow the header cells above, after the name. The figures
        // are read from the roles directly, while the bars use partition(). All entries must have
        // one type, or the braced list does not compile.
        for (const std::uint64_t value :
             {totals->samples, totals->window, totals->roles.send, totals->roles.receive,
              totals->roles.simultaneous, totals->roles.partner_busy, totals->roles.idle}) {
            page << "<td>" << grouped(value) << "</td>";
        }
        page << "</tr>\n";
    }
    page << "</tbody>\n</table>\n</section>\n";
}

// The counterpart of group_bars for two profiles: two bars per group and panel, with the change in
// phase cycles at the right. It keeps the order of the comparison, which the note describes as the
// most changed first.
void paired_bars(Page& page, const QueryComparison& comparison) {
    const std::size_t count = std::min(kBarGroups, comparison.groups.size());
    page << "<section id=\"groups\">\n<h2>Phase cycles and work cycles, before and after</h2>\n";
    if (count == 0) {
        page << "<p class=\"empty\">No group on either side.</p>\n</section>\n";
        return;
    }
    page << "<p class=\"note\">For each group the upper bar is the earlier profile, the lower the "
            "later one; the groups that changed most come first.";
    if (count < comparison.groups.size()) {
        page << " The first " << number_text(count) << " of "
             << number_text(comparison.groups.size()) << " groups.";
    }
    page << "</p>\n";
    // One maximum serves both sides, so the upper and lower bars of a group can be compared by
    // length. Separate maxima would hide exactly the change the chart is there to show.
    std::uint64_t phase_max = 1;
    std::uint64_t work_max = 1;
    for (std::size_t i = 0; i < count; ++i) {
        const GroupComparison& row = comparison.groups[i];
        phase_max = std::max({phase_max, row.before.phase_cycles, row.after.phase_cycles});
        work_max = std::max({work_max, row.before.work_cycles, row.after.work_cycles});
    }
    constexpr int kLabel = 210, kPanel = 290, kGap = 20, kRow = 36, kTop = 26;
    const int phase_x = kLabel + 10;
    const int work_x = phase_x + kPanel + kGap;
    const int change_x = work_x + kPanel + kGap;
    const int height = kTop + kRow * static_cast<int>(count) + 6;
    page << "<svg id=\"chart-groups\" class=\"chart\" viewBox=\"0 0 960 " << number_text(height)
         << "\" width=\"960\" height=\"" << number_text(height)
         << "\" role=\"img\" aria-label=\"Phase and work cycles by group, before and after\">\n";
    page << "<text class=\"head\" x=\"" << number_text(phase_x) << "\" y=\"16\">phase cycles</text>"
         << "<text class=\"head\" x=\"" << number_text(work_x) << "\" y=\"16\">work cycles</text>"
         << "<text class=\"head\" x=\"" << number_text(change_x)
         << "\" y=\"16\">phase change</text>\n";
    const auto bar = [&](int x, int y, std::uint64_t value, std::uint64_t maximum, bool present,
                         const char* colour) {
        // A group missing from one profile is written as "absent", since the minimum width of 1
        // would otherwise draw it like a group that ran for very few cycles.
        if (!present) {
            page << "<text class=\"minor\" x=\"" << number_text(x) << "\" y=\""
                 << number_text(y + 10) << "\">absent</text>";
            return;
        }
        // Bars use at most 220 of the panel's 290 units, which leaves room for the figure to the
        // right of even the longest. Unlike in group_bars, no label ever has to go inside.
        const double width =
            std::max(1.0, static_cast<double>(kPanel - 70) * static_cast<double>(value) /
                              static_cast<double>(maximum));
        page << "<rect x=\"" << number_text(x) << "\" y=\"" << number_text(y) << "\" width=\"";
        page.number(width);
        page << "\" height=\"13\" fill=\"" << colour << "\"/><text class=\"minor\" x=\"";
        page.number(x + width + 4);
        page << "\" y=\"" << number_text(y + 10) << "\">" << compact(value) << "</text>";
    };
    for (std::size_t i = 0; i < count; ++i) {
        const GroupComparison& row = comparison.groups[i];
        const bool has_before = row.status != ComparisonStatus::AfterOnly;
        const bool has_after = row.status != ComparisonStatus::BeforeOnly;
        const int y = kTop + kRow * static_cast<int>(i);
        page << "<g><title>";
        page.text(row.name);
        page << "</title><text x=\"" << number_text(kLabel) << "\" y=\"" << number_text(y + 18)
             << "\" text-anchor=\"end\">";
        page.text(shortened(row.name, 30));
        page << "</text>";
        bar(phase_x, y, row.before.phase_cycles, phase_max, has_before, kBeforeColour);
        // The later bar starts 15 units below the earlier one. With bars 13 high the pair takes 28
        // of the row's 36 units, and the remaining 8 separate the groups.
        bar(phase_x, y + 15, row.after.phase_cycles, phase_max, has_after, kAfterColour);
        bar(work_x, y, row.before.work_cycles, work_max, has_before, kBeforeColour);
        bar(work_x, y + 15, row.after.work_cycles, work_max, has_after, kAfterColour);
        page << "<text x=\"" << number_text(change_x) << "\" y=\"" << number_text(y + 18) << "\">";
        // The words "new" and "gone" are chosen by the later side alone, so this relies on
        // `change` being set whenever a group is in both profiles.
        if (row.change) {
            page << signed_number(row.change->phase_cycles);
        } else {
            page << (has_after ? "new" : "gone");
        }
        page << "</text></g>\n";
    }
    page << "</svg>\n";
    static const char* kColours[] = {kBeforeColour, kAfterColour};
    static constexpr std::string_view kLabels[] = {"before", "after"};
    legend(page, kColours, kLabels, 2);
}

// Draws both sides of each group in one panel. `after` must have as many entries as `before`, and
// entry g of each belongs to comparison.groups[g]; only the size of `before` is checked and looped
// over.
void overlaid_histograms(Page& page, const QueryComparison& comparison,
                         const std::vector<FineHistogram>& before,
                         const std::vector<FineHistogram>& after) {
    page << "<section id=\"durations\">\n<h2>Sample durations of the most changed groups</h2>\n";
    if (before.empty()) {
        page << "<p class=\"empty\">No group on either side.</p>\n</section>\n";
        return;
    }
    page << "<p class=\"note\">Samples by duration in cycles, on a logarithmic scale, the earlier "
            "profile in grey and the later one in blue, overlaid; the lines mark the median (p50), "
            "the 95th percentile and the maximum of each side, dashed for the earlier one.</p>\n";
    constexpr int kPanelWidth = 470, kPanelHeight = 190, kPlotLeft = 44, kPlotWidth = 410;
    constexpr int kPlotTop = 72, kPlotHeight = 88;
    const int rows = static_cast<int>((before.size() + 1) / 2);
    const int height = rows * kPanelHeight;
    page << "<svg id=\"chart-durations\" class=\"chart\" viewBox=\"0 0 960 " << number_text(height)
         << "\" width=\"960\" height=\"" << number_text(height)
         << "\" role=\"img\" aria-label=\"Duration histograms, before and after\">\n";
    for (std::size_t g = 0; g < before.size(); ++g) {
        const GroupComparison& row = comparison.groups[g];
        const std::array<const FineHistogram*, 2> sides = {&before[g], &after[g]};
        // The limits start crossed, so that the first filled bin of either side sets both. They
        // take in both sides together, which gives the overlaid histograms a common axis. If
        // neither side has a sample they stay crossed, and the check below falls back to the first
        // bin.
        int low = kFineBins - 1;
        int high = 0;
        for (const FineHistogram* fine : sides) {
            for (int bin = 0; bin < kFineBins; ++bin) {
                if ((*fine)[static_cast<std::size_t>(bin)] > 0) {
                    low = std::min(low, bin);
                    high = std::max(high, bin);
                }
            }
        }
        if (high < low) {
            low = high = 0;
        }
        // This is the number of bins divided by the permitted number of bars, rounded up. With a
        // limit of 40, for example, 100 bins would go 3 to a bar and make 34 bars. The count thus
        // stays within kHistogramBars, and a narrow range gets one bar per bin.
        const int per_bar = std::max(1, (high - low + kHistogramBars) / kHistogramBars);
        const int bars = (high - low) / per_bar + 1;
        std::array<std::vector<std::uint64_t>, 2> counts;
        std::uint64_t tallest = 1;
        for (std::size_t s = 0; s < 2; ++s) {
            counts[s].assign(static_cast<std::size_t>(bars), 0);
            for (int bin = low; bin <= high; ++bin) {
                counts[s][static_cast<std::size_t>((bin - low) / per_bar)] +=
                    (*sides[s])[static_cast<std::size_t>(bin)];
            }
            // The tallest bar is taken over both sides, so heights compare real sample counts: a
            // side with half the samples in a bar is drawn half as high there. The sides are not
            // normalised to their own totals.
            tallest = std::max(tallest, *std::max_element(counts[s].begin(), counts[s].end()));
        }
        const int x0 = static_cast<int>(g % 2) * (kPanelWidth + 20) + kPlotLeft;
        const int y0 = static_cast<int>(g / 2) * kPanelHeight;
        const double bar_width = static_cast<double>(kPlotWidth) / bars;
        // Places a duration at the middle of its fine bin, measured in bars, so marks are only as
        // precise as the bins and two durations in one bin coincide. With low = 10 and 3 bins to a
        // bar, bin 16 lies 6.5 / 3, or about 2.17, bars from the left edge.
        const auto x_of = [&](std::uint32_t duration) {
            return x0 + bar_width * (static_cast<double>(fine_bin(duration) - low) + 0.5) / per_bar;
        };
        page << "<g><title>";
        page.text(row.name);
        page << "</title><text class=\"head\" x=\"" << number_text(x0 - kPlotLeft) << "\" y=\""
             << number_text(y0 + 16) << "\">";
        page.text(shortened(row.name, 36));
        page << "</text><text class=\"minor\" x=\"" << number_text(x0 + kPlotWidth) << "\" y=\""
             << number_text(y0 + 16) << "\" text-anchor=\"end\">"
             << grouped(row.before.sample_count) << " \u2192 " << grouped(row.after.sample_count)
             << " samples</text>\n";
        static const char* kSideColours[] = {kBeforeColour, kAfterColour};
        for (std::size_t s = 0; s < 2; ++s) {
            for (int b = 0; b < bars; ++b) {
                const std::uint64_t count = counts[s][static_cast<std::size_t>(b)];
                if (count == 0) {
                    continue;
                }
                histogram_bar(page, x0, y0 + kPlotTop, kPlotHeight, bar_width, b, count, tallest);
                page << " fill=\"" << kSideColours[s] << "\" fill-opacity=\"0.55\"><title>"
                     << (s == 0 ? "before: " : "after: ") << number_text(count)
                     << " samples</title></rect>";
            }
        }
        const int base = y0 + kPlotTop + kPlotHeight;
        page << "\n<line class=\"axis\" x1=\"" << number_text(x0) << "\" x2=\""
             << number_text(x0 + kPlotWidth) << "\" y1=\"" << number_text(base) << "\" y2=\""
             << number_text(base) << "\"/><text class=\"minor\" x=\"" << number_text(x0 - 4)
             << "\" y=\"" << number_text(y0 + kPlotTop + 8) << "\" text-anchor=\"end\">"
             << compact(tallest) << "</text>";
        // Only the two ends are labelled: the left with the start of the first bin, the right with
        // the larger maximum of the two sides rather than the edge of the last bar.
        for (const int tick : {0, bars}) {
            const int bin = std::min(low + tick * per_bar, kFineBins - 1);
            const std::uint64_t value =
                tick == bars ? std::max(row.before.maximum_cycles, row.after.maximum_cycles)
                             : fine_bin_start(bin);
            page << "<text class=\"minor\" x=\"";
            page.number(x0 + bar_width * tick, 1);
            page << "\" y=\"" << number_text(base + 13) << "\" text-anchor=\""
                 << (tick == 0 ? "start" : "end") << "\">" << compact(value) << "</text>";
        }
        static const char* kMarkColours[] = {"#000000", "#D55E00", "#7A3E9D"};
        const std::array<const GroupSummary*, 2> summaries = {&row.before, &row.after};
        const std::array<bool, 2> present = {row.status != ComparisonStatus::AfterOnly,
                                             row.status != ComparisonStatus::BeforeOnly};
        for (std::size_t s = 0; s < 2; ++s) {
            // Each side has its own line of keys, 18 units apart. That is why kPlotTop is 72 here
            // against 52 in the chart for a single profile.
            const int key_y = y0 + 32 + 18 * static_cast<int>(s);
            page << "<text class=\"mark-label\" x=\"" << number_text(x0 - kPlotLeft) << "\" y=\""
                 << number_text(key_y + 4) << "\">" << (s == 0 ? "before" : "after") << "</text>";
            // A side without the group has no durations to mark, so its key line says so and the
            // loop moves on before any marks are drawn.
            if (!present[s]) {
                page << "<text class=\"minor\" x=\"" << number_text(x0 + 10) << "\" y=\""
                     << number_text(key_y + 4) << "\">"
                     << (s == 0 ? "new group: no samples before" : "gone: no samples after")
                     << "</text>";
                continue;
            }
            const std::pair<const char*, std::uint32_t> marks[] = {
                {"p50", summaries[s]->p50_cycles},
                {"p95", summaries[s]->p95_cycles},
                {"max", summaries[s]->maximum_cycles}};
            // Here the dash tells the sides apart and the colour tells p50, p95 and maximum apart.
            // In the chart for a single profile the dash sets the two percentiles off from the
            // maximum instead.
            const char* dash = s == 0 ? " stroke-dasharray=\"4 2\"" : "";
            for (int m = 0; m < 3; ++m) {
                const double x = x_of(marks[m].second);
                page << "<line class=\"mark\" x1=\"";
                page.number(x, 1);
                page << "\" x2=\"";
                page.number(x, 1);
                page << "\" y1=\"" << number_text(y0 + kPlotTop - 6) << "\" y2=\""
                     << number_text(base) << "\" stroke=\"" << kMarkColours[m] << "\"" << dash
                     << "/>";
                const int key_x = x0 + 10 + 125 * m;
                page << "<line class=\"mark\" x1=\"" << number_text(key_x) << "\" x2=\""
                     << number_text(key_x + 16) << "\" y1=\"" << number_text(key_y) << "\" y2=\""
                     << number_text(key_y) << "\" stroke=\"" << kMarkColours[m] << "\"" << dash
                     << "/><text class=\"mark-label\" x=\"" << number_text(key_x + 20) << "\" y=\""
                     << number_text(key_y + 4) << "\">" << marks[m].first << " "
                     << grouped(marks[m].second) << "</text>";
            }
        }
        page << "</g>\n";
    }
    page << "</svg>\n";
    static const char* kColours[] = {kBeforeColour, kAfterColour};
    static constexpr std::string_view kLabels[] = {"before", "after"};
    legend(page, kColours, kLabels, 2);
    page << "</section>\n";
}

}  // namespace vek_profile_cli::html
