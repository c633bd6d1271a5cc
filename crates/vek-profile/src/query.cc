// The query driver. It produces exactly the report of the step-by-step definition (visit every
// sample, key its group by name, accumulate, summarise, sort, cut, list) while paying close to
// one pass over the samples:
//   - the span and the matching share one pass;
//   - a sample finds its group through a cheap key borrowed from the profile (the kind, the
//     kernel or operation text, the (phase, epoch) pair, the tile, the metadata value); the
//     group's name and dimensions are built only when a cheap key is first met, and cheap keys
//     that name the same group ("" and "(no kernel)", an absent entry and "(missing)") meet in
//     one group through that name;
//   - nothing is kept per sample: a group keeps running totals, the union of its intervals as
//     merged runs (whose number follows the gaps in its coverage), its durations as a multiset
//     that counts repeated values, the number of tiles it met (counted as the tile changes from
//     one of its samples to the next when no two tiles share a number; otherwise listed with
//     repeats in a row dropped, then sorted and made unique) and a hash set of
//     (phase, epoch) pairs, so the fresh memory a query touches stays small;
//   - a tile's group receives its samples in offset order, so its union keeps only the length of
//     the runs already passed (a second pass builds it in full should the order not hold);
//   - the listing keeps at most about twice `sample_limit` candidates at a time;
//   - the filter is read off the query once and tries its cheapest tests first, the tile's once
//     per tile, and the scan asks the cache for each sample some way ahead of its turn.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "duration_multiset.h"
#include "flat_table.h"
#include "interval_union.h"
#include "sample_filter.h"
#include "vek_profile/group_key.h"
#include "vek_profile/query.h"
#include "vek_profile/timeline.h"

namespace vek_profile {

std::weak_ordering compare_groups(SortBy sort_by, const GroupSummary& left,
                                  const GroupSummary& right) {
    std::weak_ordering primary = std::weak_ordering::equivalent;
    switch (sort_by) {
        case SortBy::PhaseCycles:
            primary = right.phase_cycles <=> left.phase_cycles;
            break;
        case SortBy::WorkCycles:
            primary = right.work_cycles <=> left.work_cycles;
            break;
        case SortBy::MaximumCycles:
            primary = right.maximum_cycles <=> left.maximum_cycles;
            break;
        case SortBy::Samples:
            primary = right.sample_count <=> left.sample_count;
            break;
        case SortBy::Name:
            primary = std::string_view(left.name) <=> std::string_view(right.name);
            break;
    }
    if (primary != 0) {
        return primary;
    }
    if (left.first_offset != right.first_offset) {
        return left.first_offset <=> right.first_offset;
    }
    return std::string_view(left.name) <=> std::string_view(right.name);
}

namespace {

constexpr std::uint32_t kUnresolved = std::numeric_limits<std::uint32_t>::max();

// Everything a group keeps while the samples are visited: running totals, the union of its
// intervals as merged runs, and its durations as a multiset that counts repeats. Nothing is kept
// per sample, so a query touches little fresh memory however many samples match.
// The fields every sample touches come first, so that a group's hot state spans few cache lines
// when many groups take turns; the name and dimensions are read only when summarising.
struct GroupTotals {
    std::size_t sample_count = 0;
    std::uint64_t work_cycles = 0;
    std::uint64_t first_offset = 0;  // smallest offset
    std::uint64_t last_phase = 0;    // the (phase, epoch) pair inserted last
    std::uint32_t longest = 0;       // largest duration
    std::uint32_t last_tile = 0;     // the tile of the previous sample
    std::size_t tile_runs = 0;       // runs of samples from one tile
    detail::IntervalUnion coverage;
    detail::DurationMultiset durations;
    std::vector<std::uint32_t> tiles;  // tiles, repeats in a row dropped, if tiles share numbers
    detail::FlatSet phases;            // (phase, epoch) pairs as phase << 32 | epoch
    std::string name;
    Dimensions dimensions;
    std::optional<GroupSummary> summary;  // set once the group can meet no further sample
};

std::uint64_t phase_pair(const vek_package::ProfileStep& step) {
    return std::uint64_t{step.phase} << 32 | step.epoch;
}

GroupSummary summarise_totals(GroupTotals& group, std::uint64_t clock_hz) {
    const std::size_t count = group.sample_count;
    const std::uint64_t phase_cycles = group.coverage.length();
    const std::uint64_t work_cycles = group.work_cycles;
    const std::size_t last = count - 1;
    const auto [p50, p95] = group.durations.ranked(last * 50 / 100, last * 95 / 100);

    std::size_t distinct_tiles = group.tile_runs;
    if (!group.tiles.empty()) {
        std::sort(group.tiles.begin(), group.tiles.end());
        distinct_tiles = static_cast<std::size_t>(
            std::unique(group.tiles.begin(), group.tiles.end()) - group.tiles.begin());
    }

    GroupSummary summary;
    summary.name = std::move(group.name);
    summary.dimensions = std::move(group.dimensions);
    summary.sample_count = count;
    summary.tile_count = distinct_tiles;
    summary.phase_count = group.phases.size();
    summary.phase_cycles = phase_cycles;
    summary.phase_ms = cycles_to_ms(phase_cycles, clock_hz);
    summary.work_cycles = work_cycles;
    summary.average_active_tiles =
        phase_cycles == 0 ? 0.0
                          : static_cast<double>(work_cycles) / static_cast<double>(phase_cycles);
    summary.mean_cycles = static_cast<double>(work_cycles) / static_cast<double>(count);
    summary.p50_cycles = p50;
    summary.p95_cycles = p95;
    summary.maximum_cycles = group.longest;
    summary.first_offset = group.first_offset;
    summary.last_offset = group.coverage.latest_end();
    return summary;
}

// Summaries of every group, in the order the groups were created; each group's working memory
// is released as soon as it is summarised.
std::vector<GroupSummary> summarise_groups(std::vector<GroupTotals>& groups,
                                           std::uint64_t clock_hz) {
    std::vector<GroupSummary> summaries;
    summaries.reserve(groups.size());
    for (GroupTotals& group : groups) {
        summaries.push_back(group.summary ? std::move(*group.summary)
                                          : summarise_totals(group, clock_hz));
        group = GroupTotals{};
    }
    return summaries;
}

// The groups of one query, found by name when a cheap key is first met.
class GroupTable {
  public:
    explicit GroupTable(const Query& query) : query_(query) {}

