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

#include "histogram_axis.h"
#include "matched_samples.h"
#include "option_values.h"
#include "strip_scale.h"
#include "text_table.h"
#include "vek_profile/exchange_roles.h"
#include "vek_profile/group_key.h"
#include "vek_profile/group_stats.h"

namespace vek_profile_cli {
namespace {

using vek_package::CycleSample;
using vek_package::ProfileReport;
using vek_package::ProfileStepKind;
using vek_profile::GroupSummary;
using vek_profile::Query;
using vek_profile::QueryReport;
using vek_profile::SamplePlacement;

constexpr std::size_t kBarGroups = 15;       // groups in the bar chart
constexpr std::size_t kHistogramGroups = 6;  // groups with a duration histogram
constexpr std::size_t kExchangeGroups = 8;   // groups in the exchange split, beside the total
constexpr std::size_t kStripRows = 128;      // at most this many rows; tiles share rows beyond
constexpr int kFineBits = 6;  // histogram resolution: 2^6 bins an octave, exact below 128
constexpr int kFineBinsPerOctave = 1 << kFineBits;
constexpr int kFineBins = 33 * kFineBinsPerOctave;

// Okabe-Ito colours, told apart with the common colour-vision deficiencies.
constexpr const char* kKindColours[] = {"#E69F00", "#0072B2", "#CC79A7", "#999999"};
constexpr const char* kKindLabels[] = {"exchange", "compute", "synchronization", "idle"};
constexpr const char* kRoleColours[] = {"#56B4E9", "#009E73", "#0072B2", "#D55E00", "#DDDDDD"};
constexpr const char* kRoleLabels[] = {"send only", "receive only", "send and receive",
                                       "partner busy only", "idle"};

// ---- Text ----

std::string number_text(std::uint64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, result.ptr);
}

// Digits in groups of three, split by a narrow no-break space.
std::string grouped(std::uint64_t value) {
    const std::string digits = number_text(value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            text += "\u202F";
        }
        text += digits[i];
    }
    return text;
}

std::string fixed(double value, int decimals) {
    char digits[64];
    const auto result =
        std::to_chars(digits, digits + sizeof digits, value, std::chars_format::fixed, decimals);
    return std::string(digits, result.ptr);
}

// "1 sample", "2 samples": a count and the noun it counts.
std::string count_of(std::uint64_t count, std::string_view noun) {
    return grouped(count) + " " + std::string(noun) + (count == 1 ? "" : "s");
}

// A field name as a heading that may break after each underscore.
std::string heading(std::string_view name) {
    std::string text;
    for (const char c : name) {
        text += c;
        if (c == '_') {
            text += "<wbr>";
        }
    }
    return text;
}

// A short label for an axis: 950, 1k, 12k, 1.5M, 3.2G.
std::string compact(std::uint64_t value) {
    const std::pair<std::uint64_t, const char*> units[] = {
        {1'000'000'000'000ull, "T"}, {1'000'000'000, "G"}, {1'000'000, "M"}, {1'000, "k"}};
    for (const auto& [unit, suffix] : units) {
        if (value >= unit * 10) {
            return number_text(value / unit) + suffix;
        }
        if (value >= unit) {
            std::string text = fixed(static_cast<double>(value) / static_cast<double>(unit), 1);
            if (text.ends_with(".0")) {
                text.resize(text.size() - 2);
            }
            return text + suffix;
        }
    }
    return number_text(value);
}

// At most `limit` characters of `text` (whole UTF-8 sequences), with an ellipsis when cut.
std::string shortened(std::string_view text, std::size_t limit) {
    std::size_t characters = 0;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80 && ++characters > limit) {
            return std::string(text.substr(0, at)) + "\u2026";
        }
    }
    return std::string(text);
}

// ---- What the charts need beyond the engine's summaries, from one pass ----

struct ExchangeTotals {
    vek_profile::ExchangeRoleCycles roles;  // summed over the samples
    std::uint64_t window = 0;               // event window cycles, summed
    std::uint64_t samples = 0;

