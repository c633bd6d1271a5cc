// The query split by tiles: partials of random stretches of tiles, merged in a random order and
// grouping, finish into the report of the one-part query, over either model.
#include "../src/query_parts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "random_queries.h"
#include "report_printers.h"
#include "vek_package/profile_store.h"
#include "vek_profile/query.h"

namespace vek_profile::detail {
namespace {

using random_input::ProfileSize;
using random_input::SeededRng;

// A strategy's behaviours are named members that the concept checks against its functions: a
// misspelt function, a function without its flag and a strategy without flags are refused.
struct LookAheadMisspelt : KindKeys {
    static constexpr bool kLooksAhead = true;
    template <class Sample>
    void look_ahaed(const Sample&) const {}
};
struct LookAheadUndeclared : KindKeys {
    template <class Sample>
    void look_ahead(const Sample&) const {}
};
struct LeaveTileMisspelt : KindKeys {
    static constexpr bool kLeavesTile = true;
    void leave_tiles(GroupTable&, bool, std::uint64_t) {}
};
struct FlagsUndeclared {
    void enter_tile(std::uint32_t) {}
    template <class Sample>
    std::uint32_t group_of(GroupTable&, std::uint32_t, const Sample&) {
        return 0;
    }
};
static_assert(!GroupStrategy<LookAheadMisspelt>);
static_assert(!GroupStrategy<LookAheadUndeclared>);
static_assert(!GroupStrategy<LeaveTileMisspelt>);
static_assert(!GroupStrategy<FlagsUndeclared>);
// A view that does not say whether a look-ahead pays is no scan.
struct ViewWithoutLookAheadFlag : StoreScan {
    using StoreScan::StoreScan;
    static constexpr int kLooksAhead = 0;
};
static_assert(SampleScan<StoreScan> && !SampleScan<ViewWithoutLookAheadFlag>);

// Merges the partials two at a time until one is left, each time a random one into another
// random one, so that every grouping and every order of operands occurs.
template <class Scan>
QueryReport merged_at_random(SeededRng& rng, const QueryPlan<Scan>& plan,
                             const std::vector<PartRange>& cut) {
    std::vector<QueryPartial> partials;
    for (const PartRange& range : cut) {
        partials.push_back(query_part(plan, range));
    }
    if (partials.empty()) {
        partials.push_back(query_part(plan, PartRange{0, 0}));
    }
    while (partials.size() > 1) {
        const std::size_t into = rng.below(partials.size());
        std::size_t from = rng.below(partials.size() - 1);
        from += from >= into ? 1 : 0;
        partials[into].merge(std::move(partials[from]));
        partials.erase(partials.begin() + static_cast<std::ptrdiff_t>(from));
    }
    return finish_query(plan, std::move(partials[0]));
}

TEST(QueryParts, MergeOrderDoesNotChangeTheReport) {
    struct Case {
        const char* name;
        std::uint64_t seed;
        int count;
        ProfileSize size;
    } cases[] = {
        {"small profiles", 0x5041525453ull, 1500, {9, 8, 25}},
        {"large groups, mostly distinct durations", 0x4C41524745ull, 30, {8, 1500, 2000}},
        {"long tiles of repeated durations", 0x5245504541ull, 20, {8, 4000, 12}},
    };
    for (const Case& c : cases) {
        SeededRng rng(c.seed);
        for (int index = 0; index < c.count; ++index) {
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(c.seed) + ", case " +
                         std::to_string(index));
            vek_package::ProfileReport report = random_input::random_profile(rng, c.size);
            if (rng.below(2) == 0) {
                random_input::number_tiles_apart(rng, report);
            }
            const Query options = random_input::random_query(rng);
            const vek_package::ProfileStore store = vek_package::store_from_report(report);
            const std::vector<PartRange> cut = random_input::random_cut(rng, report.tiles.size());

            const QueryReport expected = query(report, options);
            const QueryPlan<ReportScan> report_plan(report, options);
            ASSERT_EQ(merged_at_random(rng, report_plan, cut), expected);
            const QueryPlan<StoreScan> store_plan(store, options);
            ASSERT_EQ(merged_at_random(rng, store_plan, cut), expected);
        }
    }
}

// Three tiles of one number, each with one sample at the same place for the same length, so
// that only their steps tell them apart: however the tiles are cut and the partials merged, the
// listing keeps them in the order they were visited, as the one-part query does.
TEST(QueryParts, ListingTiesFallToTheVisitingOrder) {
    vek_package::ProfileReport report;
    report.clock_hz = 1000;
    for (const char* kernel : {"first", "second", "third"}) {
        vek_package::CycleSample sample;
        sample.step.kernel = kernel;
        sample.start_cycle = 100;
        sample.end_cycle = 150;
        report.tiles.push_back({3, {sample}});
    }
    const vek_package::ProfileStore store = vek_package::store_from_report(report);
    struct Case {
        const char* name;
        std::vector<PartRange> cut;
    } cases[] = {
        {"one part", {{0, 3}}},
        {"first alone", {{0, 1}, {1, 3}}},
        {"last alone", {{0, 2}, {2, 3}}},
        {"a part a tile", {{0, 1}, {1, 2}, {2, 3}}},
    };
    for (const Case& c : cases) {
        for (const std::size_t limit : {1, 2, 3}) {
            SCOPED_TRACE(std::string(c.name) + ", limit " + std::to_string(limit));
            Query options;
            options.sample_limit = limit;
            const QueryPlan<StoreScan> plan(store, options);
            std::vector<QueryPartial> partials;
            for (const PartRange& range : c.cut) {
                partials.push_back(query_part(plan, range));
            }
            // Later parts first, into the last one.
            while (partials.size() > 1) {
                partials.back().merge(std::move(partials[partials.size() - 2]));
                partials.erase(partials.end() - 2);
            }
            const QueryReport report_of_parts = finish_query(plan, std::move(partials[0]));
            std::vector<std::string> kernels;
            for (const SampleRecord& record : report_of_parts.samples) {
                kernels.push_back(record.kernel);
            }
            const std::vector<std::string> visited = {"first", "second", "third"};
            EXPECT_EQ(kernels, std::vector<std::string>(visited.begin(), visited.begin() + limit));
            EXPECT_EQ(report_of_parts, query(store, options));
        }
    }
}

}  // namespace
}  // namespace vek_profile::detail