    // The index of the group of `sample`, creating the group when its name is new.
    std::uint32_t resolve(std::uint32_t tile, const vek_package::CycleSample& sample) {
        GroupKey key = group_key(query_, tile, sample);
        const auto [found, inserted] =
            by_name_.try_emplace(key.name, static_cast<std::uint32_t>(groups_.size()));
        if (inserted) {
            GroupTotals& group = groups_.emplace_back();
            group.name = std::move(key.name);
            group.dimensions = std::move(key.dimensions);
        }
        return found->second;
    }

    GroupTotals& operator[](std::uint32_t index) { return groups_[index]; }

    std::vector<GroupTotals>& groups() { return groups_; }

  private:
    const Query& query_;
    std::vector<GroupTotals> groups_;
    std::unordered_map<std::string, std::uint32_t> by_name_;
};

// Cheap keys, one kind per grouping dimension. `enter_tile` is called before a tile's samples,
// `group_of` for every matching sample.
struct KindKeys {
    std::array<std::uint32_t, 256> groups;
    KindKeys() { groups.fill(kUnresolved); }
    void enter_tile(std::uint32_t) {}
    std::uint32_t group_of(GroupTable& table, std::uint32_t tile,
                           const vek_package::CycleSample& sample) {
        std::uint32_t& group = groups[static_cast<std::uint8_t>(sample.step.kind)];
        if (group == kUnresolved) {
            group = table.resolve(tile, sample);
        }
        return group;
    }
};

// A tile's group receives that tile's samples, in list order, which is offset order in any
// profile whose tiles count forward; so its union forgets closed runs, and is built again in a
// second pass in the rare case the order does not hold. When no two tiles share a number, a
// tile's group is complete once the tile has been visited: it is summarised then and its working
// memory released, so the next tile's group reuses it.
struct TileKeys {
    static constexpr bool kInOrder = true;
    std::uint32_t current = kUnresolved;
    bool forget = true;  // false while building a union again
    void enter_tile(std::uint32_t) { current = kUnresolved; }
    void leave_tile(GroupTable& table, bool tiles_share_numbers, std::uint64_t clock_hz) {
        if (current == kUnresolved || tiles_share_numbers || !forget ||
            table[current].coverage.incomplete()) {
            return;
        }
        GroupTotals done;
        done.summary = summarise_totals(table[current], clock_hz);
        table[current] = std::move(done);
    }
    std::uint32_t group_of(GroupTable& table, std::uint32_t tile,
                           const vek_package::CycleSample& sample) {
        if (current == kUnresolved) {
            current = table.resolve(tile, sample);
            if (forget) {
                table[current].coverage.forget_closed_runs();
            }
        }
        return current;
    }
};

struct PhaseKeys {
    detail::FlatTable<std::uint64_t> groups;
    void enter_tile(std::uint32_t) {}
    std::uint32_t group_of(GroupTable& table, std::uint32_t tile,
                           const vek_package::CycleSample& sample) {
        const auto [group, inserted] = groups.find_or_insert(phase_pair(sample.step), 0);
        if (inserted) {
            *group = table.resolve(tile, sample);
        }
        return *group;
    }
};

// Groups found by a text: kernel or operation names, metadata values. Short texts (nearly all
// of them are) are looked up as packed words, longer ones by the text itself. A program repeats
// its steps, so a step's index nearly always comes with the same text: a small table indexed by
// the step index remembers the last short text seen there and its group, and a hit (the packed
// text compared in full) skips the hash lookup.
class TextGroups {
  public:
    [[gnu::always_inline]] std::uint32_t find(std::string_view text, GroupTable& table,
                                              std::uint32_t tile,
                                              const vek_package::CycleSample& sample) {
        if (text.size() > detail::ShortText::kLongest) {
            return find_in(long_groups_, text, table, tile, sample);
        }
        const detail::ShortText key = detail::ShortText::pack(text);
        Remembered& slot = remembered_[sample.step.local_index % kRemembered];
        if (slot.text != key) {
            slot.text = key;
            slot.group = find_in(short_groups_, key, table, tile, sample);
        }
        return slot.group;
    }

