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
// Views borrow their profile, allocate nothing and cost next to nothing to make. Every pass over
// samples (the query, the exchange report, calibration, the timeline's origin, the profile summary,
// the tool's pictures) reads a profile through a type that claims `SampleScan`; what differs by
// model is said by the view's named members, never detected.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

#include "vek_package/profile.h"
#include "vek_package/profile_store.h"
#include "vek_profile/memory_requests.h"

namespace vek_profile {

// The clock of a profile of either model, in hertz.
inline std::uint64_t clock_of(const vek_package::ProfileReport& report) {
    return report.clock_hz;
}
inline std::uint64_t clock_of(const vek_package::ProfileStore& store) {
    return store.clock_hz();
}

// The (phase, epoch) pair of a step as one value, phase << 32 | epoch.
inline std::uint64_t phase_pair(const vek_package::ProfileStep& step) {
    return std::uint64_t{step.phase} << 32 | step.epoch;
}

// A visitor of samples that does nothing: the look-ahead of a scan that looks at no sample ahead
// of its turn, and the visitor by which `SampleScan` checks a view's `scan_tile`.
struct NoLookAhead {
    template <class Sample>
    void operator()(const Sample&) const {}
};

// What every sample a scan hands out offers. `kIndexed` says whether the sample carries its
// step's index into a table of distinct steps (`step_index()`), so that whatever depends on the
// step alone can be worked out once per step.
template <class Sample>
concept SampleFields = std::copyable<Sample> && requires(const Sample& sample) {
    requires std::same_as<decltype(Sample::kIndexed), const bool>;
    { sample.start_cycle() } -> std::same_as<std::uint32_t>;
    { sample.end_cycle() } -> std::same_as<std::uint32_t>;
    { sample.step() } -> std::same_as<const vek_package::ProfileStep&>;
    { sample.kind() } -> std::same_as<vek_package::ProfileStepKind>;
    { sample.phase_pair() } -> std::same_as<std::uint64_t>;
    { sample.step_hint() } -> std::same_as<std::uint32_t>;
};
template <class Sample>
concept IndexedAsDeclared = !Sample::kIndexed || requires(const Sample& sample) {
    { sample.step_index() } -> std::same_as<std::uint32_t>;
};
template <class Sample>
concept ScanSample = SampleFields<Sample> && IndexedAsDeclared<Sample>;

// The one interface of a pass over a profile's samples. A view names its profile type and its
// sample type, says whether a look-ahead visitor is worth its cost (`kLooksAhead`: the blocks a
// sample points to lie apart from it), and lists the tiles and visits each tile's samples in
// execution order.
template <class Scan>
concept SampleScan = ScanSample<typename Scan::Sample> &&
    requires(const Scan& scan, std::size_t tile) {
    typename Scan::Profile;
    requires std::same_as<decltype(Scan::kLooksAhead), const bool>;
    { scan.profile() } -> std::same_as<const typename Scan::Profile&>;
    { scan.clock_hz() } -> std::same_as<std::uint64_t>;
    { scan.tile_count() } -> std::same_as<std::size_t>;
    { scan.physical_tile(tile) } -> std::same_as<std::uint32_t>;
    { scan.tile_sample_count(tile) } -> std::same_as<std::size_t>;
    { scan.first_start_cycle(tile) } -> std::same_as<std::uint32_t>;
    { scan.sample_count() } -> std::same_as<std::size_t>;
    { scan.step_count() } -> std::same_as<std::size_t>;
    scan.scan_tile(tile, NoLookAhead{});
    scan.scan_tile(tile, NoLookAhead{}, NoLookAhead{});
};

// A sample of the owning model.
struct ReportSample {
    static constexpr bool kIndexed = false;  // no step index: step facts are worked out each time
    const vek_package::CycleSample* sample;

    std::uint32_t start_cycle() const { return sample->start_cycle; }
    std::uint32_t end_cycle() const { return sample->end_cycle; }
    const vek_package::ProfileStep& step() const { return sample->step; }
    vek_package::ProfileStepKind kind() const { return sample->step.kind; }
    std::uint64_t phase_pair() const { return vek_profile::phase_pair(sample->step); }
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

    std::uint32_t start_cycle() const { return start; }
    std::uint32_t end_cycle() const { return end; }
    const vek_package::ProfileStep& step() const { return steps[index]; }
    vek_package::ProfileStepKind kind() const { return steps[index].kind; }
    std::uint64_t phase_pair() const { return vek_profile::phase_pair(steps[index]); }
    std::uint32_t step_index() const { return index; }
    std::uint32_t step_hint() const { return index; }
};

// The owning model's view.
class ReportScan {
  public:
    using Sample = ReportSample;
    using Profile = vek_package::ProfileReport;
    // Entries and texts lie in blocks of their own, which a visitor may request ahead.
    static constexpr bool kLooksAhead = true;

