/*
 * Turns text and doubles into JSON tokens. Strings are walked from the front, and a UTF-8 check
 * decides whether bytes from 0x80 up are copied or replaced, so what is appended is valid UTF-8
 * even when the input is not. No state is kept between calls.
 */
#include "vek_profile_io/json_text.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace vek_profile_io {

// Picks the expected length from the lead byte's range, then checks the bytes after it; 0 means
// malformed. `at` must be below the size, as the lead is read first, while a sequence cut off by
// the end of the text gives 0.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const auto continuation = [&](std::size_t i) {
        return i < text.size() && (byte(i) & 0xC0) == 0x80;
    };
    const std::uint8_t lead = byte(at);
    if (lead < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(at + 1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(at + 1) || !continuation(at + 2)) {
            return 0;
        }
        const std::uint8_t second = byte(at + 1);
        if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)) {
            return 0;  // overlong, or a surrogate half
        }
        return 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(at + 1) || !continuation(at + 2) || !continuation(at + 3)) {
            return 0;
        }
        const std::uint8_t second = byte(at + 1);
        if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) {
            return 0;  // overlong, or above U+10FFFF
        }
        return 4;
    }
    return 0;
}

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t at = 0;
    while (at < text.size()) {
        const char c = text[at];
        const auto byte = static_cast<std::uint8_t>(c);
        if (byte < 0x20) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
            ++at;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
            ++at;
        } else if (byte < 0x80) {
            out += c;
            ++at;
        } else if (const std::size_t length = utf8_sequence_length(text, at); length > 0) {
            out.append(text, at, length);
            at += length;
        } else {
            // Skipping a single byte keeps a valid character that follows: a cut-off E2 82 before
            // "a" gives two replacements, then the "a".
            out += "\\ufffd";
            ++at;
        }
    }
    out += '"';
}

std::string json_number_text(double value) {
    // JSON has no notation for infinities or NaN.
    if (!std::isfinite(value)) {
        return "null";
    }
    // Plain notation of a double needs at most 1 sign + 309 integer digits, or "0." and 324
    // fraction digits for the smallest subnormal.
    char buffer[400];
    // Without a precision, to_chars writes the fewest digits that read back as the same double.
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    std::string text(buffer, result.ptr);
    // A whole value keeps a fraction, so 3 is written "3.0".
    if (text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

}  // namespace vek_profile_io
