#include "html_page.h"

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

namespace vek_profile_cli::html {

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

std::string signed_number(std::int64_t value) {
    const std::uint64_t magnitude = value < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                              : static_cast<std::uint64_t>(value);
    return (value > 0 ? "+" : (value < 0 ? "\u2212" : "")) + grouped(magnitude);
}

}  // namespace vek_profile_cli::html
