// The longest matching samples of a query, kept while the samples are visited. At most about
// twice the sample limit of candidates are held at a time: once that many are kept, the best
// `limit` are chosen, and their worst bounds every later candidate. Ties on (duration, tile,
// offset) fall to the visiting order, so the order is total and its first `limit` entries are
// those of the stable sort that `list_samples` defines.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "vek_package/profile.h"
#include "vek_profile/sample_listing.h"

namespace vek_profile::detail {

class LongestSamples {
  public:
    // `first_visit` numbers the first sample offered in the visiting order of the whole
    // profile (the samples before it are not offered here), so that listings of consecutive
    // stretches of the profile merge into the listing of them all.
    explicit LongestSamples(std::size_t limit, std::uint64_t first_visit = 0)
        : limit_(limit),
          capacity_(limit > std::numeric_limits<std::size_t>::max() / 2 ? limit : 2 * limit),
          visited_(first_visit) {}

    // Offers a matching sample of `step` on physical tile `tile`, placed at `offset` for
    // `duration` cycles. The step must outlive the listing.
    void offer(std::uint32_t tile, std::uint64_t offset, std::uint32_t duration,
               const vek_package::ProfileStep& step) {
        const Kept candidate{offset, visited_++, &step, tile, duration};
        if (pruned_ && !before(candidate, worst_)) {
            return;
        }
        kept_.push_back(candidate);
        if (kept_.size() >= capacity_ && kept_.size() > limit_) {
            prune();
        }
    }

    // Numbers the next sample offered `first_visit`: the listing goes on over another stretch
    // of the profile, whose samples the visiting order never gives a number already given here.
    void continue_at(std::uint64_t first_visit) { visited_ = first_visit; }

    std::size_t limit() const { return limit_; }

    // Takes in the candidates of `other`, a listing with the same limit over samples that the
    // visiting order never gives the same number as this one's. No further sample is offered.
    void merge(LongestSamples&& other) {
        kept_.insert(kept_.end(), other.kept_.begin(), other.kept_.end());
        if (limit_ > 0 && kept_.size() > limit_) {
            prune();
        }
    }

    // The records of the longest samples, longest first, at most `limit`.
    std::vector<SampleRecord> records() {
        if (kept_.size() > limit_) {
            prune();
        }
        std::sort(kept_.begin(), kept_.end(), before);
        std::vector<SampleRecord> records;
        records.reserve(kept_.size());
        for (const Kept& kept : kept_) {
            records.push_back(sample_record(kept.tile, kept.offset, kept.duration, *kept.step));
        }
        return records;
    }

  private:
    struct Kept {
        std::uint64_t offset;
        std::uint64_t visited;  // position in the visiting order
        const vek_package::ProfileStep* step;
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

}  // namespace vek_profile::detail
