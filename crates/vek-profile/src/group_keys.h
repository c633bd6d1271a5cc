// The groups of one query and the strategies that find a matching sample's group. A sample finds
// its group through a cheap key borrowed from the profile (the kind, the kernel or operation
// text, the (phase, epoch) pair, the tile, the metadata value); the group's name and dimensions
// are built only when a cheap key is first met, and cheap keys that name the same group ("" and
// "(no kernel)", an absent entry and "(missing)") meet in one group through that name. Over the
// store, a group that depends on the step alone is found once per distinct step (`StepGroups`).
//
// A strategy claims `GroupStrategy` (checked where it is defined): it has `enter_tile(tile)`,
// called before a tile's samples, and `group_of(table, tile, sample)` for every matching sample,
// and it declares each optional behaviour as a named member that the driver reads:
// `kLooksAhead` (it has `look_ahead(sample)`, which requests the blocks `group_of` will read of a
// sample to come), `kLeavesTile` (it has `leave_tile(table, shared, clock_hz)`, called after a
// tile's samples) and `kInOrder` (its groups expect their intervals in order and are built again
// in a second pass when they do not arrive so; it has `forget`).
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "flat_table.h"
#include "group_accumulator.h"
#include "vek_profile/group_key.h"
#include "vek_profile/memory_requests.h"
#include "vek_profile/query.h"
#include "vek_profile/sample_scan.h"

namespace vek_profile::detail {

inline constexpr std::uint32_t kUnresolved = std::numeric_limits<std::uint32_t>::max();

// The groups of one query in the order they were created, found by name when a cheap key is
// first met.
class GroupTable {
  public:
    explicit GroupTable(const Query& query) : query_(&query) {}

    // The index of the group of `sample` on physical tile `tile`, creating the group when its
    // name is new.
    template <class Sample>
    std::uint32_t resolve(std::uint32_t tile, const Sample& sample) {
        GroupKey key = group_key(*query_, tile, sample.step());
        const auto [found, inserted] =
            by_name_.try_emplace(key.name, static_cast<std::uint32_t>(groups_.size()));
        if (inserted) {
            groups_.emplace_back(std::move(key.name), std::move(key.dimensions));
        }
        return found->second;
    }

    // Takes in the groups of `other`, a table of the same query over other tiles: a group of a
    // name met here merges with it, any other joins the table.
    void merge(GroupTable&& other) {
        for (GroupAccumulator& group : other.groups_) {
            const auto [found, inserted] =
                by_name_.try_emplace(group.name(), static_cast<std::uint32_t>(groups_.size()));
            if (inserted) {
                groups_.push_back(std::move(group));
            } else {
                groups_[found->second].merge(std::move(group));
            }
        }
        other.groups_.clear();
        other.by_name_.clear();
    }

    GroupAccumulator& operator[](std::uint32_t index) { return groups_[index]; }
    std::size_t size() const { return groups_.size(); }

    // Summaries of every group, in the order the groups were created; consumes the groups.
    std::vector<GroupSummary> summaries(std::uint64_t clock_hz) {
        std::vector<GroupSummary> summaries;
        summaries.reserve(groups_.size());
        for (GroupAccumulator& group : groups_) {
            summaries.push_back(group.summary(clock_hz));
        }
        groups_.clear();
        return summaries;
    }

