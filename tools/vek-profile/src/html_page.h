// The building blocks of the report's and the comparison's pages: the page text being built,
// with escaping for every text from outside, and the texts of the numbers shown on them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "html_report.h"

namespace vek_profile_cli::html {

// A whole number in plain digits.
std::string number_text(std::uint64_t value);
// Digits in groups of three, split by a narrow no-break space.
std::string grouped(std::uint64_t value);
// `value` with `decimals` digits after the point.
std::string fixed(double value, int decimals);
// "1 sample", "2 samples": a count and the noun it counts.
std::string count_of(std::uint64_t count, std::string_view noun);
// A field name as a heading that may break after each underscore.
std::string heading(std::string_view name);
// A difference with its sign: "+1 200", "−1 200", "0".
std::string signed_number(std::int64_t value);
// A short label for an axis: 950, 1k, 12k, 1.5M, 3.2G.
std::string compact(std::uint64_t value);
// At most `limit` characters of `text` (whole UTF-8 sequences), with an ellipsis when cut.
std::string shortened(std::string_view text, std::size_t limit);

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

}  // namespace vek_profile_cli::html
