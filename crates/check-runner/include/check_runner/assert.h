// Assertions for checks. A failed assertion stops the check at once: it throws `CheckFailure`,
// which the runner catches and reports as the check's failure message. The message names the
// source position (file:line:column), the compared expressions, both values in their text form
// and, where given, an extra text such as "case 7".
//
//   CHECK_EQ(report.groups.size(), 1u);
//   CHECK_EQ(group.first_offset, expected, "case " + std::to_string(index));
//   CHECK_THAT(samples_agree, "assertion failed: every sample has offset 50");
#pragma once

#include <charconv>
#include <concepts>
#include <exception>
#include <optional>
#include <ostream>
#include <source_location>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace check_runner {

// The exception that carries a failed assertion's message to the runner.
class CheckFailure : public std::exception {
  public:
    explicit CheckFailure(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

  private:
    std::string message_;
};

// Stops the current check with `message`.
[[noreturn]] inline void fail(std::string message) {
    throw CheckFailure(std::move(message));
}

// "file:line:column" of a source position.
std::string position_text(const std::source_location& where);

// Text form of a compared value: texts quoted with escapes, integers in decimal, floating-point
// values in the shortest form that reads back to the same value (a whole value keeps ".0"),
// absent optionals as "none", anything else through its operator<<.
std::string quoted_text(std::string_view text);
std::string floating_text(double value);

template <class T>
std::string check_text(const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return quoted_text(std::string_view(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        return floating_text(static_cast<double>(value));
    } else if constexpr (std::is_integral_v<T>) {
        char buffer[32];
        auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
        return std::string(buffer, end);
    } else if constexpr (std::is_enum_v<T>) {
        return check_text(static_cast<std::underlying_type_t<T>>(value));
    } else if constexpr (requires(const T& v) {
                             v.has_value();
                             *v;
                             std::optional(*v);
                         }) {
        return value.has_value() ? check_text(*value) : std::string("none");
    } else if constexpr (requires(std::ostream & out, const T& v) { out << v; }) {
        std::ostringstream out;
        out << value;
        return out.str();
    } else {
        return "<value without text form>";
    }
}

namespace detail {

std::string equality_failure(const std::source_location& where, std::string_view left_expression,
                             std::string_view right_expression, const std::string& left,
                             const std::string& right, std::string_view extra);

template <class L, class R>
void check_eq(const L& left, const R& right, std::string_view left_expression,
              std::string_view right_expression, const std::source_location& where,
              std::string_view extra = {}) {
    bool equal;
    if constexpr (std::is_integral_v<L> && std::is_integral_v<R> && !std::is_same_v<L, bool> &&
                  !std::is_same_v<R, bool>) {
        equal = std::cmp_equal(left, right);
    } else {
        equal = left == right;
    }
    if (!equal) {
        fail(equality_failure(where, left_expression, right_expression, check_text(left),
                              check_text(right), extra));
    }
}

inline void check_that(bool condition, std::string_view message,
                       const std::source_location& where) {
    if (!condition) {
        fail(position_text(where) + ": " + std::string(message));
    }
}

}  // namespace detail
}  // namespace check_runner

// Fails the check unless `left == right`; an optional third argument adds a text to the message.
#define CHECK_EQ(left, right, ...)                                   \
    ::check_runner::detail::check_eq((left), (right), #left, #right, \
                                     std::source_location::current() __VA_OPT__(, ) __VA_ARGS__)

// Fails the check with `message` unless `condition` holds.
#define CHECK_THAT(condition, message)                                          \
    ::check_runner::detail::check_that(static_cast<bool>(condition), (message), \
                                       std::source_location::current())
