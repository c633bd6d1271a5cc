/*
 * Lays out rows of strings as aligned plain text and writes times in a unit that suits their size.
 * The table overloads all end in one routine that goes over the rows twice, first to measure the
 * columns and then to write the lines, so a row source must give the same cells both times. Cells
 * are escaped before they are measured, which keeps widths and text in step. For times, a caller
 * picks one unit from the largest figure and then uses it for the heading and for the figures
 * below it.
 */
#include "text_table.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace vek_profile_cli {
namespace {

// Characters of UTF-8 text: every byte that does not continue a sequence.
std::size_t display_width(const std::string& text) {
    // Continuation bytes have 10 as their top two bits, so "µs" is three bytes but counts as 2. A
    // combining mark or a double-width character still counts as one.
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// The cast matters where char is signed: bytes from 0x80 up would be negative, compare below 0x20,
// and UTF-8 text would be escaped byte by byte.
bool shown_as_is(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x20 && byte != 0x7F;
}

// Escapes the control characters of `text` in place; most texts have none and stay untouched.
void make_printable(std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto first = std::find_if_not(text.begin(), text.end(), shown_as_is);
    if (first == text.end()) {
        return;
    }
    // The part before the first control character is copied whole; only the rest is tested byte by
    // byte.
    const auto kept = static_cast<std::size_t>(first - text.begin());
    std::string out = text.substr(0, kept);
    for (const char c : std::string_view(text).substr(kept)) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (!shown_as_is(c)) {
            // The high half of the byte comes first: 0x1B becomes \x1b. Backslashes already in the
            // text pass unchanged, so the result is for reading and cannot be turned back.
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    text = std::move(out);
}

}  // namespace

std::string printable(const std::string& text) {
    std::string out = text;
    make_printable(out);
    return out;
}

TextSink appending_to(std::string& out) {
    // Holds a reference and no copy of the string. It returns true for each piece, which lets the
    // string-building overload ignore the result of the rendering.
    return [&out](std::string_view piece) {
        out += piece;
        return true;
    };
}

std::string render_table(const std::vector<Column>& columns,
                         const std::vector<std::vector<std::string>>& rows) {
    // The lambda returns a copy of the row, so the rendering can resize and escape the cells
    // without touching the caller's data.
    return render_table(columns, rows.size(), [&rows](std::size_t index) { return rows[index]; });
}

namespace {

// The table's lines to `sink`; `expect`, when set, is told the text's length in bytes, at most,
// before the first line.
bool render_lines(const std::vector<Column>& columns, std::size_t row_count,
                  const std::function<std::vector<std::string>(std::size_t)>& row,
                  const std::function<void(std::size_t)>& expect, const TextSink& sink) {
    // Line 0 is the header, line 1 its rule, line 2 + i row i; cells shown printable, a row's
    // missing cells empty.
    std::vector<std::string> header;
    // The dashes are as long as the heading, not the column, and are counted in characters:
    // "phase_µs" is 9 bytes and gets 8 dashes.
    std::vector<std::string> rule;
    for (const Column& column : columns) {
        header.push_back(printable(column.heading));
        rule.push_back(std::string(display_width(header.back()), '-'));
    }
    const auto line_of = [&](std::size_t line) {
        if (line < 2) {
            return line == 0 ? header : rule;
        }
        std::vector<std::string> cells = row(line - 2);
        // Cuts surplus cells as well as adding missing ones, so both passes can index a line by
        // column number without a check.
        cells.resize(columns.size());
        for (std::string& cell : cells) {
            make_printable(cell);
        }
        return cells;
    };
    const std::size_t line_count = row_count + 2;
    std::vector<std::size_t> widths(columns.size(), 0);
    // First pass, for the widths only. With no rows the header and its rule are still measured and
    // written.
    for (std::size_t line = 0; line < line_count; ++line) {
        const std::vector<std::string> cells = line_of(line);
        for (std::size_t i = 0; i < columns.size(); ++i) {
            widths[i] = std::max(widths[i], display_width(cells[i]));
        }
    }
    if (expect) {
        // One for the newline, then two for a gap with each column: widths 5 and 3 give 1 + 7 + 5
        // = 13 for a line. The figure only sizes a reservation, so the text itself does not depend
        // on it.
        std::size_t line_width = 1;
        for (const std::size_t width : widths) {
            line_width += width + 2;
        }
        expect(line_count * line_width);
    }
    std::string text;
    for (std::size_t line = 0; line < line_count; ++line) {
        const std::vector<std::string> cells = line_of(line);
        text.clear();
        for (std::size_t i = 0; i < columns.size(); ++i) {
            // Unsigned, so it relies on the second call for a row giving cells no wider than the
            // measured ones; a wider cell would wrap to a huge pad.
            const std::size_t pad = widths[i] - display_width(cells[i]);
            if (i > 0) {
                text += "  ";
            }
            if (columns[i].align == Align::Right) {
                text.append(pad, ' ');
                text += cells[i];
            } else {
                text += cells[i];
                text.append(pad, ' ');
            }
        }
        // Also drops blanks that belong to the last cell, and leaves a row of empty cells as a
        // bare newline.
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        text += '\n';
        // The piece points into a string that the next line overwrites, so a sink that keeps it
        // must copy it.
        if (!sink(text)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::string render_table(const std::vector<Column>& columns, std::size_t row_count,
                         const std::function<std::vector<std::string>(std::size_t)>& row) {
    std::string out;
    render_lines(
        columns, row_count, row, [&out](std::size_t bytes) { out.reserve(bytes); },
        appending_to(out));
    return out;
}

bool render_table(const std::vector<Column>& columns, std::size_t row_count,
                  const std::function<std::vector<std::string>(std::size_t)>& row,
                  const TextSink& sink) {
    // The null callback becomes an empty std::function, which skips the size estimate because
    // there is no string to reserve.
    return render_lines(columns, row_count, row, nullptr, sink);
}

std::string fixed_text(double value, int decimals) {
    // Figures here are at most 2^64 cycles as milliseconds of a 1 Hz clock: 23 digits before the
    // point. The buffer holds any double's fixed form regardless.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    // The largest double has 309 digits before the point, so "?" comes up only when very many
    // decimals are asked for.
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("?");
}

TimeUnit time_unit(double largest_milliseconds) {
    static constexpr TimeUnit kUnits[] = {
        {"s", 1e-3, 0}, {"ms", 1, 0}, {"µs", 1e3, 0}, {"ns", 1e6, 0}};
    // Written as a negation so that NaN is caught along with zero and negative values; all of them
    // get plain ms without decimals.
    if (!(largest_milliseconds > 0)) {
        return TimeUnit{};
    }
    std::size_t index = 0;
    // Goes from the largest unit down to the first in which the figure reaches 1: 0.0931 ms is too
    // small in s and in ms and stops at 93.1 µs. The last unit, ns, is taken even for figures
    // below 1.
    while (index + 1 < std::size(kUnits) &&
           largest_milliseconds * kUnits[index].per_millisecond < 1) {
        ++index;
    }
    // Three significant digits of the largest figure, checked after rounding: 999.96 µs shows
    // as 1.00 ms, not as 1000 µs.
    for (;;) {
        // For 0.99996 ms the search stops at µs with 999.96, which prints as "1000"; the index
        // steps back to ms, where two decimals give "1.00". The index only falls here, so the loop
        // ends, and seconds accept figures of 1000 and more because no larger unit exists.
        TimeUnit unit = kUnits[index];
        const double value = largest_milliseconds * unit.per_millisecond;
        unit.decimals = value >= 100 ? 0 : (value >= 10 ? 1 : 2);
        if (index > 0 && std::stod(fixed_text(value, unit.decimals)) >= 1000) {
            --index;
            continue;
        }
        return unit;
    }
}

std::string time_text(double milliseconds, const TimeUnit& unit) {
    return fixed_text(milliseconds * unit.per_millisecond, unit.decimals);
}

std::string time_heading(std::string_view field, const TimeUnit& unit) {
    std::string heading(field);
    // A field without the trailing "ms" keeps its whole name and gets the unit appended.
    if (heading.ends_with("ms")) {
        heading.resize(heading.size() - 2);
    }
    return heading + unit.name;
}

std::string time_with_unit(double milliseconds) {
    const TimeUnit unit = time_unit(milliseconds);
    return time_text(milliseconds, unit) + " " + unit.name;
}

}  // namespace vek_profile_cli
