#include "text_table.h"

#include <algorithm>
#include <charconv>
#include <cstddef>

namespace vek_profile_cli {
namespace {

// Characters of UTF-8 text: every byte that does not continue a sequence.
std::size_t display_width(const std::string& text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

}  // namespace

std::string printable(const std::string& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (byte < 0x20 || byte == 0x7F) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::string render_table(const std::vector<Column>& columns,
                         const std::vector<std::vector<std::string>>& rows) {
    std::vector<std::vector<std::string>> cells;
    cells.reserve(rows.size() + 2);
    std::vector<std::string> header;
    std::vector<std::string> rule;
    for (const Column& column : columns) {
        header.push_back(printable(column.heading));
        rule.push_back(std::string(display_width(header.back()), '-'));
    }
    cells.push_back(std::move(header));
    cells.push_back(std::move(rule));
    for (const auto& row : rows) {
        std::vector<std::string> line;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            line.push_back(i < row.size() ? printable(row[i]) : std::string());
        }
        cells.push_back(std::move(line));
    }
    std::vector<std::size_t> widths(columns.size(), 0);
    for (const auto& line : cells) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            widths[i] = std::max(widths[i], display_width(line[i]));
        }
    }
    std::string out;
    for (const auto& line : cells) {
        std::string text;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            const std::size_t pad = widths[i] - display_width(line[i]);
            if (i > 0) {
                text += "  ";
            }
            if (columns[i].align == Align::Right) {
                text.append(pad, ' ');
                text += line[i];
            } else {
                text += line[i];
                text.append(pad, ' ');
            }
        }
        while (!text.empty() && text.back() == ' ') {
            text.pop_back();
        }
        out += text;
        out += '\n';
    }
    return out;
}

std::string fixed_text(double value, int decimals) {
    // Figures here are at most 2^64 cycles as milliseconds of a 1 Hz clock: 23 digits before the
    // point. The buffer holds any double's fixed form regardless.
    char buffer[400];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return result.ec == std::errc() ? std::string(buffer, result.ptr) : std::string("?");
}

std::string milliseconds_text(double milliseconds, std::uint64_t clock_hz) {
    // One cycle is 1000 / clock_hz ms: shown once 10^decimals * 1000 reaches clock_hz.
    constexpr int kMinimum = 3;
    constexpr int kMaximum = 16;  // 1000 * 10^16 still fits in 64 bits
    int decimals = 0;
    std::uint64_t scale = 1000;
    while (decimals < kMaximum && scale < clock_hz) {
        scale *= 10;
        ++decimals;
    }
    return fixed_text(milliseconds, std::max(decimals, kMinimum));
}

}  // namespace vek_profile_cli
