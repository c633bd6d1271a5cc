// Plain-text tables for people: a header row, a rule, and columns padded to their widest cell
// (counted in characters, not bytes), with numbers aligned right. Control characters in cells
// are shown escaped so that one row stays one line. Figures are written in fixed notation, never
// with an exponent. Pure; never fails, but for a sink that refuses text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vek_profile_cli {

enum class Align : std::uint8_t { Left, Right };

struct Column {
    std::string heading;
    Align align = Align::Left;
};

// The table text, one line per row, each ending in a newline; trailing blanks are dropped.
std::string render_table(const std::vector<Column>& columns,
                         const std::vector<std::vector<std::string>>& rows);

// Takes a piece of text; false once it could not take one (the writing stops there).
using TextSink = std::function<bool(std::string_view)>;

// A sink that appends every piece to `out`, which must outlive it, and never refuses one.
TextSink appending_to(std::string& out);

// The same for `row_count` rows whose cells `row(index)` gives, asked twice per row (once for
// the widths, once for the text), so that no more than one row is held besides the text.
std::string render_table(const std::vector<Column>& columns, std::size_t row_count,
                         const std::function<std::vector<std::string>(std::size_t)>& row);

// The same text handed to `sink` line by line, so that not even the text is held; false when
// the sink refused a line.
bool render_table(const std::vector<Column>& columns, std::size_t row_count,
                  const std::function<std::vector<std::string>(std::size_t)>& row,
                  const TextSink& sink);

// `text` with each control character written as \n, \t, \r or \xNN.
std::string printable(const std::string& text);

// `value` in fixed notation with `decimals` digits after the point (0.5 rounds to even):
// fixed_text(1.0 / 3, 2) is "0.33", fixed_text(4294967295.0, 2) is "4294967295.00".
std::string fixed_text(double value, int decimals);

// The unit a column of times (or a single time) is shown in: the largest of ns, µs, ms and s
// in which its largest figure is at least 1, with decimals for three significant digits of that
// figure (0.0000067 ms is 6.67 ns; 0.597 and 0.09306 ms in one column are 597 and 93 µs). A
// column whose figures are all 0 is shown in ms.
struct TimeUnit {
    const char* name = "ms";  // "ns", "µs", "ms" or "s"
    double per_millisecond = 1;
    int decimals = 0;
};

// The unit for times whose largest is `largest_milliseconds`.
TimeUnit time_unit(double largest_milliseconds);

// `milliseconds` in `unit`, in fixed notation without the unit's name: "6.67".
std::string time_text(double milliseconds, const TimeUnit& unit);

// The heading or label of a time field named `field` ("phase_ms") shown in `unit`: the unit's
// name in place of the trailing "ms" ("phase_µs").
std::string time_heading(std::string_view field, const TimeUnit& unit);

// A single time with its unit: "6.67 ns", "1.20 s".
std::string time_with_unit(double milliseconds);

}  // namespace vek_profile_cli
