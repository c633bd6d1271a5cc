// Role accounting of windows with thousands of activities, far beyond what the cycle-by-cycle
// reference of the unit tests can afford, checked against an independent coverage count: per
// role, a difference array over the window gives the number of open activities at each cycle.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "check_runner/seeded_rng.h"
#include "vek_profile/exchange_roles.h"

namespace vek_bench {
namespace {

using vek_package::ProfileExchangeActivity;
using vek_package::ProfileExchangeActivityKind;
using vek_profile::ExchangeRoleCycles;

ExchangeRoleCycles coverage_count(const std::vector<ProfileExchangeActivity>& activities,
                                  std::uint32_t window) {
    std::array<std::vector<std::int64_t>, 3> change;
    for (auto& role : change) {
        role.assign(window + 1, 0);
    }
    for (const auto& activity : activities) {
        const std::uint32_t start = std::min(activity.start_cycle, window);
        const std::uint32_t end = std::min(activity.end_cycle, window);
        if (start < end) {
            auto& role = change[static_cast<std::size_t>(activity.kind)];
            ++role[start];
            --role[end];
        }
    }
    ExchangeRoleCycles expected;
    std::array<std::int64_t, 3> open{};
    for (std::uint32_t cycle = 0; cycle < window; ++cycle) {
        for (std::size_t role = 0; role < 3; ++role) {
            open[role] += change[role][cycle];
        }
        expected.send += open[0] > 0;
        expected.receive += open[1] > 0;
        expected.simultaneous += open[0] > 0 && open[1] > 0;
        expected.partner_busy += open[2] > 0;
        expected.idle += open[0] == 0 && open[1] == 0 && open[2] == 0;
    }
    return expected;
}

TEST(ExchangeRoleCyclesLargeInput, MatchesACoverageCount) {
    struct Case {
        const char* name;
        std::size_t activities;
        std::uint32_t window;
        std::uint32_t longest;  // longest drawn activity, in cycles
    } cases[] = {
        {"sparse", 2000, 200'000, 40},
        {"dense and nested", 5000, 20'000, 3000},
        {"many shared end points", 20'000, 500, 50},
        {"windows of millions of cycles", 50'000, 3'000'000, 5000},
        {"reaching past the window", 3000, 10'000, 20'000},
    };
    const std::uint64_t seed = 0x6c61726765;
    check_runner::SeededRng rng(seed);
    for (const Case& c : cases) {
        std::vector<ProfileExchangeActivity> activities;
        for (std::size_t i = 0; i < c.activities; ++i) {
            const std::uint32_t start = rng.u32_closed(0, c.window + 10);
            const auto kind = static_cast<ProfileExchangeActivityKind>(rng.u8_half_open(0, 3));
            // One in eight is empty or reversed.
            const std::uint32_t end =
                rng.below(8) == 0 ? rng.u32_closed(0, start) : start + rng.u32_closed(1, c.longest);
            activities.push_back({kind, start, end});
        }
        EXPECT_EQ(vek_profile::exchange_role_cycles(activities, c.window),
                  coverage_count(activities, c.window))
            << c.name << " (seed " << seed << ")";
    }
}

}  // namespace
}  // namespace vek_bench