  private:
    const Query* query_;
    std::vector<GroupAccumulator> groups_;
    std::unordered_map<std::string, std::uint32_t> by_name_;
};

// The functions behind a strategy's flags, each of which it has exactly when its flag is set,
// so that a misspelt function, or one without its flag, does not build.
template <class Keys, class Sample>
concept LooksAheadAsDeclared = Keys::kLooksAhead ==
                               requires(const Keys& keys, const Sample& sample) {
    keys.look_ahead(sample);
};
template <class Keys>
concept LeavesTileAsDeclared = Keys::kLeavesTile ==
                               requires(Keys& keys, GroupTable& table, std::uint64_t clock_hz) {
    keys.leave_tile(table, true, clock_hz);
};
template <class Keys>
concept InOrderAsDeclared = Keys::kInOrder == requires(Keys& keys) {
    { keys.forget } -> std::same_as<bool&>;
};

// The three flags, declared, and the functions every strategy has.
template <class Keys, class Sample>
concept FlagsAndGroups = requires(Keys& keys, GroupTable& table, std::uint32_t tile,
                                  const Sample& sample) {
    requires std::same_as<decltype(Keys::kLooksAhead), const bool>;
    requires std::same_as<decltype(Keys::kLeavesTile), const bool>;
    requires std::same_as<decltype(Keys::kInOrder), const bool>;
    keys.enter_tile(tile);
    { keys.group_of(table, tile, sample) } -> std::same_as<std::uint32_t>;
};

// What the query driver asks of a strategy over samples of type `Sample`.
template <class Keys, class Sample>
concept GroupStrategyOver = FlagsAndGroups<Keys, Sample> && LooksAheadAsDeclared<Keys, Sample> &&
    LeavesTileAsDeclared<Keys> && InOrderAsDeclared<Keys>;

// A strategy over the samples of both models.
template <class Keys>
concept GroupStrategy =
    GroupStrategyOver<Keys, ReportSample> && GroupStrategyOver<Keys, StoreSample>;

struct KindKeys {
    static constexpr bool kLooksAhead = false;
    static constexpr bool kLeavesTile = false;
    static constexpr bool kInOrder = false;
    std::array<std::uint32_t, 256> groups;
    KindKeys() { groups.fill(kUnresolved); }
    void enter_tile(std::uint32_t) {}
    template <class Sample>
    VEK_ALWAYS_INLINE std::uint32_t group_of(GroupTable& table, std::uint32_t tile,
                                             const Sample& sample) {
        std::uint32_t& group = groups[static_cast<std::uint8_t>(sample.kind())];
        if (group == kUnresolved) {
            group = table.resolve(tile, sample);
        }
        return group;
    }
};
static_assert(GroupStrategy<KindKeys>);

// A tile's group receives that tile's samples, in list order, which is offset order in any
// profile whose tiles count forward. When no two tiles share a number, a tile's group is complete
// once the tile has been visited, so its union forgets closed runs (and is built again in a
// second pass in the rare case the order does not hold, `kInOrder`), and the group is closed
// then and its working memory released, so the next tile's group reuses it. When tiles share
// numbers, a group gathers several tiles, possibly from stretches of tiles visited apart, and
// keeps every run so that its union can merge.
struct TileKeys {
    static constexpr bool kLooksAhead = false;
    static constexpr bool kLeavesTile = true;
    static constexpr bool kInOrder = true;
    std::uint32_t current = kUnresolved;
    bool forget = true;  // false while building a union again, or when tiles share numbers
    void enter_tile(std::uint32_t) { current = kUnresolved; }
    void leave_tile(GroupTable& table, bool tiles_share_numbers, std::uint64_t clock_hz) {
        if (current == kUnresolved || tiles_share_numbers || !forget ||
            table[current].incomplete()) {
            return;
        }
        table[current].close(clock_hz);
    }
    template <class Sample>
    VEK_ALWAYS_INLINE std::uint32_t group_of(GroupTable& table, std::uint32_t tile,
                                             const Sample& sample) {
        if (current == kUnresolved) {
            current = table.resolve(tile, sample);
            if (forget) {
                table[current].expect_in_order();
            }
        }
        return current;
    }
};
static_assert(GroupStrategy<TileKeys>);

struct PhaseKeys {
    static constexpr bool kLooksAhead = false;
    static constexpr bool kLeavesTile = false;
    static constexpr bool kInOrder = false;
    FlatTable<std::uint64_t> groups;
    void enter_tile(std::uint32_t) {}
    template <class Sample>
    VEK_ALWAYS_INLINE std::uint32_t group_of(GroupTable& table, std::uint32_t tile,
                                             const Sample& sample) {
        const auto [group, inserted] = groups.find_or_insert(sample.phase_pair(), 0);
        if (inserted) {
            *group = table.resolve(tile, sample);
        }
        return *group;
    }
};
static_assert(GroupStrategy<PhaseKeys>);

// Groups found by a text: kernel or operation names, metadata values. Short texts (nearly all
// of them are) are looked up as packed words, longer ones by the text itself. A program repeats
// its steps, so a step's hint nearly always comes with the same text: a small table indexed by
// the hint remembers the last short text seen there and its group, and a hit (the packed text
// compared in full) skips the hash lookup.
class TextGroups {
  public:
    template <class Sample>
    VEK_ALWAYS_INLINE std::uint32_t find(std::string_view text, GroupTable& table,
                                         std::uint32_t tile, const Sample& sample) {
        if (text.size() > ShortText::kLongest) {
            return find_in(long_groups_, text, table, tile, sample);
        }
        const ShortText key = ShortText::pack(text);
        Remembered& slot = remembered_[sample.step_hint() % kRemembered];
        if (slot.text != key) {
            slot.text = key;
            slot.group = find_in(short_groups_, key, table, tile, sample);
        }
        return slot.group;
    }

  private:
    static constexpr std::size_t kRemembered = 1024;
    struct Remembered {
        ShortText text{0, 0, ~std::uint64_t{0}};  // a size no packed text has
        std::uint32_t group = kUnresolved;
    };

    template <class Key, class Sample>
    static std::uint32_t find_in(FlatTable<Key>& groups, const Key& key, GroupTable& table,
                                 std::uint32_t tile, const Sample& sample) {
        const auto [group, inserted] = groups.find_or_insert(key, 0);
        if (inserted) {
            *group = table.resolve(tile, sample);
        }
        return *group;
    }

