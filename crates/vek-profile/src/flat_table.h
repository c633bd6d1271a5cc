// Small open-addressing hash tables for the query driver: a map from a cheap key (an integer,
// or a text borrowed from the profile being queried) to a 32-bit value, which finds a sample's
// group without building the group's name, and a set of 64-bit values, which counts the
// distinct (phase, epoch) pairs of a group. Nothing that reaches a query's result depends on
// the order of their slots.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "vek_profile/memory_requests.h"

namespace vek_profile::detail {

inline std::uint64_t hash_key(std::uint64_t key) {
    key *= 0xBF58476D1CE4E5B9ull;
    return key ^ (key >> 31);
}

inline std::uint64_t mix_word(std::uint64_t hash, std::uint64_t word) {
    hash = (hash ^ word) * 0xBF58476D1CE4E5B9ull;
    return hash ^ (hash >> 29);
}

// Eight bytes at a time, the last word read so that it ends with the text (overlapping the one
// before it); texts under eight bytes are read as two overlapping four-byte words or three
// single bytes. The length goes into the seed, so overlapping reads cannot make two texts of
// different lengths collide more than any other pair. Kernel and operation names cost one to
// three rounds and no loop over bytes.
inline std::uint64_t hash_key(std::string_view text) {
    std::uint64_t hash = text.size() * 0x9E3779B97F4A7C15ull;
    const char* data = text.data();
    const std::size_t size = text.size();
    if (size >= 8) {
        std::uint64_t word;
        std::size_t at = 0;
        for (; at + 8 < size; at += 8) {
            std::memcpy(&word, data + at, 8);
            hash = mix_word(hash, word);
        }
        std::memcpy(&word, data + size - 8, 8);
        return mix_word(hash, word);
    }
    if (size >= 4) {
        std::uint32_t low;
        std::uint32_t high;
        std::memcpy(&low, data, 4);
        std::memcpy(&high, data + size - 4, 4);
        return mix_word(hash, std::uint64_t{high} << 32 | low);
    }
    if (size > 0) {
        const std::uint64_t word = std::uint64_t{static_cast<unsigned char>(data[0])} |
                                   std::uint64_t{static_cast<unsigned char>(data[size / 2])} << 8 |
                                   std::uint64_t{static_cast<unsigned char>(data[size - 1])} << 16;
        return mix_word(hash, word);
    }
    return hash;
}

// A text of at most 16 bytes packed into two words: texts of 8 bytes or more as their first and
// last eight bytes (overlapping when shorter than 16), shorter ones as in `hash_key` above.
// Together with the length the words determine the text, so equal keys mean equal texts and a
// lookup compares three integers instead of calling memcmp.
struct ShortText {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    std::uint64_t size = 0;

    static constexpr std::size_t kLongest = 16;

    // `text` holds at most kLongest bytes.
    VEK_ALWAYS_INLINE static ShortText pack(std::string_view text) {
        ShortText key;
        const char* data = text.data();
        const std::size_t size = text.size();
        key.size = size;
        if (size >= 8) {
            std::memcpy(&key.low, data, 8);
            std::memcpy(&key.high, data + size - 8, 8);
        } else if (size >= 4) {
            std::uint32_t first;
            std::uint32_t last;
            std::memcpy(&first, data, 4);
            std::memcpy(&last, data + size - 4, 4);
            key.low = std::uint64_t{last} << 32 | first;
        } else if (size > 0) {
            key.low = std::uint64_t{static_cast<unsigned char>(data[0])} |
                      std::uint64_t{static_cast<unsigned char>(data[size / 2])} << 8 |
                      std::uint64_t{static_cast<unsigned char>(data[size - 1])} << 16;
        }
        return key;
    }

