#include "vek_profile/exchange_roles.h"

#include <algorithm>
#include <vector>

namespace vek_profile {
namespace {

// One end point of a clamped activity: the position and the change it makes to each depth.
struct Event {
    std::uint64_t position;
    std::int32_t send;
    std::int32_t receive;
    std::int32_t partner_busy;
};

}  // namespace

std::ostream& operator<<(std::ostream& out, const ExchangeRoleCycles& cycles) {
    return out << "ExchangeRoleCycles { send: " << cycles.send << ", receive: " << cycles.receive
               << ", simultaneous: " << cycles.simultaneous
               << ", partner_busy: " << cycles.partner_busy << ", idle: " << cycles.idle << " }";
}

ExchangeRoleCycles exchange_role_cycles(
    std::span<const vek_package::ProfileExchangeActivity> activities, std::uint64_t event_cycles) {
    using vek_package::ProfileExchangeActivityKind;

    std::vector<Event> events;
    events.reserve(2 * activities.size());
    for (const auto& activity : activities) {
        const std::uint64_t start = std::min<std::uint64_t>(activity.start_cycle, event_cycles);
        const std::uint64_t end = std::min<std::uint64_t>(activity.end_cycle, event_cycles);
        if (end <= start) {
            continue;
        }
        const std::int32_t send = activity.kind == ProfileExchangeActivityKind::Send;
        const std::int32_t receive = activity.kind == ProfileExchangeActivityKind::Receive;
        const std::int32_t partner_busy = activity.kind == ProfileExchangeActivityKind::PartnerBusy;
        if (send + receive + partner_busy == 0) {
            continue;  // a kind outside the three (only reachable by casting) covers nothing
        }
        events.push_back({start, send, receive, partner_busy});
        events.push_back({end, -send, -receive, -partner_busy});
    }
    std::sort(events.begin(), events.end(),
              [](const Event& a, const Event& b) { return a.position < b.position; });

    ExchangeRoleCycles totals;
    std::int32_t send_depth = 0;
    std::int32_t receive_depth = 0;
    std::int32_t partner_busy_depth = 0;
    std::uint64_t cursor = 0;
    std::size_t index = 0;
    while (index < events.size()) {
        const std::uint64_t time = events[index].position;
        const std::uint64_t cycles = time > cursor ? time - cursor : 0;
        // The segment [cursor, time) is classified before any event at `time` applies.
        if (send_depth > 0) {
            totals.send += cycles;
        }
        if (receive_depth > 0) {
            totals.receive += cycles;
        }
        if (send_depth > 0 && receive_depth > 0) {
            totals.simultaneous += cycles;
        }
        if (partner_busy_depth > 0) {
            totals.partner_busy += cycles;
        }
        if (send_depth == 0 && receive_depth == 0 && partner_busy_depth == 0) {
            totals.idle += cycles;
        }
        while (index < events.size() && events[index].position == time) {
            send_depth += events[index].send;
            receive_depth += events[index].receive;
            partner_busy_depth += events[index].partner_busy;
            ++index;
        }
        cursor = time;
    }
    totals.idle += event_cycles > cursor ? event_cycles - cursor : 0;
    return totals;
}

}  // namespace vek_profile
