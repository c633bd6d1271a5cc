// Work split over threads, for analyses that divide their input into parts and merge the parts'
// results in part order, so that the result never depends on the thread count.
//
// `run_parts` runs `work(part)` once for every part in [0, part_count) on at most `threads`
// threads, the calling thread among them, and returns when every part has run. Parts are handed
// out in ascending order to whichever thread is free; `work` must therefore write only to state
// of its own part. With `threads` <= 1 or one part, every part runs on the calling thread, in
// order, and no thread is started. When a part throws, no further part is started and the first
// exception (in time) is rethrown on the calling thread after every thread has stopped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace vek_profile {

// The machine's hardware threads, at least 1.
std::size_t hardware_threads();

void run_parts(std::size_t part_count, std::size_t threads,
               const std::function<void(std::size_t part)>& work);

// A half-open range [begin, end) of item positions.
struct PartRange {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const PartRange&, const PartRange&) = default;
};

// Cuts the items [0, weights.size()) into at most `part_count` (at least 1) contiguous, non-empty,
// ascending ranges that cover every item, each of about the same total weight: a range ends at
// the first item where the running weight reaches the next multiple of total / part_count. Items
// of weight 0 still belong to a range. No items give no ranges.
std::vector<PartRange> balanced_ranges(std::span<const std::uint64_t> weights,
                                       std::size_t part_count);

}  // namespace vek_profile
