#include "vek_profile/exchange_roles.h"

#include <algorithm>
#include <array>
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

// Sorts ascending. Short lists go to std::sort; longer ones to a least-significant-digit radix
// sort over 11-bit digits, which costs a fixed number of passes with no data-dependent branches,
// so the cost per entry stays flat from thousands to millions of activities.
template <typename Event>
void sort_events(std::vector<Event>& events) {
    constexpr std::size_t kRadixFrom = 1024;
    if (events.size() < kRadixFrom) {
        std::sort(events.begin(), events.end());
        return;
    }
    constexpr unsigned kDigitBits = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
    constexpr unsigned kBits = 8 * sizeof(Event);
    const Event largest = *std::max_element(events.begin(), events.end());
    std::vector<Event> scratch(events.size());
    std::vector<std::size_t> counts(kBuckets);
    for (unsigned shift = 0; shift < kBits && (largest >> shift) != 0; shift += kDigitBits) {
        std::fill(counts.begin(), counts.end(), 0);
        for (const Event event : events) {
            ++counts[(event >> shift) & (kBuckets - 1)];
        }
        if (counts[(events.front() >> shift) & (kBuckets - 1)] == events.size()) {
            continue;  // every entry has this digit: the pass would not move anything
        }
        std::size_t next = 0;
        for (std::size_t& count : counts) {
            next += std::exchange(count, next);
        }
        for (const Event event : events) {
            scratch[counts[(event >> shift) & (kBuckets - 1)]++] = event;
        }
        events.swap(scratch);
    }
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
