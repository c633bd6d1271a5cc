#include "vek_profile/exchange_roles.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>
#include <vector>

namespace vek_profile {
namespace {

// One end point of a clamped activity, packed into one integer so that sorting moves few bytes
// and compares integers: the position above three low bits that hold the role (send 0, receive
// 1, partner-busy 2) times 2, plus 1 for the end of an activity. Ordering by the integer orders
// by position; the order among the entries of one position is free, since a zero-length segment
// counts nothing. Windows below 2^29 cycles use 32-bit entries, longer ones 64-bit entries
// (positions never exceed 2^32 - 1, as both ends are clamped to a 32-bit end_cycle).
constexpr unsigned kCodeBits = 3;
constexpr std::uint64_t kNarrowWindow = std::uint64_t{1} << (32 - kCodeBits);

template <typename Event>
Event make_event(std::uint64_t position, unsigned role, bool closes) {
    return static_cast<Event>(position << kCodeBits | (role << 1 | (closes ? 1u : 0u)));
}

// Sorts [first, last) ascending, where every entry has the same bits from `top` up. A most-
// significant-digit radix sort over 8-bit digits that permutes the entries in place (each entry
// is swapped straight into the part of the range its digit belongs to), then sorts each part by
// the digits below. The list is the only memory touched: no second buffer, which on a machine
// where fresh pages are dear costs as much as the sort. Parts of fewer than kSortedFrom entries
// go to std::sort; every level is one pass, and there are at most four levels for 32-bit entries.
template <typename Event>
void sort_below(Event* first, Event* last, unsigned top) {
    constexpr std::size_t kSortedFrom = 256;
    constexpr unsigned kDigitBits = 8;
    if (static_cast<std::size_t>(last - first) < kSortedFrom) {
        std::sort(first, last);
        return;
    }
    if (top == 0) {
        return;  // every entry is equal
    }
    const unsigned shift = top > kDigitBits ? top - kDigitBits : 0;
    const auto digit_mask = static_cast<Event>((Event{1} << (top - shift)) - 1);
    const auto digit = [shift, digit_mask](Event event) {
        return static_cast<std::size_t>((event >> shift) & digit_mask);
    };
    std::array<std::size_t, std::size_t{1} << kDigitBits> next{};
    for (const Event* at = first; at != last; ++at) {
        ++next[digit(*at)];
    }
    std::array<std::size_t, std::size_t{1} << kDigitBits> ends{};
    std::size_t total = 0;
    for (std::size_t bucket = 0; bucket < next.size(); ++bucket) {
        total += std::exchange(next[bucket], total);
        ends[bucket] = total;
    }
    for (std::size_t bucket = 0; bucket < next.size(); ++bucket) {
        while (next[bucket] < ends[bucket]) {
            Event event = first[next[bucket]];
            for (std::size_t home = digit(event); home != bucket; home = digit(event)) {
                std::swap(event, first[next[home]++]);
            }
            first[next[bucket]++] = event;
        }
    }
    std::size_t begin = 0;
    for (const std::size_t end : ends) {
        sort_below(first + begin, first + end, shift);
        begin = end;
    }
}

template <typename Event>
void sort_events(std::vector<Event>& events) {
    if (events.empty()) {
        return;
    }
    const Event largest = *std::max_element(events.begin(), events.end());
    sort_below(events.data(), events.data() + events.size(),
               static_cast<unsigned>(std::bit_width(largest)));
}

template <typename Event>
ExchangeRoleCycles count_roles(std::span<const vek_package::ProfileExchangeActivity> activities,
                               std::uint64_t event_cycles) {
    std::vector<Event> events;
    events.reserve(2 * activities.size());
    for (const auto& activity : activities) {
        const std::uint64_t start = std::min<std::uint64_t>(activity.start_cycle, event_cycles);
        const std::uint64_t end = std::min<std::uint64_t>(activity.end_cycle, event_cycles);
        const auto role = static_cast<unsigned>(activity.kind);
        if (end <= start || role > 2) {
            continue;  // empty, reversed, outside the window, or a kind outside the three
        }
        events.push_back(make_event<Event>(start, role, false));
        events.push_back(make_event<Event>(end, role, true));
    }
    sort_events(events);

    // Depths of open activities per role. Every entry first classifies the segment from the
    // previous entry's position to its own with the depths as they stand, then applies its own
    // change; entries that share a position classify segments of length 0, which add nothing,
    // so the outcome equals classifying once per distinct position. The additions multiply by
    // the role tests instead of branching on them, as the depths change unpredictably.
    std::array<std::int32_t, 3> depth{};
    std::uint64_t send = 0;
    std::uint64_t receive = 0;
    std::uint64_t simultaneous = 0;
    std::uint64_t partner_busy = 0;
    std::uint64_t idle = 0;
    std::uint64_t cursor = 0;
    for (const Event event : events) {
        const std::uint64_t time = event >> kCodeBits;
        const std::uint64_t cycles = time - cursor;  // positions ascend, so never below 0
        const std::uint64_t sending = depth[0] > 0;
        const std::uint64_t receiving = depth[1] > 0;
        const std::uint64_t partner = depth[2] > 0;
        send += cycles * sending;
        receive += cycles * receiving;
        simultaneous += cycles * (sending & receiving);
        partner_busy += cycles * partner;
        idle += cycles * (1 - (sending | receiving | partner));
        const auto code = static_cast<unsigned>(event & ((1u << kCodeBits) - 1));
        depth[code >> 1] += 1 - 2 * static_cast<std::int32_t>(code & 1);
        cursor = time;
    }
    idle += event_cycles > cursor ? event_cycles - cursor : 0;
    return {send, receive, simultaneous, partner_busy, idle};
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const ExchangeRoleCycles& cycles) {
    return out << "ExchangeRoleCycles { send: " << cycles.send << ", receive: " << cycles.receive
               << ", simultaneous: " << cycles.simultaneous
               << ", partner_busy: " << cycles.partner_busy << ", idle: " << cycles.idle << " }";
}

ExchangeRoleCycles exchange_role_cycles(
    std::span<const vek_package::ProfileExchangeActivity> activities, std::uint64_t event_cycles) {
    if (event_cycles < kNarrowWindow) {
        return count_roles<std::uint32_t>(activities, event_cycles);
    }
    return count_roles<std::uint64_t>(activities, event_cycles);
}

}  // namespace vek_profile