  private:
    static constexpr std::size_t kRemembered = 1024;
    struct Remembered {
        detail::ShortText text{0, 0, ~std::uint64_t{0}};  // a size no packed text has
        std::uint32_t group = kUnresolved;
    };

    template <class Key>
    static std::uint32_t find_in(detail::FlatTable<Key>& groups, const Key& key, GroupTable& table,
                                 std::uint32_t tile, const vek_package::CycleSample& sample) {
        const auto [group, inserted] = groups.find_or_insert(key, 0);
        if (inserted) {
            *group = table.resolve(tile, sample);
        }
        return *group;
    }

    std::vector<Remembered> remembered_ = std::vector<Remembered>(kRemembered);
    detail::FlatTable<detail::ShortText> short_groups_;
    detail::FlatTable<std::string_view> long_groups_;
};

// Kernel or operation texts; `Field` picks which.
template <std::string vek_package::ProfileStep::*Field>
struct TextKeys {
    TextGroups groups;
    void enter_tile(std::uint32_t) {}
    [[gnu::always_inline]] std::uint32_t group_of(GroupTable& table, std::uint32_t tile,
                                                  const vek_package::CycleSample& sample) {
        return groups.find(sample.step.*Field, table, tile, sample);
    }
};

// The value of the first entry named by the query's key; the values go through the same
// remembered lookup as kernel names. Entry names are compared by length first, and names of up
// to 16 bytes as packed words, so the scan calls no memcmp.
struct MetadataKeys {
    std::string_view key;
    detail::ShortText packed_key;
    bool short_key = false;
    TextGroups groups;
    std::uint32_t missing = kUnresolved;
    explicit MetadataKeys(const Query& query) {
        if (query.metadata_key) {
            key = *query.metadata_key;
        }
        short_key = key.size() <= detail::ShortText::kLongest;
        if (short_key) {
            packed_key = detail::ShortText::pack(key);
        }
    }
    void enter_tile(std::uint32_t) {}
    // Requests the first entry of a sample to come, name and value: both lines it may span (an
    // empty list's null address is harmless to a prefetch). The entries are a block of their
    // own, and the value read from them decides the group, so a wait for them holds up
    // everything after.
    [[gnu::always_inline]] void look_ahead(const vek_package::CycleSample& sample) const {
        const auto first = reinterpret_cast<std::uintptr_t>(sample.step.metadata.data());
        __builtin_prefetch(reinterpret_cast<const void*>(first));
        __builtin_prefetch(
            reinterpret_cast<const void*>(first + sizeof(vek_package::ProfileMetadata) - 1));
    }
    [[gnu::always_inline]] bool names_key(std::string_view name) const {
        if (name.size() != key.size()) {
            return false;
        }
        if (!short_key) {
            return name == key;
        }
        // The sizes are equal, so the packed words decide.
        const detail::ShortText packed = detail::ShortText::pack(name);
        return packed.low == packed_key.low && packed.high == packed_key.high;
    }
    [[gnu::always_inline]] std::uint32_t group_of(GroupTable& table, std::uint32_t tile,
                                                  const vek_package::CycleSample& sample) {
        for (const vek_package::ProfileMetadata& entry : sample.step.metadata) {
            if (names_key(entry.name)) {
                return groups.find(entry.value, table, tile, sample);
            }
        }
        if (missing == kUnresolved) {
            missing = table.resolve(tile, sample);
        }
        return missing;
    }
};

// The matching samples kept for listing. Ties on (duration, tile, offset) fall to the visiting
// order, so the order is total and its first `limit` entries are those of the stable sort.
class Listing {
  public:
    explicit Listing(std::size_t limit)
        : limit_(limit),
          capacity_(limit > std::numeric_limits<std::size_t>::max() / 2 ? limit : 2 * limit) {}

