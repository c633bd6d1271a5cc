// The multiset of a group's sample durations, kept for exact order statistics. Steps repeat,
// so durations repeat: once a group has enough samples, it keeps one count per duration value
// instead of one entry per sample, in one of two forms. When its durations lie within a range
// of at most half as many values as it has samples, the counts sit in an array indexed by the
// duration less the smallest one (a few cache lines, no hashing); otherwise, when it has few
// distinct durations, in a hash table of (duration, count) slots. A group whose durations are
// mostly distinct and spread keeps the plain list, which is smaller. Either way the ranks read
// out equal those of the sorted list of every duration.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "vek_profile/memory_requests.h"

namespace vek_profile::detail {

class DurationMultiset {
  public:
    VEK_ALWAYS_INLINE void add(std::uint32_t duration) {
        ++size_;
        if (!dense_.empty()) {
            const std::uint32_t index = duration - base_;  // wraps past the end when below
            if (index < dense_.size() && size_ <= kDenseMost) {
                ++dense_[index];
            } else {
                add_outside(duration);
            }
            return;
        }
        if (slots_.empty()) {
            if (size_ > listed_.size()) {
                grow_list();
            }
            listed_[size_ - 1] = duration;
            if (size_ == next_review_) {
                review();
            }
            return;
        }
        if (!bump(duration)) {
            add_distinct(duration);
        }
    }

    // The durations at ranks `low_rank` <= `high_rank` of the ascending order; the multiset
    // holds more than `high_rank` durations.
    std::pair<std::uint32_t, std::uint32_t> ranked(std::uint64_t low_rank,
                                                   std::uint64_t high_rank) {
        if (!dense_.empty()) {
            return ranked_in_range(dense_, base_, low_rank, high_rank);
        }
        if (slots_.empty()) {
            // A list over a narrow range is counted into a range first: two passes with no
            // data-dependent branches, where selecting in place mispredicts about every other
            // comparison.
            const std::span<std::uint32_t> listed(listed_.data(), size_);
            const auto [lowest, highest] = std::minmax_element(listed.begin(), listed.end());
            if (std::uint64_t{*highest} - *lowest < size_ * kCountedRangeUpTo &&
                size_ <= kDenseMost) {
                return ranked_in_range(counts_over(listed, *lowest, *highest), *lowest, low_rank,
                                       high_rank);
            }
            const auto high = listed.begin() + static_cast<std::ptrdiff_t>(high_rank);
            std::nth_element(listed.begin(), high, listed.end());
            const std::uint32_t high_value = *high;
            const auto low = listed.begin() + static_cast<std::ptrdiff_t>(low_rank);
            std::nth_element(listed.begin(), low, high);
            return {*low, high_value};
        }
        std::vector<Slot> counted;
        counted.reserve(distinct_);
        for (const Slot& slot : slots_) {
            if (slot.count != 0) {
                counted.push_back(slot);
            }
        }
        std::sort(counted.begin(), counted.end(), [](const Slot& left, const Slot& right) {
            return left.duration < right.duration;
        });
        std::pair<std::uint32_t, std::uint32_t> result{0, 0};
        std::uint64_t seen = 0;
        bool low_found = false;
        for (const Slot& slot : counted) {
            seen += slot.count;
            if (!low_found && seen > low_rank) {
                result.first = slot.duration;
                low_found = true;
            }
            if (seen > high_rank) {
                result.second = slot.duration;
                break;
            }
        }
        return result;
    }

    std::uint64_t size() const { return size_; }

    // Takes in every duration of `other`, so that the ranks read out afterwards are those of the
    // two multisets together. When both count their durations the counts meet in the table of
    // slots, at a cost that follows the distinct durations; otherwise the durations of a side
    // that lists them are added to the other side one by one, and the form of the result is
    // chosen as adding decides, so that a chain of merges into one multiset costs what adding
    // each listed duration once would.
    void merge(DurationMultiset&& other) {
        if (other.size_ == 0) {
            return;
        }
        const bool counted = form() != Form::List;
        const bool other_counted = other.form() != Form::List;
        if (counted && other_counted) {
            if (!dense_.empty()) {
                range_to_table();
            }
            other.each_count(
                [this](std::uint32_t duration, std::uint64_t times) { count(duration, times); });
            size_ += other.size_;
            return;
        }
        if (!counted && (other_counted || other.size_ > size_)) {
            std::swap(*this, other);  // `other` lists its durations, and is the smaller list
        }
        for (std::size_t index = 0; index < other.size_; ++index) {
            add(other.listed_[index]);
        }
    }

