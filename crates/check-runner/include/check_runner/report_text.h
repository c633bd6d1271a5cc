// Text forms for the runner's machine-readable formats. Pure functions; every input byte string
// gives a valid result, and nothing is dropped: bytes that cannot be carried are replaced.
#pragma once

#include <string>
#include <string_view>

namespace check_runner {

// `bytes` as valid UTF-8: every byte that does not belong to a well-formed sequence (including
// overlong forms, surrogates and code points past U+10FFFF) becomes U+FFFD.
std::string valid_utf8(std::string_view bytes);

// A JSON string literal (with its quotes) holding `bytes` made valid UTF-8; quotes, backslashes
// and every control character are escaped.
std::string json_string(std::string_view bytes);

// `bytes` made valid UTF-8 and escaped for XML 1.0 text or an attribute value: & < > " ' become
// entities, characters XML 1.0 forbids become U+FFFD, and tab, line feed and carriage return are
// written as character references so that parsers keep them.
std::string xml_escaped(std::string_view bytes);

// Seconds as a decimal number with `decimals` digits after the point ("0.013").
std::string fixed_seconds(double seconds, int decimals);

}  // namespace check_runner
