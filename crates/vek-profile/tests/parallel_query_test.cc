// The query and the exchange report over several threads and any cut of the tiles into parts:
// equal to the one-thread results, over either model.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "../src/exchange_parts.h"
#include "../src/query_parts.h"
#include "random_queries.h"
#include "report_printers.h"
#include "vek_package/profile_store.h"
#include "vek_profile/exchange_report.h"
#include "vek_profile/query.h"

namespace vek_profile {
namespace {

using random_input::ProfileSize;
using random_input::SeededRng;

struct Case {
    const char* name;
    std::uint64_t seed;
    int count;
    ProfileSize size;
};

// Random profiles and queries at random thread counts and cuts.
template <class Check>
void for_random_profiles(const Case& c, Check check) {
    SeededRng rng(c.seed);
    for (int index = 0; index < c.count; ++index) {
        SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(c.seed) + ", case " +
                     std::to_string(index));
        vek_package::ProfileReport report = random_input::random_profile(rng, c.size);
        if (rng.below(2) == 0) {
            random_input::number_tiles_apart(rng, report);
        }
        const std::size_t threads = rng.size_closed(1, 8);
        SCOPED_TRACE("threads " + std::to_string(threads));
        check(rng, report, threads);
        if (::testing::Test::HasFailure()) {
            return;  // one case's report is enough to find the fault
        }
    }
}

const Case kCases[] = {
    {"small profiles", 0x5448524541ull, 400, {9, 8, 25}},
    {"many tiles", 0x54494C4553ull, 40, {64, 60, 25}},
    {"large groups, mostly distinct durations", 0x4C41524745ull, 6, {8, 1500, 2000}},
    {"long tiles of repeated durations", 0x5245504541ull, 6, {8, 4000, 12}},
};

TEST(ParallelQuery, EqualsTheOneThreadQueryForAnyCut) {
    for (const Case& c : kCases) {
        for_random_profiles(c, [](SeededRng& rng, const vek_package::ProfileReport& report,
                                  std::size_t threads) {
            const Query options = random_input::random_query(rng);
            const vek_package::ProfileStore store = vek_package::store_from_report(report);
            const QueryReport expected = query(store, options);
            ASSERT_EQ(query(store, options, threads), expected);
            const std::vector<PartRange> cut = random_input::random_cut(rng, report.tiles.size());
            ASSERT_EQ(detail::query_in_parts(store, options, cut, threads), expected);
            ASSERT_EQ(detail::query_in_parts(report, options, cut, threads), expected);
        });
    }
}

// Tiles that share one physical number, each with one sample of the same place and length but of
// its own operation: the listing orders them by the visiting order alone, so a thread whose parts
// numbered their samples from anywhere but their place in the whole profile lists other tiles.
TEST(ParallelQuery, ListsTiedSamplesInVisitingOrderWhateverThreadVisitsThem) {
    vek_package::ProfileReport report;
    report.clock_hz = 1000;
    for (std::uint32_t tile = 0; tile < 12; ++tile) {
        vek_package::CycleSample sample;
        sample.step.operation = "op" + std::to_string(tile);
        sample.start_cycle = 100;
        sample.end_cycle = 150;
        report.tiles.push_back(vek_package::TileProfile{7, {sample}});
    }
    const vek_package::ProfileStore store = vek_package::store_from_report(report);
    Query options;
    options.sample_limit = 3;
    const QueryReport expected = query(store, options);
    ASSERT_EQ(expected.samples.size(), 3u);
    std::vector<PartRange> cut;
    for (std::size_t tile = 0; tile < report.tiles.size(); ++tile) {
        cut.push_back({tile, tile + 1});
    }
    for (int round = 0; round < 100; ++round) {
        for (const std::size_t threads : {2, 3, 4}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", threads " + std::to_string(threads));
            ASSERT_EQ(detail::query_in_parts(store, options, cut, threads), expected);
            ASSERT_EQ(query(store, options, threads), expected);
        }
    }
}

TEST(ParallelExchangeReport, EqualsTheOneThreadReportForAnyCut) {
    for (const Case& c : kCases) {
        for_random_profiles(c, [](SeededRng& rng, vek_package::ProfileReport report,
                                  std::size_t threads) {
            random_input::add_exchange_activities(rng, report);
            std::set<std::uint32_t> tiles;
            if (rng.below(3) == 0) {
                tiles = {rng.u32_closed(0, 7), rng.u32_closed(0, 7)};
            }
            const vek_package::ProfileStore store = vek_package::store_from_report(report);
            const ExchangeReport expected = exchange_report(store, tiles);
            ASSERT_EQ(exchange_report(report, tiles), expected);
            ASSERT_EQ(exchange_report(store, tiles, threads), expected);
            const std::vector<PartRange> cut = random_input::random_cut(rng, report.tiles.size());
            ASSERT_EQ(detail::exchange_in_parts(store, tiles, cut, threads), expected);
            ASSERT_EQ(detail::exchange_in_parts(report, tiles, cut, threads), expected);
        });
    }
}

}  // namespace
}  // namespace vek_profile
