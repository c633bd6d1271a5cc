// The sample filter of a query, inline so that the query driver pays no call per sample.
// Allocates nothing and copies nothing: texts are compared in place.
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

#include "vek_profile/query.h"

namespace vek_profile::detail {

// True when some entry of `step` satisfies `filter`; the scan stops at the first such entry.
inline bool metadata_filter_holds(const MetadataFilter& filter,
                                  const vek_package::ProfileStep& step) {
    for (const vek_package::ProfileMetadata& entry : step.metadata) {
        if (entry.name == filter.name && (!filter.value || entry.value == *filter.value)) {
            return true;
        }
    }
    return false;
}

// The filters of `query`, in order, stopping at the first that fails.
inline bool sample_matches(const Query& query, std::uint32_t tile,
                           const vek_package::CycleSample& sample, std::uint64_t offset,
                           std::uint32_t sample_duration) {
    const vek_package::ProfileStep& step = sample.step;
    if (query.kind && *query.kind != vek_package::kind_of(sample)) {
        return false;
    }
    if (query.kernel && std::string_view(*query.kernel) != std::string_view(step.kernel)) {
        return false;
    }
    if (query.operation_contains &&
        std::string_view(step.operation).find(*query.operation_contains) ==
            std::string_view::npos) {
        return false;
    }
    if (!query.tiles.empty() && !query.tiles.contains(tile)) {
        return false;
    }
    if (!query.phases.empty() && !query.phases.contains(step.phase)) {
        return false;
    }
    if (query.at_offset) {
        const std::uint64_t end =
            offset > std::numeric_limits<std::uint64_t>::max() - sample_duration
                ? std::numeric_limits<std::uint64_t>::max()
                : offset + sample_duration;
        if (*query.at_offset < offset || *query.at_offset >= end) {
            return false;
        }
    }
    for (const MetadataFilter& filter : query.metadata) {
        if (!metadata_filter_holds(filter, step)) {
            return false;
        }
    }
    return true;
}

// True when `query` sets no filter at all, so every sample that reaches the filter matches.
inline bool admits_everything(const Query& query) {
    return !query.kind && !query.kernel && !query.operation_contains && query.tiles.empty() &&
           query.phases.empty() && !query.at_offset && query.metadata.empty();
}

}  // namespace vek_profile::detail
