/*
 * Checks that a profile report survives the trip into the columnar store and back, and that the
 * builder merges equal steps and appends samples in place. Two helpers supply the input: the first
 * two tests convert whole reports, the last two drive the builder by hand. By hand, a step is
 * added first to get its index, a tile is begun, samples then refer to that index, and finishing
 * hands over the store.
 */
#include "vek_package/profile_store.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vek_package {
namespace {

// Fields not set here keep their defaults, so two calls with the same arguments give equal steps.
ProfileStep step_named(std::string kernel, std::uint32_t phase) {
    ProfileStep step;
    step.phase = phase;
    step.kernel = std::move(kernel);
    // Reads `step.kernel` because the parameter was moved from on the line before.
    step.operation = "operation of " + step.kernel;
    return step;
}

// Two tiles share steps, one tile is empty, one step differs from another only in a late field.
ProfileReport mixed_report() {
    ProfileStep add = step_named("add", 1);
    ProfileStep add_with_metadata = add;
    // Both entries have the same name, so metadata kept as a map by name would lose one.
    add_with_metadata.metadata = {{"block", "0"}, {"block", "1"}};
    ProfileStep exchange = step_named("", 2);
    exchange.kind = ProfileStepKind::Exchange;
    exchange.exchange_event_cycles = 9;
    exchange.exchange_activities = {{ProfileExchangeActivityKind::Receive, 0, 4}};
    ProfileStep exchange_longer = exchange;
    // If step equality skipped this field, the two exchanges would merge and the table would hold
    // three steps, not four.
    exchange_longer.exchange_event_cycles = 10;

    ProfileReport report;
    report.clock_hz = 1'000'000'000;
    // Physical tile 4 appears twice, so tiles must be kept by position and not merged by number.
    // The third sample runs across the 32-bit wrap.
    report.tiles = {
        {4, {{add, 100, 120}, {exchange, 120, 140}, {add_with_metadata, 4294967290u, 10}}},
        {2, {}},
        {4, {{exchange_longer, 7, 7}, {add, 1, 2}}},
    };
    return report;
}

TEST(ProfileStore, KeepsEachDistinctStepOnceAndTheSamplesInColumns) {
    const ProfileStore store = store_from_report(mixed_report());
    EXPECT_EQ(store.clock_hz(), 1'000'000'000u);
    // Five samples use four steps, because the last tile's `add` equals the first tile's.
    ASSERT_EQ(store.steps().size(), 4u);
    EXPECT_EQ(store.sample_count(), 5u);
    const std::vector<StoreTile> tiles(store.tiles().begin(), store.tiles().end());
    // Each entry reads as physical tile, first sample, sample count. The empty tile starts at 3
    // with 0 samples, so the next one starts at 3 too.
    EXPECT_EQ(tiles, (std::vector<StoreTile>{{4, 0, 3}, {2, 3, 0}, {4, 3, 2}}));
    const std::vector<std::uint32_t> indices(store.step_indices().begin(),
                                             store.step_indices().end());
    // Indices follow first use: `exchange_longer` is new and gets 3, then `add` goes back to 0.
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 0}));
    EXPECT_EQ(store.start_cycles()[2], 4294967290u);
    EXPECT_EQ(store.end_cycles()[2], 10u);
}

TEST(ProfileStore, GivesTheReportBack) {
    struct Case {
        const char* name;
        ProfileReport report;
    } cases[] = {
        {"empty profile", {}},
        {"clock only", {5, {}}},
        {"empty tiles only", {5, {{1, {}}, {0, {}}}}},
        {"mixed", mixed_report()},
    };
    for (const Case& c : cases) {
        const ProfileStore store = store_from_report(c.report);
        EXPECT_EQ(report_from_store(store), c.report) << c.name;
        // Compares stores, not reports: the rebuilt store must equal the first one.
        EXPECT_EQ(store_from_report(report_from_store(store)), store) << c.name;
    }
}

TEST(ProfileStoreBuilder, EqualStepsShareAnIndexAndFinishLeavesTheBuilderEmpty) {
    ProfileStoreBuilder builder(7);
    const std::uint32_t first = builder.add_step(step_named("a", 0));
    // This step is passed by name twice, while "a" is passed as a temporary, so both ways must
    // find the step already present.
    const ProfileStep second_step = step_named("b", 0);
    const std::uint32_t second = builder.add_step(second_step);
    EXPECT_EQ(builder.add_step(step_named("a", 0)), first);
    EXPECT_EQ(builder.add_step(second_step), second);
    EXPECT_NE(first, second);
    builder.begin_tile(3);
    builder.add_sample(second, 10, 20);
    const ProfileStore store = builder.finish();
    EXPECT_EQ(store.steps().size(), 2u);
    EXPECT_EQ(store.step_indices()[0], second);
    // One sample takes three 32-bit values, plus one tile record; this is a lower bound, since the
    // steps take memory too.
    EXPECT_GE(store.memory_bytes(), 3 * sizeof(std::uint32_t) + sizeof(StoreTile));

    // The first `finish` took the steps and tiles, but the clock given to the constructor stays.
    const ProfileStore empty = builder.finish();
    EXPECT_EQ(empty.steps().size(), 0u);
    EXPECT_EQ(empty.tiles().size(), 0u);
    EXPECT_EQ(empty.clock_hz(), 7u);
}

// The room is the reserved memory past the samples, and samples added within it land there: the
// bytes another thread may back stay those the samples fill, in every column.
TEST(ProfileStoreBuilder, SamplesAddedWithinTheRoomFillItInPlace) {
    ProfileStoreBuilder builder(1);
    const std::uint32_t step = builder.add_step(step_named("a", 0));
    builder.begin_tile(0);
    // With one sample already present, the room must start past the first element of each column,
    // not at its beginning.
    builder.add_sample(step, 1, 2);
    // The 100 counts further samples, so each column must then have at least 400 bytes free.
    // Reserving comes before taking the room, as growth could move the columns.
    builder.reserve_samples(100);
    const auto room = builder.sample_room();
    for (const auto& column : room) {
        EXPECT_GE(column.size(), 100 * sizeof(std::uint32_t));
    }
    const std::vector<std::uint32_t> starts = {10, 11, 12}, ends = {20, 21, 22},
                                     steps = {step, step, step};
    builder.add_samples(steps, starts, ends);
    const auto after = builder.sample_room();
    for (std::size_t column = 0; column < room.size(); ++column) {
        // Three samples of 4 bytes move the start by 12 bytes and shrink the room by as much; a
        // reallocation would break the address.
        EXPECT_EQ(after[column].data(), room[column].data() + 3 * sizeof(std::uint32_t));
        EXPECT_EQ(after[column].size(), room[column].size() - 3 * sizeof(std::uint32_t));
    }
    const ProfileStore store = builder.finish();
    // The columns in the order of the room: start cycles, end cycles, step indices.
    const std::span<const std::uint32_t> columns[] = {store.start_cycles(), store.end_cycles(),
                                                      store.step_indices()};
    const std::vector<std::uint32_t>* added[] = {&starts, &ends, &steps};
    for (std::size_t column = 0; column < 3; ++column) {
        // The address taken before `finish` must still match, so the columns are handed to the
        // store without being copied. The `+ 1` skips the sample added before the room was taken.
        EXPECT_EQ(reinterpret_cast<const std::byte*>(columns[column].data() + 1),
                  room[column].data());
        EXPECT_EQ(std::vector<std::uint32_t>(columns[column].begin() + 1, columns[column].end()),
                  *added[column]);
    }
}

}  // namespace
}  // namespace vek_package
