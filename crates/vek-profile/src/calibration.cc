#include "vek_profile/calibration.h"

#include <algorithm>
#include <compare>
#include <map>
#include <utility>
#include <vector>

#include "vek_profile/group_stats.h"
#include "vek_profile/parallel.h"
#include "vek_profile/sample_scan.h"

namespace vek_profile {

using vek_package::ErrorCode;
using vek_package::make_error;
using vek_package::Result;

namespace {

bool is_graph_metadata(std::string_view name) {
    return name == "reason" || name == "value" || name == "invocations";
}

// Cycles per invocation, rounded up; a duration of 0 stays 0.
std::uint32_t per_invocation(std::uint32_t cycles, std::uint32_t invocations) {
    return cycles / invocations + (cycles % invocations != 0 ? 1 : 0);
}

// The key of one sample, borrowed from its step: the kernel and the dimension entries in
// ascending name order. Looking a group up by this view costs no allocation; a key is built only
// when a sample opens a new group.
struct KeyView {
    std::string_view kernel;
    std::vector<std::pair<std::string_view, std::string_view>> dimensions;
};

// Fills `view` from `step`: entries that are not graph metadata, the last entry of a name
// winning, held in ascending byte order of the names as the key's map holds them.
void borrow_key(const vek_package::ProfileStep& step, KeyView& view) {
    view.kernel = step.kernel;
    view.dimensions.clear();
    for (const auto& entry : step.metadata) {
        if (is_graph_metadata(entry.name)) {
            continue;
        }
        const std::string_view name = entry.name;
        auto place = std::lower_bound(view.dimensions.begin(), view.dimensions.end(), name,
                                      [](const auto& dimension, std::string_view wanted) {
                                          return dimension.first < wanted;
                                      });
        if (place != view.dimensions.end() && place->first == name) {
            place->second = entry.value;
        } else {
            view.dimensions.insert(place, {name, entry.value});
        }
    }
}

// The order of CalibrationKey (kernel, then the entries pairwise, a prefix first), between a
// borrowed view and an owned key.
std::strong_ordering compare(const KeyView& view, const CalibrationKey& key) {
    if (const auto order = view.kernel <=> std::string_view(key.kernel); order != 0) {
        return order;
    }
    auto entry = key.dimensions.begin();
    for (const auto& [name, value] : view.dimensions) {
        if (entry == key.dimensions.end()) {
            return std::strong_ordering::greater;
        }
        if (const auto order = name <=> std::string_view(entry->first); order != 0) {
            return order;
        }
        if (const auto order = value <=> std::string_view(entry->second); order != 0) {
            return order;
        }
        ++entry;
    }
    return entry == key.dimensions.end() ? std::strong_ordering::equal : std::strong_ordering::less;
}

// CalibrationKey's own order, extended to look keys up by a borrowed view.
struct KeyOrder {
    using is_transparent = void;
    bool operator()(const CalibrationKey& left, const CalibrationKey& right) const {
        return left < right;
    }
    bool operator()(const KeyView& left, const CalibrationKey& right) const {
        return compare(left, right) < 0;
    }
    bool operator()(const CalibrationKey& left, const KeyView& right) const {
        return compare(right, left) > 0;
    }
};

CalibrationKey own_key(const KeyView& view) {
    CalibrationKey key{std::string(view.kernel), {}};
    for (const auto& [name, value] : view.dimensions) {
        key.dimensions.emplace_hint(key.dimensions.end(), name, value);
    }
    return key;
}

}  // namespace

std::uint32_t invocation_count(const vek_package::ProfileStep& step) {
    for (const auto& entry : step.metadata) {
        if (entry.name != "invocations") {
            continue;
        }
        std::string_view text = entry.value;
        if (!text.empty() && text.front() == '+') {
            text.remove_prefix(1);
        }
        if (text.empty()) {
            return 1;
        }
        std::uint64_t value = 0;
        for (char c : text) {
            if (c < '0' || c > '9') {
                return 1;
            }
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            if (value > 0xFFFFFFFFull) {
                return 1;
            }
        }
        return value == 0 ? 1 : static_cast<std::uint32_t>(value);
    }
    return 1;
}

namespace {

// Where the samples of one step go: the durations of its key and its invocation count, or nowhere
// for a step that is not a Compute step with a kernel.
struct StepTarget {
    std::vector<std::uint32_t>* cycles = nullptr;
    std::uint32_t invocations = 1;
};

// The durations of one part's keys, one entry per sample, in no particular order.
using ListedGroups = std::map<CalibrationKey, std::vector<std::uint32_t>, KeyOrder>;

// Lists the durations of the samples of tiles [first_tile, end_tile) of `scan` into `groups`.
template <SampleScan Scan>
void list_durations(const Scan& scan, std::size_t first_tile, std::size_t end_tile,
                    ListedGroups& groups, KeyView& view) {
    StepMemo<Scan, StepTarget> targets(scan);
    for (std::size_t tile = first_tile; tile < end_tile; ++tile) {
        scan.scan_tile(tile, [&](const typename Scan::Sample& sample) {
            const StepTarget step_target = targets.get(sample, [&] {
                const vek_package::ProfileStep& step = sample.step();
                if (step.kind != vek_package::ProfileStepKind::Compute || step.kernel.empty()) {
                    return StepTarget{};
                }
                borrow_key(step, view);
                auto group = groups.lower_bound(view);
                if (group == groups.end() || compare(view, group->first) != 0) {
                    group = groups.emplace_hint(group, own_key(view), std::vector<std::uint32_t>{});
                }
                return StepTarget{&group->second, invocation_count(step)};
            });
            if (step_target.cycles != nullptr) {
                step_target.cycles->push_back(per_invocation(
                    sample.end_cycle() - sample.start_cycle(), step_target.invocations));
            }
        });
    }
}

// The listed durations as counts, in ascending key order; consumes `groups`.
std::vector<CalibrationGroup> count_durations(ListedGroups& groups) {
    std::vector<CalibrationGroup> counted;
    counted.reserve(groups.size());
    while (!groups.empty()) {
        auto node = groups.extract(groups.begin());  // ascending key order; frees the key to move
        std::vector<std::uint32_t>& cycles = node.mapped();
        std::sort(cycles.begin(), cycles.end());
        CalibrationGroup group{std::move(node.key()), {}};
        for (const std::uint32_t value : cycles) {
            if (group.durations.empty() || group.durations.back().cycles != value) {
                group.durations.push_back(DurationCount{value, 1});
            } else {
                ++group.durations.back().count;
            }
        }
        counted.push_back(std::move(group));
    }
    return counted;
}

std::vector<DurationCount> merge_durations(const std::vector<DurationCount>& left,
                                           const std::vector<DurationCount>& right) {
    std::vector<DurationCount> merged;
    merged.reserve(left.size() + right.size());
    auto l = left.begin();
    auto r = right.begin();
    while (l != left.end() && r != right.end()) {
        if (l->cycles < r->cycles) {
            merged.push_back(*l++);
        } else if (r->cycles < l->cycles) {
            merged.push_back(*r++);
        } else {
            merged.push_back(DurationCount{l->cycles, l->count + r->count});
            ++l;
            ++r;
        }
    }
    merged.insert(merged.end(), l, left.end());
    merged.insert(merged.end(), r, right.end());
    return merged;
}

// Both lists' groups in ascending key order, the durations of equal keys merged.
std::vector<CalibrationGroup> merge_groups(const std::vector<CalibrationGroup>& left,
                                           const std::vector<CalibrationGroup>& right) {
    std::vector<CalibrationGroup> merged;
    merged.reserve(left.size() + right.size());
    auto l = left.begin();
    auto r = right.begin();
    while (l != left.end() && r != right.end()) {
        if (l->key < r->key) {
            merged.push_back(*l++);
        } else if (r->key < l->key) {
            merged.push_back(*r++);
        } else {
            merged.push_back(CalibrationGroup{l->key, merge_durations(l->durations, r->durations)});
            ++l;
            ++r;
        }
    }
    merged.insert(merged.end(), l, left.end());
    merged.insert(merged.end(), r, right.end());
    return merged;
}

// The groups of every profile's samples: the tiles of all profiles, in order, are cut into at
// most `threads` parts of about equal sample counts; each part lists and counts its durations on
// its own, and the parts merge in part order.
template <class Profile>
std::vector<CalibrationGroup> groups_of(std::span<const Profile> profiles, std::size_t threads) {
    std::vector<decltype(scan_of(profiles.front()))> scans;
    std::vector<std::size_t> first_item;  // of each profile, in the list of all tiles
    std::vector<std::uint64_t> weights;
    scans.reserve(profiles.size());
    for (const Profile& profile : profiles) {
        const auto& scan = scans.emplace_back(scan_of(profile));
        first_item.push_back(weights.size());
        for (std::size_t tile = 0; tile < scan.tile_count(); ++tile) {
            weights.push_back(scan.tile_sample_count(tile));
        }
    }
    first_item.push_back(weights.size());
    const std::vector<PartRange> parts =
        balanced_ranges(weights, std::max<std::size_t>(threads, 1));
    std::vector<std::vector<CalibrationGroup>> part_groups(parts.size());
    run_parts(parts.size(), threads, [&](std::size_t part) {
        const PartRange range = parts[part];
        ListedGroups groups;
        KeyView view;
        for (std::size_t profile = 0; profile < profiles.size(); ++profile) {
            const std::size_t begin = std::max(range.begin, first_item[profile]);
            const std::size_t end = std::min(range.end, first_item[profile + 1]);
            if (begin < end) {
                list_durations(scans[profile], begin - first_item[profile],
                               end - first_item[profile], groups, view);
            }
        }
        part_groups[part] = count_durations(groups);
    });
    std::vector<CalibrationGroup> groups;
    for (const std::vector<CalibrationGroup>& part : part_groups) {
        groups = merge_groups(groups, part);
    }
    return groups;
}

template <class Profile>
Result<CalibrationDatabase> calibrate(std::span<const Profile> profiles, std::string_view target,
                                      std::string_view build_id, std::size_t threads) {
    if (profiles.empty()) {
        return make_error(ErrorCode::Empty, std::string(kNoProfiles));
    }
    const std::uint64_t clock_hz = clock_of(profiles.front());
    for (const auto& profile : profiles) {
        if (clock_of(profile) != clock_hz) {
            return make_error(ErrorCode::Mismatch, std::string(kClockMismatch));
        }
    }
    const CalibrationPartial partial{profiles.size(), clock_hz, groups_of(profiles, threads)};
    return finish_calibration(partial, target, build_id);
}

template <class Profile>
CalibrationPartial partial_of(const Profile& profile) {
    return CalibrationPartial{1, clock_of(profile),
                              groups_of(std::span<const Profile>(&profile, 1), 1)};
}

// The duration at index `rank` of the ascending list of every duration counted in `durations`;
// `rank` is below their total count.
std::uint32_t at_rank(const std::vector<DurationCount>& durations, std::uint64_t rank) {
    std::uint64_t seen = 0;
    for (const DurationCount& duration : durations) {
        seen += duration.count;
        if (seen > rank) {
            return duration.cycles;
        }
    }
    return durations.back().cycles;
}

}  // namespace

CalibrationPartial calibration_partial(const vek_package::ProfileStore& store) {
    return partial_of(store);
}

CalibrationPartial calibration_partial(const vek_package::ProfileReport& report) {
    return partial_of(report);
}

Result<CalibrationPartial> merge_partials(const CalibrationPartial& left,
                                          const CalibrationPartial& right) {
    if (left.profiles == 0) {
        return right;
    }
    if (right.profiles == 0) {
        return left;
    }
    if (left.clock_hz != right.clock_hz) {
        return make_error(ErrorCode::Mismatch, std::string(kClockMismatch));
    }
    return CalibrationPartial{left.profiles + right.profiles, left.clock_hz,
                              merge_groups(left.groups, right.groups)};
}

Result<CalibrationPartial> merge_partials(std::span<const CalibrationPartial> partials) {
    CalibrationPartial merged;
    for (const CalibrationPartial& partial : partials) {
        Result<CalibrationPartial> result = merge_partials(merged, partial);
        if (!result.ok()) {
            return result;
        }
        merged = std::move(result).value();
    }
    return merged;
}

Result<CalibrationDatabase> finish_calibration(const CalibrationPartial& partial,
                                               std::string_view target, std::string_view build_id) {
    if (partial.profiles == 0) {
        return make_error(ErrorCode::Empty, std::string(kNoProfiles));
    }
    CalibrationDatabase database;
    database.target = std::string(target);
    database.build_id = std::string(build_id);
    database.clock_hz = partial.clock_hz;
    database.measurements.reserve(partial.groups.size());
    for (const CalibrationGroup& group : partial.groups) {
        CalibrationMeasurement measurement;
        measurement.key = group.key;
        for (const DurationCount& duration : group.durations) {
            measurement.samples += duration.count;
        }
        // A partial's binary form may claim up to 2^64 - 1 samples.
        measurement.minimum_cycles = group.durations.front().cycles;
        measurement.median_cycles =
            at_rank(group.durations, percentile_rank(measurement.samples, 50));
        measurement.p95_cycles = at_rank(group.durations, percentile_rank(measurement.samples, 95));
        measurement.maximum_cycles = group.durations.back().cycles;
        database.measurements.push_back(std::move(measurement));
    }
    return database;
}

Result<CalibrationDatabase> calibrate_profiles(std::span<const vek_package::ProfileReport> reports,
                                               std::string_view target, std::string_view build_id) {
    return calibrate(reports, target, build_id, 1);
}

Result<CalibrationDatabase> calibrate_profiles(std::span<const vek_package::ProfileStore> stores,
                                               std::string_view target, std::string_view build_id) {
    return calibrate(stores, target, build_id, 1);
}

Result<CalibrationDatabase> calibrate_profiles(std::span<const vek_package::ProfileStore> stores,
                                               std::string_view target, std::string_view build_id,
                                               std::size_t threads) {
    return calibrate(stores, target, build_id, threads);
}

}  // namespace vek_profile
