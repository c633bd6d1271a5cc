// Fuzzes query: a profile (counter wrap, first starts on both sides of half the counter range,
// empty tiles, repeated physical tile numbers, zero-length and reversed samples, huge counters)
// and a query with every option decoded from the bytes. Checks the report's invariants, then
// compares the whole report with the slow reference query (every sample placed on the timeline
// by the rule, filtered, named, summed per group, ordered, cut and listed) and with the report
// over the profile's store.
#include <algorithm>
#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_input.h"
#include "property_check.h"
#include "vek_package/profile_store.h"
#include "vek_profile/query.h"
#include "vek_profile_testing/reference_query.h"

namespace {

using vek_package::CycleSample;
using vek_package::ProfileReport;
using vek_package::ProfileStepKind;
using vek_profile::GroupBy;
using vek_profile::GroupSummary;
using vek_profile::Query;
using vek_profile::QueryReport;
using vek_profile::SampleRecord;
using vek_profile::SortBy;

// Near misses on purpose: two names differ only in case, one is the start of another, one is empty
// and one reads like a placeholder for a lacking kernel.
constexpr std::array<std::string_view, 6> kKernels = {"",    "add",     "gemm", "(no kernel)",
                                                      "Add", "gemm-f16"};
// "gemm" is a kernel name too, so a mix-up of the two fields can go unnoticed by name alone but
// not by the other entries.
constexpr std::array<std::string_view, 6> kOperations = {"",     "operation 0", "operation 1",
                                                         "gemm", "Operation 1", "op"};
// Pieces to look for in the operation names: "operation" is in two of the table's names, "O" in
// one, "x" in none, and the empty piece is in every string.
constexpr std::array<std::string_view, 6> kOperationParts = {"",  "operation", "1",
                                                             "O", "gemm",      "x"};
// A step draws up to three entries from these few names, so one step can carry the same name twice
// with different values.
constexpr std::array<std::string_view, 4> kMetadataNames = {"block", "Block", "", "kernelSpec"};
constexpr std::array<std::string_view, 5> kMetadataValues = {"0", "1", "", "(missing)", "2"};

// ---- Decoding ------------------------------------------------------------------------------

std::uint32_t decode_base(vek_fuzz::FuzzInput& input) {
    // For example, a draw of 10 gives 0xFFFFFFF5 in the first case, and 11 cycles later the 32-bit
    // counter is back at 0.
    switch (input.below(4)) {
        case 0:
            return 0xFFFFFFFFu - input.below_wide(4096);  // the counter wraps soon
        case 1:
            return input.u32();
        case 2:
            return 0x80000000u - input.below_wide(4096);  // half the range away from 0
        default:
            return input.below_wide(4096);
    }
}

// A tile's first start relative to the profile's base: usually close to it, on either side,
// sometimes anywhere (half the counter range or more away).
std::uint32_t decode_entry(vek_fuzz::FuzzInput& input, std::uint32_t base) {
    if (input.below(8) == 0) {
        return base + input.u32();
    }
    // The result lies from 2048 below the base to 2047 above it, modulo 2^32: base 100 with a draw
    // of 0 gives 0xFFFFF864, a start just before the wrap.
    return base + static_cast<std::uint32_t>(input.below_wide(4096)) - 2048u;
}

// `cursor` is the tile's running counter, carried from one call to the next; all arithmetic on it
// wraps at 32 bits. The order of the reads is the input format: moving one gives saved inputs
// another meaning. Once the bytes run out, each further sample has empty names, no metadata and
// zero length, and starts at the cursor.
CycleSample decode_sample(vek_fuzz::FuzzInput& input, std::uint32_t& cursor) {
    CycleSample sample;
    auto& step = sample.step;
    step.phase = static_cast<std::uint32_t>(input.below(4));
    step.epoch = static_cast<std::uint32_t>(input.below(3));
    step.kind = static_cast<ProfileStepKind>(input.below(4));
    step.kernel = input.word(kKernels, 6);
    step.operation = input.word(kOperations, 6);
    step.metadata.resize(input.below(4));
    for (auto& entry : step.metadata) {
        entry.name = input.word(kMetadataNames, 6);
        entry.value = input.word(kMetadataValues, 6);
    }
    // The step back or forward is at most 511 cycles, small against the usual sample length of up
    // to 2048, so samples of one tile often overlap.
    switch (input.below(4)) {
        case 0:
            break;  // back to back with the previous sample
        case 1:
            cursor -= static_cast<std::uint32_t>(input.below_wide(512));  // out of order
            break;
        default:
            cursor += static_cast<std::uint32_t>(input.below_wide(512));
            break;
    }
    sample.start_cycle = cursor;
    switch (input.below(8)) {
        case 0:
            sample.end_cycle = sample.start_cycle;  // zero length
            break;
        case 1:
            // The distance from start to end, taken modulo 2^32, is nearly the whole range: start
            // 1000 and a draw of 99 give end 900, which is 4294967196 cycles on.
            sample.end_cycle = sample.start_cycle - 1 - input.below_wide(512);  // reversed: huge
            break;
        case 2:
            sample.end_cycle = input.u32();
            break;
        default:
            sample.end_cycle = sample.start_cycle + 1 + input.below_wide(2048);
            break;
    }
    // With the flag set the next sample is placed from this one's end, even a reversed or far one;
    // otherwise from this one's start, so the two can overlap.
    if (input.flag()) {
        cursor = sample.end_cycle;
    }
    return sample;
}

// All tiles share one base, so their timelines lie near each other unless decode_entry picks a far
// start. Decoding stops by the drawn counts and not by the end of the input, which bounds a
// profile to 8 tiles of at most 63 samples each.
ProfileReport decode_profile(vek_fuzz::FuzzInput& input) {
    ProfileReport report;
    switch (input.below(4)) {
        case 0:
            // A zero rate leaves nothing to divide by when cycles are turned into the report's
            // milliseconds.
            report.clock_hz = 0;
            break;
        case 1:
            report.clock_hz = input.u64();
            break;
        default:
            report.clock_hz = 1000000000;
            break;
    }
    const std::uint32_t base = decode_base(input);
    report.tiles.resize(input.below(9));
    for (auto& tile : report.tiles) {
        // Usually one of five numbers for up to eight tiles, so that several entries carry the
        // same physical tile.
        tile.physical_tile =
            input.below(8) == 0 ? input.u32() : static_cast<std::uint32_t>(input.below(5));
        // Mostly 0 to 8 samples, now and then up to 63. Run-out input takes the first branch and
        // gets 0, so the remaining tiles are empty.
        const std::size_t count = input.below(4) == 0 ? input.below(64) : input.below(9);
        std::uint32_t cursor = decode_entry(input, base);
        for (std::size_t i = 0; i < count; ++i) {
            tile.samples.push_back(decode_sample(input, cursor));
        }
    }
    return report;
}

// The largest value stands for "no cut" and also brings out any sum with the limit that would
// wrap. Small counts from 0 to 9 make the cut fall inside the usual lists.
std::size_t decode_count(vek_fuzz::FuzzInput& input) {
    switch (input.below(8)) {
        case 0:
            return std::numeric_limits<std::size_t>::max();
        case 1:
            return static_cast<std::size_t>(input.u64());
        default:
            return input.below(10);
    }
}

// Each filter is set in only part of the inputs, since many at once would leave hardly a sample to
// match. Run-out input reads 0 and so does set them: a profile that uses up all the bytes is
// queried with the first step kind, empty names, and a point and window bounds at offset 0.
Query decode_query(vek_fuzz::FuzzInput& input) {
    Query query;
    // The bounds here must not exceed the number of enumerators; the five sort keys are the ones
    // listed_first switches over.
    query.group_by = static_cast<GroupBy>(input.below(6));
    query.sort_by = static_cast<SortBy>(input.below(5));
    if (input.below(4) == 0) {
        query.kind = static_cast<ProfileStepKind>(input.below(4));
    }
    if (input.below(4) == 0) {
        query.kernel = input.word(kKernels, 6);
    }
    if (input.below(4) == 0) {
        query.operation_contains = input.word(kOperationParts, 4);
    }
    if (input.below(4) == 0) {
        // Small numbers match the range decode_profile gives its tiles. Repeated draws fall
        // together in the set, and a count of 0 leaves it as if the filter had not been chosen.
        for (std::size_t i = input.below(4); i > 0; --i) {
            query.tiles.insert(input.below(8) == 0 ? input.u32()
                                                   : static_cast<std::uint32_t>(input.below(5)));
        }
    }
    if (input.below(4) == 0) {
        for (std::size_t i = input.below(4); i > 0; --i) {
            // The range is one wider than in decode_sample, whose phases are 0 to 3, so phase 4
            // asks for something no sample has.
            query.phases.insert(static_cast<std::uint32_t>(input.below(5)));
        }
    }
    if (input.below(4) == 0) {
        query.metadata.resize(input.below(3));
        for (auto& filter : query.metadata) {
            filter.name = input.word(kMetadataNames, 6);
            // Without the flag the filter carries a name alone, which is a different case from a
            // filter whose value is the empty text.
            if (input.flag()) {
                filter.value = input.word(kMetadataValues, 6);
            }
        }
    }
    if (input.below(2) == 0) {
        query.metadata_key = input.word(kMetadataNames, 6);
    }
    if (input.below(4) == 0) {
        query.at_offset = input.flag() ? input.u64() : input.below_wide(4096);
    }
    query.shared_clock = input.flag();
    // Left unset in half the inputs, so that check_invariants can also require the groups to add
    // up to all matched samples.
    if (input.flag()) {
        query.limit = decode_count(input);
    }
    query.sample_limit = decode_count(input);
    // The two ends of the window are drawn independently, so it can be empty or have its end
    // before its start.
    if (input.below(4) == 0) {
        query.from_offset = input.flag() ? input.u64() : input.below_wide(4096);
    }
    if (input.below(4) == 0) {
        query.to_offset = input.flag() ? input.u64() : input.below_wide(4096);
    }
    return query;
}

// ---- Checks --------------------------------------------------------------------------------

// Listed first: the larger primary key (the smaller name for Name), then the earlier first
// offset, then the smaller name.
bool listed_first(SortBy sort_by, const GroupSummary& left, const GroupSummary& right) {
    // This states the order a second time, apart from compare_groups, so that a mistake there does
    // not confirm itself. For Name the key is 0 on both sides, which lets equal names fall through
    // to the first offset.
    auto primary = [sort_by](const GroupSummary& group) -> std::uint64_t {
        switch (sort_by) {
            case SortBy::PhaseCycles:
                return group.phase_cycles;
            case SortBy::WorkCycles:
                return group.work_cycles;
            case SortBy::MaximumCycles:
                return group.maximum_cycles;
            case SortBy::Samples:
                return group.sample_count;
            case SortBy::Name:
                break;
        }
        return 0;
    };
    // Names go upwards while the numeric keys go downwards, so they are settled before the shared
    // comparison.
    if (sort_by == SortBy::Name && left.name != right.name) {
        return left.name < right.name;
    }
    if (primary(left) != primary(right)) {
        return primary(left) > primary(right);
    }
    if (left.first_offset != right.first_offset) {
        return left.first_offset < right.first_offset;
    }
    // Strictly less: two groups alike in every key are not in order either way, and
    // check_invariants would stop on them.
    return left.name < right.name;
}

// Bounds that hold for every profile and query, found without the reference query, so they would
// still catch a mistake shared by both.
void check_invariants(const ProfileReport& report, const Query& query, const QueryReport& result) {
    std::size_t samples = 0;
    for (const auto& tile : report.tiles) {
        samples += tile.samples.size();
    }
    // These totals describe the whole profile before filtering: zero-length samples count, and so
    // does each tile entry, even one that is empty or repeats a physical number.
    FUZZ_REQUIRE_EQ(result.sample_count, samples);
    FUZZ_REQUIRE_EQ(result.tile_count, report.tiles.size());
    FUZZ_REQUIRE(result.matched_sample_count <= result.sample_count);

    // Sums the samples over the listed groups, to compare with the matched count once the loop is
    // done.
    std::size_t grouped = 0;
    for (std::size_t i = 0; i < result.groups.size(); ++i) {
        const GroupSummary& group = result.groups[i];
        grouped += group.sample_count;
        FUZZ_REQUIRE(group.sample_count >= 1);
        FUZZ_REQUIRE(group.tile_count >= 1 && group.tile_count <= group.sample_count);
        FUZZ_REQUIRE(group.phase_count >= 1 && group.phase_count <= group.sample_count);
        FUZZ_REQUIRE(group.maximum_cycles <= group.phase_cycles);
        FUZZ_REQUIRE(group.phase_cycles <= group.work_cycles);
        // Phase cycles are bounded from three sides: at least the longest sample, at most the
        // summed work, and at most the stretch from the group's first offset to its last.
        FUZZ_REQUIRE(group.phase_cycles <= group.last_offset - group.first_offset);
        FUZZ_REQUIRE(group.p50_cycles <= group.p95_cycles);
        FUZZ_REQUIRE(group.p95_cycles <= group.maximum_cycles);
        FUZZ_REQUIRE(group.first_offset < group.last_offset);
        FUZZ_REQUIRE(group.last_offset <= result.profile_span_cycles);
        if (i > 0) {
            const GroupSummary& previous = result.groups[i - 1];
            // Both directions are asked, so a comparison that ignores the order of its arguments
            // is caught. Being strict, it also rules out ties between neighbours, which would
            // leave their order open.
            FUZZ_REQUIRE(vek_profile::compare_groups(query.sort_by, previous, group) < 0);
            FUZZ_REQUIRE(vek_profile::compare_groups(query.sort_by, group, previous) > 0);
            FUZZ_REQUIRE(listed_first(query.sort_by, previous, group));
        }
    }
    // The matched count is taken before the limit cuts the groups, so with a limit the listed
    // groups may hold fewer samples; without one, every matched sample belongs to exactly one
    // group's count.
    if (query.limit) {
        FUZZ_REQUIRE(result.groups.size() <= *query.limit);
        FUZZ_REQUIRE(grouped <= result.matched_sample_count);
    } else {
        FUZZ_REQUIRE_EQ(grouped, result.matched_sample_count);
    }

    // The sample limit shortens only this list: 20 matches with a limit of 9 list 9, with the
    // largest limit all 20.
    FUZZ_REQUIRE_EQ(result.samples.size(),
                    std::min(query.sample_limit, result.matched_sample_count));
    for (std::size_t i = 0; i < result.samples.size(); ++i) {
        const SampleRecord& sample = result.samples[i];
        // decode_sample makes zero-length samples on purpose; they count in the profile's total
        // but must not be listed.
        FUZZ_REQUIRE(sample.duration > 0);
        FUZZ_REQUIRE(sample.offset + sample.duration <= result.profile_span_cycles);
        if (i > 0) {
            const SampleRecord& previous = result.samples[i - 1];
            // The duration is swapped between the sides, so it must fall while tile and offset
            // rise. Previous (duration 10, tile 1, offset 5) before (10, 2, 0) compares (10, 1, 5)
            // with (10, 2, 0) and passes. Equality is allowed, as two samples may agree in all
            // three.
            FUZZ_REQUIRE(std::tie(sample.duration, previous.physical_tile, previous.offset) <=
                         std::tie(previous.duration, sample.physical_tile, sample.offset));
        }
    }
}

// Compared field by field so that a failure names the field and prints both values. The
// milliseconds, means and averages get no tolerance: both queries must arrive at exactly the same
// number.
void check_same_group(const GroupSummary& actual, const GroupSummary& expected) {
    FUZZ_REQUIRE_EQ(actual.name, expected.name);
    FUZZ_REQUIRE(actual.dimensions == expected.dimensions);
    FUZZ_REQUIRE_EQ(actual.sample_count, expected.sample_count);
    FUZZ_REQUIRE_EQ(actual.tile_count, expected.tile_count);
    FUZZ_REQUIRE_EQ(actual.phase_count, expected.phase_count);
    FUZZ_REQUIRE_EQ(actual.phase_cycles, expected.phase_cycles);
    FUZZ_REQUIRE_EQ(actual.phase_ms, expected.phase_ms);
    FUZZ_REQUIRE_EQ(actual.work_cycles, expected.work_cycles);
    FUZZ_REQUIRE_EQ(actual.average_active_tiles, expected.average_active_tiles);
    FUZZ_REQUIRE_EQ(actual.mean_cycles, expected.mean_cycles);
    FUZZ_REQUIRE_EQ(actual.p50_cycles, expected.p50_cycles);
    FUZZ_REQUIRE_EQ(actual.p95_cycles, expected.p95_cycles);
    FUZZ_REQUIRE_EQ(actual.maximum_cycles, expected.maximum_cycles);
    FUZZ_REQUIRE_EQ(actual.first_offset, expected.first_offset);
    FUZZ_REQUIRE_EQ(actual.last_offset, expected.last_offset);
}

void check_same_sample(const SampleRecord& actual, const SampleRecord& expected) {
    FUZZ_REQUIRE_EQ(actual.physical_tile, expected.physical_tile);
    FUZZ_REQUIRE_EQ(actual.offset, expected.offset);
    FUZZ_REQUIRE_EQ(actual.duration, expected.duration);
    FUZZ_REQUIRE_EQ(actual.phase, expected.phase);
    FUZZ_REQUIRE_EQ(actual.epoch, expected.epoch);
    FUZZ_REQUIRE_EQ(actual.kind, expected.kind);
    FUZZ_REQUIRE_EQ(actual.operation, expected.operation);
    FUZZ_REQUIRE_EQ(actual.kernel, expected.kernel);
    FUZZ_REQUIRE(actual.metadata == expected.metadata);
}

void check_against_expected(const QueryReport& actual, const QueryReport& expected) {
    FUZZ_REQUIRE_EQ(actual.clock_hz, expected.clock_hz);
    FUZZ_REQUIRE_EQ(actual.matched_sample_count, expected.matched_sample_count);
    FUZZ_REQUIRE_EQ(actual.profile_span_cycles, expected.profile_span_cycles);
    FUZZ_REQUIRE_EQ(actual.profile_span_ms, expected.profile_span_ms);
    FUZZ_REQUIRE(actual.at_offset == expected.at_offset);
    // The sizes must agree before the loop, which indexes both lists by the length of the first; a
    // mismatch aborts here.
    FUZZ_REQUIRE_EQ(actual.groups.size(), expected.groups.size());
    for (std::size_t i = 0; i < actual.groups.size(); ++i) {
        check_same_group(actual.groups[i], expected.groups[i]);
    }
    FUZZ_REQUIRE_EQ(actual.samples.size(), expected.samples.size());
    for (std::size_t i = 0; i < actual.samples.size(); ++i) {
        check_same_sample(actual.samples[i], expected.samples[i]);
    }
}

}  // namespace

