// The one way a call of these libraries, their tools and the check runner says that it failed: it
// returns a `Status` (nothing on success) or a `Result<T>` (the value on success), and the caller
// must look at it. An `Error` is a code, for callers that act on the kind of failure, and a message
// for a person; an error about an input also says where in it. Plain values: copyable, comparable,
// never thrown.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace vek_package {

// The kind of a failure. Callers branch on it; the message is for people.
enum class ErrorCode : std::uint8_t {
    InvalidArgument,  // a value given by the caller or a command-line word is outside its domain
    MalformedInput,   // an input (a file, a stream, a text) does not have the form it must have
    Io,               // reading or writing failed: no such file, no permission, a short write
    Mismatch,         // inputs that must agree do not (profiles of different clocks)
    Empty,            // a call that needs at least one input was given none
    CheckFailed,      // a check's condition did not hold, or the check ended abnormally
};

// Why a call failed. Only `code` and `message` are always set; the rest place an input's fault.
struct Error {
    ErrorCode code = ErrorCode::InvalidArgument;
    std::string message;       // one line: what went wrong, or what was expected
    std::string file;          // the name the caller gave for the input; empty when none
    std::string location;      // where in the input, in its own terms (a JSON pointer); or empty
    std::uint64_t line = 0;    // 1-based line of the fault in a text; 0 when none
    std::uint64_t column = 0;  // 1-based column of the fault in that line, in bytes; 0 when none

    friend bool operator==(const Error&, const Error&) = default;
};

// An error of the given code and message, placed nowhere.
inline Error make_error(ErrorCode code, std::string message) {
    Error error;
    error.code = code;
    error.message = std::move(message);
    return error;
}

// Success, or the error of a call that returns no value.
class [[nodiscard]] Status {
  public:
    Status() = default;  // success
    Status(Error error) : error_(std::move(error)) {}

    // True when the call succeeded.
    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    // The error; only when !ok().
    const Error& error() const& { return *error_; }
    Error&& error() && { return std::move(*error_); }

    friend bool operator==(const Status&, const Status&) = default;

  private:
    std::optional<Error> error_;
};

// The value of a call that succeeded, or its error.
template <class T>
class [[nodiscard]] Result {
    static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>,
                  "a Result holds a value or an Error");

  public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

    // True when the call succeeded and the value is held.
    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // The value; only when ok().
    T& value() & { return *std::get_if<0>(&state_); }
    const T& value() const& { return *std::get_if<0>(&state_); }
    T&& value() && { return std::move(*std::get_if<0>(&state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // The error; only when !ok().
    const Error& error() const& { return *std::get_if<1>(&state_); }
    Error&& error() && { return std::move(*std::get_if<1>(&state_)); }
    // The outcome without the value: success, or the error.
    Status status() const { return ok() ? Status{} : Status{error()}; }

    friend bool operator==(const Result&, const Result&) = default;

  private:
    std::variant<T, Error> state_;
};

}  // namespace vek_package
