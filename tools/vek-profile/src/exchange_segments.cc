/*
 * Cuts overlapping exchange activities into consecutive runs by sweeping over their sorted start
 * and end positions. Each activity that covers some cycles adds an opening and a closing edge. The
 * sweep counts the open activities per role and, at each distinct position, records the run that
 * led up to it before applying the edges found there.
 */
#include "exchange_segments.h"

#include <algorithm>
#include <utility>

namespace vek_profile_cli {

std::vector<RoleSegment> exchange_role_segments(
    std::span<const vek_package::ProfileExchangeActivity> activities, std::uint64_t event_cycles) {
    // (position, role bit, +1 opens / -1 closes)
    struct Edge {
        std::uint64_t position;
        std::uint8_t role;
        int delta;
    };
    std::vector<Edge> edges;
    edges.reserve(activities.size() * 2);
    for (const vek_package::ProfileExchangeActivity& activity : activities) {
        // An activity wholly past the window shrinks to nothing: with 100 event cycles, 120 to 150
        // becomes 100 to 100 and is dropped below.
        const std::uint64_t start = std::min<std::uint64_t>(activity.start_cycle, event_cycles);
        const std::uint64_t end = std::min<std::uint64_t>(activity.end_cycle, event_cycles);
        if (end <= start) {
            continue;
        }
        std::uint8_t role = kRolePartnerBusy;
        if (activity.kind == vek_package::ProfileExchangeActivityKind::Send) {
            role = kRoleSend;
        } else if (activity.kind == vek_package::ProfileExchangeActivityKind::Receive) {
            role = kRoleReceive;
        }
        edges.push_back({start, role, +1});
        edges.push_back({end, role, -1});
    }
    // The order among edges at one position does not matter, since the sweep applies them all
    // together.
    std::sort(edges.begin(), edges.end(),
              [](const Edge& a, const Edge& b) { return a.position < b.position; });

    std::vector<RoleSegment> segments;
    // Counts rather than flags, so a role stays open until the last of its overlapping activities
    // ends.
    int open[3] = {0, 0, 0};  // send, receive, partner busy
    const auto roles_open = [&] {
        return static_cast<std::uint8_t>((open[0] > 0 ? kRoleSend : 0) |
                                         (open[1] > 0 ? kRoleReceive : 0) |
                                         (open[2] > 0 ? kRolePartnerBusy : 0));
    };
    std::uint64_t cursor = 0;
    std::size_t index = 0;
    while (index < edges.size()) {
        const std::uint64_t position = edges[index].position;
        // Read before this position's edges are applied, so it describes the cycles from cursor to
        // position. Send 0 to 10 with receive 4 to 12 gives send 0 to 4, both 4 to 10 and receive
        // 10 to 12.
        const std::uint8_t roles = roles_open();
        if (roles != 0 && position > cursor) {
            // Extends the last run when the roles did not change, so sends 0 to 5 and 5 to 9 form
            // one run.
            if (!segments.empty() && segments.back().end == cursor &&
                segments.back().roles == roles) {
                segments.back().end = position;
            } else {
                segments.push_back({cursor, position, roles});
            }
        }
        for (; index < edges.size() && edges[index].position == position; ++index) {
            const std::uint8_t role = edges[index].role;
            open[role == kRoleSend ? 0 : (role == kRoleReceive ? 1 : 2)] += edges[index].delta;
        }
        cursor = position;
    }
    return segments;
}

std::string_view role_set_name(std::uint8_t roles) {
    static constexpr std::string_view kNames[] = {"idle",
                                                  "send",
                                                  "receive",
                                                  "send + receive",
                                                  "partner busy",
                                                  "send + partner busy",
                                                  "receive + partner busy",
                                                  "send + receive + partner busy"};
    // The role bits serve as the index; the mask keeps it within the eight names.
    return kNames[roles & 7];
}

}  // namespace vek_profile_cli
