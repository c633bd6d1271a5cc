/*
 * Builds the texts that failed assertions show. Values are first turned into text, with strings
 * quoted and floating-point numbers kept distinct from integers, and the equality message then
 * joins those texts with the source position and the compared expressions. These functions only
 * return strings; throwing is left to the inline helpers in the header.
 */
#include "check_runner/assert.h"

#include <charconv>
#include <cmath>
#include <string>

namespace check_runner {

std::string position_text(const std::source_location& where) {
    std::string text = where.file_name();
    text += ':';
    text += std::to_string(where.line());
    text += ':';
    text += std::to_string(where.column());
    return text;
}

// Bytes from 0x80 up pass through unchanged, so UTF-8 text stays readable but invalid bytes also
// reach the message.
std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // The cast matters where char is signed: without it, bytes from 0x80 up would
                // compare as negative and be escaped. An escape character, 0x1b, becomes \x1b.
                if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
                    static constexpr char kHex[] = "0123456789abcdef";
                    out += "\\x";
                    out += kHex[(static_cast<unsigned char>(c) >> 4) & 0xf];
                    out += kHex[static_cast<unsigned char>(c) & 0xf];
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

std::string floating_text(double value) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string text(buffer, end);
    // 3.0 is first written as "3" and gains ".0", while 0.5 and 1e+30 already show their type. The
    // finite test keeps "inf" and "nan" from gaining a suffix.
    if (std::isfinite(value) && text.find_first_of(".e") == std::string::npos) {
        text += ".0";
    }
    return text;
}

namespace detail {

std::string equality_failure(const std::source_location& where, std::string_view left_expression,
                             std::string_view right_expression, const std::string& left,
                             const std::string& right, std::string_view extra) {
    // Comparing a + 1 with 3 when a is 1 gives "file:line:column: assertion `a + 1 == 3` failed",
    // then "  left: 2" and " right: 3" on lines of their own.
    std::string message = position_text(where);
    message += ": assertion `";
    message += left_expression;
    message += " == ";
    message += right_expression;
    message += "` failed";
    if (!extra.empty()) {
        message += ": ";
        message += extra;
    }
    message += "\n  left: ";
    message += left;
    message += "\n right: ";
    message += right;
    return message;
}

}  // namespace detail
}  // namespace check_runner
