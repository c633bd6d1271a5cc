// The HTML report: its escaping, its determinism and bounded size, and the page as a person sees
// it, loaded by headless Chromium — the charts are there, the page's script ran without error,
// and texts of a hostile profile show literally without adding any element or script.
#include "html_report.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json_reader.h"
#include "run_tool.h"
#include "strip_scale.h"
#include "trace_writer.h"
#include "vek_package/profile_store.h"
#include "vek_profile/comparison.h"
#include "vek_profile_io/profile_reader.h"
#include "vek_profile_io/profile_writer.h"
#include "vek_synth/synthetic_profile.h"

namespace vek_profile_cli {
namespace {

using vek_package::CycleSample;
using vek_package::ProfileReport;
using vek_package::ProfileStepKind;
using vek_package::TileProfile;
using vek_profile::Query;

// Binary mode returns the bytes exactly as stored, which the size and substring checks rely on. A
// file that cannot be opened gives an empty string rather than an error, so a missing output shows
// up as a failed search in the caller.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is a temporary that closes at the end of the statement, so the bytes have left its
// buffer before a caller starts the tool or Chromium on the same path.
void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A directory that exists for one test.
class TemporaryDirectory {
  public:
    TemporaryDirectory() {
        // mkdtemp replaces the X characters in place, so the template has to be a writable array
        // and not a pointer to a literal. The member then keeps a copy, because the array ends
        // with the constructor.
        char name[] = "/tmp/vek-profile-report-XXXXXX";
        path_ = mkdtemp(name) != nullptr ? name : "/tmp";
    }
    ~TemporaryDirectory() {
        const std::string command = "rm -rf '" + path_ + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// The path of Chromium, or empty when it is not installed.
std::string chromium_path() {
    // The candidates are tried in order and the first one this process may execute wins. An empty
    // result is what makes the RenderedReport fixture skip its tests.
    for (const char* candidate : {"/usr/bin/chromium", "/usr/bin/chromium-browser"}) {
        if (access(candidate, X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

// The DOM of `html_file` after Chromium loaded it and ran its scripts. The flags keep it off the
// network and away from any profile but a fresh one.
std::string dump_dom(const std::string& chromium, const std::string& html_file,
                     const std::string& directory) {
    // Each call overwrites the same output file, so one directory can serve several pages loaded
    // one after another, as the tests that loop over groupings do.
    const std::string out = directory + "/dom.html";
    // The shell runs this line, with each path in single quotes, so neither `html_file` nor
    // `directory` may contain a single quote. That is why the tests name their pages after the
    // grouping and keep the hostile names for the profile files. A browser that hangs is ended
    // after 120 seconds, and the non-zero status then fails the check below.
    const std::string command =
        "timeout 120 '" + chromium +
        "' --headless --no-sandbox --disable-gpu --disable-quic --no-first-run "
        "--disable-background-networking --disable-component-update --disable-sync "
        "--user-data-dir='" +
        directory + "/chromium-profile' --dump-dom 'file://" + html_file + "' > '" + out +
        "' 2> '" + directory + "/chromium-errors.txt'";
    // EXPECT and not ASSERT, since ASSERT macros need a function returning void. On failure the
    // browser's own error output is printed, and whatever DOM was written is still returned for
    // the caller's checks.
    EXPECT_EQ(std::system(command.c_str()), 0) << read_file(directory + "/chromium-errors.txt");
    return read_file(out);
}

// Counts start positions, so overlapping matches count too: "aa" occurs twice in "aaa". The tags
// and messages searched for here cannot overlap themselves, so for them this is the plain number
// of appearances. An empty `what` would give the text's size plus one.
std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// How Chromium serialises a text node: & < > and no-break spaces as references, the rest as is.
std::string as_serialised_text(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // C2 A0 is the UTF-8 form of the no-break space, so the extra increment steps over its
        // second byte. On the last byte compare() sees only one character, which cannot equal two.
        // Quotes stay as they are, unlike in append_html_escaped, so the page's source and its
        // dumped DOM need different expected strings.
        if (text.compare(i, 2, "\xC2\xA0") == 0) {
            out += "&nbsp;";
            ++i;
        } else if (text[i] == '&') {
            out += "&amp;";
        } else if (text[i] == '<') {
            out += "&lt;";
        } else if (text[i] == '>') {
            out += "&gt;";
        } else {
            out += text[i];
        }
    }
    return out;
}

// The checks every loaded report must pass.
void expect_rendered(const std::string& dom, bool with_exchange, const std::string& context) {
    EXPECT_NE(dom.find("data-report-ready=\"ok\""), std::string::npos)
        << context << ": the page's script did not finish";
    EXPECT_EQ(dom.find("data-script-error=\"true\""), std::string::npos)
        << context << ": script error";
    // An exact count of one fails both for a chart that is missing and for one drawn twice.
    for (const char* chart : {"chart-groups", "chart-tiles", "chart-durations"}) {
        EXPECT_EQ(occurrences(dom, std::string("<svg id=\"") + chart + "\""), 1u)
            << context << ": " << chart;
    }
    // The count is exact in both cases: without an exchange the chart must be absent, not merely
    // empty.
    EXPECT_EQ(occurrences(dom, "<svg id=\"chart-exchange\""), with_exchange ? 1u : 0u) << context;
    EXPECT_NE(dom.find("<table id=\"group-table\""), std::string::npos) << context;
    // A lower bound only: it shows that bars were drawn without tying the check to the data of one
    // profile.
    EXPECT_GT(occurrences(dom, "<rect "), 5u) << context;
    // The search leaves out the closing bracket so that script tags with attributes count as well.
    // A text shown literally is serialised with &lt; and does not count, while one that became an
    // element would raise the number to three.
    EXPECT_EQ(occurrences(dom, "<script"), 2u) << context << ": only the page's own scripts";
}

// The checks every loaded comparison page must pass.
void expect_comparison_rendered(const std::string& dom, const std::string& context) {
    EXPECT_NE(dom.find("data-report-ready=\"ok\""), std::string::npos)
        << context << ": the page's script did not finish";
    EXPECT_EQ(dom.find("data-script-error=\"true\""), std::string::npos)
        << context << ": script error";
    for (const char* chart : {"chart-groups", "chart-durations"}) {
        EXPECT_EQ(occurrences(dom, std::string("<svg id=\"") + chart + "\""), 1u)
            << context << ": " << chart;
    }
    // Together with the two named charts above, a total of two leaves no room for another one. The
    // fourth hostile text holds an svg tag, which would be the third if it were parsed as markup.
    EXPECT_EQ(occurrences(dom, "<svg "), 2u) << context << ": only the page's own charts";
    EXPECT_NE(dom.find("<table id=\"group-table\""), std::string::npos) << context;
    EXPECT_GT(occurrences(dom, "<rect "), 5u) << context;
    EXPECT_EQ(occurrences(dom, "<script"), 2u) << context << ": only the page's own scripts";
}

ProfileReport example_profile(const std::string& name) {
    auto loaded = vek_profile_io::read_profile_file(std::string(VEK_EXAMPLES_DIR) + "/" + name);
    EXPECT_TRUE(loaded.ok()) << name;
    // A failed load has already been recorded by the check above. The empty report lets the test
    // run on to its own checks instead of asking a failed result for its value.
    return loaded.ok() ? loaded.value() : ProfileReport{};
}

// Each text aims at a different context: closing a script early, running an event handler, ending
// an attribute value, ending a CDATA section, breaking a script's line with U+2028 and U+2029, and
// hiding the body with a style. The order matters: hostile_profile gives text i to tile i, the
// trace test expects events in that order, and some tests pick texts by index. The first two would
// leave a data-injected attribute behind if they ran, which the browser tests look for.
const std::string kHostileTexts[] = {
    "</script><script>document.body.setAttribute('data-injected','1')</script>",
    "<img src=x onerror=\"document.body.setAttribute('data-injected','2')\">",
    "\"quoted\" 'single' & ampersand",
    "]]><![CDATA[<svg onload=alert(3)>]]>",
    "line\xE2\x80\xA8separator\xE2\x80\xA9paragraph",
    "<!-- comment --><style>body{display:none}</style>",
};

// One tile per hostile text; each text is a kernel, an operation, a metadata name and value.
ProfileReport hostile_profile() {
    ProfileReport profile;
    profile.clock_hz = 1'000'000'000;
    std::uint32_t tile_number = 0;
    for (const std::string& text : kHostileTexts) {
        TileProfile tile;
        tile.physical_tile = tile_number++;
        for (const ProfileStepKind kind : {ProfileStepKind::Compute, ProfileStepKind::Exchange}) {
            CycleSample sample;
            sample.step.kind = kind;
            sample.step.kernel = text;
            sample.step.operation = text;
            // The first entry gives grouping by the metadata name "key" a hostile value for each
            // tile. The second puts the text in the place of a name as well, and the trace test
            // reads it back at index 1.
            sample.step.metadata = {{"key", text}, {text, text}};
            sample.step.exchange_event_cycles = 8;
            sample.step.exchange_activities = {
                {vek_package::ProfileExchangeActivityKind::Send, 1, 5}};
            sample.start_cycle = kind == ProfileStepKind::Compute ? 0 : 10;
            // The length is 10 cycles plus the tile number, from 10 on tile 0 to 15 on tile 5, so
            // the different texts come with different durations.
            sample.end_cycle = sample.start_cycle + 10 + tile.physical_tile;
            tile.samples.push_back(sample);
        }
        profile.tiles.push_back(tile);
    }
    return profile;
}

// The ampersand case holds text that already looks like a reference: "&amp;" must become
// "&amp;amp;", otherwise the reader would see a bare ampersand instead of what the profile says.
// U+2028 is no markup character in HTML and passes unchanged.
TEST(HtmlEscaping, WritesEveryMarkupCharacterAsAReference) {
    struct Case {
        const char* name;
        std::string text;
        std::string escaped;
    } cases[] = {
        {"plain", "gemm-f16 (no kernel)", "gemm-f16 (no kernel)"},
        {"markup", "<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
        {"script end", "</script>", "&lt;/script&gt;"},
        {"quotes", "\"a\" 'b'", "&quot;a&quot; &#39;b&#39;"},
        {"ampersand", "&amp;", "&amp;amp;"},
        {"cdata end", "]]>", "]]&gt;"},
        {"line separator passes", "a\xE2\x80\xA8z", "a\xE2\x80\xA8z"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        // Starting from "x" shows that the function appends to the string it is given and does not
        // replace it.
        std::string out = "x";
        append_html_escaped(out, c.text);
        EXPECT_EQ(out, "x" + c.escaped) << c.name;
    }
}

// Each grouping brings the same texts to the page by another field: the kernel, the operation or a
// metadata value. The page is built twice from equal arguments, and any difference of a single
// byte fails.
TEST(HtmlReport, IsTheSameForTheSameInputAndKeepsProfileTextsOutOfScripts) {
    const ProfileReport profile = hostile_profile();
    for (const vek_profile::GroupBy group_by :
         {vek_profile::GroupBy::Kernel, vek_profile::GroupBy::Operation,
          vek_profile::GroupBy::Metadata}) {
        Query query;
        query.group_by = group_by;
        query.metadata_key = "key";
        // The third argument carries a hostile text too, so it has to pass the same checks as the
        // texts of the profile.
        const std::string page = html_report(profile, query, {kHostileTexts[0]});
        EXPECT_EQ(page, html_report(profile, query, {kHostileTexts[0]}));
        // No text of the profile reaches a script: both scripts are fixed text.
        EXPECT_EQ(occurrences(page, "<script>"), 2u);
        // The first hostile text contains both a closing and an opening script tag, so a single
        // unescaped copy would push these two counts above 2.
        EXPECT_EQ(occurrences(page, "</script>"), 2u);
        for (const std::string& text : kHostileTexts) {
            std::string escaped;
            append_html_escaped(escaped, text);
            // Finding the escaped form shows that the text is really on the page. Without this, a
            // page that dropped the texts altogether would pass the checks for missing markup.
            EXPECT_NE(page.find(escaped), std::string::npos) << text;
        }
        EXPECT_EQ(page.find("<img"), std::string::npos);
        // The ban covers the bare word, so the page cannot even declare an SVG namespace, whose
        // name is itself an http address.
        EXPECT_EQ(page.find("http"), std::string::npos) << "nothing fetched";
    }
}

// Three ways to have nothing to draw, each with its own message: a filter that matches no sample,
// a limit that hides the groups, and a profile without tiles. The first two messages must appear
// exactly twice.
TEST(HtmlReport, SaysWhyAChartIsEmpty) {
    Query query;
    query.kernel = "no such kernel";
    const std::string page = html_report(example_profile("format_tour.json"), query, {"tour"});
    EXPECT_EQ(occurrences(page, "No sample matched."), 2u);
    // The reset drops the kernel filter, so that the limit of 0 is the only reason left for an
    // empty chart.
    query = Query{};
    query.limit = 0;
    const std::string none = html_report(example_profile("format_tour.json"), query, {"tour"});
    EXPECT_EQ(occurrences(none, "No group is shown (--limit)."), 2u);
    const std::string empty = html_report(ProfileReport{}, Query{}, {"empty"});
    EXPECT_NE(empty.find("No tile has a sample on the timeline."), std::string::npos);
}

// The hostile profile with every sample a few cycles longer on some tiles and one tile gone.
ProfileReport slower_hostile_profile() {
    ProfileReport profile = hostile_profile();
    // The last tile is the only one with the last hostile text, so that text's groups exist on the
    // "before" side alone and the comparison has to show a group without a counterpart.
    profile.tiles.pop_back();
    for (TileProfile& tile : profile.tiles) {
        for (CycleSample& sample : tile.samples) {
            // Tiles 0 and 3 stay as they were, 1 and 4 gain one cycle per sample and tile 2 gains
            // two, so the comparison holds both changed and unchanged groups.
            sample.end_cycle += tile.physical_tile % 3;
        }
    }
    return profile;
}

TEST(HtmlComparison, IsTheSameForTheSameInputAndKeepsProfileTextsOutOfScripts) {
    const ProfileReport before = hostile_profile();
    const ProfileReport after = slower_hostile_profile();
    for (const vek_profile::GroupBy group_by :
         {vek_profile::GroupBy::Kernel, vek_profile::GroupBy::Tile,
          vek_profile::GroupBy::Metadata}) {
        Query query;
        query.group_by = group_by;
        query.metadata_key = "key";
        query.kernel = kHostileTexts[1];
        // Only the kernel grouping keeps the filter, which checks a page narrowed to one hostile
        // kernel. For the other groupings it is cleared, so that the rows of all tiles and
        // metadata values take part.
        if (group_by != vek_profile::GroupBy::Kernel) {
            query.kernel.reset();
        }
        // Both sides are queried with the same query and joined in its sort order. The page then
        // gets the finished comparison along with the profiles themselves.
        const vek_profile::QueryComparison comparison = vek_profile::compare_reports(
            vek_profile::query(before, query), vek_profile::query(after, query), query.sort_by);
        const ComparisonPageOptions options{kHostileTexts[0], kHostileTexts[1]};
        const std::string page = html_comparison(before, after, query, comparison, options);
        EXPECT_EQ(page, html_comparison(before, after, query, comparison, options));
        // The page must not depend on how a profile is held: reports converted to stores have to
        // give the same bytes as the reports.
        EXPECT_EQ(page, html_comparison(vek_package::store_from_report(before),
                                        vek_package::store_from_report(after), query, comparison,
                                        options));
        EXPECT_EQ(occurrences(page, "<script>"), 2u);
        EXPECT_EQ(occurrences(page, "</script>"), 2u);
        EXPECT_EQ(page.find("<img"), std::string::npos);
        EXPECT_EQ(page.find("http"), std::string::npos) << "nothing fetched";
        // The rows come from the comparison and not from the list of texts, so tile names are
        // checked too. Each name must fill a whole name cell, which rules out a name that is cut
        // short or found only elsewhere on the page.
        for (const vek_profile::GroupComparison& row : comparison.groups) {
            std::string escaped;
            append_html_escaped(escaped, row.name);
            EXPECT_NE(page.find("<td class=\"name\">" + escaped + "</td>"), std::string::npos)
                << row.name;
        }
    }
}

// The overlaid histograms count each side's samples of the group: the titles of the bars of one
// group add up to its sample count on that side.
TEST(HtmlComparison, HistogramsCountTheSamplesOfEachSide) {
    ProfileReport before;
    before.clock_hz = 1000;
    before.tiles.push_back(TileProfile{0, {}});
    // The copy is taken before any sample is added, so both sides share the clock and an empty
    // tile 0.
    ProfileReport after = before;
    std::uint32_t cursor = 0;
    // Samples follow each other without gaps and last 10 to 39 cycles, each a different length.
    // The first 12, of 10 to 21 cycles, go to `before`; the other 18, of 22 to 39 cycles, go to
    // `after`, whose first sample therefore starts at cycle 186. The two histograms share no
    // duration, so a count put on the wrong side shows in the sums.
    for (std::uint32_t i = 0; i < 30; ++i) {
        CycleSample sample;
        sample.step.kind = ProfileStepKind::Compute;
        sample.step.kernel = "k";
        sample.start_cycle = cursor;
        sample.end_cycle = cursor + 10 + i;
        cursor = sample.end_cycle;
        (i < 12 ? before : after).tiles[0].samples.push_back(sample);
    }
    const Query query;
    const vek_profile::QueryComparison comparison = vek_profile::compare_reports(
        vek_profile::query(before, query), vek_profile::query(after, query));
    const std::string page = html_comparison(before, after, query, comparison, {"b", "a"});
    // Cutting at the chart keeps the same words earlier on the page, such as in headings or
    // tables, out of the sums.
    const std::string chart = page.substr(page.find("<svg id=\"chart-durations\""));
    for (const auto& [side, expected] : {std::pair{"before: ", 12}, {"after: ", 18}}) {
        int counted = 0;
        for (std::size_t at = chart.find(side); at != std::string::npos;
             at = chart.find(side, at + 1)) {
            // stoi reads the digits right after the label and stops at the first other character,
            // so a title with "before: 4" adds 4. A label without a number after it would throw
            // and fail the test.
            counted += std::stoi(chart.substr(at + std::string(side).size()));
        }
        EXPECT_EQ(counted, expected) << side;
    }
}

TEST(HtmlReport, CountsOneSampleInTheSingular) {
    Query query;
    query.group_by = vek_profile::GroupBy::Kind;  // the idle group has one sample
    const std::string page = html_report(example_profile("format_tour.json"), query, {"tour"});
    EXPECT_NE(page.find(">1 sample</text>"), std::string::npos);
    EXPECT_NE(page.find(">2 samples</text>"), std::string::npos);
    for (std::size_t at = page.find("1 samples"); at != std::string::npos;
         at = page.find("1 samples", at + 1)) {
        // The search also hits the tail of larger numbers, such as "21 samples", where the plural
        // is right. A hit is therefore accepted only when another digit stands before the 1.
        EXPECT_TRUE(at > 0 && page[at - 1] >= '0' && page[at - 1] <= '9')
            << page.substr(at > 20 ? at - 20 : 0, 40);
    }
}

TEST(StripScale, CutsAnySpanIntoBucketsOfWholeCyclesThatFitTogether) {
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // The spans cover fewer cycles than buckets, the values on both sides of 200, one that does
    // not divide evenly, and the largest 64-bit value. With the last, multiplying a cycle by the
    // number of columns before dividing would overflow.
    for (const std::uint64_t span :
         {std::uint64_t{1}, std::uint64_t{7}, std::uint64_t{199}, std::uint64_t{200},
          std::uint64_t{201}, std::uint64_t{1001}, std::uint64_t{1} << 40, kMax / 3, kMax}) {
        const StripScale scale = StripScale::of(span);
        EXPECT_EQ(scale.columns, std::min<std::uint64_t>(span, 200)) << span;
        EXPECT_EQ(scale.boundary(0), 0u) << span;
        EXPECT_EQ(scale.boundary(scale.columns), span) << span;
        for (std::size_t column = 0; column < scale.columns; ++column) {
            const std::uint64_t first = scale.boundary(column);
            const std::uint64_t end = scale.boundary(column + 1);
            // Widths differ by at most one cycle. For a span of 1001 the 200 buckets have 5 or 6
            // cycles, and as they add up to the span, just one of them has 6. ASSERT ends the test
            // at the first bad bucket instead of repeating the failure for the rest.
            ASSERT_GE(end - first, span / scale.columns) << span << " bucket " << column;
            ASSERT_LE(end - first, span / scale.columns + 1) << span << " bucket " << column;
            // Both ends of every bucket find it, and the cycle after it finds the next one.
            ASSERT_EQ(scale.column_of(first), column) << span;
            ASSERT_EQ(scale.column_of(end - 1), column) << span;
            // The last bucket ends at the span itself, which is one past the last cycle and
            // belongs to no bucket.
            if (end < span) {
                ASSERT_EQ(scale.column_of(end), column + 1) << span;
            }
        }
    }
}

// A single tile: idle until `start`, then compute until `end`, then idle to `span`. A timeline
// places each sample by its start reading, so every sample starts below 2^32 and the span passes
// 2^32 only by the last sample.
ProfileReport one_compute_stretch(std::uint64_t start, std::uint64_t end, std::uint64_t span) {
    ProfileReport profile;
    profile.clock_hz = 1'000'000'000;
    TileProfile tile;
    tile.physical_tile = 3;
    const auto run = [&](std::uint64_t from, std::uint64_t to, ProfileStepKind kind) {
        // An empty stretch adds no sample, so a compute stretch that starts at 0 or ends at the
        // span has no zero-length idle sample beside it.
        if (from < to) {
            EXPECT_LT(from, std::uint64_t{1} << 32);
            EXPECT_LT(to - from, std::uint64_t{1} << 32);
            CycleSample sample;
            sample.step.kind = kind;
            sample.start_cycle = static_cast<std::uint32_t>(from);
            // The cast keeps the low 32 bits, so an end of 6,000,000,007 is stored as
            // 1,705,032,711. Subtracting the start 4,000,000,001 in 32 bits still gives the true
            // length of 2,000,000,006, which holds only while a sample is shorter than 2^32
            // cycles, as checked above.
            sample.end_cycle = static_cast<std::uint32_t>(to);
            tile.samples.push_back(sample);
        }
    };
    run(0, start, ProfileStepKind::Idle);
    run(start, end, ProfileStepKind::Compute);
    run(end, span, ProfileStepKind::Idle);
    profile.tiles.push_back(tile);
    return profile;
}

double attribute(const std::string& element, const std::string& name) {
    // The leading space makes the name match as a whole: asking for "x" does not find "rx", and
    // "width" does not find "stroke-width". A missing attribute gives -1.
    const std::string key = " " + name + "=\"";
    const std::size_t at = element.find(key);
    return at == std::string::npos ? -1.0 : std::stod(element.substr(at + key.size()));
}

// The <rect .../> elements of the tile strip whose fill is `colour`.
std::vector<std::string> strip_rects(const std::string& page, const std::string& colour) {
    // Only the tile strip is searched, because other charts may use the same colours. If the chart
    // is missing, substr throws and the test fails.
    const std::size_t begin = page.find("<svg id=\"chart-tiles\"");
    const std::size_t end = page.find("</svg>", begin);
    const std::string strip = page.substr(begin, end - begin);
    std::vector<std::string> rects;
    for (std::size_t at = strip.find("<rect "); at != std::string::npos;
         at = strip.find("<rect ", at + 1)) {
        const std::string rect = strip.substr(at, strip.find('>', at) + 1 - at);
        if (rect.find(" fill=\"" + colour + "\"") != std::string::npos) {
            rects.push_back(rect);
        }
    }
    return rects;
}

TEST(HtmlReport, TheTileStripDrawsSamplesWhereTheirOffsetsAreOnTheAxis) {
    constexpr std::uint64_t k25 = std::uint64_t{1} << 25;
    // A span of up to 200 cycles has one bucket per cycle, so each start and end is an edge. With
    // 600 cycles a bucket holds 3, and 300 to 303 is exactly bucket 100. The two largest spans
    // pass 2^32, so positions computed in 32 bits would land in the wrong place.
    struct Case {
        const char* name;
        std::uint64_t start, end, span;
        bool on_bucket_edges;  // start and end are bucket boundaries: drawn exactly there
    } cases[] = {
        {"one cycle of one", 0, 1, 1, true},
        {"the last 5 of 100 cycles", 95, 100, 100, true},
        {"one cycle in the middle of 7", 3, 4, 7, true},
        {"one bucket of 3 cycles", 300, 303, 600, true},
        {"the whole span of 300", 0, 300, 300, true},
        {"the last 80 buckets of 2^25 cycles", 120 * k25, 200 * k25, 200 * k25, true},
        {"between the edges of 1001", 500, 1001, 1001, false},
        {"between the edges of 6000000007", 4'000'000'001, 6'000'000'007, 6'000'000'007, false},
    };
    for (const Case& c : cases) {
        const std::string page =
            html_report(one_compute_stretch(c.start, c.end, c.span), Query{}, {"strip"});
        const std::vector<std::string> background = strip_rects(page, "#F4F4F4");
        ASSERT_EQ(background.size(), 1u) << c.name;
        // The grey rectangle covers the whole axis, so the expected positions come from the page
        // itself and the test does not depend on the chart's margins or size.
        const double left = attribute(background[0], "x");
        const double width = attribute(background[0], "width");
        const auto x_of = [&](std::uint64_t cycle) {
            return left + width * static_cast<double>(cycle) / static_cast<double>(c.span);
        };
        const std::vector<std::string> compute = strip_rects(page, "#0072B2");
        // Neighbouring buckets of one kind must be drawn as a single rectangle: the 80 compute
        // buckets of the 2^25 case give one element, not 80.
        ASSERT_EQ(compute.size(), 1u) << c.name << ": one run of compute buckets";
        const double drawn_start = attribute(compute[0], "x");
        const double drawn_end = drawn_start + attribute(compute[0], "width");
        // Off a bucket edge, the drawn ends may move by less than one bucket.
        const double bucket = width / static_cast<double>(std::min<std::uint64_t>(c.span, 200));
        const double tolerance = c.on_bucket_edges ? 0.011 : bucket;
        EXPECT_NEAR(drawn_start, x_of(c.start), tolerance) << c.name;
        EXPECT_NEAR(drawn_end, x_of(c.end), tolerance) << c.name;
        // Needed besides the check of the end, whose tolerance off a bucket edge would let the
        // drawing run almost one bucket past the axis.
        EXPECT_LE(drawn_end, left + width + 0.011) << c.name << ": past the axis";
    }
}

class RenderedReport : public ::testing::Test {
  protected:
    // A skip in SetUp keeps the test body from running, so each test of this fixture can rely on a
    // non-empty path.
    void SetUp() override {
        chromium_ = chromium_path();
        if (chromium_.empty()) {
            GTEST_SKIP() << "chromium is not installed (apt-get install chromium): the report "
                            "cannot be loaded as a person would see it";
        }
    }
    std::string chromium_;
};

TEST_F(RenderedReport, TheExampleLoadsWithItsChartsAndNoScriptError) {
    const TemporaryDirectory directory;
    const std::string html = directory.path() + "/format_tour.html";
    // This goes through the tool's command line and not through html_report, so reading the file,
    // parsing the options and writing the page are covered too. With an output file given, success
    // prints nothing.
    const testing::ToolRun run =
        testing::run_tool({"report", testing::example("format_tour.json"), "-o", html});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    const std::string dom = dump_dom(chromium_, html, directory.path());
    expect_rendered(dom, true, "format_tour.json");
    EXPECT_NE(dom.find("gemm-f16"), std::string::npos);
}

TEST_F(RenderedReport, HostileTextsShowLiterallyAndInjectNothing) {
    const TemporaryDirectory directory;
    const ProfileReport profile = hostile_profile();
    // The file name is hostile too.
    const std::string file = directory.path() + "/<img src=x onerror=alert(4)>'\".json";
    write_file(file, vek_profile_io::write_profile_json(profile));
    const std::pair<const char*, std::vector<std::string>> groupings[] = {
        {"kernel", {"--group-by", "kernel"}},
        {"operation", {"--group-by", "operation"}},
        {"metadata", {"--group-by", "metadata", "--metadata-key", "key"}},
    };
    for (const auto& [name, options] : groupings) {
        const std::string html = directory.path() + "/" + name + ".html";
        std::vector<std::string> arguments = {"report", file, "-o", html};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const testing::ToolRun run = testing::run_tool(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string dom = dump_dom(chromium_, html, directory.path());
        expect_rendered(dom, true, name);
        // The equals sign matters: shown as plain text, the hostile script has a quote after the
        // name, so only an attribute that was really set can match.
        EXPECT_EQ(dom.find("data-injected="), std::string::npos) << name << ": script ran";
        EXPECT_EQ(dom.find("<img"), std::string::npos) << name << ": an element was injected";
        EXPECT_EQ(dom.find("<style>body"), std::string::npos) << name;
        EXPECT_EQ(occurrences(dom, "<svg "), 4u) << name << ": only the page's own charts";
        // The comparison uses the form in which Chromium writes a text node, where the quotes in
        // the file name appear as they are and not as references.
        EXPECT_NE(dom.find(as_serialised_text(file)), std::string::npos) << name;
        for (const std::string& text : kHostileTexts) {
            EXPECT_NE(dom.find(as_serialised_text(text)), std::string::npos)
                << name << ": " << text;
        }
    }
    // The trace of the same file is valid JSON carrying the same texts.
    const std::string trace = directory.path() + "/trace.json";
    const testing::ToolRun run = testing::run_tool({"trace", file, "-o", trace});
    ASSERT_EQ(run.status, 0) << run.err;
    const auto document = check_runner::testing::read_json(read_file(trace));
    ASSERT_TRUE(document) << document.error().message;
    EXPECT_EQ(document->find("otherData")->find("file")->text, file);
    std::size_t kernels = 0;
    for (const auto& event : document->find("traceEvents")->items) {
        const auto* args = event.find("args");
        const auto* kernel = args == nullptr ? nullptr : args->find("kernel");
        if (kernel != nullptr) {
            // Each tile has a compute and an exchange sample with the same text, and the events
            // come tile by tile. Events 0 and 1 therefore carry text 0, events 2 and 3 text 1, and
            // so on. Events without a kernel are passed over and not counted.
            EXPECT_EQ(kernel->text, kHostileTexts[kernels / 2]);
            EXPECT_EQ(args->find("operation")->text, kHostileTexts[kernels / 2]);
            // Index 1 is the second metadata entry of the sample and items[0] its name, so a
            // hostile text is checked in the place of a name as well.
            EXPECT_EQ(args->find("metadata")->items[1].items[0].text, kHostileTexts[kernels / 2]);
            ++kernels;
        }
    }
    EXPECT_EQ(kernels, 2 * std::size(kHostileTexts));
}

TEST_F(RenderedReport, TheComparisonPageLoadsWithItsChartsAndNoScriptError) {
    const TemporaryDirectory directory;
    const std::string html = directory.path() + "/comparison.html";
    const testing::ToolRun run = testing::run_tool(
        {"report", "--compare", testing::example("groups_parallel_samples_by_kernel.json"),
         testing::example("format_tour.json"), "-o", html});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
    const std::string dom = dump_dom(chromium_, html, directory.path());
    expect_comparison_rendered(dom, "comparison");
    EXPECT_NE(dom.find("gemm-f16"), std::string::npos);
}

TEST_F(RenderedReport, AHostilePairShowsLiterallyAndInjectsNothing) {
    const TemporaryDirectory directory;
    const std::string before = directory.path() + "/<img src=x onerror=alert(5)>'\".json";
    // This name already contains a reference. It has to be shown as typed, with its ampersand
    // escaped once more, and not turned into a lone ampersand.
    const std::string after = directory.path() + "/<b onmouseover=alert(6)>after&amp;.json";
    write_file(before, vek_profile_io::write_profile_json(hostile_profile()));
    write_file(after, vek_profile_io::write_profile_json(slower_hostile_profile()));
    const std::pair<const char*, std::vector<std::string>> groupings[] = {
        {"kernel", {"--group-by", "kernel"}},
        {"operation", {"--group-by", "operation"}},
        {"metadata", {"--group-by", "metadata", "--metadata-key", "key"}},
    };
    for (const auto& [name, options] : groupings) {
        const std::string html = directory.path() + "/" + name + ".html";
        // The page is requested through `diff --html` here, while the test above uses `report
        // --compare`, so both ways to a comparison page are loaded in the browser.
        std::vector<std::string> arguments = {"diff", before, after, "--html", html};
        arguments.insert(arguments.end(), options.begin(), options.end());
        const testing::ToolRun run = testing::run_tool(arguments);
        ASSERT_EQ(run.status, 0) << run.err;
        const std::string dom = dump_dom(chromium_, html, directory.path());
        expect_comparison_rendered(dom, name);
        EXPECT_EQ(dom.find("data-injected="), std::string::npos) << name << ": script ran";
        EXPECT_EQ(dom.find("<img"), std::string::npos) << name << ": an element was injected";
        // The space after the letter keeps the page's own body tag from matching.
        EXPECT_EQ(dom.find("<b "), std::string::npos) << name << ": an element was injected";
        EXPECT_EQ(dom.find("<style>body"), std::string::npos) << name;
        EXPECT_NE(dom.find(as_serialised_text(before)), std::string::npos) << name;
        EXPECT_NE(dom.find(as_serialised_text(after)), std::string::npos) << name;
        // The last text is only in the "before" file, because the slower profile lacks its tile,
        // and it still has to be shown.
        for (const std::string& text : kHostileTexts) {
            EXPECT_NE(dom.find(as_serialised_text(text)), std::string::npos)
                << name << ": " << text;
        }
    }
}

TEST_F(RenderedReport, AMillionSampleProfileGivesASmallPageThatLoads) {
    const TemporaryDirectory directory;
    const ProfileReport profile =
        vek_synth::synthetic_profile(vek_synth::shape_for_samples(1'000'000));
    // The clock covers the writing of the page only; the synthetic profile is built before it
    // starts.
    const auto start = std::chrono::steady_clock::now();
    const std::string page = html_report(profile, Query{}, {"synthetic.json"});
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    // Not a timing test: the figure is printed for the record only.
    std::cout << "report of 10^6 samples: " << page.size() << " bytes, written in "
              << seconds.count() << " s\n";
    // Two bytes per sample at most, which a page that listed or drew each sample could not keep
    // to.
    EXPECT_LT(page.size(), 2'000'000u) << "the page must not grow with the samples";
    const std::string html = directory.path() + "/synthetic.html";
    write_file(html, page);
    expect_rendered(dump_dom(chromium_, html, directory.path()), true, "synthetic 10^6");
}

}  // namespace
}  // namespace vek_profile_cli
