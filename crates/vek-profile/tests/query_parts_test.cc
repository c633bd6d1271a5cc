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

}  // namespace
}  // namespace vek_profile::detail
