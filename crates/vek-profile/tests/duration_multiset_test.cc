#include "../src/duration_multiset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "check_runner/seeded_rng.h"

namespace vek_profile::detail {
namespace {

// The ranks of a list of durations, read both from the multiset and from the sorted list, at
// every rank pair a query asks for and at both ends.
void expect_same_ranks(const std::vector<std::uint32_t>& durations, bool expect_counting) {
    DurationMultiset multiset;
    for (const std::uint32_t duration : durations) {
        multiset.add(duration);
    }
    EXPECT_EQ(multiset.size(), durations.size());
    EXPECT_EQ(multiset.counting(), expect_counting);
    std::vector<std::uint32_t> sorted = durations;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t last = sorted.size() - 1;
    const std::pair<std::size_t, std::size_t> ranks[] = {
        {last * 50 / 100, last * 95 / 100}, {0, last}, {0, 0}, {last, last}, {last / 3, last / 3}};
    for (const auto& [low, high] : ranks) {
        SCOPED_TRACE(testing::Message() << "ranks " << low << ", " << high);
        // Reading the ranks leaves the multiset as it was, so it may be read again.
        const auto got = multiset.ranked(low, high);
        EXPECT_EQ(got.first, sorted[low]);
        EXPECT_EQ(got.second, sorted[high]);
    }
}

TEST(DurationMultiset, RanksEqualThoseOfTheSortedList) {
    struct Case {
        const char* name;
        std::size_t count;
        std::uint32_t distinct;  // durations are drawn from this many values
        std::uint32_t spread;    // the values lie 0 .. spread apart
        bool counting;           // whether the multiset ends up counting
    } cases[] = {
        {"one", 1, 1, 0, false},
        {"short list", 100, 1000, 1000, false},
        {"just below the first review", 1023, 3, 10, false},
        {"at the first review, few distinct", 1024, 3, 10, true},
        {"many repeats", 50000, 40, 5000, true},
        {"repeats over the whole 32-bit range", 20000, 64, 4294967295u, true},
        {"mostly distinct", 50000, 1u << 30, 4294967295u, false},
        {"distinct at one in eight, too many to count", 8192, 2048, 2048, false},
        {"all equal", 5000, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check_runner::SeededRng rng(c.count + c.distinct);
        std::vector<std::uint32_t> values;
        const std::uint32_t base = rng.u32_closed(0, 1000);
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(c.distinct, 4096); ++i) {
            values.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(
                base + std::uint64_t{rng.u32_closed(0, c.spread)}, 4294967295u)));
        }
        std::vector<std::uint32_t> durations;
        for (std::size_t i = 0; i < c.count; ++i) {
            durations.push_back(c.distinct > 4096 ? rng.u32_closed(0, c.spread)
                                                  : values[rng.below(values.size())]);
        }
        expect_same_ranks(durations, c.counting);
    }
}

// A group that starts with a few repeated durations and then meets only new ones goes back to
// the list, and one that starts distinct and then repeats one value begins counting; the ranks
// stay exact through both changes.
TEST(DurationMultiset, ChangesHowItKeepsDurations) {
    struct Case {
        const char* name;
        std::size_t repeated_first;  // samples of one of four values first
        std::size_t distinct_then;   // then this many distinct values
        std::size_t repeated_last;   // then this many of one value
        bool counting;
    } cases[] = {
        {"repeats, then distinct", 4096, 20000, 0, false},
        {"distinct, then repeats", 0, 1500, 40000, true},
        {"repeats, distinct, repeats", 4096, 20000, 400000, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> durations;
        for (std::size_t i = 0; i < c.repeated_first; ++i) {
            durations.push_back(static_cast<std::uint32_t>(100 + i % 4));
        }
        for (std::size_t i = 0; i < c.distinct_then; ++i) {
            durations.push_back(static_cast<std::uint32_t>(1000 + 7 * i));
        }
        for (std::size_t i = 0; i < c.repeated_last; ++i) {
            durations.push_back(500);
        }
        expect_same_ranks(durations, c.counting);
    }
}

}  // namespace
}  // namespace vek_profile::detail