    void offer(std::uint32_t tile, std::uint64_t offset, std::uint32_t duration,
               const vek_package::CycleSample& sample) {
        const Kept candidate{offset, visited_++, &sample, tile, duration};
        if (pruned_ && !before(candidate, worst_)) {
            return;
        }
        kept_.push_back(candidate);
        if (kept_.size() >= capacity_ && kept_.size() > limit_) {
            prune();
        }
    }

    std::vector<SampleRecord> records() {
        if (kept_.size() > limit_) {
            prune();
        }
        std::sort(kept_.begin(), kept_.end(), before);
        std::vector<SampleRecord> records;
        records.reserve(kept_.size());
        for (const Kept& kept : kept_) {
            records.push_back(
                sample_record(Candidate{kept.tile, kept.offset, kept.duration, kept.sample}));
        }
        return records;
    }

  private:
    struct Kept {
        std::uint64_t offset;
        std::uint64_t visited;  // position in the visiting order
        const vek_package::CycleSample* sample;
        std::uint32_t tile;
        std::uint32_t duration;
    };

    static bool before(const Kept& left, const Kept& right) {
        if (left.duration != right.duration) {
            return left.duration > right.duration;
        }
        if (left.tile != right.tile) {
            return left.tile < right.tile;
        }
        if (left.offset != right.offset) {
            return left.offset < right.offset;
        }
        return left.visited < right.visited;
    }

    // Keeps the `limit_` best; the worst of them bounds every later candidate.
    void prune() {
        const auto cut = kept_.begin() + static_cast<std::ptrdiff_t>(limit_ - 1);
        std::nth_element(kept_.begin(), cut, kept_.end(), before);
        kept_.resize(limit_);
        worst_ = kept_.back();
        pruned_ = true;
    }

