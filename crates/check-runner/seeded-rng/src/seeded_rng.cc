/*
 * Expands one 64-bit seed into four state words and derives every draw from that state. The ranged
 * draws all reduce to a bounded draw, which takes raw values until one is acceptable, so a single
 * call may advance the state more than once. The sequence therefore depends on the order and the
 * bounds of earlier calls, and changing how a draw is made changes what every seed produces.
 */
#include "check_runner/seeded_rng.h"

#include <cassert>
#include <limits>

namespace check_runner {
namespace {

// Advances the caller's state as well as returning a mixed value, so repeated calls on one
// variable yield successive words.
std::uint64_t splitmix64(std::uint64_t& state) {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The shift must lie in 1 to 63: with 0 the right shift would be by 64, which is undefined.
constexpr std::uint64_t rotate_left(std::uint64_t value, int shift) {
    return (value << shift) | (value >> (64 - shift));
}

}  // namespace

SeededRng::SeededRng(std::uint64_t seed) {
    for (std::uint64_t& word : state_) {
        word = splitmix64(seed);
    }
}

std::uint64_t SeededRng::next_u64() {
    // The result is taken from the state before it is updated, and the updates below depend on
    // their order, since later lines read words already changed.
    const std::uint64_t result = rotate_left(state_[1] * 5, 7) * 9;
    const std::uint64_t t = state_[1] << 17;
    state_[2] ^= state_[0];
    state_[3] ^= state_[1];
    state_[1] ^= state_[2];
    state_[0] ^= state_[3];
    state_[2] ^= t;
    state_[3] = rotate_left(state_[3], 45);
    return result;
}

std::uint64_t SeededRng::below(std::uint64_t bound) {
    assert(bound > 0);
    // Rejection keeps the draw unbiased: values from the incomplete last block are redrawn.
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() -
                                std::numeric_limits<std::uint64_t>::max() % bound;
    std::uint64_t value;
    // With bound 10 the limit is 18446744073709551610, a multiple of 10, so each remainder is
    // equally likely; the six values from there up are redrawn.
    do {
        value = next_u64();
    } while (value >= limit);
    return value % bound;
}

std::uint64_t SeededRng::u64_closed(std::uint64_t low, std::uint64_t high) {
    assert(low <= high);
    const std::uint64_t span = high - low;
    // For the full 64-bit range, span + 1 would wrap to 0, an invalid bound, so a raw draw is
    // returned instead.
    if (span == std::numeric_limits<std::uint64_t>::max()) {
        return next_u64();
    }
    return low + below(span + 1);
}

std::uint32_t SeededRng::u32_closed(std::uint32_t low, std::uint32_t high) {
    return static_cast<std::uint32_t>(u64_closed(low, high));
}

std::uint32_t SeededRng::u32_half_open(std::uint32_t low, std::uint32_t high) {
    assert(low < high);
    return static_cast<std::uint32_t>(low + below(high - low));
}

std::uint8_t SeededRng::u8_half_open(std::uint8_t low, std::uint8_t high) {
    assert(low < high);
    return static_cast<std::uint8_t>(low + below(high - low));
}

std::size_t SeededRng::size_closed(std::size_t low, std::size_t high) {
    return static_cast<std::size_t>(u64_closed(low, high));
}

}  // namespace check_runner