    void add(const vek_profile::ExchangeRoleCycles& more, std::uint64_t cycles) {
        roles.send += more.send;
        roles.receive += more.receive;
        roles.simultaneous += more.simultaneous;
        roles.partner_busy += more.partner_busy;
        roles.idle += more.idle;
        window += cycles;
        samples += 1;
    }

    // Send only, receive only, both, partner busy only, idle: a partition of the window.
    std::array<std::uint64_t, 5> partition() const {
        const std::uint64_t send_or_receive = roles.send + roles.receive - roles.simultaneous;
        const std::uint64_t covered = window - roles.idle;
        return {roles.send - roles.simultaneous, roles.receive - roles.simultaneous,
                roles.simultaneous, covered - send_or_receive, roles.idle};
    }
};

// The fine bin of a duration: kFineBinsPerOctave linear steps within each power of two (one bin
// per cycle below 2 * kFineBinsPerOctave).
int fine_bin(std::uint32_t duration) {
    const int octave = std::bit_width(duration) - 1;  // duration is never 0 here
    const std::uint64_t below = (std::uint64_t{duration} << kFineBits) >> octave;
    return octave * kFineBinsPerOctave + static_cast<int>(below) - kFineBinsPerOctave;
}

// The smallest duration of a fine bin.
std::uint64_t fine_bin_start(int bin) {
    const int octave = bin / kFineBinsPerOctave;
    const std::uint64_t step =
        static_cast<std::uint64_t>(bin % kFineBinsPerOctave) + kFineBinsPerOctave;
    return octave >= kFineBits ? step << (octave - kFineBits) : (step >> (kFineBits - octave));
}

// The cycles one fine bin spans at `duration`.
std::uint64_t fine_bin_width(std::uint64_t duration) {
    const int octave = std::bit_width(duration) - 1;
    return octave >= kFineBits ? std::uint64_t{1} << (octave - kFineBits) : 1;
}

struct TileRows {
    std::vector<std::uint32_t> tiles;  // distinct tiles in the strip, ascending
    std::size_t tiles_per_row = 1;
    std::size_t rows = 0;

    std::size_t row_of(std::uint32_t tile) const {
        const auto rank = static_cast<std::size_t>(
            std::lower_bound(tiles.begin(), tiles.end(), tile) - tiles.begin());
        return rank / tiles_per_row;
    }
};

struct Pass {
    TileRows strip_rows;
    StripScale scale;
    std::vector<std::array<std::uint64_t, 4>> strip;  // rows * columns, cycles per kind
    std::vector<std::array<std::uint32_t, kFineBins>> histograms;  // per top group
    std::map<std::string, ExchangeTotals> exchange;                // per group name
    ExchangeTotals exchange_total;
};