    std::size_t limit_;
    std::size_t capacity_;
    std::uint64_t visited_ = 0;
    std::vector<Kept> kept_;
    Kept worst_{};
    bool pruned_ = false;
};

// Builds again, without forgetting closed runs, the union of every group whose intervals did not
// arrive in order: a second pass over the samples that feeds only those groups.
template <bool Filtered, class Keys>
void rebuild_incomplete(const vek_package::ProfileReport& report,
                        const detail::SampleFilter& filter, std::uint32_t shared_base,
                        std::uint64_t crop, GroupTable& table) {
    std::vector<bool> rebuilt(table.groups().size(), false);
    bool any = false;
    for (std::size_t index = 0; index < rebuilt.size(); ++index) {
        detail::IntervalUnion& coverage = table.groups()[index].coverage;
        if (coverage.incomplete()) {
            coverage = detail::IntervalUnion{};
            rebuilt[index] = true;
            any = true;
        }
    }
    if (!any) {
        return;
    }
    Keys keys;
    keys.forget = false;
    for (const vek_package::TileProfile& tile_profile : report.tiles) {
        const std::uint32_t tile = tile_profile.physical_tile;
        if constexpr (Filtered) {
            if (!filter.admits_tile(tile)) {
                continue;
            }
        }
        keys.enter_tile(tile);
        for (const vek_package::CycleSample& sample : tile_profile.samples) {
            const SamplePlacement placement = place_sample(sample, shared_base, crop);
            if (placement.sample_duration == 0) {
                continue;
            }
            const std::uint64_t offset = placement.offset;
            const std::uint32_t sample_duration = placement.sample_duration;
            if constexpr (Filtered) {
                if (!filter.admits_sample(sample, offset, sample_duration)) {
                    continue;
                }
            }
            const std::uint32_t group = keys.group_of(table, tile, sample);
            if (rebuilt[group]) {
                table[group].coverage.add(offset, offset + sample_duration);
            }
        }
    }
}

// Whether two tiles of the profile carry the same physical tile number.
bool tiles_share_numbers(const vek_package::ProfileReport& report) {
    std::vector<std::uint32_t> numbers;
    numbers.reserve(report.tiles.size());
    for (const vek_package::TileProfile& tile : report.tiles) {
        numbers.push_back(tile.physical_tile);
    }
    std::sort(numbers.begin(), numbers.end());
    return std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end();
}

// The scan asks the cache for each sample `kPrefetchDistance` places ahead of its turn, in
// visiting order: near the end of a tile's list, the first samples of the next tile's. Left to the
// hardware, a scan that outgrows the caches waits on memory for most samples (a sample spans three
// lines, and the pass reads fields on more than one), and for the first samples of every tile.
constexpr std::size_t kPrefetchDistance = 32;

// Where the scan stands: the end of the current tile's list and the next tile's list (empty after
// the last tile).
struct ScanPosition {
    const vek_package::CycleSample* tile_end;
    std::span<const vek_package::CycleSample> next_tile;
};

// The address of the sample `distance` places after `sample` in visiting order, as an integer: it
// may lie past the next tile's list, where a prefetch is harmless.
[[gnu::always_inline]] inline std::uintptr_t address_ahead(const vek_package::CycleSample& sample,
                                                           const ScanPosition& position,
                                                           std::size_t distance) {
    const auto left = static_cast<std::size_t>(position.tile_end - &sample);
    return left > distance ? reinterpret_cast<std::uintptr_t>(&sample) + distance * sizeof sample
                           : reinterpret_cast<std::uintptr_t>(position.next_tile.data()) +
                                 (distance - left) * sizeof sample;
}

// One request per 64 bytes from the sample's start leaves no line of the list unrequested, as the
// last request of a sample lies less than 64 bytes before the next sample's start.
[[gnu::always_inline]] inline void prefetch_ahead(const vek_package::CycleSample& sample,
                                                  const ScanPosition& position) {
    const std::uintptr_t ahead = address_ahead(sample, position, kPrefetchDistance);
    for (std::uintptr_t line = 0; line < sizeof sample; line += 64) {
        __builtin_prefetch(reinterpret_cast<const void*>(ahead + line));
    }
}

// The sample `distance` places after `sample` in visiting order, or null if there is none within
// the current and the next tile.
[[gnu::always_inline]] inline const vek_package::CycleSample* sample_ahead(
    const vek_package::CycleSample& sample, const ScanPosition& position, std::size_t distance) {
    const auto left = static_cast<std::size_t>(position.tile_end - &sample);
    if (left > distance) {
        return &sample + distance;
    }
    return distance - left < position.next_tile.size() ? &position.next_tile[distance - left]
                                                       : nullptr;
}

// How far ahead of its turn a sample's own blocks are requested, for keys that read them
// (`look_ahead`): the sample was requested `kPrefetchDistance - kLookAheadDistance` turns
// before, so reading where its blocks lie finds it in the cache.
constexpr std::size_t kLookAheadDistance = 16;
static_assert(kLookAheadDistance < kPrefetchDistance,
              "a sample is read for its blocks only after it was requested");

// Takes one matching sample into its group; written to be inlined, as it runs for every one.
// The tiles are visited one after the other, so a group's samples from one tile arrive
// together: when no two tiles share a number, its runs of samples from one tile are its tiles.
[[gnu::always_inline]] inline void take_sample(GroupTotals& group, std::uint32_t tile,
                                               bool tiles_share_numbers, std::uint64_t offset,
                                               std::uint32_t duration,
                                               const vek_package::ProfileStep& step) {
    if (group.sample_count == 0 || group.last_tile != tile) {
        ++group.tile_runs;
        if (tiles_share_numbers) {
            group.tiles.push_back(tile);
        }
        group.last_tile = tile;
    }
    const std::uint64_t phase = phase_pair(step);
    if (group.sample_count == 0 || phase != group.last_phase) {
        group.phases.insert(phase);
        group.last_phase = phase;
    }
    group.first_offset = group.sample_count == 0 ? offset : std::min(group.first_offset, offset);
    ++group.sample_count;
    group.work_cycles += duration;
    group.longest = std::max(group.longest, duration);
    group.coverage.add(offset, offset + duration);
    group.durations.add(duration);
}

// The one pass over every sample: the span, the per-sample placement, the filter, the group and
// the listing. Returns the latest raw end of any sample. `Filtered` is false when the query sets
// no filter, `Listed` true when it lists samples.
template <bool Filtered, bool Listed, class Keys>
std::uint64_t visit_samples(const vek_package::ProfileReport& report,
                            const detail::SampleFilter& filter, std::uint32_t shared_base,
                            std::uint64_t crop, Keys& keys, GroupTable& table, std::size_t& matched,
                            Listing& listing) {
    std::uint64_t span = 0;
    std::size_t found = 0;
    const bool shared_numbers = tiles_share_numbers(report);
    // Keys and filters that read a sample's entries request them ahead of its turn.
    constexpr bool keys_look_ahead = requires(const vek_package::CycleSample& sample) {
        keys.look_ahead(sample);
    };
    const bool filter_looks_ahead = Filtered && filter.reads_entries();
    const std::span<const vek_package::TileProfile> tiles = report.tiles;
    for (std::size_t index = 0; index < tiles.size(); ++index) {
        const vek_package::TileProfile& tile_profile = tiles[index];
        const std::uint32_t tile = tile_profile.physical_tile;
        const ScanPosition position{
            tile_profile.samples.data() + tile_profile.samples.size(),
            index + 1 < tiles.size()
                ? std::span<const vek_package::CycleSample>(tiles[index + 1].samples)
                : std::span<const vek_package::CycleSample>()};
        if constexpr (Filtered) {
            if (!filter.admits_tile(tile)) {  // its samples count towards the span only
                for (const vek_package::CycleSample& sample : tile_profile.samples) {
                    prefetch_ahead(sample, position);
                    span = std::max(span, place_sample(sample, shared_base, crop).raw_end);
                }
                continue;
            }
        }
        keys.enter_tile(tile);
        for (const vek_package::CycleSample& sample : tile_profile.samples) {
            prefetch_ahead(sample, position);
            if (keys_look_ahead || filter_looks_ahead) {
                if (const vek_package::CycleSample* const later =
                        sample_ahead(sample, position, kLookAheadDistance)) {
                    if constexpr (keys_look_ahead) {
                        keys.look_ahead(*later);
                    }
                    if (filter_looks_ahead) {
                        filter.look_ahead(*later);
                    }
                }
            }
            const SamplePlacement placement = place_sample(sample, shared_base, crop);
            span = std::max(span, placement.raw_end);
            if (placement.sample_duration == 0) {
                continue;  // no length left on the timeline
            }
            const std::uint64_t offset = placement.offset;
            const std::uint32_t sample_duration = placement.sample_duration;
            if constexpr (Filtered) {
                if (!filter.admits_sample(sample, offset, sample_duration)) {
                    continue;
                }
            }
            ++found;
            take_sample(table[keys.group_of(table, tile, sample)], tile, shared_numbers, offset,
                        sample_duration, sample.step);
            if constexpr (Listed) {
                listing.offer(tile, offset, sample_duration, sample);
            }
        }
        if constexpr (requires { keys.leave_tile(table, shared_numbers, report.clock_hz); }) {
            keys.leave_tile(table, shared_numbers, report.clock_hz);
        }
    }
    matched = found;
    return span;
}

template <class Keys>
std::uint64_t visit_with(const vek_package::ProfileReport& report, const Query& query,
                         std::uint32_t shared_base, std::uint64_t crop, Keys keys,
                         GroupTable& table, std::size_t& matched, Listing& listing) {
    const detail::SampleFilter filter(query);
    const bool filtered = !filter.admits_everything();
    const bool listed = query.sample_limit > 0;
    std::uint64_t span = 0;
    if (filtered && listed) {
        span = visit_samples<true, true>(report, filter, shared_base, crop, keys, table, matched,
                                         listing);
    } else if (filtered) {
        span = visit_samples<true, false>(report, filter, shared_base, crop, keys, table, matched,
                                          listing);
    } else if (listed) {
        span = visit_samples<false, true>(report, filter, shared_base, crop, keys, table, matched,
                                          listing);
    } else {
        span = visit_samples<false, false>(report, filter, shared_base, crop, keys, table, matched,
                                           listing);
    }
    if constexpr (requires { Keys::kInOrder; }) {
        if (filtered) {
            rebuild_incomplete<true, Keys>(report, filter, shared_base, crop, table);
        } else {
            rebuild_incomplete<false, Keys>(report, filter, shared_base, crop, table);
        }
    }
    return span;
}

}  // namespace

QueryReport query(const vek_package::ProfileReport& report, const Query& query) {
    QueryReport result;
    result.clock_hz = report.clock_hz;
    result.tile_count = report.tiles.size();
    for (const vek_package::TileProfile& tile : report.tiles) {
        result.sample_count += tile.samples.size();
    }
    result.at_offset = query.at_offset;

    const std::uint32_t shared_base = cycle_origin(report);
    const std::uint64_t crop =
        query.shared_clock ? 0 : initial_sample_entry_span(report, shared_base);

    GroupTable table(query);
    std::size_t matched = 0;
    Listing listing(query.sample_limit);
    std::uint64_t span = 0;
    switch (query.group_by) {
        case GroupBy::Kind:
            span =
                visit_with(report, query, shared_base, crop, KindKeys{}, table, matched, listing);
            break;
        case GroupBy::Kernel:
            span =
                visit_with(report, query, shared_base, crop,
                           TextKeys<&vek_package::ProfileStep::kernel>{}, table, matched, listing);
            break;
        case GroupBy::Operation:
            span = visit_with(report, query, shared_base, crop,
                              TextKeys<&vek_package::ProfileStep::operation>{}, table, matched,
                              listing);
            break;
        case GroupBy::Phase:
            span =
                visit_with(report, query, shared_base, crop, PhaseKeys{}, table, matched, listing);
            break;
        case GroupBy::Tile:
            span =
                visit_with(report, query, shared_base, crop, TileKeys{}, table, matched, listing);
            break;
        case GroupBy::Metadata:
            span = visit_with(report, query, shared_base, crop, MetadataKeys(query), table, matched,
                              listing);
            break;
    }
    result.matched_sample_count = matched;
    // Taking the crop off the largest raw end equals taking it off every end first.
    result.profile_span_cycles = span > crop ? span - crop : 0;
    result.profile_span_ms = cycles_to_ms(result.profile_span_cycles, report.clock_hz);

    result.groups = summarise_groups(table.groups(), report.clock_hz);
    std::stable_sort(result.groups.begin(), result.groups.end(),
                     [&query](const GroupSummary& left, const GroupSummary& right) {
                         return compare_groups(query.sort_by, left, right) < 0;
                     });
    if (query.limit && *query.limit < result.groups.size()) {
        result.groups.resize(*query.limit);
    }
    if (query.sample_limit > 0) {
        result.samples = listing.records();
    }
    return result;
}

}  // namespace vek_profile
