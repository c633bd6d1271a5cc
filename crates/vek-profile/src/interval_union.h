// The union of half-open intervals [start, end), built one interval at a time without keeping
// the intervals: the union is held as a sorted list of disjoint runs, so its memory follows the
// gaps in the coverage, not the number of intervals. Intervals that arrive in increasing start
// order, or that fall inside or at the edge of a run already known, cost O(1); any other order
// is parked and merged in batches, O(log n) per interval amortised. The length is exact.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vek_profile::detail {

class IntervalUnion {
  public:
    // Adds [start, end); an interval with end <= start adds nothing.
    void add(std::uint64_t start, std::uint64_t end) {
        if (end <= start) {
            return;
        }
        if (runs_.empty() || start > runs_.back().end) {
            runs_.push_back({start, end});  // beyond everything known
            cursor_ = runs_.size() - 1;
            return;
        }
        if (!locate(start)) {  // before the first run
            if (end < runs_.front().start) {
                park(start, end);
            } else if (end <= runs_.front().end) {
                runs_.front().start = start;
            } else {
                park(start, end);
            }
            return;
        }
        Run& run = runs_[cursor_];
        const bool last = cursor_ + 1 == runs_.size();
        if (start <= run.end) {  // joins run `cursor_`
            if (end <= run.end) {
                return;
            }
            if (last || end < runs_[cursor_ + 1].start) {
                run.end = end;
                return;
            }
            park(start, end);  // would join the next run too
            return;
        }
        // In the gap after run `cursor_`, which is not the last.
        Run& next = runs_[cursor_ + 1];
        if (end >= next.start && end <= next.end) {
            next.start = start;
            return;
        }
        park(start, end);
    }

    // The number of cycles covered by at least one interval.
    std::uint64_t length() {
        settle();
        std::uint64_t total = 0;
        for (const Run& run : runs_) {
            total += run.end - run.start;
        }
        return total;
    }

    // The latest end of any interval; 0 when none was added.
    std::uint64_t latest_end() {
        settle();
        return runs_.empty() ? 0 : runs_.back().end;
    }

    // The disjoint runs held now, parked intervals included; for tests.
    std::size_t run_count() {
        settle();
        return runs_.size();
    }

  private:
    struct Run {
        std::uint64_t start;
        std::uint64_t end;
    };

    // Points `cursor_` at the last run starting at or before `start`; false when there is none.
    // Tries the current run and the next before searching.
    bool locate(std::uint64_t start) {
        const std::size_t size = runs_.size();
        if (cursor_ < size && runs_[cursor_].start <= start) {
            if (cursor_ + 1 == size || start < runs_[cursor_ + 1].start) {
                return true;
            }
            if (cursor_ + 2 == size || start < runs_[cursor_ + 2].start) {
                ++cursor_;
                return true;
            }
        }
        const auto after =
            std::upper_bound(runs_.begin(), runs_.end(), start,
                             [](std::uint64_t value, const Run& run) { return value < run.start; });
        if (after == runs_.begin()) {
            cursor_ = 0;
            return false;
        }
        cursor_ = static_cast<std::size_t>(after - runs_.begin()) - 1;
        return true;
    }

    // Keeps an interval that would change the list of runs; merged once enough are waiting
    // that the merge costs little per interval.
    void park(std::uint64_t start, std::uint64_t end) {
        parked_.push_back({start, end});
        if (parked_.size() >= std::max<std::size_t>(runs_.size(), 64)) {
            settle();
        }
    }

    // Merges the parked intervals into the runs. Touching intervals join.
    void settle() {
        if (parked_.empty()) {
            return;
        }
        std::sort(parked_.begin(), parked_.end(),
                  [](const Run& left, const Run& right) { return left.start < right.start; });
        merged_.clear();
        merged_.reserve(runs_.size() + parked_.size());
        auto from_runs = runs_.begin();
        auto from_parked = parked_.begin();
        while (from_runs != runs_.end() || from_parked != parked_.end()) {
            const bool take_run =
                from_parked == parked_.end() ||
                (from_runs != runs_.end() && from_runs->start <= from_parked->start);
            const Run next = take_run ? *from_runs++ : *from_parked++;
            if (!merged_.empty() && next.start <= merged_.back().end) {
                merged_.back().end = std::max(merged_.back().end, next.end);
            } else {
                merged_.push_back(next);
            }
        }
        runs_.swap(merged_);
        parked_.clear();
        cursor_ = 0;
    }

    std::vector<Run> runs_;    // disjoint, not touching, ascending
    std::vector<Run> parked_;  // intervals not yet merged, in arrival order
    std::vector<Run> merged_;  // the buffer the next merge writes to
    std::size_t cursor_ = 0;   // the run the last interval met
};

}  // namespace vek_profile::detail
