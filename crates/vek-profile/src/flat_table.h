// A small open-addressing hash table from a cheap key (an integer, or a text borrowed from the
// profile being queried) to a 32-bit value. The query driver uses it to find a sample's group
// without building the group's name, and to count distinct (phase, epoch) pairs per group.
// Nothing that reaches a query's result depends on the order of its slots.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

namespace vek_profile::detail {

// Spreads the bits of a 64-bit value (the finaliser of SplitMix64).
inline std::uint64_t mix_bits(std::uint64_t value) {
    value ^= value >> 30;
    value *= 0xBF58476D1CE4E5B9ull;
    value ^= value >> 27;
    value *= 0x94D049BB133111EBull;
    value ^= value >> 31;
    return value;
}

inline std::uint64_t hash_key(std::uint64_t key) {
    return mix_bits(key);
}

// Eight bytes at a time; short texts (kernel and operation names) cost one or two rounds.
inline std::uint64_t hash_key(std::string_view text) {
    std::uint64_t hash = 0x9E3779B97F4A7C15ull ^ text.size();
    const char* data = text.data();
    std::size_t left = text.size();
    while (left >= 8) {
        std::uint64_t word;
        std::memcpy(&word, data, 8);
        hash = mix_bits(hash ^ word);
        data += 8;
        left -= 8;
    }
    if (left > 0) {
        std::uint64_t word = 0;
        std::memcpy(&word, data, left);
        hash = mix_bits(hash ^ word ^ 0xFF);
    }
    return hash;
}

template <class Key>
class FlatTable {
  public:
    // The value stored under `key`, inserting `value` first when the key is new; the flag tells
    // whether it was inserted. The pointer stays valid until the next insertion.
    std::pair<std::uint32_t*, bool> find_or_insert(const Key& key, std::uint32_t value) {
        if ((size_ + 1) * 4 > slots_.size() * 3) {
            grow();
        }
        const std::uint64_t hash = hash_key(key);
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t position = hash & mask;; position = (position + 1) & mask) {
            Slot& slot = slots_[position];
            if (!slot.used) {
                slot = Slot{hash, key, value, true};
                ++size_;
                return {&slot.value, true};
            }
            if (slot.hash == hash && slot.key == key) {
                return {&slot.value, false};
            }
        }
    }

    std::size_t size() const { return size_; }

  private:
    struct Slot {
        std::uint64_t hash = 0;
        Key key{};
        std::uint32_t value = 0;
        bool used = false;
    };

    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 8 : old.size() * 2, Slot{});
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.used) {
                std::size_t position = slot.hash & mask;
                while (slots_[position].used) {
                    position = (position + 1) & mask;
                }
                slots_[position] = slot;
            }
        }
    }

    std::vector<Slot> slots_;  // a power of two in size, at most three quarters used
    std::size_t size_ = 0;
};

}  // namespace vek_profile::detail
