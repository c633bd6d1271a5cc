// The scan: one narrow view of a profile that every analysis reads, over either model. A view
// lists the tiles (physical number, samples) and visits a tile's samples in execution order,
// handing each to an inlined visitor as a small sample reference: its two counter readings and
// its step. The view also owns the scan's memory-request policy, which differs by model:
//   - the owning model keeps each sample with a copy of its step, about three cache lines apart,
//     so the scan requests every sample a fixed distance ahead of its turn, across the boundary
//     into the next tile's list, and offers the sample a shorter distance ahead to a look-ahead
//     visitor that requests the blocks it will read (entries, texts);
//   - the store keeps the samples as three columns read front to back, which the hardware
//     prefetches unaided, and its distinct steps in one table; a store sample also carries its
//     step's index, so that whatever depends on the step alone is worked out once per step.
// Views borrow their profile and are cheap to make; they allocate only the store's table of
// (phase, epoch) pairs, one entry a distinct step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "memory_requests.h"
#include "vek_package/profile.h"
#include "vek_package/profile_store.h"

namespace vek_profile::detail {

// The (phase, epoch) pair of a step as one value, phase << 32 | epoch.
inline std::uint64_t phase_pair(const vek_package::ProfileStep& step) {
    return std::uint64_t{step.phase} << 32 | step.epoch;
}

// A sample of the owning model.
struct ReportSample {
    static constexpr bool kIndexed = false;  // no step index: step facts are worked out each time
    const vek_package::CycleSample* sample;

    std::uint32_t start_cycle() const { return sample->start_cycle; }
    std::uint32_t end_cycle() const { return sample->end_cycle; }
    const vek_package::ProfileStep& step() const { return sample->step; }
    vek_package::ProfileStepKind kind() const { return sample->step.kind; }
    std::uint64_t phase_pair() const { return detail::phase_pair(sample->step); }
    // A number that a program's repeated step nearly always carries again.
    std::uint32_t step_hint() const { return sample->step.local_index; }
};

// A sample of the store: the counters from the columns and the step by its index.
struct StoreSample {
    static constexpr bool kIndexed = true;
    std::uint32_t start;
    std::uint32_t end;
    std::uint32_t index;  // into the store's step table
    const vek_package::ProfileStep* steps;
    const std::uint64_t* phase_pairs;  // one per step

    std::uint32_t start_cycle() const { return start; }
    std::uint32_t end_cycle() const { return end; }
    const vek_package::ProfileStep& step() const { return steps[index]; }
    vek_package::ProfileStepKind kind() const { return steps[index].kind; }
    std::uint64_t phase_pair() const { return phase_pairs[index]; }
    std::uint32_t step_index() const { return index; }
    std::uint32_t step_hint() const { return index; }
};

// A visitor that looks at no sample ahead of its turn.
struct NoLookAhead {};

// The owning model's view.
class ReportScan {
  public:
    using Sample = ReportSample;
    using Profile = vek_package::ProfileReport;

    explicit ReportScan(const vek_package::ProfileReport& report) : report_(report) {}

    const vek_package::ProfileReport& profile() const { return report_; }
    std::uint64_t clock_hz() const { return report_.clock_hz; }
    std::size_t tile_count() const { return report_.tiles.size(); }
    std::uint32_t physical_tile(std::size_t tile) const {
        return report_.tiles[tile].physical_tile;
    }
    std::size_t tile_sample_count(std::size_t tile) const {
        return report_.tiles[tile].samples.size();
    }
    std::size_t sample_count() const {
        std::size_t count = 0;
        for (const vek_package::TileProfile& tile : report_.tiles) {
            count += tile.samples.size();
        }
        return count;
    }
    std::size_t step_count() const { return 0; }

    // Visits the samples of tile `tile` in order, `visit(sample)` for each, and before each
    // `look_ahead(later)` for the sample `kLookAheadDistance` places on in visiting order, if
    // there is one within this tile and the next.
    template <class Visit, class LookAhead = NoLookAhead>
    VEK_ALWAYS_INLINE void scan_tile(std::size_t tile, Visit&& visit,
                                     LookAhead&& look_ahead = {}) const {
        const std::vector<vek_package::CycleSample>& samples = report_.tiles[tile].samples;
        const Position position{
            samples.data() + samples.size(),
            tile + 1 < report_.tiles.size()
                ? std::span<const vek_package::CycleSample>(report_.tiles[tile + 1].samples)
                : std::span<const vek_package::CycleSample>()};
        for (const vek_package::CycleSample& sample : samples) {
            request_ahead(sample, position);
            if constexpr (!std::is_same_v<std::decay_t<LookAhead>, NoLookAhead>) {
                if (const vek_package::CycleSample* const later =
                        sample_ahead(sample, position, kLookAheadDistance)) {
                    look_ahead(ReportSample{later});
                }
            }
            visit(ReportSample{&sample});
        }
    }

  private:
    // Each sample is requested `kPrefetchDistance` places ahead of its turn, in visiting order:
    // near the end of a tile's list, the first samples of the next tile's. Left to the hardware,
    // a scan that outgrows the caches waits on memory for most samples (a sample spans three
    // lines, and the pass reads fields on more than one), and for the first samples of every
    // tile.
    static constexpr std::size_t kPrefetchDistance = 32;
    // A look-ahead visitor sees a sample `kPrefetchDistance - kLookAheadDistance` turns after it
    // was requested, so reading where its blocks lie finds it in the cache.
    static constexpr std::size_t kLookAheadDistance = 16;
    static_assert(kLookAheadDistance < kPrefetchDistance,
                  "a sample is read for its blocks only after it was requested");

