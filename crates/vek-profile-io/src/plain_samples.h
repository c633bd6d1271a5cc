#pragma once

// Samples of the writer's plain shape, {"step": N, "start_cycle": A, "end_cycle": B} with blanks
// around tokens, read straight from the bytes: each function returns the byte past what it read,
// or null when the text is anything else (which the reader then hands to the parser, which words
// any fault). Nothing here reads at or past `end`, except read_plain_u32, which reads 16 bytes at
// once where `end` is that far.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "reader_input.h"

namespace vek_profile_io::reader {

inline const char* read_plain_u32(const char* p, const char* end, std::uint32_t& out);
#ifdef __SSE2__
inline const char* read_plain_u32_wide(const char* p, std::uint32_t& out);
inline std::uint64_t eight_digits(std::uint64_t word);
#endif

inline const char* skip_blanks(const char* p, const char* end) {
    while (p != end && is_blank(static_cast<unsigned char>(*p))) {
        ++p;
    }
    return p;
}

// `"name": N` followed by `after`, blanks around each token, from `p` on: the byte past
// `after`, or null when the text is anything else.
// The name's length is known when compiling, so that comparing it takes a few loads.
template <std::size_t Size>
inline const char* read_plain_field(const char* p, const char* end, const char (&name)[Size],
                                    char after, std::uint32_t& value) {
    constexpr std::size_t kLength = Size - 1;
    p = skip_blanks(p, end);
    if (static_cast<std::size_t>(end - p) < kLength || std::memcmp(p, name, kLength) != 0) {
        return nullptr;
    }
    p = skip_blanks(p + kLength, end);
    if (p == end || *p != ':') {
        return nullptr;
    }
    p = read_plain_u32(skip_blanks(p + 1, end), end, value);
    if (p == nullptr) {
        return nullptr;
    }
    p = skip_blanks(p, end);
    if (p == end || *p != after) {
        return nullptr;
    }
    return p + 1;
}

// Digits of an unsigned 32-bit integer in shortest form (no sign, no leading zero, no
// fraction or exponent) from `p` on: the byte past them, or null when the number is anything
// else. The byte after the digits is left to the caller, which accepts only a blank, a ","
// or a "}".
inline const char* read_plain_u32(const char* p, const char* end, std::uint32_t& out) {
#ifdef __SSE2__
    if (end - p >= 16) {
        return read_plain_u32_wide(p, out);
    }
#endif
    const char* const digits = p;
    std::uint64_t value = 0;
    while (p != end && *p >= '0' && *p <= '9' && p - digits < 11) {
        value = value * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
    }
    const auto count = p - digits;
    if (count == 0 || count > 10 || (count > 1 && *digits == '0') ||
        value > std::numeric_limits<std::uint32_t>::max()) {
        return nullptr;
    }
    out = static_cast<std::uint32_t>(value);
    return p;
}

#ifdef __SSE2__
// read_plain_u32 where 16 bytes from `p` on may be read: the digits are found with one
// comparison of those bytes and converted eight at a time.
inline const char* read_plain_u32_wide(const char* p, std::uint32_t& out) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i digits = _mm_and_si128(_mm_cmpgt_epi8(bytes, _mm_set1_epi8('0' - 1)),
                                         _mm_cmplt_epi8(bytes, _mm_set1_epi8('9' + 1)));
    const auto count =
        static_cast<unsigned>(__builtin_ctz(~static_cast<unsigned>(_mm_movemask_epi8(digits))));
    if (count == 0 || count > 10 || (count > 1 && *p == '0')) {
        return nullptr;
    }
    std::uint64_t first = 0;
    std::memcpy(&first, p, sizeof first);
    std::uint64_t value = 0;
    if (count < 8) {
        // The digits moved to the end of the word, '0's before them.
        constexpr std::uint64_t kZeros = 0x3030303030303030;
        value = eight_digits(first << (8 * (8 - count)) | kZeros >> (8 * count));
    } else {
        value = eight_digits(first);
        for (unsigned more = 8; more < count; ++more) {
            value = value * 10 + static_cast<std::uint64_t>(p[more] - '0');
        }
    }
    if (value > std::numeric_limits<std::uint32_t>::max()) {
        return nullptr;
    }
    out = static_cast<std::uint32_t>(value);
    return p + count;
}

// The value of eight decimal digits, the most significant in the word's lowest byte: pairs,
// then fours, then all eight combined by multiplication.
inline std::uint64_t eight_digits(std::uint64_t word) {
    word -= 0x3030303030303030;
    word = (word * 10 + (word >> 8)) & 0x00FF00FF00FF00FF;
    word = (word * 100 + (word >> 16)) & 0x0000FFFF0000FFFF;
    return (word * 10000 + (word >> 32)) & 0xFFFFFFFF;
}
#endif

// One sample of the plain shape from `p` on, within `end`: the byte past its "}", or null
// when the text is anything else.
inline const char* read_plain_sample(const char* p, const char* end, std::uint32_t (&values)[3]) {
    p = skip_blanks(p, end);
    if (p == end || *p != '{') {
        return nullptr;
    }
    p = read_plain_field(p + 1, end, "\"step\"", ',', values[0]);
    p = p == nullptr ? nullptr : read_plain_field(p, end, "\"start_cycle\"", ',', values[1]);
    return p == nullptr ? nullptr : read_plain_field(p, end, "\"end_cycle\"", '}', values[2]);
}

}  // namespace vek_profile_io::reader
