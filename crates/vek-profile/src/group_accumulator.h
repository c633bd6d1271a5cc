// The running state of one query group while the samples are visited, and its summary. This is
// the only code that touches a group's interval union, duration multiset and tile and phase
// sets. Nothing is kept per sample: running totals, the union of the intervals as merged runs
// (whose number follows the gaps in the coverage), the durations as a multiset that counts
// repeats, the number of tiles met (counted as the tile changes from one sample to the next when
// no two tiles share a number; otherwise listed with repeats in a row dropped, then sorted and
// made unique) and a hash set of (phase, epoch) pairs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "duration_multiset.h"
#include "flat_table.h"
#include "interval_union.h"
#include "vek_profile/group_stats.h"
#include "vek_profile/memory_requests.h"

namespace vek_profile::detail {

class GroupAccumulator {
  public:
    GroupAccumulator(std::string name, Dimensions dimensions)
        : name_(std::move(name)), dimensions_(std::move(dimensions)) {}

    // Takes one matching sample of physical tile `tile`, lying at `offset` for `duration` cycles
    // (not 0); its step's (phase, epoch) pair goes to `note_phase`, before this call. Tiles are
    // visited one after the other, so a group's samples from one tile arrive together: when no
    // two tiles share a number (`tiles_share_numbers` false), its runs of samples from one tile
    // are its tiles.
    VEK_ALWAYS_INLINE void take(std::uint32_t tile, bool tiles_share_numbers, std::uint64_t offset,
                                std::uint32_t duration) {
        if (sample_count_ == 0 || last_tile_ != tile) {
            ++tile_runs_;
            if (tiles_share_numbers) {
                tiles_.push_back(tile);
            }
            last_tile_ = tile;
        }
        first_offset_ = sample_count_ == 0 ? offset : std::min(first_offset_, offset);
        ++sample_count_;
        work_cycles_ += duration;
        longest_ = std::max(longest_, duration);
        coverage_.add(offset, offset + duration);
        durations_.add(duration);
    }

    // Counts the (phase, epoch) pair `phase_pair` among the group's pairs. Every pair of a sample
    // the group takes must be noted at least once; repeats cost little, a repeat of the pair
    // noted last nearly nothing.
    VEK_ALWAYS_INLINE void note_phase(std::uint64_t phase_pair) {
        if (!noted_phase_ || phase_pair != last_phase_) {
            phases_.insert(phase_pair);
            last_phase_ = phase_pair;
            noted_phase_ = true;
        }
    }

    // Takes in `other`, a group of the same name built over other tiles, as if this group had
    // taken its samples too. Neither group may be closed, nor forget closed runs.
    void merge(GroupAccumulator&& other) {
        sample_count_ += other.sample_count_;
        work_cycles_ += other.work_cycles_;
        first_offset_ = std::min(first_offset_, other.first_offset_);
        longest_ = std::max(longest_, other.longest_);
        // Tiles lie in one stretch of tiles only, unless two of them share a number; then the
        // lists join and are made unique when summarising.
        tile_runs_ += other.tile_runs_;
        tiles_.insert(tiles_.end(), other.tiles_.begin(), other.tiles_.end());
        coverage_.merge(std::move(other.coverage_));
        durations_.merge(std::move(other.durations_));
        phases_.merge(other.phases_);
        noted_phase_ = false;
    }

    // The group's name, also once it is closed.
    const std::string& name() const { return closed_ ? closed_->name : name_; }

    // Lets the union forget its closed runs: the group's intervals are expected in start order.
    // Only before the first sample.
    void expect_in_order() { coverage_.forget_closed_runs(); }

    // True when an interval broke the expected order, so that the union lost its length and must
    // be built again (`restart_coverage`, then `cover` for each interval).
    bool incomplete() { return coverage_.incomplete(); }
    void restart_coverage() { coverage_ = IntervalUnion{}; }
    void cover(std::uint64_t offset, std::uint32_t duration) {
        coverage_.add(offset, offset + duration);
    }

    // Summarises the group now, when it can meet no further sample, and releases its working
    // memory; `summary` hands the summary on later.
    void close(std::uint64_t clock_hz) {
        GroupSummary done = summarise(clock_hz);
        *this = GroupAccumulator({}, {});
        closed_ = std::move(done);
    }

    // The group's summary, `clock_hz` converting cycles to milliseconds; consumes the group.
    // The group has taken at least one sample.
    GroupSummary summary(std::uint64_t clock_hz) {
        if (closed_) {
            return std::move(*closed_);
        }
        GroupSummary done = summarise(clock_hz);
        *this = GroupAccumulator({}, {});
        return done;
    }

  private:
    GroupSummary summarise(std::uint64_t clock_hz) {
        const std::size_t count = sample_count_;
        const std::uint64_t phase_cycles = coverage_.length();
        const auto [p50, p95] =
            durations_.ranked(percentile_rank(count, 50), percentile_rank(count, 95));

        std::size_t distinct_tiles = tile_runs_;
        if (!tiles_.empty()) {
            std::sort(tiles_.begin(), tiles_.end());
            distinct_tiles = static_cast<std::size_t>(std::unique(tiles_.begin(), tiles_.end()) -
                                                      tiles_.begin());
        }

        GroupSummary summary;
        summary.name = std::move(name_);
        summary.dimensions = std::move(dimensions_);
        summary.sample_count = count;
        summary.tile_count = distinct_tiles;
        summary.phase_count = phases_.size();
        summary.phase_cycles = phase_cycles;
        summary.phase_ms = cycles_to_ms(phase_cycles, clock_hz);
        summary.work_cycles = work_cycles_;
        summary.average_active_tiles = phase_cycles == 0 ? 0.0
                                                         : static_cast<double>(work_cycles_) /
                                                               static_cast<double>(phase_cycles);
        summary.mean_cycles = static_cast<double>(work_cycles_) / static_cast<double>(count);
        summary.p50_cycles = p50;
        summary.p95_cycles = p95;
        summary.maximum_cycles = longest_;
        summary.first_offset = first_offset_;
        summary.last_offset = coverage_.latest_end();
        return summary;
    }

    // The fields every sample touches come first, so that a group's hot state spans few cache
    // lines when many groups take turns; the name and dimensions are read only when summarising.
    std::size_t sample_count_ = 0;
    std::uint64_t work_cycles_ = 0;
    std::uint64_t first_offset_ = 0;  // smallest offset
    std::uint64_t last_phase_ = 0;    // the (phase, epoch) pair noted last
    std::uint32_t longest_ = 0;       // largest duration
    std::uint32_t last_tile_ = 0;     // the tile of the previous sample
    bool noted_phase_ = false;        // whether `last_phase_` holds a pair
    std::size_t tile_runs_ = 0;       // runs of samples from one tile
    IntervalUnion coverage_;
    DurationMultiset durations_;
    std::vector<std::uint32_t> tiles_;  // tiles, repeats in a row dropped, if tiles share numbers
    FlatSet phases_;                    // (phase, epoch) pairs as phase << 32 | epoch
    std::string name_;
    Dimensions dimensions_;
    std::optional<GroupSummary> closed_;  // set once the group can meet no further sample
};

}  // namespace vek_profile::detail
