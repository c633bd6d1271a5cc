/*
 * Pins down the small helpers of the profile model and its value semantics: durations as unsigned
 * 32-bit differences, the label and number of step kinds, and copies that share nothing with their
 * source. The tests are independent of each other, and the table-driven ones print the case's name
 * or label on failure.
 */
#include "vek_package/profile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace vek_package {
namespace {

CycleSample sample_between(std::uint32_t start, std::uint32_t end) {
    CycleSample sample;
    sample.start_cycle = start;
    sample.end_cycle = end;
    return sample;
}

// The result is end minus start modulo 2^32. From 4294967290 it takes 6 cycles to reach the wrap
// and 10 more to the end, giving 16. An end of 10 after a start of 20 therefore counts as nearly a
// full turn, 4294967286, not as a negative number.
TEST(Duration, WrapsModulo32Bits) {
    struct Case {
        const char* name;
        std::uint32_t start;
        std::uint32_t end;
        std::uint32_t expected;
    } cases[] = {
        {"plain", 100, 120, 20},
        {"across the wrap", 4294967290u, 10, 16},
        {"equal readings", 77, 77, 0},
        {"end just below start", 20, 10, 4294967286u},
        {"full range minus one", 0, 4294967295u, 4294967295u},
        {"ends exactly at the wrap", 4294967295u, 0, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(duration(sample_between(c.start, c.end)), c.expected) << c.name;
    }
}

TEST(KindName, LabelsEveryKindAndKindOfReturnsTheStoredKind) {
    struct Case {
        ProfileStepKind kind;
        std::string_view label;
    } cases[] = {
        {ProfileStepKind::Exchange, "exchange"},
        {ProfileStepKind::Compute, "compute"},
        {ProfileStepKind::Synchronization, "synchronization"},
        {ProfileStepKind::Idle, "idle"},
    };
    for (const Case& c : cases) {
        CycleSample sample;
        sample.step.kind = c.kind;
        EXPECT_EQ(kind_of(sample), c.kind) << c.label;
        EXPECT_EQ(kind_name(sample), c.label);
    }
    // Moving an enumerator would change these numbers while the labels above still matched, so the
    // numbers are checked separately.
    EXPECT_EQ(static_cast<int>(ProfileStepKind::Exchange), 0);
    EXPECT_EQ(static_cast<int>(ProfileStepKind::Idle), 3);
    EXPECT_EQ(static_cast<int>(ProfileExchangeActivityKind::PartnerBusy), 2);
}

TEST(ProfileStep, CopyIsDeep) {
    CycleSample source;
    source.step.operation = "operation 1";
    source.step.kernel = "add";
    source.step.metadata = {{"block", "1"}, {"block", "2"}};
    source.step.exchange_activities = {{ProfileExchangeActivityKind::Receive, 1, 4}};
    source.start_cycle = 5;
    source.end_cycle = 9;

    CycleSample copy = source;
    EXPECT_EQ(copy, source);

    // Each edit touches the copy in another way: an element in place, growth, clearing and a
    // string append. Shared storage would show up in the source.
    copy.step.metadata[0].value = "changed";
    copy.step.metadata.push_back({"extra", ""});
    copy.step.exchange_activities.clear();
    copy.step.kernel += "!";
    // Stops the test on a wrong size, before the element is indexed.
    ASSERT_EQ(source.step.metadata.size(), 2u);
    EXPECT_EQ(source.step.metadata[0].value, "1");
    EXPECT_EQ(source.step.exchange_activities.size(), 1u);
    EXPECT_EQ(source.step.kernel, "add");
    EXPECT_NE(copy, source);
}

}  // namespace
}  // namespace vek_package
