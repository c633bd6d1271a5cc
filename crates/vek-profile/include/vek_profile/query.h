// Queries over one profile: place every sample on one normalised timeline, filter the samples,
// group the matches along one dimension, summarise, order and cut the groups, and list the
// longest matching samples.
//
// `query` and `for_each_match` borrow the profile, of either model, and the query, and
// `matches_query` one sample of the owning model and the query; none changes them, keeps state or
// fails, and a report owns every text and list it holds.
// A store and the report it was made from give equal reports. Any number of queries may run on
// one profile at once. Offsets and durations are in cycles on the normalised timeline (see
// timeline.h); millisecond figures are `cycles_to_ms` of them.
#pragma once

#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "vek_package/profile.h"
#include "vek_package/profile_store.h"
#include "vek_profile/group_stats.h"
#include "vek_profile/sample_listing.h"
#include "vek_profile/timeline.h"

namespace vek_profile {

// The dimension along which matching samples are grouped (names and dimensions: group_key.h).
enum class GroupBy : std::uint8_t { Kind, Kernel, Operation, Phase, Tile, Metadata };

// The order of the group summaries in a report (see `compare_groups`).
enum class SortBy : std::uint8_t { PhaseCycles, WorkCycles, MaximumCycles, Samples, Name };

// A step must carry an entry named `name`, with `value` when one is given.
struct MetadataFilter {
    std::string name;
    std::optional<std::string> value;

    friend bool operator==(const MetadataFilter&, const MetadataFilter&) = default;
};

// The options of one query. The default value admits every sample, groups by kernel, orders by
// phase cycles, keeps every group, lists no samples and crops the common initial entry span. An
// absent option, an empty set and an empty list impose no restriction.
struct Query {
    GroupBy group_by = GroupBy::Kernel;
    SortBy sort_by = SortBy::PhaseCycles;
    std::optional<vek_package::ProfileStepKind> kind;  // the step kind must equal this
    std::optional<std::string> kernel;                 // the step kernel must equal this exactly
    std::optional<std::string> operation_contains;     // the operation must contain this text
    std::set<std::uint32_t> tiles;                     // physical tile numbers admitted
    std::set<std::uint32_t> phases;                    // phases admitted
    std::vector<MetadataFilter> metadata;              // every filter must hold
    std::optional<std::string> metadata_key;           // names the groups when grouping by metadata
    std::optional<std::uint64_t> at_offset;            // a timeline point the sample must cover
    // A window of the timeline the sample must overlap: it must end after `from_offset` and
    // start before `to_offset`. Either bound may be absent; `at_offset = N` admits what
    // `from_offset = N, to_offset = N + 1` admits.
    std::optional<std::uint64_t> from_offset;
    std::optional<std::uint64_t> to_offset;
    bool shared_clock = false;         // true: keep the common initial entry span
    std::optional<std::size_t> limit;  // at most this many groups after sorting
    std::size_t sample_limit = 0;      // matching samples listed, longest first

    friend bool operator==(const Query&, const Query&) = default;
};

// The answer to one query.
struct QueryReport {
    std::uint64_t clock_hz = 0;
    std::size_t tile_count = 0;             // tiles in the profile, empty ones included
    std::size_t sample_count = 0;           // samples in the profile, before any filter
    std::size_t matched_sample_count = 0;   // samples of non-zero timeline length that matched
    std::uint64_t profile_span_cycles = 0;  // latest timeline end of any sample, matched or not
    double profile_span_ms = 0.0;
    std::optional<std::uint64_t> at_offset;  // the query's at_offset, carried back
    std::vector<GroupSummary> groups;        // in `compare_groups` order, cut to the limit
    std::vector<SampleRecord> samples;       // longest first, at most sample_limit

    friend bool operator==(const QueryReport&, const QueryReport&) = default;
};

// True when every filter of `query` holds for `sample` on physical tile `tile`, lying at `offset`
// with `sample_duration` cycles on the normalised timeline. The zero-length rule is not a filter:
// `query` counts a sample only when this holds and `sample_duration` is not 0. Allocates nothing.
bool matches_query(const Query& query, std::uint32_t tile, const vek_package::CycleSample& sample,
                   std::uint64_t offset, std::uint32_t sample_duration);

// A sample that a query counts as matched.
struct MatchedSample {
    std::uint32_t physical_tile = 0;
    // The profile's own step, borrowed: over the store every sample of a step shows one address.
    const vek_package::ProfileStep* step = nullptr;
    SamplePlacement placement;  // on the query's normalised timeline; sample_duration is not 0
};

// Calls `visit(sample)` for every sample that `query` counts as matched (its filter, timeline and
// zero-length rule; its grouping, order and limits play no part), in tile order and then sample
// order. A sample is valid during its call only.
void for_each_match(const vek_package::ProfileReport& report, const Query& query,
                    const std::function<void(const MatchedSample&)>& visit);
void for_each_match(const vek_package::ProfileStore& store, const Query& query,
                    const std::function<void(const MatchedSample&)>& visit);

// Orders two summaries for `sort_by`: less when `left` is listed first. Ties on the primary key
// fall to `first_offset` ascending, then `name` ascending byte by byte.
std::weak_ordering compare_groups(SortBy sort_by, const GroupSummary& left,
                                  const GroupSummary& right);

// Runs `query` over `report`. Never fails.
QueryReport query(const vek_package::ProfileReport& report, const Query& query);

// Runs `query` over `store`: equal to the report over `report_from_store(store)`. Whatever depends
// on the step alone (the step's tests of the filter, the group of every dimension but the tile)
// is worked out once per distinct step. Never fails.
QueryReport query(const vek_package::ProfileStore& store, const Query& query);
// The same with the store's tiles split over at most `threads` threads (see parallel.h); equal
// to the one-thread report for every thread count.
QueryReport query(const vek_package::ProfileStore& store, const Query& query, std::size_t threads);

}  // namespace vek_profile
