#include "vek_profile/calibration.h"

#include <algorithm>
#include <compare>
#include <map>
#include <type_traits>
#include <utility>
#include <vector>

#include "sample_scan.h"

namespace vek_profile {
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

// Where the samples of one step go: the group of its key and its invocation count, or nowhere
// for a step that is not a Compute step with a kernel.
struct StepTarget {
    std::vector<std::uint32_t>* cycles = nullptr;
    std::uint32_t invocations = 1;
};

template <class Profile>
CalibrationResult calibrate(std::span<const Profile> profiles, std::string_view target,
                            std::string_view build_id) {
    if (profiles.empty()) {
        return CalibrationFailure{kNoProfiles};
    }
    const std::uint64_t clock_hz = detail::clock_of(profiles.front());
    for (const auto& profile : profiles) {
        if (detail::clock_of(profile) != clock_hz) {
            return CalibrationFailure{kClockMismatch};
        }
    }

    std::map<CalibrationKey, std::vector<std::uint32_t>, KeyOrder> groups;
    KeyView view;
    for (const auto& profile : profiles) {
        const auto scan = detail::scan_of(profile);
        using Scan = std::remove_const_t<decltype(scan)>;
        detail::StepMemo<Scan, StepTarget> targets(scan);
        for (std::size_t tile = 0; tile < scan.tile_count(); ++tile) {
            scan.scan_tile(tile, [&](const typename Scan::Sample& sample) {
                const StepTarget step_target = targets.get(sample, [&] {
                    const vek_package::ProfileStep& step = sample.step();
                    if (step.kind != vek_package::ProfileStepKind::Compute || step.kernel.empty()) {
                        return StepTarget{};
                    }
                    borrow_key(step, view);
                    auto group = groups.lower_bound(view);
                    if (group == groups.end() || compare(view, group->first) != 0) {
                        group =
                            groups.emplace_hint(group, own_key(view), std::vector<std::uint32_t>{});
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

    CalibrationDatabase database;
    database.target = std::string(target);
    database.build_id = std::string(build_id);
    database.clock_hz = clock_hz;
    database.measurements.reserve(groups.size());
    while (!groups.empty()) {
        auto node = groups.extract(groups.begin());  // ascending key order; frees the key to move
        auto& cycles = node.mapped();
        std::sort(cycles.begin(), cycles.end());
        CalibrationMeasurement measurement;
        measurement.key = std::move(node.key());
        measurement.samples = cycles.size();
        measurement.minimum_cycles = cycles.front();
        measurement.median_cycles = percentile(cycles, 50);
        measurement.p95_cycles = percentile(cycles, 95);
        measurement.maximum_cycles = cycles.back();
        database.measurements.push_back(std::move(measurement));
    }
    return database;
}

}  // namespace

CalibrationResult calibrate_profiles(std::span<const vek_package::ProfileReport> reports,
                                     std::string_view target, std::string_view build_id) {
    return calibrate(reports, target, build_id);
}

CalibrationResult calibrate_profiles(std::span<const vek_package::ProfileStore> stores,
                                     std::string_view target, std::string_view build_id) {
    return calibrate(stores, target, build_id);
}

CalibrationResult calibrate_profiles(std::span<const vek_package::ProfileStore> stores,
                                     std::string_view target, std::string_view build_id,
                                     std::size_t /*threads*/) {
    return calibrate(stores, target, build_id);
}

}  // namespace vek_profile
