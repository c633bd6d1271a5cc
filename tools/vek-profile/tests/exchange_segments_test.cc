// The role runs of an exchange window: disjoint, ascending, and adding up per role to the counts
// of exchange_role_cycles.
#include "exchange_segments.h"

#include <gtest/gtest.h>

#include <vector>

#include "check_runner/seeded_rng.h"
#include "vek_profile/exchange_roles.h"

namespace vek_profile_cli {
namespace {

using vek_package::ProfileExchangeActivity;
using Kind = vek_package::ProfileExchangeActivityKind;

// Segments are half-open and carry the set of roles active throughout. Send [2,5) with receive
// [4,8) is cut at 4 and 5, giving send, both, then receive.
TEST(ExchangeSegments, CutsTheWindowAtEveryChangeOfRoles) {
    constexpr std::uint8_t S = kRoleSend, R = kRoleReceive, P = kRolePartnerBusy;
    // In the clamping case the window is 8, so receive [1,12) becomes [1,8). Send [5,2) is
    // reversed, [3,3) is empty and [9,12) starts after the window, so none of them leaves a
    // segment or a cut.
    struct Case {
        const char* name;
        std::vector<ProfileExchangeActivity> activities;
        std::uint64_t event_cycles;
        // In ascending order, with idle stretches left out rather than listed with an empty role
        // set.
        std::vector<RoleSegment> segments;
    } cases[] = {
        {"no activity", {}, 10, {}},
        {"send and receive overlap",
         {{Kind::Send, 2, 5}, {Kind::Receive, 4, 8}},
         10,
         {{2, 4, S}, {4, 5, S | R}, {5, 8, R}}},
        {"touching runs of one role join",
         {{Kind::Send, 0, 4}, {Kind::Send, 4, 6}},
         6,
         {{0, 6, S}}},
        {"touching runs of two roles stay apart",
         {{Kind::Send, 0, 4}, {Kind::Receive, 4, 6}},
         6,
         {{0, 4, S}, {4, 6, R}}},
        {"partner busy over a send",
         {{Kind::Send, 2, 6}, {Kind::PartnerBusy, 4, 9}},
         10,
         {{2, 4, S}, {4, 6, S | P}, {6, 9, P}}},
        {"clamped to the window, empty and reversed dropped",
         {{Kind::Receive, 1, 12}, {Kind::Send, 5, 2}, {Kind::Send, 3, 3}, {Kind::Send, 9, 12}},
         8,
         {{1, 8, R}}},
        {"a zero window", {{Kind::Send, 0, 5}}, 0, {}},
        {"a gap stays idle", {{Kind::Send, 0, 2}, {Kind::Send, 5, 7}}, 10, {{0, 2, S}, {5, 7, S}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(exchange_role_segments(c.activities, c.event_cycles), c.segments) << c.name;
    }
}

// Checks the segments by their own rules first, then sums them per role and compares with
// exchange_role_cycles, so the two functions must agree on clamping, overlaps and dropped
// activities.
TEST(ExchangeSegments, RolesAddUpToTheEngineCountsOnRandomWindows) {
    // Fixed, so that a failing iteration can be repeated.
    const std::uint64_t seed = 0x5E6D656E7473;
    check_runner::SeededRng rng(seed);
    for (int iteration = 0; iteration < 2000; ++iteration) {
        // Zero is included, so empty windows occur, as do empty activity lists below.
        const std::uint32_t event_cycles = rng.u32_closed(0, 120);
        std::vector<ProfileExchangeActivity> activities(rng.size_closed(0, 12));
        for (ProfileExchangeActivity& activity : activities) {
            // The upper bound is excluded: this yields 0, 1 or 2, and relies on the kinds having
            // those values.
            activity.kind = static_cast<Kind>(rng.u8_half_open(0, 3));
            activity.start_cycle = rng.u32_closed(0, 130);  // some past the window, some reversed
            activity.end_cycle = rng.u32_closed(0, 130);
        }
        const std::vector<RoleSegment> segments = exchange_role_segments(activities, event_cycles);
        vek_profile::ExchangeRoleCycles sums;
        std::uint64_t covered = 0;
        std::uint64_t previous_end = 0;
        for (std::size_t i = 0; i < segments.size(); ++i) {
            const RoleSegment& segment = segments[i];
            ASSERT_LT(segment.start, segment.end) << "seed " << seed << " iteration " << iteration;
            // Equality is allowed, since segments may touch where the roles change.
            ASSERT_LE(previous_end, segment.start) << "iteration " << iteration;
            ASSERT_LE(segment.end, event_cycles) << "iteration " << iteration;
            ASSERT_NE(segment.roles, 0) << "iteration " << iteration;
            // Two touching segments with the same roles should have been joined into one.
            if (i > 0 && segments[i - 1].end == segment.start) {
                ASSERT_NE(segments[i - 1].roles, segment.roles) << "iteration " << iteration;
            }
            previous_end = segment.end;
            const std::uint64_t length = segment.end - segment.start;
            // Counted once per segment whatever its roles, unlike the sums below: one cycle of
            // send and receive adds 1 to send, receive and simultaneous, but only 1 here.
            covered += length;
            sums.send += (segment.roles & kRoleSend) ? length : 0;
            sums.receive += (segment.roles & kRoleReceive) ? length : 0;
            sums.simultaneous +=
                (segment.roles & kRoleSend) && (segment.roles & kRoleReceive) ? length : 0;
            sums.partner_busy += (segment.roles & kRolePartnerBusy) ? length : 0;
        }
        // Cannot wrap below zero, because the assertions above have shown the segments to be
        // disjoint and inside the window. A window of 10 with [2,8) covered leaves 4.
        sums.idle = event_cycles - covered;
        ASSERT_EQ(sums, vek_profile::exchange_role_cycles(activities, event_cycles))
            << "seed " << seed << " iteration " << iteration;
    }
}

// Names are joined in a fixed order, send, receive, partner busy, and the empty set has a name of
// its own.
TEST(ExchangeSegments, NamesEverySetOfRoles) {
    EXPECT_EQ(role_set_name(0), "idle");
    EXPECT_EQ(role_set_name(kRoleSend), "send");
    EXPECT_EQ(role_set_name(kRoleSend | kRoleReceive), "send + receive");
    EXPECT_EQ(role_set_name(kRoleReceive | kRolePartnerBusy), "receive + partner busy");
    EXPECT_EQ(role_set_name(kRoleSend | kRoleReceive | kRolePartnerBusy),
              "send + receive + partner busy");
}

}  // namespace
}  // namespace vek_profile_cli
