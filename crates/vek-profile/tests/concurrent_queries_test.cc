// Several threads analyse one store and one owning profile at once, as the headers allow: every
// answer must equal the one worked out alone beforehand. Run under the thread sanitizer, this
// also shows that the analyses only read what they share.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "vek_package/profile_store.h"
#include "vek_profile/calibration.h"
#include "vek_profile/exchange_report.h"
#include "vek_profile/query.h"

namespace vek_profile {
namespace {

using vek_package::CycleSample;
using vek_package::ProfileReport;
using vek_package::ProfileStepKind;
using vek_package::ProfileStore;
using vek_package::TileProfile;

// Eight tiles repeating a program of six steps, with exchange activities and metadata.
ProfileReport busy_profile() {
    ProfileReport report;
    report.clock_hz = 1000000;
    for (std::uint32_t t = 0; t < 8; ++t) {
        TileProfile tile{t, {}};
        // The start is at most 4294967091, about 200 to 300 cycles below the wrap. Samples last at
        // least 5 cycles, so every tile wraps early in its 300 samples.
        std::uint32_t at = 4294967000u + 13 * t;  // the counter wraps during the run
        for (std::uint32_t s = 0; s < 300; ++s) {
            CycleSample sample;
            sample.step.local_index = s % 6;
            sample.step.phase = s % 6;
            sample.step.epoch = s / 100;
            // The kind repeats every four samples and the step index every six, so they drift
            // apart: samples 0 and 6 share index 0 but have kinds 0 and 2.
            sample.step.kind = static_cast<ProfileStepKind>(s % 4);
            sample.step.kernel = s % 3 == 0 ? "" : "kernel " + std::to_string(s % 3);
            sample.step.operation = "operation " + std::to_string(s % 6);
            sample.step.metadata = {{"block", std::to_string(s % 5)}, {"invocations", "2"}};
            if (sample.step.kind == ProfileStepKind::Exchange) {
                sample.step.exchange_event_cycles = 40;
                // The send and the receive overlap from cycle 10 to 20, and the receive lasts to
                // the end of the 40-cycle event.
                sample.step.exchange_activities = {
                    {vek_package::ProfileExchangeActivityKind::Send, 0, 20},
                    {vek_package::ProfileExchangeActivityKind::Receive, 10, 40}};
            }
            sample.start_cycle = at;
            // Lasts 5 to 35 cycles, varying with sample and tile. Unsigned addition wraps, so the
            // sample that crosses the top of the counter ends at a smaller number than it starts.
            sample.end_cycle = at + 5 + (s * 7 + t) % 31;
            at = sample.end_cycle + s % 2;
            tile.samples.push_back(sample);
        }
        report.tiles.push_back(tile);
    }
    return report;
}

std::vector<Query> every_grouping() {
    std::vector<Query> queries;
    for (const GroupBy group_by : {GroupBy::Kind, GroupBy::Kernel, GroupBy::Operation,
                                   GroupBy::Phase, GroupBy::Tile, GroupBy::Metadata}) {
        Query query;
        query.group_by = group_by;
        query.metadata_key = "block";
        query.sample_limit = 5;
        queries.push_back(query);
        // The pushed query is a copy, so the same object is narrowed and pushed again. Each
        // grouping thus gives two queries, one over everything and one over the compute steps of
        // three tiles, twelve in all.
        query.kind = ProfileStepKind::Compute;
        query.tiles = {1, 2, 5};
        queries.push_back(query);
    }
    return queries;
}

TEST(ConcurrentAnalyses, ThreadsShareOneStoreAndOneProfile) {
    const ProfileReport report = busy_profile();
    const ProfileStore store = vek_package::store_from_report(report);
    const std::vector<Query> queries = every_grouping();
    // Worked out from the owning profile before any thread starts. The store's answers are held to
    // the same values.
    std::vector<QueryReport> expected;
    for (const Query& query : queries) {
        expected.push_back(vek_profile::query(report, query));
    }
    const ExchangeReport exchange = exchange_report(report, {});
    const vek_package::Result<CalibrationDatabase> calibration =
        calibrate_profiles(std::span<const ProfileReport>(&report, 1), "t", "b");

    constexpr int kThreads = 4;
    // Each thread adds only to its own element, so the counters need no lock.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing t. Everything
        // else is shared by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (std::size_t q = 0; q < queries.size(); ++q) {
                    // Threads start at different queries, so that different ones overlap.
                    const std::size_t at = (q + static_cast<std::size_t>(t)) % queries.size();
                    // A comparison adds 1 when the answers differ and 0 otherwise.
                    mismatches[t] += vek_profile::query(store, queries[at]) != expected[at];
                    mismatches[t] += vek_profile::query(report, queries[at]) != expected[at];
                }
                mismatches[t] += exchange_report(store, {}) != exchange;
                mismatches[t] += exchange_report(report, {}) != exchange;
                mismatches[t] += calibrate_profiles(std::span<const ProfileStore>(&store, 1), "t",
                                                    "b") != calibration;
            }
        });
    }
    // Joining must come before the counters are read, and before the vector is destroyed, since
    // destroying a joinable thread ends the program.
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    }
    // Empty answers would match each other and prove nothing, so these two make sure there was
    // something to compare.
    EXPECT_FALSE(expected.front().groups.empty());
    EXPECT_FALSE(exchange.steps.empty());
}

}  // namespace
}  // namespace vek_profile
