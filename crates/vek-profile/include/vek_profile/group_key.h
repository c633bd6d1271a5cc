// Group keys: which group of a query a matching sample joins. The name identifies the group
// within one report; the dimensions say in structured form what the name stands for, and follow
// from the name alone within one query. Pure; returns new owned texts.
#pragma once

#include <cstdint>
#include <string>

#include "vek_package/profile.h"
#include "vek_profile/group_stats.h"
#include "vek_profile/query.h"

namespace vek_profile {

struct GroupKey {
    std::string name;
    Dimensions dimensions;  // empty for Kind, Kernel and Operation

    friend bool operator==(const GroupKey&, const GroupKey&) = default;
};

// The group of `sample` on physical tile `tile` for the query's `group_by` (and, for Metadata,
// `metadata_key`; absent reads as the empty name):
//   Kind      the kind label                       no dimensions
//   Kernel    the kernel, "(no kernel)" if empty   no dimensions
//   Operation the operation, unchanged             no dimensions
//   Phase     "phase P/E"                          epoch=E, phase=P
//   Tile      "tile T"                             physicalTile=T
//   Metadata  value of the first entry named key,  metadataKey=key, metadataValue=value
//             or "(missing)"
GroupKey group_key(const Query& query, std::uint32_t tile, const vek_package::CycleSample& sample);

// The same for a sample of step `step`: a group depends on the tile and the step alone.
GroupKey group_key(const Query& query, std::uint32_t tile, const vek_package::ProfileStep& step);

}  // namespace vek_profile
