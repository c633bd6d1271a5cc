// Reads a fuzz input as a stream of small decisions. Every byte string is a valid input: once the
// bytes run out every read yields 0 (or the empty text), so a short input simply decodes to a
// small case and the fuzzer never wastes runs on inputs that fail to decode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vek_fuzz {

class FuzzInput {
  public:
    FuzzInput(const std::uint8_t* data, std::size_t size) : bytes_(data, size) {}

    bool exhausted() const { return cursor_ >= bytes_.size(); }

    std::uint8_t byte() { return exhausted() ? 0 : bytes_[cursor_++]; }

    bool flag() { return (byte() & 1) != 0; }

    // Little-endian; missing bytes read as 0.
    std::uint32_t u32() {
        std::uint32_t value = 0;
        for (int shift = 0; shift < 32; shift += 8) {
            value |= static_cast<std::uint32_t>(byte()) << shift;
        }
        return value;
    }

    std::uint64_t u64() {
        const std::uint64_t low = u32();
        return low | (static_cast<std::uint64_t>(u32()) << 32);
    }

    // A value in [0, bound) from one byte; `bound` is 1 to 256.
    std::size_t below(std::size_t bound) { return byte() % bound; }

    // A value in [0, bound) from two bytes; `bound` is 1 to 65536.
    std::size_t below_wide(std::size_t bound) {
        const std::size_t low = byte();
        return ((static_cast<std::size_t>(byte()) << 8) | low) % bound;
    }

    // One of `choices`, which must not be empty.
    std::string_view pick(std::span<const std::string_view> choices) {
        return choices[below(choices.size())];
    }

    // A length byte (capped at `max_length`) followed by that many raw bytes.
    std::string text(std::size_t max_length) {
        std::size_t length = below(max_length + 1);
        std::string out;
        while (length-- > 0 && !exhausted()) {
            out.push_back(static_cast<char>(byte()));
        }
        return out;
    }

    // Usually one of `dictionary` (so that names collide and filters hit), sometimes raw bytes.
    std::string word(std::span<const std::string_view> dictionary, std::size_t max_length) {
        if (below(8) == 0) {
            return text(max_length);
        }
        return std::string(pick(dictionary));
    }

  private:
    std::span<const std::uint8_t> bytes_;
    std::size_t cursor_ = 0;
};

}  // namespace vek_fuzz
