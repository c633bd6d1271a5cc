// A seeded pseudo-random generator for randomized checks: the whole sequence is fixed by one
// unsigned 64-bit seed, on every machine and compiler (xoshiro256** seeded through SplitMix64,
// with unbiased bounded draws by rejection). Not for cryptography. Not thread-safe: each check
// owns its generator.
#pragma once

#include <cstddef>
#include <cstdint>

namespace check_runner {

class SeededRng {
  public:
    explicit SeededRng(std::uint64_t seed);

    // The next raw 64 random bits.
    std::uint64_t next_u64();

    // Uniform in [0, bound); bound must be above 0.
    std::uint64_t below(std::uint64_t bound);

    // Uniform draws; closed ranges include `high`, half-open ranges exclude it. The ranges must
    // not be empty (low <= high for closed, low < high for half-open).
    std::uint32_t u32_closed(std::uint32_t low, std::uint32_t high);
    std::uint32_t u32_half_open(std::uint32_t low, std::uint32_t high);
    std::uint8_t u8_half_open(std::uint8_t low, std::uint8_t high);
    std::size_t size_closed(std::size_t low, std::size_t high);
    std::uint64_t u64_closed(std::uint64_t low, std::uint64_t high);

  private:
    std::uint64_t state_[4];
};

}  // namespace check_runner
