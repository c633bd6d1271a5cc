// What the library's little-endian binary forms share: appending numbers and texts, and a cursor
// that reads a form front to back. Every read of the cursor checks the bytes left first; the
// first failure is kept and every later read fails at once, so a parse can run straight through
// and look at the cursor's state where it must. A failure is an error of code MalformedInput that
// names the input and places the fault by a pointer into the form.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "input_error.h"
#include "vek_package/result.h"
#include "vek_profile_io/json_text.h"

namespace vek_profile_io::detail {

template <class T>
void append_le(std::string& out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i) {
        out += static_cast<char>(static_cast<std::uint64_t>(value) >> (8 * i) & 0xFF);
    }
}

// A text as its byte count (u64) and its bytes.
inline void append_text(std::string& out, std::string_view text) {
    append_le<std::uint64_t>(out, text.size());
    out += text;
}

class BinaryCursor {
  public:
    // Reads `bytes`; errors name the input `name`.
    BinaryCursor(std::string_view bytes, std::string_view name) : bytes_(bytes), name_(name) {}

    bool failed() const { return !status_.ok(); }
    // The first failure; only when failed().
    vek_package::Error take_error() { return std::move(status_).error(); }
    std::size_t position() const { return at_; }
    std::uint64_t left() const { return bytes_.size() - at_; }

    // Records a failure at `location`, unless one is recorded already.
    void fail(std::string location, std::string what) {
        if (!failed()) {
            status_ = input_error(vek_package::ErrorCode::MalformedInput, std::move(what), name_,
                                  std::move(location));
        }
    }

    // True when `count` more bytes are there; otherwise fails at `location`.
    bool need(std::uint64_t count, const std::string& location) {
        if (failed()) {
            return false;
        }
        if (count > left()) {
            fail(location, "the data ends early: " + std::to_string(count) +
                               " bytes needed at byte " + std::to_string(at_) + ", " +
                               std::to_string(left()) + " left");
            return false;
        }
        return true;
    }

    // Steps over `magic` at the front; fails at `location` with `what` when the bytes differ.
    void magic(std::string_view magic, const std::string& location, std::string what) {
        if (!need(magic.size(), location)) {
            return;
        }
        if (bytes_.substr(at_, magic.size()) != magic) {
            fail(location, std::move(what));
            return;
        }
        at_ += magic.size();
    }

    template <class T>
    T number(const std::string& location) {
        if (!need(sizeof(T), location)) {
            return 0;
        }
        return take<T>();
    }

    // A number whose bytes are known to be there.
    template <class T>
    T take() {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < sizeof(T); ++i) {
            value |= std::uint64_t{static_cast<unsigned char>(bytes_[at_ + i])} << (8 * i);
        }
        at_ += sizeof(T);
        return static_cast<T>(value);
    }

    // A list length whose records take at least `record_bytes` each.
    std::uint64_t count(const std::string& location, std::uint64_t record_bytes) {
        const auto value = number<std::uint64_t>(location);
        if (!failed() && value > left() / record_bytes) {
            fail(location, "expected at most " + std::to_string(left() / record_bytes) +
                               " records in the " + std::to_string(left()) + " bytes left, got " +
                               std::to_string(value));
            return 0;
        }
        return value;
    }

    // A text written by `append_text`, which must be UTF-8.
    std::string text(const std::string& location) {
        const auto size = number<std::uint64_t>(location);
        if (!need(size, location)) {
            return {};
        }
        const std::string_view value = bytes_.substr(at_, static_cast<std::size_t>(size));
        for (std::size_t i = 0; i < value.size();) {
            const std::size_t length = utf8_sequence_length(value, i);
            if (length == 0) {
                fail(location,
                     "expected UTF-8 text, got a bad byte at byte " + std::to_string(at_ + i));
                return {};
            }
            i += length;
        }
        at_ += value.size();
        return std::string(value);
    }

    // `count` little-endian u32 values, their presence already checked.
    void column(std::vector<std::uint32_t>& out, std::size_t count) {
        out.resize(count);
        if (count == 0) {
            return;  // memcpy may not be given the null pointer of an empty vector
        }
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(out.data(), bytes_.data() + at_, count * 4);
            at_ += count * 4;
        } else {
            for (std::uint32_t& value : out) {
                value = take<std::uint32_t>();
            }
        }
    }

  private:
    std::string_view bytes_;
    std::string_view name_;
    std::size_t at_ = 0;
    vek_package::Status status_;  // the first failure
};

}  // namespace vek_profile_io::detail
