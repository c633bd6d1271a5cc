// The buckets of the report's tile-activity strip: a timeline of `span` cycles cut into at most
// `kMaximumColumns` runs of whole cycles whose sizes differ by at most one cycle. Bucket c covers
// [boundary(c), boundary(c + 1)); with a span of at most kMaximumColumns cycles each bucket is one
// cycle. Exact for any span from 1 to 2^64 - 1. Pure.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace vek_profile_cli {

struct StripScale {
    static constexpr std::size_t kMaximumColumns = 200;

    std::uint64_t span = 0;   // cycles of the timeline, at least 1
    std::size_t columns = 0;  // min(kMaximumColumns, span)

    static StripScale of(std::uint64_t span) {
        return {span, static_cast<std::size_t>(std::min<std::uint64_t>(kMaximumColumns, span))};
    }

    // The first cycle of bucket `column` (at most `columns`); boundary(columns) is the span.
    std::uint64_t boundary(std::size_t column) const {
        return static_cast<std::uint64_t>(Wide{column} * span / columns);
    }

    // The bucket holding `cycle` (below the span): the last whose boundary is at or before it.
    std::size_t column_of(std::uint64_t cycle) const {
        return static_cast<std::size_t>(((Wide{cycle} + 1) * columns - 1) / span);
    }

  private:
    __extension__ typedef unsigned __int128 Wide;
};

}  // namespace vek_profile_cli
