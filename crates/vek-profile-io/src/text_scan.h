#pragma once

// Scans of JSON text that track strings and nesting only, without parsing values: the bytes a
// scan for the ends of values must look at, the quotes, backslashes and structural bytes of a
// block of 64 as bit masks, and the first invalid UTF-8 or unescaped control character.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "vek_profile_io/json_text.h"

namespace vek_profile_io::reader {

// Byte classes of the scan that finds where values end: outside strings, and inside them.
enum ByteClass : std::uint8_t { Plain, Quote, Backslash, Open, Close, Comma };

constexpr std::array<std::uint8_t, 256> outside_string_classes() {
    std::array<std::uint8_t, 256> classes{};
    classes['"'] = Quote;
    classes['{'] = Open;
    classes['['] = Open;
    classes['}'] = Close;
    classes[']'] = Close;
    classes[','] = Comma;
    // Outside strings a backslash is not JSON, but the parser still reads it as escaping the
    // next byte; the scan does the same, so that both agree where strings are.
    classes['\\'] = Backslash;
    return classes;
}

constexpr std::array<std::uint8_t, 256> inside_string_classes() {
    std::array<std::uint8_t, 256> classes{};
    classes['"'] = Quote;
    classes['\\'] = Backslash;
    return classes;
}

inline constexpr std::array<std::uint8_t, 256> kOutsideString = outside_string_classes();
inline constexpr std::array<std::uint8_t, 256> kInsideString = inside_string_classes();

// The first byte in [at, stop) that the scan of value ends must look at: a quote or a backslash,
// and outside strings also a bracket, a brace or a comma. `stop` when there is none.
inline const char* next_marked_byte(const char* at, const char* stop, bool in_string) {
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i comma = _mm_set1_epi8(',');
    // '[' ']' '{' '}' are 0x5B 0x5D 0x7B 0x7D: with bit 0x20 set, two tests find all four.
    const __m128i case_bit = _mm_set1_epi8(0x20);
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    for (; stop - at >= 16; at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i hits = _mm_cmpeq_epi8(block, quote);
        if (in_string) {
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, backslash));
        } else {
            const __m128i folded = _mm_or_si128(block, case_bit);
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, backslash));
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, comma));
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(folded, open));
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(folded, close));
        }
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0) {
            return at + __builtin_ctz(static_cast<unsigned>(mask));
        }
    }
#endif
    const auto& classes = in_string ? kInsideString : kOutsideString;
    while (at < stop && classes[static_cast<unsigned char>(*at)] == Plain) {
        ++at;
    }
    return at;
}

// Bit i of each mask stands for byte i of a block of 64.
struct StructuralMasks {
    std::uint64_t quotes = 0;
    std::uint64_t backslashes = 0;
    std::uint64_t structurals = 0;  // brackets, braces and commas
};

inline StructuralMasks structural_masks(const char* block) {
    StructuralMasks masks;
#ifdef __SSE2__
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i comma = _mm_set1_epi8(',');
    const __m128i case_bit = _mm_set1_epi8(0x20);
    const __m128i open = _mm_set1_epi8('{');
    const __m128i close = _mm_set1_epi8('}');
    for (int part = 0; part < 4; ++part) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
        const __m128i folded = _mm_or_si128(bytes, case_bit);
        const __m128i structural =
            _mm_or_si128(_mm_cmpeq_epi8(bytes, comma),
                         _mm_or_si128(_mm_cmpeq_epi8(folded, open), _mm_cmpeq_epi8(folded, close)));
        const auto bits = [](__m128i hits) {
            return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(hits)));
        };
        masks.quotes |= bits(_mm_cmpeq_epi8(bytes, quote)) << (16 * part);
        masks.backslashes |= bits(_mm_cmpeq_epi8(bytes, backslash)) << (16 * part);
        masks.structurals |= bits(structural) << (16 * part);
    }
#else
    for (int i = 0; i < 64; ++i) {
        const std::uint64_t bit = std::uint64_t{1} << i;
        switch (block[i]) {
            case '"':
                masks.quotes |= bit;
                break;
            case '\\':
                masks.backslashes |= bit;
                break;
            case ',':
            case '[':
            case ']':
            case '{':
            case '}':
                masks.structurals |= bit;
                break;
            default:
                break;
        }
    }
#endif
    return masks;
}

// Bit i set when an odd number of bits 0..i of `bits` are set: the bytes from an opening quote
// up to (not including) its closing quote.
inline std::uint64_t prefix_xor(std::uint64_t bits) {
    bits ^= bits << 1;
    bits ^= bits << 2;
    bits ^= bits << 4;
    bits ^= bits << 8;
    bits ^= bits << 16;
    bits ^= bits << 32;
    return bits;
}

// Offset of the first byte of `text` that is not valid UTF-8; `text.size()` when all is valid.
inline std::size_t first_invalid_utf8(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t length = utf8_sequence_length(text, at);
        if (length == 0) {
            return at;
        }
        at += length;
    }
    return at;
}

// Offset of the first control character inside a string of `text`; `text.size()` when none.
// A backslash escapes the next byte inside strings and out, as the parser reads it.
inline std::size_t first_unescaped_control(std::string_view text) {
    bool in_string = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\\') {
            // An escaped control character is not allowed either.
            if (++at < text.size() && in_string && static_cast<unsigned char>(text[at]) < 0x20) {
                return at;
            }
        } else if (c == '"') {
            in_string = !in_string;
        } else if (in_string && static_cast<unsigned char>(c) < 0x20) {
            return at;
        }
    }
    return text.size();
}

}  // namespace vek_profile_io::reader
