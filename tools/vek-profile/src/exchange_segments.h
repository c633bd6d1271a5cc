// The cycles of one exchange window cut into runs with one set of roles open: what the trace
// draws on a tile's exchange track. The runs never overlap, so they nest on one track, and the
// cycles of each role add up to the counts of `vek_profile::exchange_role_cycles` for the same
// window. Pure; the result owns its list.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "vek_package/profile.h"

namespace vek_profile_cli {

// Bits of the roles open during a run.
inline constexpr std::uint8_t kRoleSend = 1;
inline constexpr std::uint8_t kRoleReceive = 2;
inline constexpr std::uint8_t kRolePartnerBusy = 4;

// One run of cycles [start, end) of the window, counted from 0 at the window's start.
struct RoleSegment {
    std::uint64_t start = 0;
    std::uint64_t end = 0;   // above start
    std::uint8_t roles = 0;  // kRole* bits, never 0: idle cycles form no segment

    friend bool operator==(const RoleSegment&, const RoleSegment&) = default;
};

// The runs of cycles 0 .. event_cycles - 1 during which at least one activity is open, in
// ascending order; neighbouring runs differ in their roles. Activities are read as
// `exchange_role_cycles` reads them: clamped to the window, empty and reversed ones dropped.
std::vector<RoleSegment> exchange_role_segments(
    std::span<const vek_package::ProfileExchangeActivity> activities, std::uint64_t event_cycles);

// "send", "receive", "send + receive", "partner busy", "send + partner busy",
// "receive + partner busy", "send + receive + partner busy"; "idle" for 0.
std::string_view role_set_name(std::uint8_t roles);

}  // namespace vek_profile_cli