template <class Profile>
Pass bucketed_pass(const Profile& profile, const Query& query, const QueryReport& report) {
    Pass pass;
    for (const std::uint32_t tile : physical_tiles(profile)) {
        if (query.tiles.empty() || query.tiles.count(tile) > 0) {
            pass.strip_rows.tiles.push_back(tile);
        }
    }
    std::vector<std::uint32_t>& tiles = pass.strip_rows.tiles;
    std::sort(tiles.begin(), tiles.end());
    tiles.erase(std::unique(tiles.begin(), tiles.end()), tiles.end());
    pass.strip_rows.tiles_per_row =
        std::max<std::size_t>(1, (tiles.size() + kStripRows - 1) / kStripRows);
    pass.strip_rows.rows =
        (tiles.size() + pass.strip_rows.tiles_per_row - 1) / pass.strip_rows.tiles_per_row;
    pass.scale = StripScale::of(report.profile_span_cycles);
    pass.strip.assign(pass.strip_rows.rows * pass.scale.columns, {});

    const std::size_t top = std::min(kHistogramGroups, report.groups.size());
    pass.histograms.assign(top, {});
    const auto top_index = [&](const std::string& name) -> int {
        for (std::size_t i = 0; i < top; ++i) {
            if (report.groups[i].name == name) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };

    // A sample's group depends on its step alone, or on its tile alone when grouping by tile.
    // Over a store every distinct step is shown at one address for the whole visit, so a small
    // table keyed by that address (or the tile) finds the group without building its name for
    // each sample; over the owning model each sample has a step of its own and the table only
    // misses.
    struct KnownGroup {
        bool filled = false;
        const void* step = nullptr;
        std::uint32_t tile = 0;
        int top = -1;                        // index among the histograms, -1 for none
        ExchangeTotals* exchange = nullptr;  // set on first use by an exchange sample
    };
    constexpr std::size_t kKnownGroups = 1024;  // a power of two
    std::vector<KnownGroup> known(kKnownGroups);
    const bool by_tile = query.group_by == vek_profile::GroupBy::Tile;
    const auto group_of = [&](std::uint32_t tile, const CycleSample& sample) -> KnownGroup& {
        const void* step = by_tile ? nullptr : &sample.step;
        const std::uint32_t key_tile = by_tile ? tile : 0;
        const std::size_t slot =
            (std::hash<const void*>{}(step) ^ (std::size_t{key_tile} * 0x9E3779B97F4A7C15ull)) &
            (kKnownGroups - 1);
        KnownGroup& entry = known[slot];
        const bool exchange = sample.step.kind == ProfileStepKind::Exchange;
        const bool hit = entry.filled && entry.step == step && entry.tile == key_tile;
        if (!hit || (exchange && entry.exchange == nullptr)) {
            const std::string name = vek_profile::group_key(query, tile, sample).name;
            if (!hit) {
                entry = KnownGroup{true, step, key_tile, top_index(name), nullptr};
            }
            if (exchange) {
                entry.exchange = &pass.exchange[name];
            }
        }
        return entry;
    };

    // The samples come tile by tile, so a tile's strip row is looked up once for its run.
    bool row_known = false;
    std::uint32_t row_tile = 0;
    std::size_t tile_row = 0;
    // The bucket of the last sample: most samples start in the bucket where the one before
    // them did, so its bounds are kept rather than found again.
    std::size_t column = 0;
    std::uint64_t column_start = 0;
    std::uint64_t column_end = 0;
    const std::size_t columns = pass.scale.columns;
    const QueryTimeline timeline = query_timeline(profile, query);
    for_each_match(
        profile, query, timeline,
        [&](std::uint32_t tile, const CycleSample& sample, const SamplePlacement& placement) {
            if (!row_known || tile != row_tile) {
                tile_row = pass.strip_rows.row_of(tile);
                row_tile = tile;
                row_known = true;
            }
            const std::size_t row = tile_row;
            const auto kind = static_cast<std::size_t>(sample.step.kind) & 3;
            // Samples end within the span, which the query measured over every sample.
            for (std::uint64_t at = placement.offset; at < placement.end;) {
                if (at < column_start || at >= column_end) {
                    column = pass.scale.column_of(at);
                    column_start = pass.scale.boundary(column);
                    column_end = pass.scale.boundary(column + 1);
                }
                const std::uint64_t next = std::min(placement.end, column_end);
                pass.strip[row * columns + column][kind] += next - at;
                at = next;
            }
            const bool exchange = sample.step.kind == ProfileStepKind::Exchange;
            if (top == 0 && !exchange) {
                return;
            }
            KnownGroup& group = group_of(tile, sample);
            if (group.top >= 0) {
                ++pass.histograms[static_cast<std::size_t>(group.top)]
                                 [fine_bin(placement.sample_duration)];
            }
            if (exchange) {
                const vek_profile::ExchangeRoleCycles roles = vek_profile::exchange_role_cycles(
                    sample.step.exchange_activities, sample.step.exchange_event_cycles);
                group.exchange->add(roles, sample.step.exchange_event_cycles);
                pass.exchange_total.add(roles, sample.step.exchange_event_cycles);
            }
        });
    return pass;
}

// ---- The page ----

class Page {
  public:
    std::string html;

    Page& operator<<(std::string_view text) {
        html += text;
        return *this;
    }
    Page& text(std::string_view outside) {
        append_html_escaped(html, outside);
        return *this;
    }
    Page& number(double value, int decimals = 1) {
        html += fixed(value, decimals);
        return *this;
    }
};

// The opening of a histogram bar's <rect>, up to its fill: bar `bar` of a plot whose top left is
// (`x0`, `top`) and whose height is `height`, as tall as `count` of the `tallest` bar (at least 1).
void histogram_bar(Page& page, int x0, int top, int height, double bar_width, int bar,
                   std::uint64_t count, std::uint64_t tallest) {
    const double bar_height =
        std::max(1.0, height * static_cast<double>(count) / static_cast<double>(tallest));
    page << "<rect x=\"";
    page.number(x0 + bar_width * bar + 0.5, 2);
    page << "\" y=\"";
    page.number(top + height - bar_height, 2);
    page << "\" width=\"";
    page.number(std::max(0.5, bar_width - 1), 2);
    page << "\" height=\"";
    page.number(bar_height, 2);
    page << "\"";
}

// Why a chart of groups is empty.
const char* no_groups(const QueryReport& report) {
    return report.matched_sample_count == 0 ? "No sample matched." : "No group is shown (--limit).";
}

void legend(Page& page, const char* const* colours, const char* const* labels, std::size_t count) {
    page << "<ul class=\"legend\">";
    for (std::size_t i = 0; i < count; ++i) {
        page << "<li><span class=\"swatch\" style=\"background:" << colours[i] << "\"></span>"
             << labels[i] << "</li>";
    }
    page << "</ul>\n";
}

std::string query_description(const Query& query) {
    static const char* kGroupings[] = {"kind", "kernel", "operation", "phase", "tile", "metadata"};
    std::string text = "grouped by ";
    text += kGroupings[static_cast<int>(query.group_by)];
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
    text += query.shared_clock ? "; shared clock" : "; initial entry span cropped";
    return text;
}

void header(Page& page, std::uint64_t clock_hz, const Query& query, const QueryReport& report,
            const ReportOptions& options) {
    page << "<header>\n<h1>Profile report</h1>\n<p class=\"file\">";
    page.text(options.profile_name);
    page << "</p>\n<dl class=\"facts\">";
    const auto fact = [&](const char* name, const std::string& value) {
        page << "<div><dt>" << name << "</dt><dd>" << value << "</dd></div>";
    };
    fact("clock_hz", clock_hz == 0 ? std::string("unknown (0)") : grouped(clock_hz));
    fact("tile_count", grouped(report.tile_count));
    fact("sample_count", grouped(report.sample_count));
    fact("matched_sample_count", grouped(report.matched_sample_count));
    fact("profile_span_cycles", grouped(report.profile_span_cycles));
    const TimeUnit span_unit = time_unit(report.profile_span_ms);
    fact(time_heading("profile_span_ms", span_unit).c_str(),
         time_text(report.profile_span_ms, span_unit));
    fact("groups", grouped(report.groups.size()));
    page << "</dl>\n<p class=\"query\">";
    page.text(query_description(query));
    page << "</p>\n</header>\n";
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
    std::uint64_t phase_max = 1;
    std::uint64_t work_max = 1;
    for (std::size_t i = 0; i < count; ++i) {
        phase_max = std::max(phase_max, report.groups[i].phase_cycles);
        work_max = std::max(work_max, report.groups[i].work_cycles);
    }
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
    const auto bar = [&](int x, std::uint64_t value, std::uint64_t maximum, int y,
                         const char* colour) {
        const double width =
            std::max(1.0, static_cast<double>(kPanel) * static_cast<double>(value) /
                              static_cast<double>(maximum));
        page << "<rect x=\"" << number_text(x) << "\" y=\"" << number_text(y) << "\" width=\"";
        page.number(width);
        page << "\" height=\"14\" fill=\"" << colour << "\"/>";
        const std::string label = grouped(value);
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

void group_table(Page& page, const QueryReport& report, const ReportOptions& options) {
    const std::size_t rows = std::min(options.table_rows, report.groups.size());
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
    double largest_ms = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        largest_ms = std::max(largest_ms, report.groups[r].phase_ms);
    }
    const TimeUnit unit = time_unit(largest_ms);
    const std::string columns[] = {
        "name",         "sample_count",         "tile_count",
        "phase_count",  "phase_cycles",         time_heading("phase_ms", unit),
        "work_cycles",  "average_active_tiles", "mean_cycles",
        "p50_cycles",   "p95_cycles",           "maximum_cycles",
        "first_offset", "last_offset"};
    page << "<table id=\"group-table\" class=\"sortable\">\n<thead><tr>";
    for (std::size_t i = 0; i < std::size(columns); ++i) {
        page << "<th scope=\"col\"" << (i == 0 ? " data-type=\"text\"" : " data-type=\"number\"")
             << ">" << heading(columns[i]) << "</th>";
    }
    page << "</tr></thead>\n<tbody>\n";
    for (std::size_t r = 0; r < rows; ++r) {
        const GroupSummary& group = report.groups[r];
        page << "<tr data-order=\"" << number_text(r) << "\"><td class=\"name\">";
        page.text(group.name);
        page << "</td>";
        const auto whole = [&](std::uint64_t value) {
            page << "<td data-v=\"" << number_text(value) << "\">" << grouped(value) << "</td>";
        };
        const auto real = [&](double value, const std::string& shown) {
            page << "<td data-v=\"" << fixed(value, 9) << "\">" << shown << "</td>";
        };
        whole(group.sample_count);
        whole(group.tile_count);
        whole(group.phase_count);
        whole(group.phase_cycles);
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

void time_axis(Page& page, std::uint64_t span, std::uint64_t clock_hz, int x0, int width, int y) {
    const TimeUnit unit = time_unit(vek_profile::cycles_to_ms(span, clock_hz));
    page << "<line class=\"axis\" x1=\"" << number_text(x0) << "\" x2=\"" << number_text(x0 + width)
         << "\" y1=\"" << number_text(y) << "\" y2=\"" << number_text(y) << "\"/>";
    for (int tick = 0; tick <= 4; ++tick) {
        const std::uint64_t cycles = span / 4 * static_cast<std::uint64_t>(tick) +
                                     span % 4 * static_cast<std::uint64_t>(tick) / 4;
        const int x = x0 + width * tick / 4;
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

void tile_strip(Page& page, const Pass& pass, const QueryReport& report, std::uint64_t clock_hz) {
    page << "<section id=\"tiles\">\n<h2>Tile activity</h2>\n";
    const TileRows& rows = pass.strip_rows;
    if (rows.rows == 0 || report.profile_span_cycles == 0) {
        page << "<p class=\"empty\">No tile has a sample on the timeline.</p>\n</section>\n";
        return;
    }
    const StripScale& scale = pass.scale;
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
    const int row_height = std::clamp(480 / static_cast<int>(rows.rows), 3, 16);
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
            const auto style = [&](std::size_t c) -> std::pair<int, int> {
                const std::array<std::uint64_t, 4>& cell = pass.strip[row * scale.columns + c];
                const std::uint64_t capacity =
                    row_tiles * (scale.boundary(c + 1) - scale.boundary(c));
                const auto most = std::max_element(cell.begin(), cell.end());
                if (*most == 0) {
                    return {-1, 0};
                }
                std::uint64_t filled = 0;
                for (const std::uint64_t cycles : cell) {
                    filled += cycles;
                }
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
            if (first.first >= 0) {
                static const char* kOpacity[] = {"0.35", "0.55", "0.8", "1"};
                page << "<rect x=\"";
                const double left = x_of(scale.boundary(column));
                page.number(left, 2);
                page << "\" y=\"" << number_text(y) << "\" width=\"";
                page.number(x_of(scale.boundary(end)) - left, 2);
                page << "\" height=\"" << number_text(row_height) << "\" fill=\""
                     << kKindColours[first.first] << "\" fill-opacity=\"" << kOpacity[first.second]
                     << "\"/>";
            }
            column = end;
        }
        page << "\n";
    }
    time_axis(page, report.profile_span_cycles, clock_hz, kLabel, kWidth, kTop + strip_height + 2);
    page << "\n</svg>\n";
    static const char* kColours[] = {kKindColours[0], kKindColours[1], kKindColours[2],
                                     kKindColours[3], "#F4F4F4"};
    static const char* kLabels[] = {kKindLabels[0], kKindLabels[1], kKindLabels[2], kKindLabels[3],
                                    "no matching sample"};
    legend(page, kColours, kLabels, 5);
    page << "</section>\n";
}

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
        for (int bin = first_bin; bin < kFineBins; ++bin) {
            const std::uint32_t count = fine[static_cast<std::size_t>(bin)];
            if (below + count > total / 200) {
                if (fine_bin_start(bin) > 2 * shortest) {
                    shortest = fine_bin_start(bin);
                    left_off = below;
                }
                break;
            }
            below += count;
        }
        const std::uint64_t longest = std::max<std::uint64_t>(group.maximum_cycles, shortest);
        const HistogramAxis axis = histogram_axis(shortest, longest, fine_bin_width(longest));
        const int bars = axis.bars;
        std::vector<std::uint64_t> counts(static_cast<std::size_t>(bars));
        for (int bin = first_bin; bin < kFineBins; ++bin) {
            const std::uint32_t count = fine[static_cast<std::size_t>(bin)];
            const std::uint64_t start = fine_bin_start(bin);
            if (count > 0 && start >= shortest) {
                counts[static_cast<std::size_t>(axis.bar_of(start))] += count;
            }
        }
        const std::uint64_t tallest =
            std::max<std::uint64_t>(1, *std::max_element(counts.begin(), counts.end()));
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

void exchange_split(Page& page, const Pass& pass) {
    if (pass.exchange_total.samples == 0) {
        return;
    }
    std::vector<std::pair<std::string, const ExchangeTotals*>> rows = {
        {"all exchange samples", &pass.exchange_total}};
    std::vector<std::pair<std::string, const ExchangeTotals*>> groups;
    for (const auto& [name, totals] : pass.exchange) {
        groups.push_back({name, &totals});
    }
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
        const std::array<std::uint64_t, 5> parts = totals.partition();
        double x = kLabel + 10;
        for (std::size_t p = 0; p < parts.size(); ++p) {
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
            if (width >= 40) {
                page << "<text class=\"" << (p == 2 ? "inside" : "on-light") << "\" x=\"";
                page.number(x + width / 2, 1);
                page << "\" y=\"" << number_text(y + 13) << "\" text-anchor=\"middle\">";
                page.number(100 * share, 1);
                page << "%</text>";
            }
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
        for (const std::uint64_t value :
             {totals->samples, totals->window, totals->roles.send, totals->roles.receive,
              totals->roles.simultaneous, totals->roles.partner_busy, totals->roles.idle}) {
            page << "<td>" << grouped(value) << "</td>";
        }
        page << "</tr>\n";
    }
    page << "</tbody>\n</table>\n</section>\n";
}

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

template <class Profile>
std::string page_of(const Profile& profile, const Query& query, const ReportOptions& options) {
    Query summary_query = query;
    summary_query.sample_limit = 0;
    const QueryReport report = vek_profile::query(profile, summary_query);
    const Pass pass = bucketed_pass(profile, query, report);

    Page page;
    page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
            "<title>Profile report: ";
    page.text(options.profile_name);
    page << "</title>\n" << kErrorScript << kStyle << "</head>\n<body>\n";
    header(page, clock_of(profile), query, report, options);
    group_bars(page, report);
    group_table(page, report, options);
    tile_strip(page, pass, report, clock_of(profile));
    histograms(page, pass, report);
    exchange_split(page, pass);
    page << "<pre id=\"script-errors\" hidden></pre>\n" << kSortScript << "</body>\n</html>\n";
    return std::move(page.html);
}

// ---- The comparison page ----

using vek_profile::ComparisonStatus;
using vek_profile::GroupComparison;
using vek_profile::QueryComparison;
using vek_profile::ReportHeader;

constexpr const char* kBeforeColour = "#999999";  // the earlier profile, in every chart
constexpr const char* kAfterColour = "#0072B2";   // the later profile

using FineHistogram = std::array<std::uint32_t, kFineBins>;

// Duration histograms of the groups named `names` over one profile, from one pass over its
// matches. A sample's group depends on its step alone, or its tile alone when grouping by tile, so
// the index found for one is kept in a small direct-mapped table keyed by the step's address (over
// a store, one address per distinct step for the whole pass) or the tile.
template <class Profile>
std::vector<FineHistogram> duration_histograms(const Profile& profile, const Query& query,
                                               const std::vector<std::string>& names) {
    std::vector<FineHistogram> histograms(names.size(), FineHistogram{});
    if (names.empty()) {
        return histograms;
    }
    struct Known {
        bool filled = false;
        const void* step = nullptr;
        std::uint32_t tile = 0;
        int index = -1;  // among `names`; -1 for none
    };
    constexpr std::size_t kKnown = 1024;  // a power of two
    std::vector<Known> known(kKnown);
    const bool by_tile = query.group_by == vek_profile::GroupBy::Tile;
    const QueryTimeline timeline = query_timeline(profile, query);
    for_each_match(
        profile, query, timeline,
        [&](std::uint32_t tile, const CycleSample& sample, const SamplePlacement& placement) {
            const void* step = by_tile ? nullptr : &sample.step;
            const std::uint32_t key_tile = by_tile ? tile : 0;
            Known& entry = known[(std::hash<const void*>{}(step) ^
                                  (std::size_t{key_tile} * 0x9E3779B97F4A7C15ull)) &
                                 (kKnown - 1)];
            if (!entry.filled || entry.step != step || entry.tile != key_tile) {
                const std::string name = vek_profile::group_key(query, tile, sample).name;
                const auto found = std::find(names.begin(), names.end(), name);
                entry = Known{true, step, key_tile,
                              found == names.end() ? -1 : static_cast<int>(found - names.begin())};
            }
            if (entry.index >= 0) {
                ++histograms[static_cast<std::size_t>(entry.index)]
                            [fine_bin(placement.sample_duration)];
            }
        });
    return histograms;
}

std::string signed_number(std::int64_t value) {
    const std::uint64_t magnitude = value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                              : static_cast<std::uint64_t>(value);
    return (value > 0 ? "+" : (value < 0 ? "\u2212" : "")) + grouped(magnitude);
}

const char* status_label(ComparisonStatus status) {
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

void comparison_header(Page& page, const Query& query, const QueryComparison& comparison,
                       const ComparisonPageOptions& options) {
    page << "<header>\n<h1>Profile comparison</h1>\n<div class=\"sides\">\n";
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
        const TimeUnit span_unit = time_unit(header.profile_span_ms);
        fact(time_heading("profile_span_ms", span_unit).c_str(),
             time_text(header.profile_span_ms, span_unit));
        page << "</dl></div>\n";
    };
    side("before", kBeforeColour, options.before_name, comparison.before);
    side("after", kAfterColour, options.after_name, comparison.after);
    std::size_t counts[3] = {0, 0, 0};
    for (const GroupComparison& row : comparison.groups) {
        ++counts[static_cast<int>(row.status)];
    }
    page << "</div>\n<p class=\"query\">";
    page.text(query_description(query));
    page << "</p>\n<p class=\"note\">Span change: " << signed_number(comparison.span_change_cycles)
         << " cycles";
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
        if (!present) {
            page << "<text class=\"minor\" x=\"" << number_text(x) << "\" y=\""
                 << number_text(y + 10) << "\">absent</text>";
            return;
        }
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
        bar(phase_x, y + 15, row.after.phase_cycles, phase_max, has_after, kAfterColour);
        bar(work_x, y, row.before.work_cycles, work_max, has_before, kBeforeColour);
        bar(work_x, y + 15, row.after.work_cycles, work_max, has_after, kAfterColour);
        page << "<text x=\"" << number_text(change_x) << "\" y=\"" << number_text(y + 18) << "\">";
        if (row.change) {
            page << signed_number(row.change->phase_cycles);
        } else {
            page << (has_after ? "new" : "gone");
        }
        page << "</text></g>\n";
    }
    page << "</svg>\n";
    static const char* kColours[] = {kBeforeColour, kAfterColour};
    static const char* kLabels[] = {"before", "after"};
    legend(page, kColours, kLabels, 2);
}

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
    static const char* kFigures[] = {"phase", "work", "samples", "p50", "p95", "max"};
    page << "<div class=\"wide\"><table id=\"group-table\" class=\"sortable\">\n<thead><tr>"
            "<th scope=\"col\" data-type=\"text\">group</th>"
            "<th scope=\"col\" data-type=\"text\" class=\"status\">status</th>";
    for (const char* figure : kFigures) {
        for (const char* part : {"before", "after", "change", "%"}) {
            if (std::string_view(figure) != "phase" && std::string_view(part) == "%") {
                continue;
            }
            page << "<th scope=\"col\" data-type=\"number\">" << figure << " " << part << "</th>";
        }
    }
    page << "</tr></thead>\n<tbody>\n";
    for (std::size_t r = 0; r < rows; ++r) {
        const GroupComparison& row = comparison.groups[r];
        const bool has_before = row.status != ComparisonStatus::AfterOnly;
        const bool has_after = row.status != ComparisonStatus::BeforeOnly;
        page << "<tr data-order=\"" << number_text(r) << "\" class=\"" << status_label(row.status)
             << "\"><td class=\"name\">";
        page.text(row.name);
        page << "</td><td class=\"status\">" << status_label(row.status) << "</td>";
        const auto whole = [&](bool present, std::uint64_t value) {
            if (present) {
                page << "<td data-v=\"" << number_text(value) << "\">" << grouped(value) << "</td>";
            } else {
                page << "<td data-v=\"-1\">\u2013</td>";
            }
        };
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
        const vek_profile::GroupChange delta = row.change.value_or(vek_profile::GroupChange{});
        whole(has_before, before.phase_cycles);
        whole(has_after, after.phase_cycles);
        change(delta.phase_cycles);
        if (!row.change) {
            page << "<td data-v=\"0\">" << (has_after ? "new" : "gone") << "</td>";
        } else if (before.phase_cycles == 0) {
            page << "<td data-v=\"0\">" << (after.phase_cycles == 0 ? "0.0%" : "from 0") << "</td>";
        } else {
            const double percent = static_cast<double>(delta.phase_cycles) * 100.0 /
                                   static_cast<double>(before.phase_cycles);
            page << "<td data-v=\"" << fixed(percent, 9) << "\">" << (percent > 0 ? "+" : "")
                 << fixed(percent, 1) << "%</td>";
        }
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
            tallest = std::max(tallest, *std::max_element(counts[s].begin(), counts[s].end()));
        }
        const int x0 = static_cast<int>(g % 2) * (kPanelWidth + 20) + kPlotLeft;
        const int y0 = static_cast<int>(g / 2) * kPanelHeight;
        const double bar_width = static_cast<double>(kPlotWidth) / bars;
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
            const int key_y = y0 + 32 + 18 * static_cast<int>(s);
            page << "<text class=\"mark-label\" x=\"" << number_text(x0 - kPlotLeft) << "\" y=\""
                 << number_text(key_y + 4) << "\">" << (s == 0 ? "before" : "after") << "</text>";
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
    static const char* kLabels[] = {"before", "after"};
    legend(page, kColours, kLabels, 2);
    page << "</section>\n";
}

constexpr std::string_view kComparisonStyle = R"(<style>
.sides{display:flex;flex-wrap:wrap;gap:12px 40px}.side{flex:1 1 420px}.side h2{margin-top:8px}
.wide{overflow-x:auto}th.status,td.status{text-align:left}
tr.after-only td.status{color:#0072B2;font-weight:600}tr.before-only td.status{color:#777;font-weight:600}
</style>
)";

template <class Profile>
std::string comparison_page_of(const Profile& before, const Profile& after, const Query& query,
                               const QueryComparison& comparison,
                               const ComparisonPageOptions& options) {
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

std::string html_report(const ProfileReport& profile, const Query& query,
                        const ReportOptions& options) {
    return page_of(profile, query, options);
}

std::string html_report(const vek_package::ProfileStore& store, const Query& query,
                        const ReportOptions& options) {
    return page_of(store, query, options);
}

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
