// Counts the heap memory of one stretch of code, through replacements of the global operator
// new and delete that this executable links in. Counting is off unless a `PeakAllocation` is
// alive, so timed loops pay one relaxed load per allocation. Not for concurrent use: one
// measurement at a time, on one thread.
#pragma once

#include <cstdint>

namespace vek_bench {

// While alive, records the highest number of bytes allocated since its construction and not yet
// freed. Sizes are those the allocator hands out (malloc_usable_size), so they include its
// rounding.
class PeakAllocation {
  public:
    PeakAllocation();
    ~PeakAllocation();
    PeakAllocation(const PeakAllocation&) = delete;
    PeakAllocation& operator=(const PeakAllocation&) = delete;

    // Highest number of live bytes allocated since construction, in bytes.
    std::uint64_t peak_bytes() const;

  private:
    std::int64_t start_bytes_;
};

}  // namespace vek_bench
