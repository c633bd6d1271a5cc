// The notes on standard error that say why a filter left nothing: a filter that names something
// the profile does not have (a tile, a phase, a kind, a kernel, an operation text, a metadata
// name or value) or a point or window past the end of the timeline matches no sample whatever
// the other filters are. The notes never change a result or an exit status. Pure; borrows the
// profile and the query; never fails.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "vek_package/profile_store.h"
#include "vek_profile/query.h"
#include "vek_profile_io/exchange_report.h"

namespace vek_profile_cli {

// The first filter of `query` that no sample of `profile` can pass, as one line without the
// program name or a newline (`--tile 99: the profile has no tile 99; see vek-profile info`), or
// nothing when each filter alone admits some sample.
std::optional<std::string> unmatchable_filter(const vek_package::ProfileStore& profile,
                                              const vek_profile::Query& query);

// The filters of `vek-profile exchange`: the tiles, phases and operation text of its samples.
struct ExchangeFilter {
    std::set<std::uint32_t> tiles;
    std::set<std::uint32_t> phases;
    std::optional<std::string> operation_contains;
};

// `report` cut to the exchange samples whose phase and operation pass `filter` (its tiles are
// left to `exchange_report`), with the totals of those.
vek_profile_io::ExchangeReport filter_exchange(vek_profile_io::ExchangeReport report,
                                               const ExchangeFilter& filter);

// The same for the exchange samples of `profile`: a profile without exchange samples, then the
// first of `filter`'s tests that no exchange sample passes.
std::optional<std::string> unmatchable_exchange_filter(const vek_package::ProfileStore& profile,
                                                       const ExchangeFilter& filter);

}  // namespace vek_profile_cli
