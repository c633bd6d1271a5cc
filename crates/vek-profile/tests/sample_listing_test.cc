/*
 * Checks how a candidate sample becomes a printable record, and how a list of candidates is
 * ordered and cut to a limit. The first test compares one whole record field by field; the second
 * runs a table of small candidate lists through the listing and compares which of them come out,
 * and in what order. A candidate only points at its sample, so the samples have to outlive the
 * candidates and stay where they are in memory.
 */
#include "vek_profile/sample_listing.h"

#include <gtest/gtest.h>

#include <vector>

#include "fixtures.h"
#include "report_printers.h"

namespace vek_profile {
namespace {

using vek_package::CycleSample;
using vek_package::ProfileStepKind;

// Tile, offset and duration must come from the candidate and the rest from the sample's step. The
// sample itself runs from 0 to 100, while the candidate says 70, so a record that recomputed the
// duration would fail. The repeated "block" and the empty entry must survive in order.
TEST(SampleListing, RecordCopiesTheStep) {
    CycleSample sample = tests::sample(4, ProfileStepKind::Synchronization, "sync", 0, 100);
    sample.step.epoch = 6;
    sample.step.metadata = {{"block", "1"}, {"block", "2"}, {"", ""}};
    const SampleRecord record = sample_record(Candidate{12, 30, 70, &sample});
    const SampleRecord expected{12,
                                30,
                                70,
                                4,
                                6,
                                "synchronization",
                                "operation 4",
                                "sync",
                                {{"block", "1"}, {"block", "2"}, {"", ""}}};
    EXPECT_EQ(record, expected);
}

// The order is longest duration first, then smaller tile, then smaller offset, then visiting
// order. The cut must agree with that order: among durations 5, 9 and 7 a limit of 2 lists
// positions 1 and 2, not the first two visited.
TEST(SampleListing, OrderAndCut) {
    // Each candidate is (tile, offset, duration); the sample's phase records its visiting order.
    struct Item {
        std::uint32_t tile;
        std::uint64_t offset;
        std::uint32_t duration;
    };
    struct Case {
        const char* name;
        std::vector<Item> visited;
        // May exceed the number of candidates, in which case every candidate is listed.
        std::size_t sample_limit;
        std::vector<std::uint32_t> listed;  // visiting positions, in listed order
    } cases[] = {
        {"limit 0 lists nothing", {{1, 0, 5}, {1, 5, 9}}, 0, {}},
        {"nothing to list", {}, 3, {}},
        {"longest first", {{1, 0, 5}, {1, 5, 9}, {1, 14, 7}}, 3, {1, 2, 0}},
        {"limit beyond the count", {{1, 0, 5}, {1, 5, 9}}, 10, {1, 0}},
        {"equal durations: smaller tile first", {{3, 0, 5}, {2, 0, 5}}, 2, {1, 0}},
        {"equal durations on one tile: smaller offset first", {{2, 40, 5}, {2, 10, 5}}, 2, {1, 0}},
        {"full ties keep visiting order", {{2, 10, 5}, {2, 10, 5}, {2, 10, 5}}, 3, {0, 1, 2}},
        {"cut keeps the best", {{1, 0, 5}, {1, 5, 9}, {1, 14, 7}}, 2, {1, 2}},
        {"cut among full ties keeps the earliest visited",
         {{2, 10, 5}, {1, 0, 1}, {2, 10, 5}, {2, 10, 5}},
         2,
         {0, 2}},
        {"cut to one", {{4, 0, 3}, {2, 0, 3}, {3, 0, 3}}, 1, {1}},
        {"the longest after several shorter",
         {{1, 0, 2}, {1, 2, 3}, {1, 5, 1}, {1, 6, 4}, {1, 10, 2}, {1, 12, 9}},
         2,
         {5, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CycleSample> samples;
        for (std::uint32_t i = 0; i < c.visited.size(); ++i) {
            // The phase is set to the visiting position, which makes otherwise identical
            // candidates distinguishable in the result.
            samples.push_back(tests::sample(i, ProfileStepKind::Compute, "k", 0, 1));
        }
        // Filled in a second loop, after the last push_back into samples: growing that vector can
        // move its elements and would leave earlier pointers dangling.
        std::vector<Candidate> candidates;
        for (std::size_t i = 0; i < c.visited.size(); ++i) {
            const Item& item = c.visited[i];
            candidates.push_back(Candidate{item.tile, item.offset, item.duration, &samples[i]});
        }
        const std::vector<SampleRecord> records = list_samples(candidates, c.sample_limit);
        std::vector<std::uint32_t> listed;
        for (const SampleRecord& record : records) {
            listed.push_back(record.phase);
            // The phase leads back to the item visited, so this also catches a record that joins
            // one candidate's numbers to another's step.
            const Item& item = c.visited[record.phase];
            EXPECT_EQ(record.physical_tile, item.tile);
            EXPECT_EQ(record.offset, item.offset);
            EXPECT_EQ(record.duration, item.duration);
        }
        EXPECT_EQ(listed, c.listed);
    }
}

}  // namespace
}  // namespace vek_profile
