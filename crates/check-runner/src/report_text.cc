/*
 * Turns arbitrary bytes into text that fits inside JSON and XML, and durations into fixed
 * decimals. Both escaping functions first pass their input through valid_utf8, which steps through
 * it with sequence_length and replaces each byte that starts no well-formed sequence. Their own
 * loops can therefore copy multi-byte characters through and look only for characters the format
 * treats specially.
 */
#include "check_runner/report_text.h"

#include <charconv>
#include <cstdint>

namespace check_runner {
namespace {

// U+FFFD, the Unicode replacement character, in UTF-8.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 if there is none.
std::size_t sequence_length(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    std::size_t length;
    // These bounds apply to the second byte only, where some lead bytes allow a narrower range.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // 0xC0 and 0xC1 could only begin overlong forms, so two-byte leads start at 0xC2.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0;  // no overlong forms
        } else if (lead == 0xED) {
            high = 0x9F;  // no surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            // A smaller second byte would encode a value below U+10000, which has a shorter form.
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F;  // nothing past U+10FFFF
        }
    } else {
        return 0;
    }
    // The size comes first, so a sequence cut off at the end of the input is refused before its
    // missing bytes are read.
    if (bytes.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

void append_hex4(std::string& out, unsigned value) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += kHex[(value >> shift) & 0xf];
    }
}

}  // namespace

std::string valid_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = sequence_length(bytes);
        if (length == 0) {
            out += kReplacement;
            // Skips one byte, not the whole failed sequence, so the next good character survives:
            // E2 82 41 gives two replacements and then "A".
            bytes.remove_prefix(1);
        } else {
            out += bytes.substr(0, length);
            bytes.remove_prefix(length);
        }
    }
    return out;
}

// The result includes the surrounding quotes, so callers add none.
std::string json_string(std::string_view bytes) {
    const std::string text = valid_utf8(bytes);
    std::string out = "\"";
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up are negative and would pass the test for
        // control characters below.
        const auto code = static_cast<unsigned char>(c);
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
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            default:
                if (code < 0x20 || code == 0x7f) {
                    append_hex4(out, code);
                } else {
                    out += c;
                }
        }
    }
    out += '"';
    return out;
}

// Both kinds of quote are escaped, so the result fits attribute values as well as element text.
std::string xml_escaped(std::string_view bytes) {
    const std::string text = valid_utf8(bytes);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto code = static_cast<unsigned char>(c);
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            // Tab, newline and carriage return are written as references because an XML parser
            // turns the raw characters into spaces inside attributes.
            case '\t':
                out += "&#9;";
                break;
            case '\n':
                out += "&#10;";
                break;
            case '\r':
                out += "&#13;";
                break;
            default:
                // XML 1.0 forbids the remaining control characters even as references, so they are
                // replaced.
                if (code < 0x20) {
                    out += kReplacement;
                } else if (code == 0xEF && i + 2 < text.size() &&
                           static_cast<unsigned char>(text[i + 1]) == 0xBF &&
                           (static_cast<unsigned char>(text[i + 2]) == 0xBE ||
                            static_cast<unsigned char>(text[i + 2]) == 0xBF)) {
                    out += kReplacement;  // U+FFFE and U+FFFF are not XML characters
                    // With the loop's own step, this passes all three bytes of the character.
                    i += 2;
                } else {
                    out += c;
                }
        }
    }
    return out;
}

// to_chars ignores the locale, so the decimal separator is a point: 1.5 with 3 decimals gives
// "1.500". Negative input counts as zero, and a number too long for the buffer gives "0".
std::string fixed_seconds(double seconds, int decimals) {
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds < 0 ? 0.0 : seconds,
                                      std::chars_format::fixed, decimals);
    if (error != std::errc()) {
        return "0";
    }
    return std::string(buffer, end);
}

}  // namespace check_runner
