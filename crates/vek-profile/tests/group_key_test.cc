/*
 * Tests how group_key turns a query's grouping, a tile number and a sample into a key made of a
 * label and a list of name and value pairs. One table covers each grouping with its fallbacks and
 * edge cases. A second test sets the query's other options and expects the same key, since
 * choosing samples is separate from naming their group.
 */
#include "vek_profile/group_key.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "fixtures.h"
#include "report_printers.h"

namespace vek_profile {
namespace {

using vek_package::CycleSample;
using vek_package::ProfileMetadata;
using vek_package::ProfileStepKind;

// Builds on tests::sample and then replaces the fields that it derives from the phase, so that a
// case can set each of them independently.
CycleSample step_sample(ProfileStepKind kind, std::string kernel, std::string operation,
                        std::uint32_t phase, std::uint32_t epoch,
                        std::vector<ProfileMetadata> metadata) {
    CycleSample sample = tests::sample(phase, kind, kernel, 0, 10);
    // These assignments must follow the call above, which has already written an operation text
    // and a "block" entry made from the phase. For phase 7 it sets "operation 7", and here that
    // becomes "matmul 3".
    sample.step.operation = std::move(operation);
    sample.step.epoch = epoch;
    sample.step.metadata = std::move(metadata);
    return sample;
}

// Kernel and metadata have fallback labels, but an empty operation stays empty. A fallback label
// is not kept apart from real text: a kernel named "(no kernel)" gets the same key as an empty
// one, and a metadata value "(missing)" the same key as an absent entry. Names match whole and by
// case, and the first of two entries with one name wins.
TEST(GroupKey, EveryDimension) {
    // Kernel, operation, phase, epoch and metadata value all differ here, so a grouping that reads
    // the wrong field yields a different label.
    const CycleSample plain =
        step_sample(ProfileStepKind::Compute, "gemm", "matmul 3", 7, 2, {{"block", "4"}});
    struct Case {
        const char* name;
        GroupBy group_by;
        // Left empty, the key is looked up as the empty name: it finds an entry named "" if the
        // sample has one and otherwise gives "(missing)". Groupings other than Metadata do not use
        // it.
        std::optional<std::string> metadata_key;
        CycleSample sample;
        std::uint32_t tile;
        // The label first, then the pairs in the order expected. Phase grouping writes phase
        // before epoch in the label, as in "phase 7/2", but lists epoch before phase in the pairs.
        GroupKey expected;
    } cases[] = {
        {"kind exchange",
         GroupBy::Kind,
         {},
         step_sample(ProfileStepKind::Exchange, "", "", 0, 0, {}),
         1,
         {"exchange", {}}},
        {"kind compute", GroupBy::Kind, {}, plain, 1, {"compute", {}}},
        {"kind synchronization",
         GroupBy::Kind,
         {},
         step_sample(ProfileStepKind::Synchronization, "", "", 0, 0, {}),
         1,
         {"synchronization", {}}},
        {"kind idle",
         GroupBy::Kind,
         {},
         step_sample(ProfileStepKind::Idle, "", "", 0, 0, {}),
         1,
         {"idle", {}}},
        {"kernel", GroupBy::Kernel, {}, plain, 1, {"gemm", {}}},
        {"empty kernel",
         GroupBy::Kernel,
         {},
         step_sample(ProfileStepKind::Compute, "", "x", 0, 0, {}),
         1,
         {"(no kernel)", {}}},
        {"kernel named like the empty label",
         GroupBy::Kernel,
         {},
         step_sample(ProfileStepKind::Compute, "(no kernel)", "x", 0, 0, {}),
         1,
         {"(no kernel)", {}}},
        {"operation", GroupBy::Operation, {}, plain, 1, {"matmul 3", {}}},
        {"empty operation stays empty",
         GroupBy::Operation,
         {},
         step_sample(ProfileStepKind::Compute, "k", "", 0, 0, {}),
         1,
         {"", {}}},
        {"phase and epoch",
         GroupBy::Phase,
         {},
         plain,
         1,
         {"phase 7/2", {{"epoch", "2"}, {"phase", "7"}}}},
        {"phase zero",
         GroupBy::Phase,
         {},
         step_sample(ProfileStepKind::Compute, "k", "", 0, 0, {}),
         1,
         {"phase 0/0", {{"epoch", "0"}, {"phase", "0"}}}},
        {"largest phase",
         GroupBy::Phase,
         {},
         step_sample(ProfileStepKind::Compute, "k", "", 4294967295u, 10, {}),
         1,
         {"phase 4294967295/10", {{"epoch", "10"}, {"phase", "4294967295"}}}},
        {"tile", GroupBy::Tile, {}, plain, 1472, {"tile 1472", {{"physicalTile", "1472"}}}},
        {"tile zero", GroupBy::Tile, {}, plain, 0, {"tile 0", {{"physicalTile", "0"}}}},
        {"metadata value",
         GroupBy::Metadata,
         "block",
         plain,
         1,
         {"4", {{"metadataKey", "block"}, {"metadataValue", "4"}}}},
        {"metadata missing",
         GroupBy::Metadata,
         "block",
         step_sample(ProfileStepKind::Compute, "k", "", 0, 0, {{"other", "1"}}),
         1,
         {"(missing)", {{"metadataKey", "block"}, {"metadataValue", "(missing)"}}}},
        {"metadata value spelled like missing",
         GroupBy::Metadata,
         "block",
         step_sample(ProfileStepKind::Compute, "k", "", 0, 0, {{"block", "(missing)"}}),
         1,
         {"(missing)", {{"metadataKey", "block"}, {"metadataValue", "(missing)"}}}},
        {"first of two entries",
         GroupBy::Metadata,
         "block",
         step_sample(ProfileStepKind::Compute, "k", "", 0, 0, {{"block", "1"}, {"block", "2"}}),
         1,
         {"1", {{"metadataKey", "block"}, {"metadataValue", "1"}}}},
        {"key is case-sensitive",
         GroupBy::Metadata,
         "Block",
         plain,
         1,
         {"(missing)", {{"metadataKey", "Block"}, {"metadataValue", "(missing)"}}}},
        {"no prefix match",
         GroupBy::Metadata,
         "bl",
         plain,
         1,
         {"(missing)", {{"metadataKey", "bl"}, {"metadataValue", "(missing)"}}}},
        {"absent key finds no entry",
         GroupBy::Metadata,
         {},
         plain,
         1,
         {"(missing)", {{"metadataKey", ""}, {"metadataValue", "(missing)"}}}},
        {"absent key finds the empty name",
         GroupBy::Metadata,
         {},
         step_sample(ProfileStepKind::Compute, "k", "", 0, 0, {{"", "v"}}),
         1,
         {"v", {{"metadataKey", ""}, {"metadataValue", "v"}}}},
        {"empty value",
         GroupBy::Metadata,
         "block",
         step_sample(ProfileStepKind::Compute, "k", "", 0, 0, {{"block", ""}}),
         1,
         {"", {{"metadataKey", "block"}, {"metadataValue", ""}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh query for each case, so nothing set for one row carries over into the next.
        Query query;
        query.group_by = c.group_by;
        query.metadata_key = c.metadata_key;
        EXPECT_EQ(group_key(query, c.tile, c.sample), c.expected);
    }
}

// Grouping must depend on group_by, metadata_key, the tile and the sample alone. If a filter
// leaked into the key, the same sample would land in different groups under different queries.
TEST(GroupKey, IgnoresEveryOtherOption) {
    const CycleSample sample = tests::sample(3, ProfileStepKind::Compute, "add", 10, 30);
    // tests::sample gives this sample a "block" entry with the value "3", so the Metadata grouping
    // below compares a found value and not two "(missing)" labels.
    for (const GroupBy group_by : {GroupBy::Kind, GroupBy::Kernel, GroupBy::Operation,
                                   GroupBy::Phase, GroupBy::Tile, GroupBy::Metadata}) {
        SCOPED_TRACE(static_cast<int>(group_by));
        Query plain;
        plain.group_by = group_by;
        // Set in both queries, because for the Metadata grouping this option does belong to the
        // key.
        plain.metadata_key.emplace("block");
        // Copied after group_by and metadata_key are set, so the two queries differ only in the
        // options that follow.
        Query busy = plain;
        // The kind, kernel and tile list are chosen not to match the sample, which is an \"add\"
        // compute step keyed with tile 2. A key that took any of them from the query would
        // therefore differ.
        busy.kind.emplace(ProfileStepKind::Idle);
        busy.kernel.emplace("other");
        busy.tiles = {99};
        busy.at_offset.emplace(1000);
        busy.shared_clock = true;
        EXPECT_EQ(group_key(busy, 2, sample), group_key(plain, 2, sample));
    }
}

}  // namespace
}  // namespace vek_profile
