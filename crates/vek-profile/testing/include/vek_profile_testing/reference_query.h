// The slow reference query for tests, fuzz targets and the benchmarks' self-checks: every step of
// the query's definition done the plain way, with no shortcut (every sample placed, filtered,
// named and kept; the groups summarised from full lists; a stable sort; the listing sorted in
// full). Only for checking `vek_profile::query`; its cost grows with the samples kept.
#pragma once

#include "vek_package/profile.h"
#include "vek_profile/query.h"

namespace vek_profile::testing {

// The report the definition gives for `query` over `report`.
QueryReport reference_query(const vek_package::ProfileReport& report, const Query& query);

}  // namespace vek_profile::testing
