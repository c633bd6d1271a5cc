/*
 * Tests how exchange_role_cycles splits a window of event_cycles into send, receive, simultaneous,
 * partner-busy and idle cycles. A table pins hand-worked results at the edges, and three seeded
 * random tests compare the result with a slower reference. The references trade generality for
 * cost: a loop over every cycle for windows up to 300, difference arrays for long lists, and
 * interval unions for windows too long to walk. They share no code with each other, and a mismatch
 * prints the seed and iteration.
 */
#include "vek_profile/exchange_roles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <utility>
#include <vector>

#include "check_runner/seeded_rng.h"

namespace vek_profile {
namespace {

using vek_package::ProfileExchangeActivity;
using vek_package::ProfileExchangeActivityKind;
constexpr auto kSend = ProfileExchangeActivityKind::Send;
constexpr auto kReceive = ProfileExchangeActivityKind::Receive;
constexpr auto kBusy = ProfileExchangeActivityKind::PartnerBusy;

// The reference: classify each cycle of the window on its own.
ExchangeRoleCycles count_cycle_by_cycle(const std::vector<ProfileExchangeActivity>& activities,
                                        std::uint64_t event_cycles) {
    // The sums start from the default value, so this relies on a default ExchangeRoleCycles being
    // all zero, which TextForm checks.
    ExchangeRoleCycles expected;
    for (std::uint64_t cycle = 0; cycle < event_cycles; ++cycle) {
        // One flag per role, not a counter: sends over [1, 3) and [2, 5) both cover cycle 2, yet
        // that cycle adds one to send, giving 4 in total.
        bool send = false, receive = false, busy = false;
        for (const auto& a : activities) {
            // Activities are half-open. {4, 4} and the reversed {5, 2} satisfy this for no cycle,
            // so they need no case of their own, and cycles past the window are never asked about.
            if (a.start_cycle <= cycle && cycle < a.end_cycle) {
                send |= a.kind == kSend;
                receive |= a.kind == kReceive;
                busy |= a.kind == kBusy;
            }
        }
        expected.send += send;
        expected.receive += receive;
        // A simultaneous cycle is also in send and in receive, so the five fields may add up to
        // more than the window. With send [2, 5) and receive [4, 8) in 10 cycles, cycle 4 is in
        // all three: 3, 4, 1, and idle is 0, 1, 8 and 9.
        expected.simultaneous += send && receive;
        // Partner busy does not displace a send or receive in the same cycle. Send [2, 6) with
        // busy [4, 9) gives 4 and 5, and cycles 4 and 5 count in both.
        expected.partner_busy += busy;
        expected.idle += !send && !receive && !busy;
    }
    return expected;
}

// Rows whose windows are too long for the random tests' per-cycle references are worked by hand.
// In the 2^29 - 1 row the send covers all but the first 5 cycles, the receive covers the last 2 of
// them, and so simultaneous is 2 and idle 5. In the last row the activity ends at 2^32 - 1 in a
// window of 2^32 + 5, which leaves 6 idle cycles.
TEST(ExchangeRoleCycles, Table) {
    struct Case {
        const char* name;
        std::vector<ProfileExchangeActivity> activities;
        std::uint64_t event_cycles;
        // Filled by position: send, receive, simultaneous, partner_busy, idle. Reordering the
        // struct's fields would silently change what every row means.
        ExchangeRoleCycles expected;
    } cases[] = {
        {"no activities", {}, 12, {0, 0, 0, 0, 12}},
        {"empty window", {{kSend, 0, 5}, {kReceive, 1, 3}}, 0, {0, 0, 0, 0, 0}},
        {"empty activity", {{kSend, 4, 4}}, 9, {0, 0, 0, 0, 9}},
        {"reversed activity", {{kSend, 5, 2}}, 9, {0, 0, 0, 0, 9}},
        {"reaches past the window", {{kReceive, 1, 12}}, 8, {0, 7, 0, 0, 1}},
        {"starts at the window end", {{kReceive, 8, 12}}, 8, {0, 0, 0, 0, 8}},
        {"send and receive overlap", {{kSend, 2, 5}, {kReceive, 4, 8}}, 10, {3, 4, 1, 0, 4}},
        {"send under partner busy", {{kSend, 2, 6}, {kBusy, 4, 9}}, 10, {4, 0, 0, 5, 3}},
        {"overlapping sends count once", {{kSend, 1, 3}, {kSend, 2, 5}}, 6, {4, 0, 0, 0, 2}},
        {"touching at one position", {{kSend, 0, 4}, {kReceive, 4, 6}}, 6, {4, 2, 0, 0, 0}},
        {"touching, other input order", {{kReceive, 4, 6}, {kSend, 0, 4}}, 6, {4, 2, 0, 0, 0}},
        {"nested", {{kReceive, 0, 10}, {kReceive, 2, 3}, {kSend, 5, 6}}, 10, {1, 10, 1, 0, 0}},
        // Codes of a window below 2^29 cycles are packed in 32 bits: an activity reaching the
        // window's end on either side of that width.
        {"window of 2^29 - 1 cycles, activities to its end",
         {{kSend, 5, (1u << 29) - 1}, {kReceive, (1u << 29) - 3, (1u << 29) - 1}},
         (1u << 29) - 1,
         {(1u << 29) - 6, 2, 2, 0, 5}},
        {"window of 2^29 cycles, activities to its end",
         {{kSend, 5, 1u << 29}, {kReceive, (1u << 29) - 2, 1u << 29}},
         1u << 29,
         {(1u << 29) - 5, 2, 2, 0, 5}},
        {"window of 2^29 + 1 cycles, activities to its end",
         {{kSend, 5, (1u << 29) + 1}, {kReceive, (1u << 29) - 1, (1u << 29) + 1}},
         (1u << 29) + 1,
         {(1u << 29) - 4, 2, 2, 0, 5}},
        {"full 32-bit range",
         {{kSend, 0, 0xFFFFFFFFu}},
         0x1'0000'0000ull + 5,
         {0xFFFFFFFFull, 0, 0, 0, 6}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exchange_role_cycles(c.activities, c.event_cycles), c.expected) << c.name;
    }
}

// The values are those of the table's overlap row. Send and idle are both 4 or near it, but send,
// receive and simultaneous differ, so swapping those names in the text fails here.
TEST(ExchangeRoleCycles, TextForm) {
    std::ostringstream out;
    out << ExchangeRoleCycles{3, 4, 1, 0, 4};
    EXPECT_EQ(
        out.str(),
        "ExchangeRoleCycles { send: 3, receive: 4, simultaneous: 1, partner_busy: 0, idle: 4 }");
    EXPECT_EQ(ExchangeRoleCycles{}, (ExchangeRoleCycles{0, 0, 0, 0, 0}));
}

// Small windows with up to 60 activities make overlaps of all three kinds frequent. A window of 0
// cycles and an empty list are within the drawn ranges.
TEST(ExchangeRoleCycles, MatchesACycleByCycleCountOnRandomInputs) {
    const std::uint64_t seed = 20261216;
    check_runner::SeededRng rng(seed);
    for (int iteration = 0; iteration < 2000; ++iteration) {
        const std::uint64_t event_cycles = rng.u32_closed(0, 300);
        const std::size_t count = rng.size_closed(0, 60);
        std::vector<ProfileExchangeActivity> activities(count);
        for (auto& a : activities) {
            // Deliberately hostile: empty, reversed and out-of-window intervals too.
            a.kind = static_cast<ProfileExchangeActivityKind>(rng.u8_half_open(0, 3));
            // Start and end are drawn independently, which is what yields reversed pairs. The
            // limit of 340 lies above the largest window of 300, so activities can also straddle
            // the window's end or lie wholly beyond it.
            a.start_cycle = rng.u32_closed(0, 340);
            a.end_cycle = rng.u32_closed(0, 340);
        }
        const ExchangeRoleCycles result = exchange_role_cycles(activities, event_cycles);
        ASSERT_EQ(result, count_cycle_by_cycle(activities, event_cycles))
            << "seed " << seed << " iteration " << iteration;
    }
}

// The same classification from per-role difference arrays over the window: linear in the window,
// so lists long enough for the sort's radix passes stay cheap to check.
ExchangeRoleCycles count_by_differences(const std::vector<ProfileExchangeActivity>& activities,
                                        std::uint64_t event_cycles) {
    // One entry more than the window has cycles: an activity clipped to the window's end writes
    // its decrement at index event_cycles. The loop below stops before that entry.
    std::vector<std::array<std::int64_t, 3>> change(event_cycles + 1);
    for (const auto& a : activities) {
        // Clipping keeps both indices inside the array. An activity that starts past the window
        // has both ends moved to event_cycles, so the test below drops it along with empty and
        // reversed ones.
        const std::uint64_t start = std::min<std::uint64_t>(a.start_cycle, event_cycles);
        const std::uint64_t end = std::min<std::uint64_t>(a.end_cycle, event_cycles);
        if (start < end) {
            // The kind's numeric value picks the column, so the enumerators must be 0, 1 and 2; a
            // further kind would write past the array.
            ++change[start][static_cast<std::size_t>(a.kind)];
            --change[end][static_cast<std::size_t>(a.kind)];
        }
    }
    ExchangeRoleCycles expected;
    std::array<std::int64_t, 3> depth{};
    for (std::uint64_t cycle = 0; cycle < event_cycles; ++cycle) {
        for (std::size_t role = 0; role < 3; ++role) {
            // The running sum is the number of activities of this role open in the cycle. Sends
            // [1, 3) and [2, 5) give depths 1, 2, 1, 1 for cycles 1 to 4, and 0 again from cycle
            // 5.
            depth[role] += change[cycle][role];
        }
        // Column order must follow the enumerators Send, Receive, PartnerBusy. Only depth above
        // zero matters, so stacked activities of one role still count a cycle once.
        const bool send = depth[0] > 0, receive = depth[1] > 0, busy = depth[2] > 0;
        expected.send += send;
        expected.receive += receive;
        expected.simultaneous += send && receive;
        expected.partner_busy += busy;
        expected.idle += !send && !receive && !busy;
    }
    return expected;
}

// Covers list lengths that the cycle-by-cycle reference would make slow. The cases vary how
// densely end points fall: thousands within 300 cycles, the same number over 200,000, and lists
// whose entries are identical.
TEST(ExchangeRoleCycles, LongListsMatchADifferenceCount) {
    struct Case {
        const char* name;
        std::uint32_t event_cycles;
        std::size_t most_activities;
        std::uint32_t longest;  // activity length
    } cases[] = {
        {"short window, many equal end points", 300, 3000, 40},
        {"wide window, short activities", 200'000, 5000, 60},
        {"wide window, long activities", 200'000, 5000, 20'000},
        {"every activity alike", 5000, 4000, 0},
    };
    const std::uint64_t seed = 20261217;
    for (const Case& c : cases) {
        // The generator restarts for each case, so adding or reordering cases leaves the inputs of
        // the others unchanged.
        check_runner::SeededRng rng(seed);
        for (int iteration = 0; iteration < 12; ++iteration) {
            // The lower limit keeps every list at 256 activities or more; short lists are left to
            // the other random tests.
            const std::size_t count = rng.size_closed(256, c.most_activities);
            std::vector<ProfileExchangeActivity> activities(count);
            for (auto& a : activities) {
                a.kind = static_cast<ProfileExchangeActivityKind>(rng.u8_half_open(0, 3));
                // A longest of 0 marks the case of identical activities, not one of empty
                // intervals. The drawn kind is overwritten too: every entry becomes a receive over
                // [17, 4000), so the expected counts are 3983 receive and 1017 idle whatever the
                // list's length.
                if (c.longest == 0) {
                    a = {ProfileExchangeActivityKind::Receive, 17, 4000};
                    continue;
                }
                // Starts may fall up to 10 cycles past the window's end. The largest possible end,
                // 200,010 + 20,000, is far below the 32-bit limit, so the sum needs no cap here.
                a.start_cycle = rng.u32_closed(0, c.event_cycles + 10);
                a.end_cycle = a.start_cycle + rng.u32_closed(0, c.longest);
            }
            ASSERT_EQ(exchange_role_cycles(activities, c.event_cycles),
                      count_by_differences(activities, c.event_cycles))
                << c.name << ", seed " << seed << " iteration " << iteration;
        }
    }
}

// The same counts from interval unions, for windows of any length: send, receive and partner
// busy are the lengths of their kinds' unions, simultaneous is |send| + |receive| - |send or
// receive|, idle is the window less the union of everything.
ExchangeRoleCycles count_by_unions(const std::vector<ProfileExchangeActivity>& activities,
                                   std::uint64_t event_cycles) {
    using Interval = std::pair<std::uint64_t, std::uint64_t>;
    // Measures the cycles covered by at least one activity whose kind the predicate accepts. Its
    // cost depends on the number of activities and not on the window's length, which is what makes
    // windows past 2^32 cycles checkable.
    const auto union_length = [&](auto&& wanted) {
        std::vector<Interval> intervals;
        for (const auto& a : activities) {
            const std::uint64_t start = std::min<std::uint64_t>(a.start_cycle, event_cycles);
            const std::uint64_t end = std::min<std::uint64_t>(a.end_cycle, event_cycles);
            if (start < end && wanted(a.kind)) {
                intervals.emplace_back(start, end);
            }
        }
        // The sweep below needs ascending starts: with them, everything before reached is either
        // counted already or a gap that no later interval can fill.
        std::sort(intervals.begin(), intervals.end());
        std::uint64_t length = 0;
        std::uint64_t reached = 0;
        for (const auto& [start, end] : intervals) {
            // An interval that ends at or before reached is nested in what is counted. After [0,
            // 10), the interval [2, 3) adds nothing and must not move reached back.
            if (end > reached) {
                // Only the part beyond reached is new: after [2, 5), the interval [4, 8) adds 8 -
                // 5 = 3, for a length of 6.
                length += end - std::max(start, reached);
                reached = end;
            }
        }
        return length;
    };
    const std::uint64_t send = union_length([](auto kind) { return kind == kSend; });
    const std::uint64_t receive = union_length([](auto kind) { return kind == kReceive; });
    // Everything but partner busy means send or receive, which holds as long as there are just
    // three kinds.
    const std::uint64_t either = union_length([](auto kind) { return kind != kBusy; });
    const std::uint64_t busy = union_length([](auto kind) { return kind == kBusy; });
    const std::uint64_t any = union_length([](auto) { return true; });
    // Send [2, 5) and receive [4, 8) have a union of 6, so simultaneous is 3 + 4 - 6 = 1. Neither
    // unsigned subtraction can wrap: a union is no longer than its parts together, and clipping
    // keeps any within the window.
    return {send, receive, send + receive - either, busy, event_cycles - any};
}

// Windows too long for a count per cycle: sparse windows (few end points per 2^16 codes),
// windows past 2^32 cycles with activities up to the last counter value, one crowded stretch
// beside a few far-off activities, and end points on the multiples of 2^13 cycles.
TEST(ExchangeRoleCycles, WideWindowsMatchIntervalUnions) {
    struct Case {
        const char* name;
        std::uint64_t event_cycles;
        std::size_t most_activities;
        std::uint32_t longest;  // activity length; 0: end points on multiples of 2^13
    } cases[] = {
        {"sparse window", 1u << 31, 600, 1'000'000},
        {"sparse window, short activities", 50'000'000, 2000, 100},
        {"past 2^32 cycles", 0x1'0000'0000ull + 9, 400, 0xFFFFFFFFu},
        {"end points on bucket edges", 1u << 24, 3000, 0},
    };
    const std::uint64_t seed = 20261218;
    // One generator runs through all cases, so changing a case or its number of draws also changes
    // the inputs of the cases after it.
    check_runner::SeededRng rng(seed);
    for (const Case& c : cases) {
        for (int iteration = 0; iteration < 20; ++iteration) {
            const std::size_t count = rng.size_closed(0, c.most_activities);
            // Cycle positions are 32-bit while the window may be longer, hence the cap. In the
            // window of 2^32 + 9 cycles no activity can end after 2^32 - 1, so its last 10 cycles
            // are always idle.
            const auto top = static_cast<std::uint32_t>(
                std::min<std::uint64_t>(c.event_cycles + 10, 0xFFFFFFFFu));
            std::vector<ProfileExchangeActivity> activities(count);
            for (auto& a : activities) {
                a.kind = static_cast<ProfileExchangeActivityKind>(rng.u8_half_open(0, 3));
                if (c.longest == 0) {
                    // For the window of 2^24 cycles this is 2048, and 2048 << 13 is the window's
                    // end itself, so that edge is drawn as well. Independent ends also give empty
                    // and reversed activities.
                    const std::uint32_t edges = top >> 13;
                    a.start_cycle = rng.u32_closed(0, edges) << 13;
                    a.end_cycle = rng.u32_closed(0, edges) << 13;
                    continue;
                }
                a.start_cycle = rng.u32_closed(0, top);
                // Added in 64 bits and then capped: a 32-bit sum could wrap to a small end and
                // turn a long activity into a reversed one, which counts for nothing.
                a.end_cycle = static_cast<std::uint32_t>(std::min<std::uint64_t>(
                    std::uint64_t{a.start_cycle} + rng.u32_closed(0, c.longest), 0xFFFFFFFFu));
            }
            // A crowded stretch beside the spread-out activities in half of the lists.
            if (iteration % 2 == 1) {
                // These 500 sends come on top of most_activities. They all lie within [1000,
                // 1230), so they overlap heavily while the rest of the list is spread over the
                // whole window.
                for (int i = 0; i < 500; ++i) {
                    const std::uint32_t start = rng.u32_closed(1000, 1200);
                    activities.push_back({kSend, start, start + rng.u32_closed(0, 30)});
                }
            }
            ASSERT_EQ(exchange_role_cycles(activities, c.event_cycles),
                      count_by_unions(activities, c.event_cycles))
                << c.name << ", seed " << seed << " iteration " << iteration;
        }
    }
}

}  // namespace
}  // namespace vek_profile
