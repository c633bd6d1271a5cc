#include "vek_profile/exchange_roles.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>

namespace vek_profile {
namespace {

// Every end point of a clamped activity is one integer code: its position above three low bits
// that hold the role (send 0, receive 1, partner-busy 2) times 2, plus 1 for the end of an
// activity. Ordering codes orders positions; the order among the codes of one position is free,
// since a zero-length segment counts nothing. Positions never exceed 2^32 - 1 (both ends are
// clamped to a 32-bit end_cycle), so a code has at most 35 bits.
constexpr unsigned kCodeBits = 3;

std::uint64_t code_of(std::uint64_t position, unsigned role, bool closes) {
    return position << kCodeBits | role << 1 | (closes ? 1u : 0u);
}

struct Clamped {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    unsigned role = 0;
    bool counts = false;  // false: empty, reversed, outside the window, or a kind outside the three
};

Clamped clamp(const vek_package::ProfileExchangeActivity& activity, std::uint64_t event_cycles) {
    const std::uint64_t start = std::min<std::uint64_t>(activity.start_cycle, event_cycles);
    const std::uint64_t end = std::min<std::uint64_t>(activity.end_cycle, event_cycles);
    const auto role = static_cast<unsigned>(activity.kind);
    return {start, end, role, start < end && role <= 2};
}

// The sweep over codes in ascending order. Depths of open activities per role: every code first
// classifies the segment from the previous code's position to its own with the depths as they
// stand, then applies its own change; codes that share a position classify segments of length 0,
// which add nothing, so the outcome equals classifying once per distinct position. The additions
// multiply by the role tests instead of branching on them, as the depths change unpredictably.
struct Sweep {
    std::array<std::int32_t, 3> depth{};
    std::uint64_t cursor = 0;
    ExchangeRoleCycles counts;

    void take(std::uint64_t code) {
        const std::uint64_t time = code >> kCodeBits;
        const std::uint64_t cycles = time - cursor;  // codes ascend, so never below 0
        const std::uint64_t sending = depth[0] > 0;
        const std::uint64_t receiving = depth[1] > 0;
        const std::uint64_t partner = depth[2] > 0;
        counts.send += cycles * sending;
        counts.receive += cycles * receiving;
        counts.simultaneous += cycles * (sending & receiving);
        counts.partner_busy += cycles * partner;
        counts.idle += cycles * (1 - (sending | receiving | partner));
        const auto low = static_cast<unsigned>(code & ((1u << kCodeBits) - 1));
        depth[low >> 1] += 1 - 2 * static_cast<std::int32_t>(low & 1);
        cursor = time;
    }

