// Random profiles and random queries: the query must equal a slow reference written straight
// from the definitions, and what must always hold of a report must hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "check_runner/seeded_rng.h"
#include "report_printers.h"
#include "vek_package/profile_store.h"
#include "vek_profile/query.h"

namespace vek_profile {
namespace {

using check_runner::SeededRng;
using vek_package::CycleSample;
using vek_package::ProfileReport;
using vek_package::ProfileStepKind;
using vek_package::TileProfile;

// ---- The reference: every step as the definitions read, with no shortcut. ----

std::uint32_t reference_origin(const ProfileReport& report) {
    const CycleSample* reference = nullptr;
    for (const TileProfile& tile : report.tiles) {
        if (!tile.samples.empty()) {
            reference = &tile.samples[0];
            break;
        }
    }
    if (reference == nullptr) {
        return 0;
    }
    std::int64_t minimum_delta = 0;
    for (const TileProfile& tile : report.tiles) {
        if (tile.samples.empty()) {
            continue;
        }
        std::int64_t delta = (tile.samples[0].start_cycle - reference->start_cycle) % 4294967296ull;
        if (delta >= 2147483648ll) {
            delta -= 4294967296ll;
        }
        minimum_delta = std::min(minimum_delta, delta);
    }
    return static_cast<std::uint32_t>((reference->start_cycle + minimum_delta + 4294967296ll) %
                                      4294967296ll);
}

std::uint64_t reference_entry_span(const ProfileReport& report, std::uint32_t base) {
    std::uint64_t span = 0;
    for (const TileProfile& tile : report.tiles) {
        if (!tile.samples.empty()) {
            span = std::max<std::uint64_t>(
                span, (std::uint64_t{tile.samples[0].start_cycle} + 4294967296ull - base) %
                          4294967296ull);
        }
    }
    return span;
}

std::uint64_t saturating_less(std::uint64_t value, std::uint64_t less) {
    return value < less ? 0 : value - less;
}

bool reference_matches(const Query& query, std::uint32_t tile, const CycleSample& sample,
                       std::uint64_t offset, std::uint32_t duration) {
    const vek_package::ProfileStep& step = sample.step;
    if (query.kind && *query.kind != step.kind)
        return false;
    if (query.kernel && *query.kernel != step.kernel)
        return false;
    if (query.operation_contains &&
        step.operation.find(*query.operation_contains) == std::string::npos)
        return false;
    if (!query.tiles.empty() && query.tiles.count(tile) == 0)
        return false;
    if (!query.phases.empty() && query.phases.count(step.phase) == 0)
        return false;
    if (query.at_offset && (*query.at_offset < offset || *query.at_offset >= offset + duration))
        return false;
    for (const MetadataFilter& filter : query.metadata) {
        bool held = false;
        for (const vek_package::ProfileMetadata& entry : step.metadata) {
            held = held ||
                   (entry.name == filter.name && (!filter.value || entry.value == *filter.value));
        }
        if (!held)
            return false;
    }
    return true;
}

const char* reference_kind_label(ProfileStepKind kind) {
    switch (kind) {
        case ProfileStepKind::Exchange:
            return "exchange";
        case ProfileStepKind::Compute:
            return "compute";
        case ProfileStepKind::Synchronization:
            return "synchronization";
        case ProfileStepKind::Idle:
            return "idle";
    }
    return "";
}

std::pair<std::string, Dimensions> reference_key(const Query& query, std::uint32_t tile,
                                                 const CycleSample& sample) {
    const vek_package::ProfileStep& step = sample.step;
    switch (query.group_by) {
        case GroupBy::Kind:
            return {reference_kind_label(step.kind), {}};
        case GroupBy::Kernel:
            return {step.kernel.empty() ? "(no kernel)" : step.kernel, {}};
        case GroupBy::Operation:
            return {step.operation, {}};
        case GroupBy::Phase:
            return {"phase " + std::to_string(step.phase) + "/" + std::to_string(step.epoch),
                    {{"epoch", std::to_string(step.epoch)}, {"phase", std::to_string(step.phase)}}};
        case GroupBy::Tile:
            return {"tile " + std::to_string(tile), {{"physicalTile", std::to_string(tile)}}};
        case GroupBy::Metadata: {
            const std::string key = query.metadata_key.value_or("");
            std::string value = "(missing)";
            for (const vek_package::ProfileMetadata& entry : step.metadata) {
                if (entry.name == key) {
                    value = entry.value;
                    break;
                }
            }
            return {value, {{"metadataKey", key}, {"metadataValue", value}}};
        }
    }
    return {};
}

struct ReferenceGroup {
    Dimensions dimensions;
    std::vector<std::uint32_t> durations;
    std::set<std::uint32_t> tiles;
    std::set<std::pair<std::uint32_t, std::uint32_t>> phases;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> intervals;
    std::uint64_t first_offset = 0;
    std::uint64_t last_offset = 0;
};

struct ReferenceCandidate {
    std::uint32_t tile;
    std::uint64_t offset;
    std::uint32_t duration;
    const CycleSample* sample;
};

QueryReport reference_query(const ProfileReport& report, const Query& query) {
    QueryReport result;
    result.clock_hz = report.clock_hz;
    result.tile_count = report.tiles.size();
    result.at_offset = query.at_offset;
    for (const TileProfile& tile : report.tiles)
        result.sample_count += tile.samples.size();
    const std::uint32_t base = reference_origin(report);
    const std::uint64_t crop = query.shared_clock ? 0 : reference_entry_span(report, base);

    std::map<std::string, ReferenceGroup> groups;
    std::vector<ReferenceCandidate> candidates;
    for (const TileProfile& tile : report.tiles) {
        for (const CycleSample& sample : tile.samples) {
            const std::uint64_t raw_offset =
                (std::uint64_t{sample.start_cycle} + 4294967296ull - base) % 4294967296ull;
            const std::uint64_t length =
                (std::uint64_t{sample.end_cycle} + 4294967296ull - sample.start_cycle) %
                4294967296ull;
            const std::uint64_t raw_end = raw_offset + length;
            result.profile_span_cycles =
                std::max(result.profile_span_cycles, saturating_less(raw_end, crop));
            const std::uint64_t offset = saturating_less(raw_offset, crop);
            const std::uint64_t end = saturating_less(raw_end, crop);
            const auto duration = static_cast<std::uint32_t>(saturating_less(end, offset));
            if (duration == 0 ||
                !reference_matches(query, tile.physical_tile, sample, offset, duration)) {
                continue;
            }
            ++result.matched_sample_count;
            auto [name, dimensions] = reference_key(query, tile.physical_tile, sample);
            auto found = groups.find(name);
            if (found == groups.end()) {
                found = groups.emplace(name, ReferenceGroup{dimensions, {}, {}, {}, {}, offset, 0})
                            .first;
            }
            ReferenceGroup& group = found->second;
            group.durations.push_back(duration);
            group.tiles.insert(tile.physical_tile);
            group.phases.insert({sample.step.phase, sample.step.epoch});
            group.intervals.push_back({offset, offset + duration});
            group.first_offset = std::min(group.first_offset, offset);
            group.last_offset = std::max(group.last_offset, offset + duration);
            if (query.sample_limit > 0)
                candidates.push_back({tile.physical_tile, offset, duration, &sample});
        }
    }
    result.profile_span_ms = report.clock_hz == 0
                                 ? 0.0
                                 : static_cast<double>(result.profile_span_cycles) * 1000.0 /
                                       static_cast<double>(report.clock_hz);

    for (auto& [name, group] : groups) {
        GroupSummary summary;
        summary.name = name;
        summary.dimensions = group.dimensions;
        std::sort(group.durations.begin(), group.durations.end());
        std::sort(group.intervals.begin(), group.intervals.end());
        std::uint64_t total = 0;
        auto [start, end] = group.intervals[0];
        for (std::size_t i = 1; i < group.intervals.size(); ++i) {
            if (group.intervals[i].first <= end) {
                end = std::max(end, group.intervals[i].second);
            } else {
                total += end - start;
                start = group.intervals[i].first;
                end = group.intervals[i].second;
            }
        }
        summary.phase_cycles = total + end - start;
        for (const std::uint32_t duration : group.durations)
            summary.work_cycles += duration;
        summary.sample_count = group.durations.size();
        summary.tile_count = group.tiles.size();
        summary.phase_count = group.phases.size();
        summary.phase_ms = report.clock_hz == 0 ? 0.0
                                                : static_cast<double>(summary.phase_cycles) *
                                                      1000.0 / static_cast<double>(report.clock_hz);
        summary.average_active_tiles =
            static_cast<double>(summary.work_cycles) / static_cast<double>(summary.phase_cycles);
        summary.mean_cycles =
            static_cast<double>(summary.work_cycles) / static_cast<double>(summary.sample_count);
        const std::size_t last = group.durations.size() - 1;
        summary.p50_cycles = group.durations[last * 50 / 100];
        summary.p95_cycles = group.durations[last * 95 / 100];
        summary.maximum_cycles = group.durations.back();
        summary.first_offset = group.first_offset;
        summary.last_offset = group.last_offset;
        result.groups.push_back(summary);
    }
    std::stable_sort(result.groups.begin(), result.groups.end(),
                     [&](const GroupSummary& a, const GroupSummary& b) {
                         const auto key = [&](const GroupSummary& g) -> std::uint64_t {
                             switch (query.sort_by) {
                                 case SortBy::PhaseCycles:
                                     return g.phase_cycles;
                                 case SortBy::WorkCycles:
                                     return g.work_cycles;
                                 case SortBy::MaximumCycles:
                                     return g.maximum_cycles;
                                 case SortBy::Samples:
                                     return g.sample_count;
                                 case SortBy::Name:
                                     return 0;
                             }
                             return 0;
                         };
                         if (query.sort_by == SortBy::Name && a.name != b.name)
                             return a.name < b.name;
                         if (key(a) != key(b))
                             return key(a) > key(b);
                         if (a.first_offset != b.first_offset)
                             return a.first_offset < b.first_offset;
                         return a.name < b.name;
                     });
    if (query.limit && *query.limit < result.groups.size())
        result.groups.resize(*query.limit);

    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const ReferenceCandidate& a, const ReferenceCandidate& b) {
                         if (a.duration != b.duration)
                             return a.duration > b.duration;
                         if (a.tile != b.tile)
                             return a.tile < b.tile;
                         return a.offset < b.offset;
                     });
    for (std::size_t i = 0; i < candidates.size() && i < query.sample_limit; ++i) {
        const ReferenceCandidate& c = candidates[i];
        SampleRecord record{c.tile,
                            c.offset,
                            c.duration,
                            c.sample->step.phase,
                            c.sample->step.epoch,
                            reference_kind_label(c.sample->step.kind),
                            c.sample->step.operation,
                            c.sample->step.kernel,
                            {}};
        for (const auto& entry : c.sample->step.metadata)
            record.metadata.push_back({entry.name, entry.value});
        result.samples.push_back(record);
    }
    return result;
}

