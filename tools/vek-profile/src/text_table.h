// Plain-text tables for people: a header row, a rule, and columns padded to their widest cell
// (counted in characters, not bytes), with numbers aligned right. Control characters in cells
// are shown escaped so that one row stays one line. Pure; never fails.
#pragma once

#include <cstdint>
#include <string>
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

// `text` with each control character written as \n, \t, \r or \xNN.
std::string printable(const std::string& text);

}  // namespace vek_profile_cli
