/*
 * Pins what tests::sample derives from its arguments and which fields it leaves at zero or empty,
 * since other tests build their samples on it.
 */
#include "fixtures.h"

#include <gtest/gtest.h>

namespace vek_profile {
namespace {

using vek_package::ProfileStepKind;

// The phase feeds four places: the operation's text, the value of the "block" metadata entry,
// local_index and phase. The third case has its end before its start and expects both stored
// unchanged.
TEST(Fixtures, SampleFillsEveryStepField) {
    struct Case {
        std::uint32_t phase;
        ProfileStepKind kind;
        const char* kernel;
        std::uint32_t start;
        std::uint32_t end;
        const char* operation;
        const char* block;
    } cases[] = {
        {3, ProfileStepKind::Compute, "add", 10, 30, "operation 3", "3"},
        {0, ProfileStepKind::Exchange, "", 0, 0, "operation 0", "0"},
        {4294967295u, ProfileStepKind::Idle, "k", 20, 10, "operation 4294967295", "4294967295"},
    };
    for (const Case& c : cases) {
        const vek_package::CycleSample s = tests::sample(c.phase, c.kind, c.kernel, c.start, c.end);
        EXPECT_EQ(s.step.operation, c.operation);
        EXPECT_EQ(s.step.kernel, c.kernel);
        // A fatal check, because the next lines index the first entry and must not run on an empty
        // list.
        ASSERT_EQ(s.step.metadata.size(), 1u);
        EXPECT_EQ(s.step.metadata[0].name, "block");
        EXPECT_EQ(s.step.metadata[0].value, c.block);
        EXPECT_TRUE(s.step.exchange_activities.empty());
        EXPECT_EQ(s.step.local_index, c.phase);
        EXPECT_EQ(s.step.phase, c.phase);
        EXPECT_EQ(s.step.epoch, 0u);
        EXPECT_EQ(s.step.exchange_event_cycles, 0u);
        EXPECT_EQ(s.step.kind, c.kind);
        EXPECT_EQ(s.start_cycle, c.start);
        EXPECT_EQ(s.end_cycle, c.end);
    }
}

}  // namespace
}  // namespace vek_profile