    // How the durations are kept now; for tests.
    enum class Form { List, Table, Range };
    Form form() const {
        return !dense_.empty() ? Form::Range : !slots_.empty() ? Form::Table : Form::List;
    }

  private:
    // Counting pays when a distinct duration stands for at least this many samples on average;
    // it is given up when that falls to below this many.
    static constexpr std::uint64_t kCountedWhenDistinctUnder = 8;
    static constexpr std::uint64_t kListedWhenDistinctOver = 2;
    static constexpr std::size_t kReviewFrom = 1024;
    // Counting in a range needs at least this many durations per value of the range.
    static constexpr std::uint64_t kRangeFewerThanSamplesBy = 2;
    // Reading ranks from a list counts it into a range when the range holds at most this many
    // values per listed duration.
    static constexpr std::uint64_t kCountedRangeUpTo = 2;
    // Range counts are 32-bit: no count passes this while the durations added do not.
    static constexpr std::uint64_t kDenseMost = 0xFFFFFFFFu;
    static constexpr std::uint64_t kLargest = 0xFFFFFFFFu;

    // The counts of lowest, lowest + 1, ..., highest among `durations`, which lie in that range.
    static std::vector<std::uint32_t> counts_over(std::span<const std::uint32_t> durations,
                                                  std::uint32_t lowest, std::uint32_t highest) {
        std::vector<std::uint32_t> counts(std::size_t{highest} - lowest + 1, 0);
        for (const std::uint32_t duration : durations) {
            ++counts[duration - lowest];
        }
        return counts;
    }

    // The values at two ranks of the multiset given by `counts`, the counts of base, base + 1,
    // and so on.
    static std::pair<std::uint32_t, std::uint32_t> ranked_in_range(
        std::span<const std::uint32_t> counts, std::uint32_t base, std::uint64_t low_rank,
        std::uint64_t high_rank) {
        std::pair<std::uint32_t, std::uint32_t> result{0, 0};
        std::uint64_t seen = 0;
        bool low_found = false;
        for (std::size_t index = 0; index < counts.size(); ++index) {
            seen += counts[index];
            if (!low_found && seen > low_rank) {
                result.first = base + static_cast<std::uint32_t>(index);
                low_found = true;
            }
            if (seen > high_rank) {
                result.second = base + static_cast<std::uint32_t>(index);
                break;
            }
        }
        return result;
    }

    struct Slot {
        std::uint64_t count = 0;  // 0 marks a free slot
        std::uint32_t duration = 0;
    };

    // Switches to counting in a range when the listed durations span few enough values, else to
    // counting in a table when they are few enough distinct ones; otherwise looks again when the
    // list has doubled, so the reviews cost O(1) per duration.
    VEK_NEVER_INLINE void review() {
        next_review_ = 2 * size_;
        const std::span<const std::uint32_t> listed(listed_.data(), size_);
        const auto [lowest, highest] = std::minmax_element(listed.begin(), listed.end());
        if (std::uint64_t{*highest} - *lowest < size_ / kRangeFewerThanSamplesBy) {
            base_ = *lowest;
            dense_ = counts_over(listed, *lowest, *highest);
            listed_.clear();
            listed_.shrink_to_fit();
            return;
        }
        const std::size_t most_distinct = size_ / kCountedWhenDistinctUnder;
        grow_to(most_distinct);
        for (const std::uint32_t duration : listed) {
            count(duration, 1);
            if (distinct_ > most_distinct) {
                slots_.clear();
                slots_.shrink_to_fit();
                distinct_ = 0;
                return;
            }
        }
        listed_.clear();
        listed_.shrink_to_fit();
    }

    // Makes room for twice as many listed durations.
    VEK_NEVER_INLINE void grow_list() {
        listed_.resize(std::max<std::size_t>(2 * listed_.size(), 16));
    }

    void to_list() {
        listed_.reserve(size_);
        for (const Slot& slot : slots_) {
            listed_.insert(listed_.end(), slot.count, slot.duration);
        }
        slots_.clear();
        slots_.shrink_to_fit();
        distinct_ = 0;
        next_review_ = 2 * listed_.size();
    }