    // The end of the current tile's list and the next tile's list (empty after the last tile).
    struct Position {
        const vek_package::CycleSample* tile_end;
        std::span<const vek_package::CycleSample> next_tile;
    };

    // One request per line's length from the sample's start leaves no line of the list
    // unrequested, as the last request of a sample lies less than a line before the next
    // sample's start. The address may lie past the next tile's list, where a request is harmless.
    VEK_ALWAYS_INLINE static void request_ahead(const vek_package::CycleSample& sample,
                                                const Position& position) {
        const auto left = static_cast<std::size_t>(position.tile_end - &sample);
        const std::uintptr_t ahead =
            left > kPrefetchDistance
                ? reinterpret_cast<std::uintptr_t>(&sample) + kPrefetchDistance * sizeof sample
                : reinterpret_cast<std::uintptr_t>(position.next_tile.data()) +
                      (kPrefetchDistance - left) * sizeof sample;
        for (std::uintptr_t line = 0; line < sizeof sample; line += kCacheLine) {
            request_line(ahead + line);
        }
    }

    // The sample `distance` places after `sample` in visiting order, or null if there is none
    // within the current and the next tile.
    VEK_ALWAYS_INLINE static const vek_package::CycleSample* sample_ahead(
        const vek_package::CycleSample& sample, const Position& position, std::size_t distance) {
        const auto left = static_cast<std::size_t>(position.tile_end - &sample);
        if (left > distance) {
            return &sample + distance;
        }
        return distance - left < position.next_tile.size() ? &position.next_tile[distance - left]
                                                           : nullptr;
    }

    const vek_package::ProfileReport& report_;
};

// The store's view.
class StoreScan {
  public:
    using Sample = StoreSample;
    using Profile = vek_package::ProfileStore;

    explicit StoreScan(const vek_package::ProfileStore& store) : store_(store) {
        phase_pairs_.reserve(store.steps().size());
        for (const vek_package::ProfileStep& step : store.steps()) {
            phase_pairs_.push_back(detail::phase_pair(step));
        }
    }

    const vek_package::ProfileStore& profile() const { return store_; }
    std::uint64_t clock_hz() const { return store_.clock_hz(); }
    std::size_t tile_count() const { return store_.tiles().size(); }
    std::uint32_t physical_tile(std::size_t tile) const {
        return store_.tiles()[tile].physical_tile;
    }
    std::size_t tile_sample_count(std::size_t tile) const {
        return store_.tiles()[tile].sample_count;
    }
    std::size_t sample_count() const { return store_.sample_count(); }
    std::size_t step_count() const { return store_.steps().size(); }

    // Visits the samples of tile `tile` in order; the columns need no look-ahead.
    template <class Visit, class LookAhead = NoLookAhead>
    VEK_ALWAYS_INLINE void scan_tile(std::size_t tile, Visit&& visit, LookAhead&& = {}) const {
        const vek_package::StoreTile& range = store_.tiles()[tile];
        const std::uint32_t* const starts = store_.start_cycles().data();
        const std::uint32_t* const ends = store_.end_cycles().data();
        const std::uint32_t* const indices = store_.step_indices().data();
        const vek_package::ProfileStep* const steps = store_.steps().data();
        const std::uint64_t* const pairs = phase_pairs_.data();
        const std::size_t last = range.first_sample + range.sample_count;
        for (std::size_t i = range.first_sample; i < last; ++i) {
            visit(StoreSample{starts[i], ends[i], indices[i], steps, pairs});
        }
    }

  private:
    const vek_package::ProfileStore& store_;
    std::vector<std::uint64_t> phase_pairs_;
};

// The clock of a profile of either model.
inline std::uint64_t clock_of(const vek_package::ProfileReport& report) {
    return report.clock_hz;
}
inline std::uint64_t clock_of(const vek_package::ProfileStore& store) {
    return store.clock_hz();
}

// The view of a profile of either model.
inline ReportScan scan_of(const vek_package::ProfileReport& report) {
    return ReportScan(report);
}
inline StoreScan scan_of(const vek_package::ProfileStore& store) {
    return StoreScan(store);
}

// A value worked out from a sample's step alone, remembered per step index over the store and
// worked out again for every sample of the owning model. `Value` must be cheap to copy.
template <class Scan, class Value>
class StepMemo {
  public:
    explicit StepMemo(const Scan& scan) {
        if constexpr (Scan::Sample::kIndexed) {
            values_.resize(scan.step_count());
            known_.resize(scan.step_count());
        }
    }

    // The value of `sample`'s step: `work_out()` the first time its step is met over the store,
    // every time over the owning model.
    template <class WorkOut>
    VEK_ALWAYS_INLINE Value get(const typename Scan::Sample& sample, WorkOut&& work_out) {
        if constexpr (Scan::Sample::kIndexed) {
            const std::uint32_t index = sample.step_index();
            if (!known_[index]) {
                values_[index] = work_out();
                known_[index] = 1;
            }
            return values_[index];
        } else {
            return work_out();
        }
    }

  private:
    std::vector<Value> values_;
    std::vector<std::uint8_t> known_;
};

}  // namespace vek_profile::detail
