// Fuzzes exchange_role_cycles: any activity list of up to 1024 (overlapping, nested, empty,
// reversed, reaching past the window) and any window. For windows up to a few thousand cycles the
// result must equal a cycle-by-cycle count; for every window it must equal the counts that follow
// from interval unions (idle = window - covered, simultaneous = |send| + |receive| - |send or
// receive|), and it must not depend on the order of the activities. A profile's exchange report
// over its store must equal the report over the profile.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "property_check.h"
#include "vek_package/profile_store.h"
#include "vek_profile/exchange_report.h"
#include "vek_profile/exchange_roles.h"

namespace {

using vek_package::ProfileExchangeActivity;
using vek_package::ProfileExchangeActivityKind;
using vek_profile::ExchangeRoleCycles;
using Interval = std::pair<std::uint64_t, std::uint64_t>;

constexpr std::uint64_t kCycleByCycleWindow = 4096;

// A counter value that usually lies in or just past the window, so that activities overlap.
std::uint32_t activity_cycle(vek_fuzz::FuzzInput& input, std::uint64_t event_cycles) {
    if (input.below(4) == 0) {
        return input.u32();
    }
    const std::uint64_t bound = std::min<std::uint64_t>(event_cycles, 0xFFFFFFF0u) + 3;
    return static_cast<std::uint32_t>(input.u32() % bound);
}

std::uint64_t decode_window(vek_fuzz::FuzzInput& input) {
    switch (input.below(8)) {
        case 0:
            return input.u64();
        case 1:
            return input.u32();
        default:
            return input.below_wide(kCycleByCycleWindow + 1);
    }
}

std::vector<ProfileExchangeActivity> decode_activities(vek_fuzz::FuzzInput& input,
                                                       std::uint64_t event_cycles) {
    std::vector<ProfileExchangeActivity> activities(input.below(65));
    for (auto& activity : activities) {
        activity.kind = static_cast<ProfileExchangeActivityKind>(input.below(3));
        activity.start_cycle = activity_cycle(input, event_cycles);
        activity.end_cycle = activity_cycle(input, event_cycles);
    }
    // When the input goes on, the list may be repeated, each copy moved by a further step: long
    // lists are counted another way than short ones, and this reaches them too. (Run-out input
    // reads 0, so shorter inputs decode as before.)
    if (input.below(4) == 3) {
        const std::size_t copies = 2 + input.below(15);
        const std::uint32_t step = activity_cycle(input, event_cycles);
        const std::size_t original = activities.size();
        for (std::size_t copy = 1; copy < copies; ++copy) {
            const std::uint64_t moved = std::uint64_t{step} * copy;
            for (std::size_t i = 0; i < original; ++i) {
                ProfileExchangeActivity activity = activities[i];
                activity.start_cycle = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(activity.start_cycle + moved, 0xFFFFFFFFu));
                activity.end_cycle = static_cast<std::uint32_t>(
                    std::min<std::uint64_t>(activity.end_cycle + moved, 0xFFFFFFFFu));
                activities.push_back(activity);
            }
        }
    }
    return activities;
}

ExchangeRoleCycles count_cycle_by_cycle(const std::vector<ProfileExchangeActivity>& activities,
                                        std::uint64_t event_cycles) {
    ExchangeRoleCycles expected;
    for (std::uint64_t cycle = 0; cycle < event_cycles; ++cycle) {
        bool send = false;
        bool receive = false;
        bool busy = false;
        for (const auto& activity : activities) {
            if (activity.start_cycle <= cycle && cycle < activity.end_cycle) {
                send |= activity.kind == ProfileExchangeActivityKind::Send;
                receive |= activity.kind == ProfileExchangeActivityKind::Receive;
                busy |= activity.kind == ProfileExchangeActivityKind::PartnerBusy;
            }
        }
        expected.send += send ? 1 : 0;
        expected.receive += receive ? 1 : 0;
        expected.simultaneous += send && receive ? 1 : 0;
        expected.partner_busy += busy ? 1 : 0;
        expected.idle += !send && !receive && !busy ? 1 : 0;
    }
    return expected;
}