    // A duration outside the counted range (or a count about to pass 32 bits): the range grows
    // to take it in, by at least half of itself so that growing costs O(1) per duration, while
    // it stays within half as many values as there are durations; otherwise the counts move to
    // the table of slots, which may in turn give way to the list.
    VEK_NEVER_INLINE void add_outside(std::uint32_t duration) {
        const std::uint64_t low = std::min<std::uint64_t>(base_, duration);
        const std::uint64_t high =
            std::max<std::uint64_t>(std::uint64_t{base_} + dense_.size() - 1, duration);
        const std::uint64_t needed = high - low + 1;
        if (size_ <= kDenseMost && needed <= size_ / kRangeFewerThanSamplesBy) {
            const std::uint64_t slack = needed / 2;
            const std::uint64_t new_low = duration < base_ ? (low > slack ? low - slack : 0) : low;
            const std::uint64_t new_high =
                duration < base_ ? high : std::min<std::uint64_t>(high + slack, kLargest);
            std::vector<std::uint32_t> grown(new_high - new_low + 1, 0);
            std::copy(dense_.begin(), dense_.end(), grown.begin() + (base_ - new_low));
            dense_ = std::move(grown);
            base_ = static_cast<std::uint32_t>(new_low);
            ++dense_[duration - base_];
            return;
        }
        range_to_table();
        if (!bump(duration)) {
            add_distinct(duration);
        }
    }

    // Moves the counts of the range into the table of slots.
    void range_to_table() {
        std::vector<std::uint32_t> counts = std::move(dense_);
        dense_.clear();
        std::size_t used = 0;
        for (const std::uint32_t count : counts) {
            used += count != 0 ? 1 : 0;
        }
        grow_to(used + 1);
        for (std::size_t index = 0; index < counts.size(); ++index) {
            if (counts[index] != 0) {
                count(base_ + static_cast<std::uint32_t>(index), counts[index]);
            }
        }
    }

    // Calls `visit(duration, times)` for the durations held, in no particular order; a listed
    // duration comes once for each time it was added.
    template <class Visit>
    void each_count(Visit&& visit) const {
        if (!dense_.empty()) {
            for (std::size_t index = 0; index < dense_.size(); ++index) {
                if (dense_[index] != 0) {
                    visit(base_ + static_cast<std::uint32_t>(index), dense_[index]);
                }
            }
        } else if (!slots_.empty()) {
            for (const Slot& slot : slots_) {
                if (slot.count != 0) {
                    visit(slot.duration, slot.count);
                }
            }
        } else {
            for (std::size_t index = 0; index < size_; ++index) {
                visit(listed_[index], 1);
            }
        }
    }

    // Counts one more of `duration` when it is already counted; false when it is new.
    bool bump(std::uint32_t duration) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t position = home(duration, bits_);; position = (position + 1) & mask) {
            Slot& slot = slots_[position];
            if (slot.count == 0) {
                return false;
            }
            if (slot.duration == duration) {
                ++slot.count;
                return true;
            }
        }
    }

    // A duration not counted yet. Only a new distinct duration can tip the balance back to
    // listing: counting starts with far fewer distinct durations than half the samples.
    VEK_NEVER_INLINE void add_distinct(std::uint32_t duration) {
        count(duration, 1);
        if (distinct_ * kListedWhenDistinctOver > size_ && size_ >= kReviewFrom) {
            to_list();
        }
    }

    static std::size_t home(std::uint32_t duration, unsigned bits) {
        return static_cast<std::size_t>((std::uint64_t{duration} * 0x9E3779B97F4A7C15ull) >>
                                        (64 - bits));
    }

    void count(std::uint32_t duration, std::uint64_t times) {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t position = home(duration, bits_);; position = (position + 1) & mask) {
            Slot& slot = slots_[position];
            if (slot.count == 0) {
                slot = Slot{times, duration};
                ++distinct_;
                if (distinct_ * 4 > slots_.size() * 3) {
                    grow_to(distinct_);
                }
                return;
            }
            if (slot.duration == duration) {
                slot.count += times;
                return;
            }
        }
    }

    // Rehashes into a table with room for `distinct` entries at most three quarters full.
    void grow_to(std::size_t distinct) {
        unsigned bits = 4;
        while ((std::size_t{1} << bits) * 3 < distinct * 4 + 4) {
            ++bits;
        }
        if (!slots_.empty() && bits <= bits_) {
            ++bits;
        }
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(std::size_t{1} << bits, Slot{});
        bits_ = bits;
        distinct_ = 0;
        for (const Slot& slot : old) {
            if (slot.count != 0) {
                count(slot.duration, slot.count);
            }
        }
    }

    std::vector<std::uint32_t> dense_;  // counts of base_, base_ + 1, ..., while counting a range
    std::uint32_t base_ = 0;
    std::vector<std::uint32_t> listed_;  // every duration, while not counting: the first size_
    std::vector<Slot> slots_;            // open addressing by duration, while counting
    unsigned bits_ = 0;                  // slots_ holds 2^bits_ slots
    std::size_t distinct_ = 0;           // used slots
    std::uint64_t size_ = 0;             // durations added
    std::size_t next_review_ = kReviewFrom;
};

}  // namespace vek_profile::detail