    std::vector<Remembered> remembered_ = std::vector<Remembered>(kRemembered);
    FlatTable<ShortText> short_groups_;
    FlatTable<std::string_view> long_groups_;
};

// Kernel or operation texts; `Field` picks which.
template <std::string vek_package::ProfileStep::*Field>
struct TextKeys {
    static constexpr bool kLooksAhead = false;
    static constexpr bool kLeavesTile = false;
    static constexpr bool kInOrder = false;
    TextGroups groups;
    void enter_tile(std::uint32_t) {}
    template <class Sample>
    VEK_ALWAYS_INLINE std::uint32_t group_of(GroupTable& table, std::uint32_t tile,
                                             const Sample& sample) {
        return groups.find(sample.step().*Field, table, tile, sample);
    }
};
static_assert(GroupStrategy<TextKeys<&vek_package::ProfileStep::kernel>>);
static_assert(GroupStrategy<TextKeys<&vek_package::ProfileStep::operation>>);

// The value of the first entry named by the query's key; the values go through the same
// remembered lookup as kernel names. Entry names are compared by length first, and names of up
// to 16 bytes as packed words, so the scan calls no memcmp.
struct MetadataKeys {
    static constexpr bool kLooksAhead = true;
    static constexpr bool kLeavesTile = false;
    static constexpr bool kInOrder = false;
    std::string_view key;
    ShortText packed_key;
    bool short_key = false;
    TextGroups groups;
    std::uint32_t missing = kUnresolved;
    explicit MetadataKeys(const Query& query) {
        if (query.metadata_key) {
            key = *query.metadata_key;
        }
        short_key = key.size() <= ShortText::kLongest;
        if (short_key) {
            packed_key = ShortText::pack(key);
        }
    }
    void enter_tile(std::uint32_t) {}
    // Requests the first entry of a sample to come, name and value: both lines it may span (an
    // empty list's null address is harmless to a request). The entries are a block of their
    // own, and the value read from them decides the group, so a wait for them holds up
    // everything after.
    template <class Sample>
    VEK_ALWAYS_INLINE void look_ahead(const Sample& sample) const {
        const auto first = reinterpret_cast<std::uintptr_t>(sample.step().metadata.data());
        request_line(first);
        request_line(first + sizeof(vek_package::ProfileMetadata) - 1);
    }
    VEK_ALWAYS_INLINE bool names_key(std::string_view name) const {
        if (name.size() != key.size()) {
            return false;
        }
        if (!short_key) {
            return name == key;
        }
        // The sizes are equal, so the packed words decide.
        const ShortText packed = ShortText::pack(name);
        return packed.low == packed_key.low && packed.high == packed_key.high;
    }
    template <class Sample>
    VEK_ALWAYS_INLINE std::uint32_t group_of(GroupTable& table, std::uint32_t tile,
                                             const Sample& sample) {
        for (const vek_package::ProfileMetadata& entry : sample.step().metadata) {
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
static_assert(GroupStrategy<MetadataKeys>);

// Over the store, a strategy whose group depends on the step alone, asked once per distinct
// step: the group found for a step index is remembered in a table of one entry a step.
template <class Keys>
struct StepGroups {
    // The wrapped strategy is asked once per step, so requests ahead would mostly be wasted.
    static constexpr bool kLooksAhead = false;
    static constexpr bool kLeavesTile = false;
    static constexpr bool kInOrder = false;
    Keys keys;
    std::vector<std::uint32_t> groups;
    StepGroups(Keys strategy, std::size_t step_count)
        : keys(std::move(strategy)), groups(step_count, kUnresolved) {}
    void enter_tile(std::uint32_t) {}
    template <class Sample>
    VEK_ALWAYS_INLINE std::uint32_t group_of(GroupTable& table, std::uint32_t tile,
                                             const Sample& sample) {
        std::uint32_t& group = groups[sample.step_index()];
        if (group == kUnresolved) {
            group = keys.group_of(table, tile, sample);
        }
        return group;
    }
};
static_assert(GroupStrategyOver<StepGroups<KindKeys>, StoreSample>);
static_assert(GroupStrategyOver<StepGroups<MetadataKeys>, StoreSample>);

// The (phase, epoch) pairs of the matching samples, noted in their groups. Over the owning model
// each sample's pair is noted; over the store a step's pair is noted again only when the step's
// sample goes to another group than the step's sample before it, which in most groupings is
// once per step.
template <SampleScan Scan>
class PhaseNotes {
  public:
    explicit PhaseNotes(const Scan& scan) {
        if constexpr (Scan::Sample::kIndexed) {
            noted_in_.assign(scan.step_count(), kUnresolved);
        }
    }

    VEK_ALWAYS_INLINE void note(GroupAccumulator& group, std::uint32_t group_index,
                                const typename Scan::Sample& sample) {
        if constexpr (Scan::Sample::kIndexed) {
            std::uint32_t& noted_in = noted_in_[sample.step_index()];
            if (noted_in != group_index) {
                noted_in = group_index;
                group.note_phase(sample.phase_pair());
            }
        } else {
            group.note_phase(sample.phase_pair());
        }
    }

  private:
    std::vector<std::uint32_t> noted_in_;  // over the store: the group each step was noted in last
};

}  // namespace vek_profile::detail