// ---- Random input. ----

template <class T>
const T& pick(SeededRng& rng, const std::vector<T>& choices) {
    return choices[rng.below(choices.size())];
}

const std::vector<std::string> kKernels = {"", "(no kernel)", "a", "B", "gemm"};
const std::vector<std::string> kOperations = {"", "op a", "op B", "Op a"};
// The longer name and value (over 16 bytes) take the lookup by the whole text.
const std::vector<std::string> kNames = {"block", "Block", "", "block_of_the_longer_name"};
const std::vector<std::string> kValues = {"0", "1", "(missing)", "", "a value past sixteen bytes"};

// Small profiles that still meet every trap: counter wrap near the origin, tiles entering at
// different times (straddling the crop), empty tiles, repeated tile numbers, zero-length and
// wrapped samples, samples out of execution order, kinds outside the four.
struct ProfileSize {
    std::size_t tiles;
    std::size_t samples_per_tile;
    std::uint32_t longest_step;
};

ProfileReport random_profile(SeededRng& rng, ProfileSize size) {
    ProfileReport report;
    report.clock_hz = pick(rng, std::vector<std::uint64_t>{0, 1000, 1000000000, 1500000000});
    const std::uint32_t base = pick(
        rng,
        std::vector<std::uint32_t>{0, 4294967246u, 2147483600u, rng.u32_closed(0, 4294967295u)});
    const std::size_t tile_count = rng.size_closed(0, size.tiles);
    for (std::size_t t = 0; t < tile_count; ++t) {
        TileProfile tile;
        tile.physical_tile = rng.u32_closed(0, 7);
        std::uint32_t cursor = base + rng.u32_closed(0, 60);
        const std::size_t sample_count = rng.size_closed(0, size.samples_per_tile);
        for (std::size_t s = 0; s < sample_count; ++s) {
            CycleSample sample;
            sample.step.phase = rng.u32_closed(0, 3);
            sample.step.epoch = rng.u32_closed(0, 1);
            sample.step.local_index = static_cast<std::uint32_t>(s);
            sample.step.kind =
                static_cast<ProfileStepKind>(rng.below(50) == 0 ? 9 : rng.u8_half_open(0, 4));
            sample.step.kernel = pick(rng, kKernels);
            sample.step.operation = pick(rng, kOperations);
            const std::size_t entries = rng.size_closed(0, 3);
            for (std::size_t e = 0; e < entries; ++e) {
                sample.step.metadata.push_back({pick(rng, kNames), pick(rng, kValues)});
            }
            const std::uint64_t shape = rng.below(40);
            if (shape == 0) {
                cursor -= rng.u32_closed(1, 30);  // out of execution order
            }
            sample.start_cycle = cursor;
            sample.end_cycle = cursor + (shape == 1 ? 0 : rng.u32_closed(1, size.longest_step));
            if (shape == 2) {
                sample.end_cycle = cursor - rng.u32_closed(1, 5);  // reads as nearly 2^32
            }
            cursor = sample.end_cycle + (rng.below(3) == 0 ? rng.u32_closed(1, 10) : 0);
            tile.samples.push_back(sample);
        }
        report.tiles.push_back(tile);
    }
    return report;
}

