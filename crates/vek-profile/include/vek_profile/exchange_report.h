// Exchange-role counts of a whole profile: `exchange_role_cycles` applied to the activities and
// event window of every exchange sample, with the counts summed. Pure; borrows the profile, of
// either model, and returns owned records. The counts of a step depend on the step alone, so over
// a store they are worked out once per distinct step. Any number of calls may read one profile
// at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "vek_package/profile.h"
#include "vek_package/profile_store.h"
#include "vek_profile/exchange_roles.h"

namespace vek_profile {

// The counts of one exchange sample.
struct ExchangeStepCounts {
    std::uint32_t physical_tile = 0;
    std::size_t sample_index = 0;  // position in its tile's sample list
    std::uint32_t phase = 0;
    std::string operation;
    std::uint32_t event_cycles = 0;  // the step's exchange event window
    ExchangeRoleCycles cycles;

    friend bool operator==(const ExchangeStepCounts&, const ExchangeStepCounts&) = default;
};

struct ExchangeReport {
    std::vector<ExchangeStepCounts> steps;  // tile order, then sample order
    std::uint64_t total_event_cycles = 0;   // event_cycles summed over `steps`
    ExchangeRoleCycles total;               // each count summed over `steps`

    friend bool operator==(const ExchangeReport&, const ExchangeReport&) = default;
};

// Visits the exchange samples of the tiles whose physical number is in `tiles` (every tile when
// the set is empty), in profile order. Equal results for a report and its store.
ExchangeReport exchange_report(const vek_package::ProfileReport& report,
                               const std::set<std::uint32_t>& tiles);
ExchangeReport exchange_report(const vek_package::ProfileStore& store,
                               const std::set<std::uint32_t>& tiles);
// The same with the store's tiles split over at most `threads` threads (see parallel.h); equal
// to the one-thread report for every thread count.
ExchangeReport exchange_report(const vek_package::ProfileStore& store,
                               const std::set<std::uint32_t>& tiles, std::size_t threads);

}  // namespace vek_profile