std::uint64_t covered_cycles(std::vector<Interval> intervals) {
    std::sort(intervals.begin(), intervals.end());
    std::uint64_t total = 0;
    std::uint64_t run_start = 0;
    std::uint64_t run_end = 0;
    for (const auto& [start, end] : intervals) {
        if (start > run_end) {
            total += run_end - run_start;
            run_start = start;
        }
        run_end = std::max(run_end, end);
    }
    return total + (run_end - run_start);
}

// The activities of the chosen kinds, clamped to the window; empty ones left out.
std::vector<Interval> clamped(const std::vector<ProfileExchangeActivity>& activities,
                              std::uint64_t event_cycles, bool send, bool receive, bool busy) {
    std::vector<Interval> intervals;
    for (const auto& activity : activities) {
        const bool chosen = (send && activity.kind == ProfileExchangeActivityKind::Send) ||
                            (receive && activity.kind == ProfileExchangeActivityKind::Receive) ||
                            (busy && activity.kind == ProfileExchangeActivityKind::PartnerBusy);
        const std::uint64_t start = std::min<std::uint64_t>(activity.start_cycle, event_cycles);
        const std::uint64_t end = std::min<std::uint64_t>(activity.end_cycle, event_cycles);
        if (chosen && start < end) {
            intervals.emplace_back(start, end);
        }
    }
    return intervals;
}

ExchangeRoleCycles count_by_unions(const std::vector<ProfileExchangeActivity>& activities,
                                   std::uint64_t event_cycles) {
    const std::uint64_t send =
        covered_cycles(clamped(activities, event_cycles, true, false, false));
    const std::uint64_t receive =
        covered_cycles(clamped(activities, event_cycles, false, true, false));
    const std::uint64_t either =
        covered_cycles(clamped(activities, event_cycles, true, true, false));
    const std::uint64_t any = covered_cycles(clamped(activities, event_cycles, true, true, true));
    ExchangeRoleCycles expected;
    expected.send = send;
    expected.receive = receive;
    expected.simultaneous = send + receive - either;
    expected.partner_busy = covered_cycles(clamped(activities, event_cycles, false, false, true));
    expected.idle = event_cycles - any;
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vek_fuzz::FuzzInput input(data, size);
    const std::uint64_t event_cycles = decode_window(input);
    auto activities = decode_activities(input, event_cycles);

    const ExchangeRoleCycles result = vek_profile::exchange_role_cycles(activities, event_cycles);

    FUZZ_REQUIRE(result.send <= event_cycles);
    FUZZ_REQUIRE(result.receive <= event_cycles);
    FUZZ_REQUIRE(result.simultaneous <= std::min(result.send, result.receive));
    FUZZ_REQUIRE(result.partner_busy <= event_cycles);
    FUZZ_REQUIRE(result.idle <= event_cycles);
    FUZZ_REQUIRE_EQ(result, count_by_unions(activities, event_cycles));
    if (event_cycles <= kCycleByCycleWindow) {
        FUZZ_REQUIRE_EQ(result, count_cycle_by_cycle(activities, event_cycles));
    }

    // A window that a step can hold: the whole-profile report over a profile of two tiles that
    // run the step (and one other), and over its store, where the counts are worked out once.
    if (event_cycles <= 0xFFFFFFFFu) {
        vek_package::ProfileStep step;
        step.kind = vek_package::ProfileStepKind::Exchange;
        step.exchange_activities = activities;
        step.exchange_event_cycles = static_cast<std::uint32_t>(event_cycles);
        vek_package::ProfileStep other = step;
        other.phase = 1;
        other.exchange_activities.clear();
        vek_package::ProfileReport report;
        for (std::uint32_t tile = 0; tile < 2; ++tile) {
            report.tiles.push_back({tile, {{step, 0, 5}, {other, 5, 9}, {step, 9, 12}}});
        }
        const vek_profile::ExchangeReport owning = vek_profile::exchange_report(report, {});
        FUZZ_REQUIRE_EQ(owning.steps.size(), 6u);
        FUZZ_REQUIRE_EQ(owning.steps[2].cycles, result);
        FUZZ_REQUIRE(vek_profile::exchange_report(vek_package::store_from_report(report), {}) ==
                     owning);
    }

    std::reverse(activities.begin(), activities.end());
    FUZZ_REQUIRE_EQ(vek_profile::exchange_role_cycles(activities, event_cycles), result);
    return 0;
}