Query random_query(SeededRng& rng) {
    Query query;
    query.group_by = static_cast<GroupBy>(rng.below(6));
    query.sort_by = static_cast<SortBy>(rng.below(5));
    if (rng.below(5) == 0)
        query.kind = static_cast<ProfileStepKind>(rng.below(4));
    if (rng.below(6) == 0)
        query.kernel = pick(rng, kKernels);
    if (rng.below(6) == 0)
        query.operation_contains = pick(rng, std::vector<std::string>{"", "op", "a", "B"});
    if (rng.below(6) == 0)
        query.tiles = {rng.u32_closed(0, 7), rng.u32_closed(0, 7)};
    if (rng.below(6) == 0)
        query.phases = {rng.u32_closed(0, 3)};
    const std::size_t filters = rng.below(4) == 0 ? rng.size_closed(1, 2) : 0;
    for (std::size_t i = 0; i < filters; ++i) {
        MetadataFilter filter{pick(rng, kNames), {}};
        if (rng.below(2) == 0)
            filter.value = pick(rng, kValues);
        query.metadata.push_back(filter);
    }
    if (rng.below(2) == 0)
        query.metadata_key = pick(rng, kNames);
    if (rng.below(6) == 0)
        query.at_offset = rng.u64_closed(0, 120);
    query.shared_clock = rng.below(2) == 0;
    if (rng.below(4) == 0)
        query.limit = rng.size_closed(0, 4);
    query.sample_limit = pick(rng, std::vector<std::size_t>{0, 0, 1, 3, 10, 1000});
    return query;
}

