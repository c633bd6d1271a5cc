// Property checks for the fuzz targets. A failed check prints where and what, then aborts, which
// libFuzzer records as a finding (with the input saved) and the corpus replay reports as a failed
// test.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

namespace vek_fuzz {

// `detail` goes on an indented second line, and an empty one adds nothing, not even the line
// break.
[[noreturn]] inline void property_failed(const char* file, int line, const char* expression,
                                         const std::string& detail) {
    std::fprintf(stderr, "%s:%d: property failed: %s%s%s\n", file, line, expression,
                 detail.empty() ? "" : "\n  ", detail.c_str());
    // abort() need not flush open streams, so the message is pushed out first.
    std::fflush(stderr);
    std::abort();
}

// Both types need an operator<< for streams. Values without one are compared through FUZZ_REQUIRE
// instead.
template <typename Left, typename Right>
std::string both_values(const Left& left, const Right& right) {
    std::ostringstream out;
    out << "left: " << left << "\n  right: " << right;
    return out.str();
}

}  // namespace vek_fuzz

// The do/while makes the check one statement, so it can stand in an if/else without braces. The
// condition is evaluated once, and a comma in it must sit inside parentheses, or the preprocessor
// splits the argument.
#define FUZZ_REQUIRE(condition)                                              \
    do {                                                                     \
        if (!(condition)) {                                                  \
            ::vek_fuzz::property_failed(__FILE__, __LINE__, #condition, {}); \
        }                                                                    \
    } while (false)

// Each operand is bound once, so a call with side effects runs a single time and the values
// printed are the ones compared. The references also keep temporaries alive until the report is
// made.
#define FUZZ_REQUIRE_EQ(left, right)                                                       \
    do {                                                                                   \
        const auto& fuzz_left_ = (left);                                                   \
        const auto& fuzz_right_ = (right);                                                 \
        if (!(fuzz_left_ == fuzz_right_)) {                                                \
            ::vek_fuzz::property_failed(__FILE__, __LINE__, #left " == " #right,           \
                                        ::vek_fuzz::both_values(fuzz_left_, fuzz_right_)); \
        }                                                                                  \
    } while (false)
