// The union of half-open intervals [start, end), built one interval at a time without keeping
// the intervals: the union is held as a sorted list of disjoint runs, so its memory follows the
// gaps in the coverage, not the number of intervals. Intervals that arrive in increasing start
// order, or that fall inside or at the edge of a run already known, cost O(1); any other order
// is parked and merged in batches, O(log n) per interval amortised. The length is exact.
//
// An owner that expects its intervals in non-decreasing start order can ask the union to forget
// closed runs: a run is closed when an interval starts past its end, after which no interval in
// that order can reach back into it, so only its length is kept and the union holds one open run.
// An interval that does reach back below the closed runs cannot be placed any more; the union
// then reports itself incomplete and its owner rebuilds it from the intervals again.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "vek_profile/memory_requests.h"

namespace vek_profile::detail {

class IntervalUnion {
  public:
    // Adds [start, end); an interval with end <= start adds nothing. Most intervals fall inside,
    // or extend, the run the previous one met, one of the few runs after it (when intervals from
    // several sources interleave, each source's next one lies a few runs on), or the first run
    // (when the intervals sweep over the same stretch again); those tests are kept small enough
    // to be inlined.
    VEK_ALWAYS_INLINE void add(std::uint64_t start, std::uint64_t end) {
        const std::size_t size = runs_.size();
        if (cursor_ < size) {
            Run& run = runs_[cursor_];
            if (run.start <= start) {
                if (start <= run.end) {
                    if (join(cursor_, end)) {
                        return;
                    }
                } else if (forgetting_) {
                    if (start < end) {
                        close(run);  // the open run, the only one held
                        run = Run{start, end};
                        return;
                    }
                } else {
                    // A few runs ahead: the last run starting at or before `start`, which holds
                    // it when `start` is within its end (the runs are disjoint and ascending).
                    // Counted without branches where four runs follow: how far the walk goes
                    // varies from one interval to the next, and a loop would mispredict its exit.
                    const Run* const runs = runs_.data();
                    std::size_t at = cursor_;
                    if (at + kInlineWalk < size) {
                        const Run* const next = runs + at + 1;
                        at += static_cast<std::size_t>(next[0].start <= start) +
                              static_cast<std::size_t>(next[1].start <= start) +
                              static_cast<std::size_t>(next[2].start <= start) +
                              static_cast<std::size_t>(next[3].start <= start);
                    } else {
                        while (at + 1 < size && runs[at + 1].start <= start) {
                            ++at;
                        }
                    }
                    if (at != cursor_ && start <= runs[at].end && join(at, end)) {
                        return;
                    }
                }
            } else if (!forgetting_ && runs_[0].start <= start && start <= runs_[0].end) {
                if (join(0, end)) {
                    return;
                }
            }
        }
        add_elsewhere(start, end);
    }

    // Takes in every interval of `other`, as if each had been added here. Neither union may be
    // one that forgets closed runs: the merge needs the place of every run.
    void merge(IntervalUnion&& other) {
        other.settle();
        if (other.runs_.empty()) {
            return;
        }
        settle();
        join_sorted(runs_, other.runs_, merged_);
        runs_.swap(merged_);
        cursor_ = 0;
    }

    void forget_closed_runs() {
        if (runs_.empty() && parked_.empty() && closed_count_ == 0) {
            forgetting_ = true;
        }
    }

    // True when forgetting closed runs and an interval reached back below them: the union no
    // longer knows its length and must be built again without forgetting.
    bool incomplete() const { return incomplete_; }

    // The number of cycles covered by at least one interval.
    std::uint64_t length() {
        settle();
        std::uint64_t total = closed_length_;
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
        const bool open_touches = !runs_.empty() && runs_[0].start == last_closed_end_;
        return closed_count_ + runs_.size() - (open_touches ? 1 : 0);
    }

  private:
    struct Run {
        std::uint64_t start;
        std::uint64_t end;
    };

    // An interval ending at `end` whose start lies within run `at`: moves the cursor there and
    // takes the interval in when it stays clear of the next run; false when it does not.
    VEK_ALWAYS_INLINE bool join(std::size_t at, std::uint64_t end) {
        cursor_ = at;
        Run& run = runs_[at];
        if (end <= run.end) {
            return true;
        }
        if (at + 1 == runs_.size() || end < runs_[at + 1].start) {
            run.end = end;
            return true;
        }
        return false;
    }

