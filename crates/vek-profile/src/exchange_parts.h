// The exchange report split by tiles: the report of each stretch of tiles is made on its own,
// and the reports of consecutive stretches join by appending the later one's steps and adding
// its sums, which gives the report of the whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <span>

#include "vek_package/profile.h"
#include "vek_package/profile_store.h"
#include "vek_profile/exchange_report.h"
#include "vek_profile/parallel.h"

namespace vek_profile::detail {

// Appends `later`, the report of the tiles right after those of `earlier`, to `earlier`.
void append_exchange(ExchangeReport& earlier, ExchangeReport&& later);

// The report with the tiles cut into `parts` (contiguous, ascending, covering every tile), run on
// at most `threads` threads and joined in part order. Equal to the one-part report for any cut.
ExchangeReport exchange_in_parts(const vek_package::ProfileStore& store,
                                 const std::set<std::uint32_t>& tiles,
                                 std::span<const PartRange> parts, std::size_t threads);
ExchangeReport exchange_in_parts(const vek_package::ProfileReport& report,
                                 const std::set<std::uint32_t>& tiles,
                                 std::span<const PartRange> parts, std::size_t threads);

}  // namespace vek_profile::detail