// ---- The checks. ----

// Runs `cases` random profiles of at most `size` with random queries.
void check_random_queries(std::uint64_t seed, int cases, ProfileSize size) {
    SeededRng rng(seed);
    for (int index = 0; index < cases; ++index) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", case " + std::to_string(index));
        const ProfileReport report = random_profile(rng, size);
        const Query options = random_query(rng);

        const QueryReport result = query(report, options);
        ASSERT_EQ(result, reference_query(report, options));
        ASSERT_EQ(query(vek_package::store_from_report(report), options), result);

        Query uncut = options;
        uncut.limit.reset();
        const QueryReport all_groups = query(report, uncut);
        std::size_t grouped = 0;
        for (const GroupSummary& group : all_groups.groups) {
            grouped += group.sample_count;
            EXPECT_LE(group.phase_cycles, group.work_cycles);
            EXPECT_LE(group.p50_cycles, group.p95_cycles);
            EXPECT_LE(group.p95_cycles, group.maximum_cycles);
            EXPECT_LT(group.first_offset, group.last_offset);
            EXPECT_LE(group.last_offset, result.profile_span_cycles);
        }
        EXPECT_EQ(grouped, result.matched_sample_count);
        EXPECT_EQ(result.groups.size(), std::min(all_groups.groups.size(),
                                                 options.limit.value_or(all_groups.groups.size())));

        for (std::size_t i = 1; i < result.groups.size(); ++i) {
            EXPECT_TRUE(compare_groups(options.sort_by, result.groups[i - 1], result.groups[i]) <
                        0);
        }
        EXPECT_EQ(result.samples.size(),
                  std::min(options.sample_limit, result.matched_sample_count));
        for (std::size_t i = 1; i < result.samples.size(); ++i) {
            const SampleRecord& earlier = result.samples[i - 1];
            const SampleRecord& later = result.samples[i];
            EXPECT_FALSE(listed_before(
                Candidate{later.physical_tile, later.offset, later.duration, nullptr},
                Candidate{earlier.physical_tile, earlier.offset, earlier.duration, nullptr}));
        }

        Query shared = options;
        shared.shared_clock = true;
        EXPECT_GE(query(report, shared).profile_span_cycles, result.profile_span_cycles);

        if (::testing::Test::HasFailure()) {
            break;  // one case's report is enough to find the fault
        }
    }
}

TEST(QueryProperty, SmallProfilesEqualTheReference) {
    check_random_queries(0x5155455259ull, 4000, {6, 8, 25});
}

// Groups of thousands of samples with mostly distinct durations, among them wrapped samples
// whose durations come near 2^32.
TEST(QueryProperty, LargeGroupsEqualTheReference) {
    check_random_queries(0x4C41524745ull, 60, {8, 1500, 2000});
}

// Long tiles of short steps: durations repeat, so large groups count them instead of listing
// them, and many intervals of a group arrive out of offset order (other tiles, samples out of
// execution order) and must be merged into the runs already known.
TEST(QueryProperty, RepeatedDurationsEqualTheReference) {
    check_random_queries(0x5245504541ull, 40, {8, 4000, 12});
}

}  // namespace
}  // namespace vek_profile