    explicit ReportScan(const vek_package::ProfileReport& report) : report_(report) {}

    const vek_package::ProfileReport& profile() const { return report_; }
    std::uint64_t clock_hz() const { return clock_of(report_); }
    std::size_t tile_count() const { return report_.tiles.size(); }
    std::uint32_t physical_tile(std::size_t tile) const {
        return report_.tiles[tile].physical_tile;
    }
    std::size_t tile_sample_count(std::size_t tile) const {
        return report_.tiles[tile].samples.size();
    }
    // The start of the first sample of tile `tile`, which has a sample.
    std::uint32_t first_start_cycle(std::size_t tile) const {
        return report_.tiles[tile].samples.front().start_cycle;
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
            if constexpr (!std::same_as<std::decay_t<LookAhead>, NoLookAhead>) {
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
        for (std::uintptr_t line = 0; line < sizeof sample; line += detail::kCacheLine) {
            detail::request_line(ahead + line);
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
static_assert(SampleScan<ReportScan>);

// The store's view.
class StoreScan {
  public:
    using Sample = StoreSample;
    using Profile = vek_package::ProfileStore;
    // The columns are read front to back, which the hardware prefetches unaided.
    static constexpr bool kLooksAhead = false;

    explicit StoreScan(const vek_package::ProfileStore& store) : store_(store) {}

    const vek_package::ProfileStore& profile() const { return store_; }
    std::uint64_t clock_hz() const { return clock_of(store_); }
    std::size_t tile_count() const { return store_.tiles().size(); }
    std::uint32_t physical_tile(std::size_t tile) const {
        return store_.tiles()[tile].physical_tile;
    }
    std::size_t tile_sample_count(std::size_t tile) const {
        return store_.tiles()[tile].sample_count;
    }
    // The start of the first sample of tile `tile`, which has a sample.
    std::uint32_t first_start_cycle(std::size_t tile) const {
        return store_.start_cycles()[store_.tiles()[tile].first_sample];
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
        const std::size_t last = range.first_sample + range.sample_count;
        for (std::size_t i = range.first_sample; i < last; ++i) {
            visit(StoreSample{starts[i], ends[i], indices[i], steps});
        }
    }

  private:
    const vek_package::ProfileStore& store_;
};
static_assert(SampleScan<StoreScan>);

// The view of a profile of either model.
inline ReportScan scan_of(const vek_package::ProfileReport& report) {
    return ReportScan(report);
}
inline StoreScan scan_of(const vek_package::ProfileStore& store) {
    return StoreScan(store);
}

// A value worked out from a sample's step alone, remembered per step index over the store and
// worked out again for every sample of the owning model. `Value` must be cheap to copy.
template <SampleScan Scan, class Value>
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

// The samples of a pass counted by step: over the store by step index, handed on once per
// distinct step; over the owning model every sample has a step of its own, handed on with one
// sample. For passes whose result depends on a step and how many samples carry it.
template <SampleScan Scan>
class StepTally {
  public:
    explicit StepTally(const Scan& scan) : scan_(scan) {
        if constexpr (Scan::Sample::kIndexed) {
            samples_.resize(scan.step_count());
        } else {
            steps_.reserve(scan.sample_count());
        }
    }

    VEK_ALWAYS_INLINE void add(const typename Scan::Sample& sample) {
        if constexpr (Scan::Sample::kIndexed) {
            ++samples_[sample.step_index()];
        } else {
            steps_.push_back(&sample.step());
        }
    }

    // Calls `visit(step, samples)` for every step that carries samples; `samples` is never 0.
    template <class Visit>
    void for_each(Visit&& visit) const {
        if constexpr (Scan::Sample::kIndexed) {
            const auto steps = scan_.profile().steps();
            for (std::size_t step = 0; step < samples_.size(); ++step) {
                if (samples_[step] != 0) {
                    visit(steps[step], samples_[step]);
                }
            }
        } else {
            for (const vek_package::ProfileStep* step : steps_) {
                visit(*step, std::size_t{1});
            }
        }
    }

  private:
    const Scan& scan_;
    std::vector<std::size_t> samples_;                    // over the store: per step index
    std::vector<const vek_package::ProfileStep*> steps_;  // over the owning model: per sample
};

}  // namespace vek_profile
