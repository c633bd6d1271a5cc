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
using Form = DurationMultiset::Form;

void expect_ranks_of(DurationMultiset& multiset, const std::vector<std::uint32_t>& durations) {
    EXPECT_EQ(multiset.size(), durations.size());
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

void expect_same_ranks(const std::vector<std::uint32_t>& durations, Form expected_form) {
    DurationMultiset multiset;
    for (const std::uint32_t duration : durations) {
        multiset.add(duration);
    }
    EXPECT_EQ(multiset.form(), expected_form);
    expect_ranks_of(multiset, durations);
}

TEST(DurationMultiset, RanksEqualThoseOfTheSortedList) {
    struct Case {
        const char* name;
        std::size_t count;
        std::uint32_t distinct;  // durations are drawn from this many values
        std::uint32_t spread;    // the values lie 0 .. spread apart
        std::uint32_t base;      // the smallest value is drawn from 0 .. base
        Form form;               // how the multiset ends up keeping them
    } cases[] = {
        {"one", 1, 1, 0, 1000, Form::List},
        {"short list", 100, 1000, 1000, 1000, Form::List},
        {"just below the first review", 1023, 3, 10, 1000, Form::List},
        {"at the first review, few distinct", 1024, 3, 10, 1000, Form::Range},
        {"many repeats over a wide range", 50000, 40, 5000, 1000, Form::Table},
        {"repeats over the whole 32-bit range", 20000, 64, 4294967295u, 1000, Form::Table},
        {"mostly distinct", 50000, 1u << 30, 4294967295u, 1000, Form::List},
        {"one in eight distinct, in a narrow range", 8192, 2048, 2048, 1000, Form::Range},
        {"one in eight distinct, too many to count", 8192, 2048, 1'000'000, 1000, Form::List},
        {"all equal", 5000, 1, 0, 1000, Form::Range},
        {"a range at the top of 32 bits", 5000, 90, 90, 4294967295u, Form::Range},
        {"a range from 0", 5000, 90, 90, 0, Form::Range},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        check_runner::SeededRng rng(c.count + c.distinct);
        std::vector<std::uint32_t> values;
        const std::uint32_t base = std::min(rng.u32_closed(0, c.base), 4294967295u - c.spread);
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(c.distinct, 4096); ++i) {
            values.push_back(static_cast<std::uint32_t>(std::min<std::uint64_t>(
                base + std::uint64_t{rng.u32_closed(0, c.spread)}, 4294967295u)));
        }
        std::vector<std::uint32_t> durations;
        for (std::size_t i = 0; i < c.count; ++i) {
            durations.push_back(c.distinct > 4096 ? rng.u32_closed(0, c.spread)
                                                  : values[rng.below(values.size())]);
        }
        expect_same_ranks(durations, c.form);
    }
}

// Groups whose durations change character on the way: the multiset moves between its forms
// (a range that grows both ways, down to 0 and up to the largest value; an outlier or a spread
// that sends a range to the table; the table giving way to the list and back) and the ranks stay
// exact through every change.
struct Segment {
    std::size_t count;
    std::int64_t from;
    std::int64_t stride;
    std::size_t cycle;  // the i-th duration is from + stride * (i % cycle)
};

std::vector<std::uint32_t> durations_of(const std::vector<Segment>& segments) {
    std::vector<std::uint32_t> durations;
    for (const Segment& segment : segments) {
        for (std::size_t i = 0; i < segment.count; ++i) {
            const std::int64_t value =
                segment.from + segment.stride * static_cast<std::int64_t>(i % segment.cycle);
            EXPECT_TRUE(value >= 0 && value <= 4294967295) << value;
            durations.push_back(static_cast<std::uint32_t>(value));
        }
    }
    return durations;
}

TEST(DurationMultiset, ChangesHowItKeepsDurations) {
    struct Case {
        const char* name;
        std::vector<Segment> segments;
        Form form;
    } cases[] = {
        {"repeats, then distinct", {{4096, 100, 1, 4}, {20000, 1000, 7, 20000}}, Form::List},
        {"distinct, then repeats", {{1500, 1000, 7, 1500}, {40000, 500, 0, 1}}, Form::Table},
        {"repeats, distinct, repeats",
         {{4096, 100, 1, 4}, {20000, 1000, 7, 20000}, {400000, 500, 0, 1}},
         Form::Table},
        {"a range that grows both ways",
         {{2048, 1000, 1, 16}, {20000, 999, -1, 400}, {20000, 1016, 1, 400}},
         Form::Range},
        {"a range meets an outlier",
         {{2048, 1000, 1, 16}, {1, 4294967295, 0, 1}, {5000, 1000, 1, 16}},
         Form::Table},
        {"a range grows up to the largest value",
         {{2048, 4294967000, 1, 16}, {3000, 4294967016, 1, 280}},
         Form::Range},
        {"a range grows down to 0", {{2048, 300, 1, 16}, {3000, 299, -1, 300}}, Form::Range},
        {"a range spreads too far", {{2048, 1000, 1, 16}, {3000, 2000, 3, 3000}}, Form::List},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        expect_same_ranks(durations_of(c.segments), c.form);
    }
}

// Two multisets built apart, in every pair of forms, merged either way round: the ranks are
// those of the two lists of durations together.
TEST(DurationMultiset, MergedRanksEqualThoseOfBothLists) {
    struct Case {
        const char* name;
        std::vector<Segment> first;
        std::vector<Segment> second;
    } cases[] = {
        {"two short lists", {{10, 500, 3, 10}}, {{7, 100, 11, 7}}},
        {"an empty side", {}, {{3000, 100, 1, 8}}},
        {"two ranges that overlap", {{3000, 100, 1, 8}}, {{3000, 104, 1, 8}}},
        {"two ranges far apart", {{3000, 100, 1, 8}}, {{3000, 4000000000, 1, 8}}},
        {"a range and a table", {{3000, 100, 1, 8}}, {{50000, 1000, 97, 40}}},
        {"two tables", {{50000, 1000, 97, 40}}, {{50000, 3000, 89, 60}}},
        {"a range and a list", {{3000, 100, 1, 8}}, {{20000, 1000, 7, 20000}}},
        {"a table and a list", {{50000, 1000, 97, 40}}, {{20000, 1000, 7, 20000}}},
        {"two lists past a review", {{20000, 1000, 7, 20000}}, {{30000, 5, 3, 30000}}},
        {"a short list and a range", {{5, 4294967295, 0, 1}}, {{3000, 0, 1, 8}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint32_t> first = durations_of(c.first);
        const std::vector<std::uint32_t> second = durations_of(c.second);
        std::vector<std::uint32_t> both = first;
        both.insert(both.end(), second.begin(), second.end());
        for (const bool second_into_first : {true, false}) {
            SCOPED_TRACE(second_into_first ? "second into first" : "first into second");
            DurationMultiset into;
            DurationMultiset from;
            for (const std::uint32_t duration : second_into_first ? first : second) {
                into.add(duration);
            }
            for (const std::uint32_t duration : second_into_first ? second : first) {
                from.add(duration);
            }
            into.merge(std::move(from));
            expect_ranks_of(into, both);
        }
    }
}

}  // namespace
}  // namespace vek_profile::detail
