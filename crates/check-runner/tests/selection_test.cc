// Selecting and ordering the checks of a table.
#include "check_runner/selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace check_runner {
namespace {

CheckDescriptor named(std::string_view name, bool ignore = false,
                      ExpectedFailure expected = ExpectedFailure::None) {
    CheckDescriptor check;
    check.name = name;
    check.ignore = ignore;
    check.expected_failure = expected;
    return check;
}

// The order matters: the expected rows below are indices into this table. Row 2 is the ignored
// check and row 3 the one expected to fail.
const CheckDescriptor kTable[] = {
    named("tests::groups_by_value"),
    named("tests::groups_by_kernel"),
    named("tests::filters_by_time", true),
    named("tests::expected_to_fail", false, ExpectedFailure::Any),
    named("other::groups"),
};

// A row stays when some filter matches it, or there are no filters, and no skip does. Filter
// "groups" matches rows 0, 1 and 4; skip "kernel" then removes row 1, leaving 0 and 4. With exact
// set, "groups" equals no full name, so as a skip it removes nothing. IgnoredChecks::Skip still
// selects row 2; only IgnoredChecks::Only narrows the selection by the flag.
TEST(SelectChecks, FiltersSkipsAndIgnoredFlags) {
    struct Case {
        const char* label;
        std::vector<std::string> filters;
        std::vector<std::string> skips;
        bool exact;
        IgnoredChecks ignored;
        bool exclude_should_fail;
        // Expected indices into kTable, in table order, since the vectors are compared element by
        // element.
        std::vector<std::size_t> rows;
    } cases[] = {
        {"no filter keeps all", {}, {}, false, IgnoredChecks::Skip, false, {0, 1, 2, 3, 4}},
        {"substring", {"groups"}, {}, false, IgnoredChecks::Skip, false, {0, 1, 4}},
        {"any of several", {"kernel", "time"}, {}, false, IgnoredChecks::Skip, false, {1, 2}},
        {"exact needs the whole name",
         {"groups_by_value"},
         {},
         true,
         IgnoredChecks::Skip,
         false,
         {}},
        {"exact whole name", {"tests::groups_by_value"}, {}, true, IgnoredChecks::Skip, false, {0}},
        {"skip substring", {"groups"}, {"kernel"}, false, IgnoredChecks::Skip, false, {0, 4}},
        {"skip exact", {}, {"groups"}, true, IgnoredChecks::Skip, false, {0, 1, 2, 3, 4}},
        {"skip exact whole", {}, {"other::groups"}, true, IgnoredChecks::Skip, false, {0, 1, 2, 3}},
        {"several skips", {}, {"groups", "time"}, false, IgnoredChecks::Skip, false, {3}},
        {"only ignored", {}, {}, false, IgnoredChecks::Only, false, {2}},
        {"only ignored, filtered away", {"groups"}, {}, false, IgnoredChecks::Only, false, {}},
        {"include ignored", {}, {}, false, IgnoredChecks::Include, false, {0, 1, 2, 3, 4}},
        {"exclude should fail", {}, {}, false, IgnoredChecks::Skip, true, {0, 1, 2, 4}},
        {"empty filter matches all", {""}, {}, false, IgnoredChecks::Skip, false, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Options options;
        options.filters = c.filters;
        options.skips = c.skips;
        options.exact = c.exact;
        options.ignored = c.ignored;
        options.exclude_should_fail = c.exclude_should_fail;
        const Selection selection = select_checks(kTable, options);
        EXPECT_EQ(selection.rows, c.rows);
        // Every row left out counts, whichever option removed it: the "substring" case keeps 3 of
        // 5 rows, so 2 are filtered out.
        EXPECT_EQ(selection.filtered_out, std::size(kTable) - c.rows.size());
    }
}

// Gives 0, 1, ... count - 1. Being ascending, it also serves as the sorted form a shuffled order
// is compared with.
std::vector<std::size_t> first_rows(std::size_t count) {
    std::vector<std::size_t> rows(count);
    std::iota(rows.begin(), rows.end(), 0);
    return rows;
}

TEST(Shuffled, SameSeedSameOrderDifferentSeedsDiffer) {
    const std::vector<std::size_t> rows = first_rows(20);
    std::set<std::vector<std::size_t>> orders;
    // The last seed is the largest 64-bit value, so both ends of the seed range are covered.
    for (std::uint64_t seed : {0ull, 1ull, 2ull, 42ull, 18446744073709551615ull}) {
        SCOPED_TRACE(seed);
        const std::vector<std::size_t> order = shuffled(rows, seed);
        EXPECT_EQ(order, shuffled(rows, seed));
        // Sorting a copy must give the input back; a lost or repeated row would show here, while
        // the order itself stays intact for the set below.
        std::vector<std::size_t> sorted = order;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, rows) << "not a permutation";
        orders.insert(order);
    }
    // The set merges equal orders, so five entries mean that all five seeds differed.
    EXPECT_EQ(orders.size(), 5u) << "two seeds gave the same order of 20 rows";
}

TEST(Shuffled, OrderForASeedNeverChanges) {
    // Pinned so that a change of generator or shuffle, which would break reproducing a
    // reported order on another machine, is noticed.
    EXPECT_EQ(shuffled(first_rows(8), 42), shuffled(first_rows(8), 42));
    // The literal ties the order to this exact algorithm: for seed 42, row 7 comes first and row 6
    // last. Any change to how draws are made or used is likely to alter it.
    const std::vector<std::size_t> pinned = shuffled(first_rows(8), 42);
    EXPECT_EQ(pinned, (std::vector<std::size_t>{7, 2, 4, 0, 3, 5, 1, 6}));
}

// With no row or one row there is only one possible order, whatever the seed.
TEST(Shuffled, SmallInputs) {
    EXPECT_EQ(shuffled({}, 7), std::vector<std::size_t>{});
    EXPECT_EQ(shuffled({5}, 7), std::vector<std::size_t>{5});
}

}  // namespace
}  // namespace check_runner
