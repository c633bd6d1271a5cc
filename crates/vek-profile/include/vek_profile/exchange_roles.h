// Exchange-role accounting: splits the event window of one exchange step into cycles by the role
// the tile plays in each: sending, receiving, both at once, waiting on a busy partner, or none.
// Pure: borrows the activities, keeps no state, never fails. Cost O(n log n) in the number of
// activities, independent of the window length.
#pragma once

#include <cstdint>
#include <ostream>
#include <span>

#include "vek_package/profile.h"

namespace vek_profile {

// Cycle counts of one window. They overlap: a simultaneous cycle counts in send, receive and
// simultaneous; a partner-busy cycle also counts in send or receive when one is open. Only idle
// excludes every other role, so idle = window - covered cycles. Each count is at most the window.
struct ExchangeRoleCycles {
    std::uint64_t send = 0;          // a Send activity is open
    std::uint64_t receive = 0;       // a Receive activity is open
    std::uint64_t simultaneous = 0;  // a Send and a Receive activity are open
    std::uint64_t partner_busy = 0;  // a PartnerBusy activity is open
    std::uint64_t idle = 0;          // no activity is open

    friend bool operator==(const ExchangeRoleCycles&, const ExchangeRoleCycles&) = default;
};

// "ExchangeRoleCycles { send: 3, receive: 4, simultaneous: 1, partner_busy: 0, idle: 4 }"
std::ostream& operator<<(std::ostream& out, const ExchangeRoleCycles& cycles);

// Classifies cycles 0 .. event_cycles - 1. Activities may come in any order and may overlap,
// nest, be empty or reversed (they count nothing) or reach past the window (they are clamped).
ExchangeRoleCycles exchange_role_cycles(
    std::span<const vek_package::ProfileExchangeActivity> activities, std::uint64_t event_cycles);

}  // namespace vek_profile
