// The sample filter of a query, inline so that the query driver pays no call per sample.
// Allocates nothing and copies nothing: texts are compared in place. The filters form one
// conjunction of pure tests, so they are tried cheapest first: the timeline point (read off the
// placement the driver computed anyway), then the step's own fields, then its texts and entries.
// The tile test depends on the tile alone, so the driver asks it once per tile; over the store,
// the tests on the step (its kind, fields and entries) are asked once per distinct step
// (`StepAdmission`).
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "vek_profile/memory_requests.h"
#include "vek_profile/query.h"
#include "vek_profile/sample_scan.h"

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

// The filters of one query, read off it once. Borrows the query, which must outlive it.
class SampleFilter {
  public:
    explicit SampleFilter(const Query& query)
        : at_offset_(query.at_offset.value_or(0)),
          from_offset_(query.from_offset.value_or(0)),
          to_offset_(query.to_offset.value_or(0)),
          kind_(query.kind.value_or(vek_package::ProfileStepKind::Compute)),
          has_at_offset_(query.at_offset.has_value()),
          has_from_offset_(query.from_offset.has_value()),
          has_to_offset_(query.to_offset.has_value()),
          has_window_(has_from_offset_ || has_to_offset_),
          has_time_tests_(has_at_offset_ || has_window_),
          has_kind_(query.kind.has_value()),
          has_step_tests_(query.kernel || query.operation_contains || !query.phases.empty() ||
                          !query.metadata.empty()),
          kernel_(query.kernel ? &*query.kernel : nullptr),
          operation_contains_(query.operation_contains ? &*query.operation_contains : nullptr),
          tiles_(query.tiles.empty() ? nullptr : &query.tiles),
          phases_(query.phases.empty() ? nullptr : &query.phases),
          metadata_(&query.metadata) {}

    // True when no filter is set, so every sample matches.
    bool admits_everything() const {
        return !has_time_tests_ && !has_kind_ && !has_step_tests_ && tiles_ == nullptr;
    }

    // The tile filter, which depends on the tile alone.
    bool admits_tile(std::uint32_t tile) const {
        return tiles_ == nullptr || tiles_->contains(tile);
    }

    // The timeline point and window, for a sample placed at `offset` with `sample_duration`
    // cycles.
    VEK_ALWAYS_INLINE bool admits_point(std::uint64_t offset, std::uint32_t sample_duration) const {
        // The sample covers [offset, end) with end = offset + sample_duration saturating at the
        // largest value: the point lies inside when it is at or past the offset, nearer to it
        // than the duration (that is below the unsaturated end) and not the largest value (which
        // no saturated end exceeds). Without a point or a window, the common case, the first
        // test decides; with a point, its first test nearly always does.
        if (!has_time_tests_) {
            return true;
        }
        return (!has_at_offset_ || (at_offset_ - offset < sample_duration && at_offset_ >= offset &&
                                    at_offset_ != std::numeric_limits<std::uint64_t>::max())) &&
               (!has_window_ || admits_window(offset, sample_duration));
    }

    // The tests that depend on the step alone: its kind, its own fields and its entries.
    bool admits_step(const vek_package::ProfileStep& step) const {
        return (!has_kind_ || step.kind == kind_) && (!has_step_tests_ || admits_step_tests(step));
    }

    // Every filter but the tile's, for a sample placed at `offset` with `sample_duration`.
    template <class Sample>
    VEK_ALWAYS_INLINE bool admits_sample(const Sample& sample, std::uint64_t offset,
                                         std::uint32_t sample_duration) const {
        if (!admits_point(offset, sample_duration)) {
            return false;
        }
        if (has_kind_ && sample.kind() != kind_) {
            return false;
        }
        return !has_step_tests_ || admits_step_tests(sample.step());
    }

    // Every filter, the tile's included.
    bool matches(std::uint32_t tile, const vek_package::CycleSample& sample, std::uint64_t offset,
                 std::uint32_t sample_duration) const {
        return admits_tile(tile) && admits_sample(ReportSample{&sample}, offset, sample_duration);
    }

    // Whether the filter reads steps' entries, which lie in a block of their own.
    bool reads_entries() const { return !metadata_->empty(); }

