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

// Milliseconds of a clock of `clock_hz` with as many decimals as show one cycle of that clock
// (at least 3): 0.000030 at 1 GHz, 0.0000200 at 1.5 GHz, 1000.000 at 1 Hz.
std::string milliseconds_text(double milliseconds, std::uint64_t clock_hz);

}  // namespace vek_profile_cli
