#pragma once

// Finds where the elements of a JSON array end, without parsing them: the scan tracks strings and
// nesting only, so the reader can cut a long array into pieces of whole elements for the parser.
// The splitter works on bytes held by the caller, which may arrive a little at a time: each call
// scans what is held and answers with the next cut, or that it needs more bytes, or that the
// array is malformed there. It keeps offsets only, so the held bytes may move between calls.

#include <bit>
#include <cstdint>

#include "reader_input.h"
#include "text_scan.h"

namespace vek_profile_io::reader {

// What the scan met next. Every cut but NeedsMore is at a byte outside strings and nested values.
enum class Cut : std::uint8_t {
    Element,           // an element ends at the "," at `offset`
    LastElement,       // an element ends at the "]" at `offset`, which closes the array
    EmptyArray,        // the "]" at `offset` closes an array without elements
    NeedsMore,         // every byte held is scanned; the scan goes on at `offset`
    StrayBrace,        // malformed: the "}" at `offset` closes nothing
    MissingValue,      // malformed: the "," at `offset` follows "[" or "," with only blanks between
    MissingLastValue,  // malformed: the "]" at `offset` follows a "," with only blanks between
};

struct Found {
    Cut cut = Cut::NeedsMore;
    std::uint64_t offset = 0;

    friend bool operator==(const Found&, const Found&) = default;
};

class PieceSplitter {
  public:
    // Starts the scan just past the array's "[" (`at_open`) or a "," between its elements, at
    // `separator`: outside every string and nested value.
    void start(std::uint64_t separator, bool at_open) {
        scan_ = separator + 1;
        separator_ = separator;
        at_open_ = at_open;
        depth_ = 0;
        in_string_ = false;
        hits_ = 0;
        in_block_ = false;
    }

    // Scans on up to `held_end`. `held` is the byte at offset `held_begin`; the bytes from the
    // last separator (or the "[") on must be held. After a malformed cut or the array's end, start
    // the scan again before calling this.
    Found next(const char* held, std::uint64_t held_begin, std::uint64_t held_end) {
        const auto byte_at = [&](std::uint64_t offset) { return held + (offset - held_begin); };
        for (;;) {
            // The structural bytes left in the block scanned last.
            while (hits_ != 0) {
                const std::uint64_t offset =
                    block_ + static_cast<std::uint64_t>(std::countr_zero(hits_));
                hits_ &= hits_ - 1;
                if (const Found found = on_structural(held, held_begin, offset);
                    found.cut != Cut::NeedsMore) {
                    return found;
                }
            }
            if (in_block_) {
                in_block_ = false;
                scan_ = block_ + 64;
            }
            // A whole block without backslashes: strings from the quotes alone, then only the
            // structural bytes outside them are looked at.
            if (held_end - scan_ >= 64) {
                const StructuralMasks masks = structural_masks(byte_at(scan_));
                if (masks.backslashes == 0) {
                    const std::uint64_t inside =
                        prefix_xor(masks.quotes) ^ (in_string_ ? ~std::uint64_t{0} : 0);
                    in_string_ = (inside >> 63) != 0;
                    hits_ = masks.structurals & ~inside;
                    block_ = scan_;
                    in_block_ = true;
                    continue;
                }
            }
            // Byte by byte up to the end of the block, or of what is held.
            const char* const held_stop = byte_at(held_end);
            const char* const stop = held_end - scan_ >= 64 ? byte_at(scan_ + 64) : held_stop;
            const char* p = byte_at(scan_);
            while (p < stop) {
                p = next_marked_byte(p, stop, in_string_);
                if (p == stop) {
                    break;
                }
                if (*p == '\\') {
                    if (p + 1 >= held_stop) {
                        break;  // what it escapes is not held yet
                    }
                    p += 2;
                    continue;
                }
                if (in_string_) {
                    in_string_ = false;
                } else if (*p == '"') {
                    in_string_ = true;
                } else {
                    const std::uint64_t offset = held_begin + static_cast<std::uint64_t>(p - held);
                    if (const Found found = on_structural(held, held_begin, offset);
                        found.cut != Cut::NeedsMore) {
                        scan_ = offset + 1;
                        return found;
                    }
                }
                ++p;
            }
            scan_ = held_begin + static_cast<std::uint64_t>(p - held);
            if (p < stop || scan_ >= held_end) {
                return {Cut::NeedsMore, scan_};
            }
        }
    }

    // Whether the scan stands inside a string, as of the last NeedsMore.
    bool in_string() const { return in_string_; }

  private:
    std::uint64_t scan_ = 0;       // the next byte to look at, past the block being read
    std::uint64_t separator_ = 0;  // the last "[" or "," between elements
    bool at_open_ = true;          // separator_ is the array's "["
    int depth_ = 0;                // objects and arrays open inside the current element
    bool in_string_ = false;
    std::uint64_t block_ = 0;  // offset of the block whose structural bytes are in hits_
    std::uint64_t hits_ = 0;   // structural bytes outside strings of that block, not yet seen
    bool in_block_ = false;    // hits_ belong to a block, after which the scan goes on

    // What the bracket, brace or comma at `offset`, outside strings, ends; NeedsMore when nothing.
    Found on_structural(const char* held, std::uint64_t held_begin, std::uint64_t offset) {
        const char c = held[offset - held_begin];
        if (c == '{' || c == '[') {
            ++depth_;
            return {};
        }
        if (depth_ > 0) {
            if (c != ',') {
                --depth_;
            }
            return {};
        }
        if (c == '}') {
            return {Cut::StrayBrace, offset};
        }
        // Only blanks since the last separator: an element is missing. Most elements end with a
        // byte that is not blank just before their end, so the look goes backwards.
        bool empty = true;
        for (std::uint64_t at = offset; at > separator_ + 1; --at) {
            if (!is_blank(held[at - 1 - held_begin])) {
                empty = false;
                break;
            }
        }
        if (c == ',') {
            if (empty) {
                return {Cut::MissingValue, offset};
            }
            separator_ = offset;
            at_open_ = false;
            return {Cut::Element, offset};
        }
        if (empty) {
            return {at_open_ ? Cut::EmptyArray : Cut::MissingLastValue, offset};
        }
        return {Cut::LastElement, offset};
    }
};

}  // namespace vek_profile_io::reader