    friend bool operator==(const ShortText&, const ShortText&) = default;
};

inline std::uint64_t hash_key(const ShortText& key) {
    return mix_word(mix_word(key.size * 0x9E3779B97F4A7C15ull, key.low), key.high);
}

// The slot a hash starts probing from, in a table of 2^bits slots (Fibonacci hashing, which
// takes the well-mixed high bits).
inline std::size_t home_slot(std::uint64_t hash, unsigned bits) {
    return static_cast<std::size_t>((hash * 0x9E3779B97F4A7C15ull) >> (64 - bits));
}

template <class Key>
class FlatTable {
  public:
    // The value stored under `key`, inserting `value` first when the key is new; the flag tells
    // whether it was inserted. The pointer stays valid until the next insertion.
    std::pair<std::uint32_t*, bool> find_or_insert(const Key& key, std::uint32_t value) {
        const std::uint64_t hash = hash_key(key);
        if (!slots_.empty()) {
            const std::size_t mask = slots_.size() - 1;
            for (std::size_t position = home_slot(hash, bits_);; position = (position + 1) & mask) {
                Slot& slot = slots_[position];
                if (!slot.used) {
                    break;
                }
                if (slot.hash == hash && slot.key == key) {
                    return {&slot.value, false};
                }
            }
        }
        return {insert_new(hash, key, value), true};
    }

    std::size_t size() const { return size_; }

  private:
    struct Slot {
        std::uint64_t hash = 0;
        Key key{};
        std::uint32_t value = 0;
        bool used = false;
    };

    // Kept out of the lookup so that the lookup stays small enough to be inlined.
    VEK_NEVER_INLINE std::uint32_t* insert_new(std::uint64_t hash, const Key& key,
                                               std::uint32_t value) {
        if ((size_ + 1) * 4 > slots_.size() * 3) {
            grow();
        }
        Slot& slot = slots_[free_slot(hash)];
        slot = Slot{hash, key, value, true};
        ++size_;
        return &slot.value;
    }

    std::size_t free_slot(std::uint64_t hash) const {
        const std::size_t mask = slots_.size() - 1;
        std::size_t position = home_slot(hash, bits_);
        while (slots_[position].used) {
            position = (position + 1) & mask;
        }
        return position;
    }

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        bits_ = old.empty() ? 3 : bits_ + 1;
        slots_.assign(std::size_t{1} << bits_, Slot{});
        for (const Slot& slot : old) {
            if (slot.used) {
                slots_[free_slot(slot.hash)] = slot;
            }
        }
    }

    std::vector<Slot> slots_;  // 2^bits_ slots, at most three quarters used
    unsigned bits_ = 0;
    std::size_t size_ = 0;
};

// A set of 64-bit values that only needs to know its size.
class FlatSet {
  public:
    VEK_ALWAYS_INLINE void insert(std::uint64_t value) {
        if (value == kEmpty) {
            size_ += holds_empty_marker_ ? 0 : 1;
            holds_empty_marker_ = true;
            return;
        }
        if (!slots_.empty()) {
            const std::size_t mask = slots_.size() - 1;
            for (std::size_t position = home_slot(hash_key(value), bits_);;
                 position = (position + 1) & mask) {
                if (slots_[position] == value) {
                    return;
                }
                if (slots_[position] == kEmpty) {
                    break;
                }
            }
        }
        insert_new(value);
    }

    std::size_t size() const { return size_; }

    // Inserts every value of `other`.
    void merge(const FlatSet& other) {
        if (other.holds_empty_marker_) {
            insert(kEmpty);
        }
        for (const std::uint64_t value : other.slots_) {
            if (value != kEmpty) {
                insert(value);
            }
        }
    }

  private:
    static constexpr std::uint64_t kEmpty = ~std::uint64_t{0};

    VEK_NEVER_INLINE void insert_new(std::uint64_t value) {
        if ((stored_ + 1) * 4 > slots_.size() * 3) {
            grow();
        }
        place(value);
        ++stored_;
        ++size_;
    }

    void place(std::uint64_t value) {
        const std::size_t mask = slots_.size() - 1;
        std::size_t position = home_slot(hash_key(value), bits_);
        while (slots_[position] != kEmpty) {
            position = (position + 1) & mask;
        }
        slots_[position] = value;
    }

    void grow() {
        std::vector<std::uint64_t> old = std::move(slots_);
        bits_ = old.empty() ? 3 : bits_ + 1;
        slots_.assign(std::size_t{1} << bits_, kEmpty);
        for (const std::uint64_t value : old) {
            if (value != kEmpty) {
                place(value);
            }
        }
    }

    std::vector<std::uint64_t> slots_;  // 2^bits_ slots, kEmpty where free
    unsigned bits_ = 0;
    std::size_t stored_ = 0;           // values in `slots_`
    std::size_t size_ = 0;             // distinct values, the empty marker included
    bool holds_empty_marker_ = false;  // the one value that cannot live in a slot
};

}  // namespace vek_profile::detail