    ExchangeRoleCycles finish(std::uint64_t event_cycles) {
        counts.idle += event_cycles > cursor ? event_cycles - cursor : 0;
        return counts;
    }
};

// Few activities: collect the codes and sort them, as 32-bit integers when the window allows.
template <typename Code>
ExchangeRoleCycles count_few(std::span<const vek_package::ProfileExchangeActivity> activities,
                             std::uint64_t event_cycles) {
    std::vector<Code> codes;
    codes.reserve(2 * activities.size());
    for (const auto& activity : activities) {
        const Clamped c = clamp(activity, event_cycles);
        if (c.counts) {
            codes.push_back(static_cast<Code>(code_of(c.start, c.role, false)));
            codes.push_back(static_cast<Code>(code_of(c.end, c.role, true)));
        }
    }
    std::sort(codes.begin(), codes.end());
    Sweep sweep;
    for (const Code code : codes) {
        sweep.take(code);
    }
    return sweep.finish(event_cycles);
}

ExchangeRoleCycles count_few(std::span<const vek_package::ProfileExchangeActivity> activities,
                             std::uint64_t event_cycles) {
    // Codes of positions up to event_cycles fit 32 bits below a window of 2^29 cycles.
    constexpr std::uint64_t kNarrowWindow = std::uint64_t{1} << (32 - kCodeBits);
    return event_cycles < kNarrowWindow ? count_few<std::uint32_t>(activities, event_cycles)
                                        : count_few<std::uint64_t>(activities, event_cycles);
}

// Sorts the low parts of one bucket: insertion for a handful, otherwise a least-significant-digit
// radix sort over the bytes below `bits`, skipping a byte that every entry shares.
template <typename Low>
void sort_bucket(std::span<Low> values, std::vector<Low>& scratch, unsigned bits) {
    if (values.size() <= 32) {
        for (std::size_t i = 1; i < values.size(); ++i) {
            const Low value = values[i];
            std::size_t j = i;
            for (; j > 0 && values[j - 1] > value; --j) {
                values[j] = values[j - 1];
            }
            values[j] = value;
        }
        return;
    }
    constexpr unsigned kMaxDigits = sizeof(Low);
    const unsigned digits = std::min<unsigned>((bits + 7) / 8, kMaxDigits);
    std::array<std::array<std::uint32_t, 256>, kMaxDigits> counts{};
    for (const Low value : values) {
        for (unsigned d = 0; d < digits; ++d) {
            ++counts[d][(value >> (8 * d)) & 0xFF];
        }
    }
    Low* from = values.data();
    Low* to = scratch.data();
    for (unsigned d = 0; d < digits; ++d) {
        auto& count = counts[d];
        if (count[(from[0] >> (8 * d)) & 0xFF] == values.size()) {
            continue;  // every entry has this byte: the pass would not move anything
        }
        std::uint32_t next = 0;
        for (std::uint32_t& c : count) {
            next += std::exchange(c, next);
        }
        for (std::size_t i = 0; i < values.size(); ++i) {
            to[count[(from[i] >> (8 * d)) & 0xFF]++] = from[i];
        }
        std::swap(from, to);
    }
    if (from != values.data()) {
        std::copy(from, from + values.size(), values.data());
    }
}

// Many activities: the codes are spread over buckets of 2^shift consecutive codes by their high
// bits, straight from the activities, and each bucket keeps only the low `shift` bits of its
// codes, in two bytes per end point when shift <= 16. Buckets are then sorted and swept one at a
// time while they sit in the cache. The memory taken is the low parts, the bucket bounds (at most
// one per four activities) and scratch for the largest bucket.
template <typename Low>
ExchangeRoleCycles count_bucketed(std::span<const vek_package::ProfileExchangeActivity> activities,
                                  std::uint64_t event_cycles, std::size_t end_points,
                                  std::uint64_t first_bucket, std::size_t buckets, unsigned shift) {
    // bounds[b] ends as the end of bucket b (so bucket b spans bounds[b - 1] .. bounds[b]).
    std::vector<std::uint32_t> bounds(buckets);
    const auto bucket_of = [&](std::uint64_t code) {
        return static_cast<std::size_t>((code >> shift) - first_bucket);
    };
    for (const auto& activity : activities) {
        const Clamped c = clamp(activity, event_cycles);
        if (c.counts) {
            ++bounds[bucket_of(code_of(c.start, c.role, false))];
            ++bounds[bucket_of(code_of(c.end, c.role, true))];
        }
    }
    std::uint32_t largest = 0;
    std::uint32_t next = 0;
    for (std::uint32_t& bound : bounds) {
        largest = std::max(largest, bound);
        next += std::exchange(bound, next);
    }
    const std::uint64_t low_mask = (std::uint64_t{1} << shift) - 1;
    std::vector<Low> lows(end_points);
    for (const auto& activity : activities) {
        const Clamped c = clamp(activity, event_cycles);
        if (c.counts) {
            const std::uint64_t start = code_of(c.start, c.role, false);
            const std::uint64_t end = code_of(c.end, c.role, true);
            lows[bounds[bucket_of(start)]++] = static_cast<Low>(start & low_mask);
            lows[bounds[bucket_of(end)]++] = static_cast<Low>(end & low_mask);
        }
    }
    std::vector<Low> scratch(largest > 32 ? largest : 0);
    Sweep sweep;
    std::uint32_t begin = 0;
    for (std::size_t b = 0; b < buckets; ++b) {
        const std::span<Low> bucket(lows.data() + begin, bounds[b] - begin);
        begin = bounds[b];
        if (bucket.empty()) {
            continue;
        }
        sort_bucket(bucket, scratch, shift);
        const std::uint64_t base = (first_bucket + b) << shift;
        for (const Low low : bucket) {
            sweep.take(base | low);
        }
    }
    return sweep.finish(event_cycles);
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ExchangeRoleCycles& cycles) {
    return out << "ExchangeRoleCycles { send: " << cycles.send << ", receive: " << cycles.receive
               << ", simultaneous: " << cycles.simultaneous
               << ", partner_busy: " << cycles.partner_busy << ", idle: " << cycles.idle << " }";
}

ExchangeRoleCycles exchange_role_cycles(
    std::span<const vek_package::ProfileExchangeActivity> activities, std::uint64_t event_cycles) {
    // Short lists are sorted directly. From 32 counting activities on, at most one bucket per four
    // activities keeps the shift at 32 or below (the codes span less than 2^35); bucket bounds
    // are 32-bit.
    constexpr std::size_t kSortedBelow = 128;
    constexpr std::size_t kBucketedFrom = 32;
    if (activities.size() < kSortedBelow) {
        return count_few(activities, event_cycles);
    }
    std::size_t counting = 0;
    std::uint64_t lowest = ~std::uint64_t{0};
    std::uint64_t highest = 0;
    for (const auto& activity : activities) {
        const Clamped c = clamp(activity, event_cycles);
        if (c.counts) {
            ++counting;
            lowest = std::min(lowest, c.start);
            highest = std::max(highest, c.end);
        }
    }
    if (counting < kBucketedFrom || 2 * counting > std::numeric_limits<std::uint32_t>::max()) {
        return count_few(activities, event_cycles);
    }
    // Sixteen low bits, so that a bucket's codes fit two bytes, unless that would make more than
    // one bucket per four activities.
    const std::uint64_t first_code = code_of(lowest, 0, false);
    const std::uint64_t last_code = code_of(highest, 2, true);
    const std::size_t most_buckets = counting / 4;
    unsigned shift = 16;
    while (((last_code >> shift) - (first_code >> shift)) >= most_buckets) {
        ++shift;
    }
    const std::uint64_t first_bucket = first_code >> shift;
    const auto buckets = static_cast<std::size_t>((last_code >> shift) - first_bucket + 1);
    if (shift <= 16) {
        return count_bucketed<std::uint16_t>(activities, event_cycles, 2 * counting, first_bucket,
                                             buckets, shift);
    }
    return count_bucketed<std::uint32_t>(activities, event_cycles, 2 * counting, first_bucket,
                                         buckets, shift);
}

}  // namespace vek_profile
