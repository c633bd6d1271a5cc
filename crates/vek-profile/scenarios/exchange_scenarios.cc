/*
 * Compares `exchange_role_cycles` with a slow reference on random activity lists. The reference
 * visits the event cycle by cycle and asks which kinds are active, so its totals need no interval
 * merging or sorting. Both sides get the same list, and a mismatch reports its iteration number.
 */
#include <cstdint>
#include <string>
#include <vector>

#include "check_runner/assert.h"
#include "check_runner/seeded_rng.h"
#include "scenarios.h"
#include "vek_profile/exchange_roles.h"

namespace vek_profile::tests {

using vek_package::ProfileExchangeActivity;
using vek_package::ProfileExchangeActivityKind;

void randomized_exchange_role_accounting_tracks_simultaneous_intervals() {
    // A fixed seed repeats the same cases on each run, so a reported iteration can be reproduced.
    check_runner::SeededRng rng(0x65786368726F6C65ull);
    for (int iteration = 0; iteration < 256; ++iteration) {
        const std::uint32_t event_cycles = rng.u32_closed(1, 200);
        const std::size_t count = rng.size_closed(0, 40);
        std::vector<ProfileExchangeActivity> activities;
        activities.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            ProfileExchangeActivity activity;
            // The start is drawn below `event_cycles` and before the end, which depends on it. The
            // end is then at least one cycle later and at most `event_cycles`, so no activity is
            // empty or leaves the event.
            activity.start_cycle = rng.u32_half_open(0, event_cycles);
            activity.kind = static_cast<ProfileExchangeActivityKind>(rng.u8_half_open(0, 3));
            activity.end_cycle = rng.u32_closed(activity.start_cycle + 1, event_cycles);
            activities.push_back(activity);
        }

        ExchangeRoleCycles expected;
        for (std::uint32_t cycle = 0; cycle < event_cycles; ++cycle) {
            bool send = false;
            bool receive = false;
            bool partner_busy = false;
            for (const auto& activity : activities) {
                if (activity.start_cycle <= cycle && cycle < activity.end_cycle) {
                    // Or-ing into a flag counts a cycle once per kind, however many activities of
                    // that kind overlap there.
                    send |= activity.kind == ProfileExchangeActivityKind::Send;
                    receive |= activity.kind == ProfileExchangeActivityKind::Receive;
                    partner_busy |= activity.kind == ProfileExchangeActivityKind::PartnerBusy;
                }
            }
            expected.send += send;
            expected.receive += receive;
            expected.partner_busy += partner_busy;
            // A simultaneous cycle also stays in both role totals: send 0..4 with receive 2..6
            // gives send 4, receive 4 and simultaneous 2.
            expected.simultaneous += send && receive;
            expected.idle += !send && !receive && !partner_busy;
        }

        const ExchangeRoleCycles result =
            exchange_role_cycles(activities, static_cast<std::uint64_t>(event_cycles));
        CHECK_EQ(result, expected, "iteration " + std::to_string(iteration));
    }
}

}  // namespace vek_profile::tests