// The profile is decoded before the query from one stream, so the query's meaning depends on how
// many bytes the profile used.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vek_fuzz::FuzzInput input(data, size);
    const ProfileReport report = decode_profile(input);
    Query query = decode_query(input);

    const QueryReport result = vek_profile::query(report, query);
    check_invariants(report, query, result);
    // The reference answer is compared first; the store's report is then held against the result
    // already checked.
    check_against_expected(result, vek_profile::testing::reference_query(report, query));
    // The store of the profile answers alike.
    check_against_expected(vek_profile::query(vek_package::store_from_report(report), query),
                           result);

    // Keeping the common initial entry span never shortens the timeline, and without a point or
    // a window of time to match (both move with the crop), never loses a matching sample.
    query.shared_clock = !query.shared_clock;
    const QueryReport other = vek_profile::query(report, query);
    // The flag has been flipped by now, so if it is set, `other` was run with the shared clock and
    // `result` is the cropped one.
    const QueryReport& cropped = query.shared_clock ? result : other;
    const QueryReport& shared = query.shared_clock ? other : result;
    FUZZ_REQUIRE(shared.profile_span_cycles >= cropped.profile_span_cycles);
    if (!query.at_offset && !query.from_offset && !query.to_offset) {
        FUZZ_REQUIRE(shared.matched_sample_count >= cropped.matched_sample_count);
    }
    return 0;
}