    // Requests the entries of a sample to come (at most their first four) when they may decide
    // it: when it passes the kind and the step's own fields. The timeline point is left out, as
    // the sample is not placed yet; an entry requested in vain costs only the request.
    template <class Sample>
    VEK_ALWAYS_INLINE void look_ahead(const Sample& sample) const {
        const vek_package::ProfileStep& step = sample.step();
        if ((has_kind_ && step.kind != kind_) || !admits_fields(step)) {
            return;
        }
        request_bytes(reinterpret_cast<std::uintptr_t>(step.metadata.data()),
                      std::min<std::size_t>(step.metadata.size(), kEntriesRequested) *
                          sizeof(vek_package::ProfileMetadata));
    }

  private:
    static constexpr std::size_t kEntriesRequested = 4;

    // The window: the sample ends after `from_offset_` (it starts at or past it, or starts
    // nearer to it than its duration, the end saturating as for the point) and starts before
    // `to_offset_`.
    VEK_ALWAYS_INLINE bool admits_window(std::uint64_t offset,
                                         std::uint32_t sample_duration) const {
        return (!has_from_offset_ || offset >= from_offset_ ||
                (from_offset_ - offset < sample_duration &&
                 from_offset_ != std::numeric_limits<std::uint64_t>::max())) &&
               (!has_to_offset_ || offset < to_offset_);
    }

    // The phase set, the kernel and the operation text: the tests on the step's own fields.
    VEK_ALWAYS_INLINE bool admits_fields(const vek_package::ProfileStep& step) const {
        if (phases_ != nullptr && !phases_->contains(step.phase)) {
            return false;
        }
        if (kernel_ != nullptr && std::string_view(*kernel_) != std::string_view(step.kernel)) {
            return false;
        }
        return operation_contains_ == nullptr ||
               std::string_view(step.operation).find(*operation_contains_) !=
                   std::string_view::npos;
    }

    bool admits_step_tests(const vek_package::ProfileStep& step) const {
        if (!admits_fields(step)) {
            return false;
        }
        for (const MetadataFilter& filter : *metadata_) {
            if (!metadata_filter_holds(filter, step)) {
                return false;
            }
        }
        return true;
    }

    std::uint64_t at_offset_;
    std::uint64_t from_offset_;
    std::uint64_t to_offset_;
    vek_package::ProfileStepKind kind_;
    bool has_at_offset_;
    bool has_from_offset_;
    bool has_to_offset_;
    bool has_window_;      // from or to
    bool has_time_tests_;  // the point or the window
    bool has_kind_;
    bool has_step_tests_;  // phases, kernel, operation text or metadata entries
    const std::string* kernel_;
    const std::string* operation_contains_;
    const std::set<std::uint32_t>* tiles_;
    const std::set<std::uint32_t>* phases_;
    const std::vector<MetadataFilter>* metadata_;
};

// The filter as a scan of either model asks it: over the owning model every test is made for
// every sample; over the store the step's tests are made once per distinct step, before the scan,
// and a sample then pays the timeline point and one lookup.
template <SampleScan Scan>
class StepAdmission {
  public:
    StepAdmission(const SampleFilter& filter, const Scan& scan) : filter_(filter) {
        if constexpr (Scan::Sample::kIndexed) {
            admitted_.reserve(scan.step_count());
            for (const vek_package::ProfileStep& step : scan.profile().steps()) {
                admitted_.push_back(filter.admits_step(step) ? 1 : 0);
            }
        }
    }

    // Every filter but the tile's.
    VEK_ALWAYS_INLINE bool admits(const typename Scan::Sample& sample, std::uint64_t offset,
                                  std::uint32_t sample_duration) const {
        if constexpr (Scan::Sample::kIndexed) {
            return filter_.admits_point(offset, sample_duration) &&
                   admitted_[sample.step_index()] != 0;
        } else {
            return filter_.admits_sample(sample, offset, sample_duration);
        }
    }

    // Whether a look-ahead pays: the owning model's entries lie in blocks of their own.
    bool looks_ahead() const { return Scan::kLooksAhead && filter_.reads_entries(); }

    VEK_ALWAYS_INLINE void look_ahead(const typename Scan::Sample& sample) const {
        filter_.look_ahead(sample);
    }

  private:
    const SampleFilter& filter_;
    std::vector<std::uint8_t> admitted_;  // over the store, one entry a step
};

}  // namespace vek_profile::detail
