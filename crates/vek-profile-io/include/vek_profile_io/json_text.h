// The spelling of JSON values in everything the tool writes: strings escaped so that any text
// yields valid JSON, and floating-point figures in the shortest form that reads back to the same
// 64-bit value. Pure functions; they never fail.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vek_profile_io {

// Appends `text` as a quoted JSON string: '"' and '\' are escaped, control characters (below
// 0x20) become \u00XX, valid UTF-8 passes through unchanged, and each byte that is not part of
// valid UTF-8 becomes U+FFFD, so the output is always valid JSON.
void append_json_string(std::string& out, std::string_view text);

// Length of the valid UTF-8 sequence that starts at `at` (below `text.size()`), or 0 when the
// bytes there are not one (overlong forms and surrogate halves included).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// Shortest decimal that reads back to `value`, in plain (never exponent) notation, with ".0" on
// whole values: 1.6666666666666667, 0.00003, 1.8, 2.0. Not-a-number and infinities, which no
// figure of the analyses produces, are written as null.
std::string json_number_text(double value);

}  // namespace vek_profile_io