    // `add` for an interval that does not meet the run the previous one met.
    VEK_NEVER_INLINE void add_elsewhere(std::uint64_t start, std::uint64_t end) {
        if (end <= start) {
            return;
        }
        if (forgetting_) {
            add_forgetting(start, end);
            return;
        }
        const std::size_t size = runs_.size();
        if (size == 0 || start > runs_.back().end) {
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

    // `add_elsewhere` while forgetting: `runs_` holds at most the open run, everything closed
    // lies below `floor_`.
    void add_forgetting(std::uint64_t start, std::uint64_t end) {
        if (start < floor_) {
            incomplete_ = true;
            return;
        }
        if (runs_.empty()) {
            runs_.push_back({start, end});
            cursor_ = 0;
            return;
        }
        Run& open = runs_[0];
        if (open.end < start) {
            close(open);
            open = Run{start, end};
        } else if (open.start <= start) {
            open.end = std::max(open.end, end);
        } else if (open.start <= end) {
            open = Run{start, std::max(open.end, end)};
        } else {
            close(Run{start, end});  // between the closed runs and the open one
        }
    }

    // Folds a run at or above `floor_` into the closed length.
    void close(const Run& run) {
        closed_count_ += run.start != last_closed_end_ ? 1 : 0;  // a touching run joins it
        closed_length_ += run.end - run.start;
        floor_ = run.end;
        last_closed_end_ = run.end;
    }

    // Points `cursor_` at the last run starting at or before `start`; false when there is none.
    // Walks forward a few runs from the current one before searching: intervals arriving in
    // offset order from several sources meet nearby runs.
    bool locate(std::uint64_t start) {
        const std::size_t size = runs_.size();
        std::size_t from = 0;
        if (cursor_ < size && runs_[cursor_].start <= start) {
            for (std::size_t step = 0; step < kWalk; ++step, ++cursor_) {
                if (cursor_ + 1 == size || start < runs_[cursor_ + 1].start) {
                    return true;
                }
            }
            from = cursor_;  // runs_[cursor_].start <= start: the search may begin there
        }
        const auto after =
            std::upper_bound(runs_.begin() + static_cast<std::ptrdiff_t>(from), runs_.end(), start,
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
        join_sorted(runs_, parked_, merged_);
        runs_.swap(merged_);
        parked_.clear();
        cursor_ = 0;
    }

    // The runs of the intervals of `first` and `second`, both in start order, into `joined`.
    // Touching intervals join.
    static void join_sorted(const std::vector<Run>& first, const std::vector<Run>& second,
                            std::vector<Run>& joined) {
        joined.clear();
        joined.reserve(first.size() + second.size());
        auto from_first = first.begin();
        auto from_second = second.begin();
        while (from_first != first.end() || from_second != second.end()) {
            const bool take_first =
                from_second == second.end() ||
                (from_first != first.end() && from_first->start <= from_second->start);
            const Run next = take_first ? *from_first++ : *from_second++;
            if (!joined.empty() && next.start <= joined.back().end) {
                joined.back().end = std::max(joined.back().end, next.end);
            } else {
                joined.push_back(next);
            }
        }
    }

    static constexpr std::size_t kWalk = 8;
    static constexpr std::size_t kInlineWalk = 4;  // runs `add` looks ahead by itself
    static_assert(kInlineWalk == 4, "`add` counts the runs ahead one by one");

    std::vector<Run> runs_;    // disjoint, not touching, ascending
    std::vector<Run> parked_;  // intervals not yet merged, in arrival order
    std::vector<Run> merged_;  // the buffer the next merge writes to
    std::size_t cursor_ = 0;   // the run the last interval met
    // While forgetting: the closed runs, all below `floor_`, which is the end of the last one.
    bool forgetting_ = false;
    bool incomplete_ = false;
    std::uint64_t floor_ = 0;
    std::uint64_t last_closed_end_ = ~std::uint64_t{0};  // where no run can start, before any
    std::uint64_t closed_length_ = 0;
    std::size_t closed_count_ = 0;  // closed runs, touching ones counted once
};

}  // namespace vek_profile::detail
