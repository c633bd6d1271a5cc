/*
 * Writes a profile store as one compact binary string and reads it back. The layout is a magic and
 * version, the clock, the steps, a table of tiles with their sample counts, the total count, and
 * then all samples as three columns of 32-bit numbers. The reader takes the fields in exactly the
 * order the writer appends them, so a change to one side needs the same change in the other. Its
 * cursor remembers a failure, which loops and checks test before going on, and samples reach the
 * builder only after every count and step index has been checked.
 */
#include "vek_profile_io/profile_binary.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "binary_cursor.h"
#include "vek_profile_io/json_text.h"

namespace vek_profile_io {
namespace {

using detail::append_le;
using detail::append_text;
using vek_package::ProfileExchangeActivity;
using vek_package::ProfileExchangeActivityKind;
using vek_package::ProfileMetadata;
using vek_package::ProfileStep;
using vek_package::ProfileStepKind;
using vek_package::ProfileStore;
using vek_package::ProfileStoreBuilder;
using Cursor = detail::BinaryCursor;

constexpr std::string_view kMagic = "vekstore";
constexpr std::uint32_t kVersion = 1;

// The fewest bytes that one record of each list takes, for checking a count against the bytes
// left before anything is reserved for it.
constexpr std::uint64_t kStepBytes = 4 * 3 + 1 + 8 + 8 + 8 + 8 + 4;
constexpr std::uint64_t kMetadataBytes = 8 + 8;
constexpr std::uint64_t kActivityBytes = 1 + 4 + 4;
constexpr std::uint64_t kTileBytes = 4 + 8;
constexpr std::uint64_t kSampleBytes = 4 * 3;

// Appends the values as 4 bytes each. On a little-endian host the column's memory already has the
// file's byte order and is copied in one go; other hosts convert value by value.
void append_column(std::string& out, std::span<const std::uint32_t> column) {
    if constexpr (std::endian::native == std::endian::little) {
        out.append(reinterpret_cast<const char*>(column.data()), column.size_bytes());
    } else {
        for (const std::uint32_t value : column) {
            append_le(out, value);
        }
    }
}

// Places an error in the binary input as if it were a JSON document, such as "/steps/3/kind", or
// "/steps/3" without a field. Names are not escaped, so pass only plain ones without "~" or "/".
std::string pointer(std::string_view list, std::size_t index, std::string_view field = {}) {
    std::string out = "/" + std::string(list) + "/" + std::to_string(index);
    if (!field.empty()) {
        out += "/" + std::string(field);
    }
    return out;
}

// Reads one step in the order write_profile_binary appends it. On a failure the step still comes
// back, partly filled, so the caller must test the cursor before using it.
ProfileStep read_step(Cursor& in, std::size_t index) {
    ProfileStep step;
    step.local_index = in.number<std::uint32_t>(pointer("steps", index, "local_index"));
    step.phase = in.number<std::uint32_t>(pointer("steps", index, "phase"));
    step.epoch = in.number<std::uint32_t>(pointer("steps", index, "epoch"));
    const auto kind = in.number<std::uint8_t>(pointer("steps", index, "kind"));
    // Idle is the highest kind accepted, so a kind added after it needs this bound and the message
    // changed. Testing failed() first keeps an earlier error from being replaced by one about this
    // value.
    if (!in.failed() && kind > static_cast<std::uint8_t>(ProfileStepKind::Idle)) {
        in.fail(pointer("steps", index, "kind"),
                "expected a step kind from 0 to 3, got " + std::to_string(kind));
    }
    step.kind = static_cast<ProfileStepKind>(kind);
    step.operation = in.text(pointer("steps", index, "operation"));
    step.kernel = in.text(pointer("steps", index, "kernel"));
    const std::string metadata = pointer("steps", index, "metadata");
    const std::uint64_t metadata_count = in.count(metadata, kMetadataBytes);
    step.metadata.reserve(metadata_count);
    for (std::uint64_t i = 0; i < metadata_count && !in.failed(); ++i) {
        ProfileMetadata entry;
        entry.name = in.text(metadata + "/" + std::to_string(i) + "/name");
        entry.value = in.text(metadata + "/" + std::to_string(i) + "/value");
        step.metadata.push_back(std::move(entry));
    }
    const std::string activities = pointer("steps", index, "exchange_activities");
    const std::uint64_t activity_count = in.count(activities, kActivityBytes);
    step.exchange_activities.reserve(activity_count);
    for (std::uint64_t i = 0; i < activity_count && !in.failed(); ++i) {
        const std::string place = activities + "/" + std::to_string(i);
        ProfileExchangeActivity activity;
        const auto activity_kind = in.number<std::uint8_t>(place + "/kind");
        // The same bound for activities, with PartnerBusy as the highest kind.
        if (!in.failed() &&
            activity_kind > static_cast<std::uint8_t>(ProfileExchangeActivityKind::PartnerBusy)) {
            in.fail(place + "/kind",
                    "expected an activity kind from 0 to 2, got " + std::to_string(activity_kind));
        }
        activity.kind = static_cast<ProfileExchangeActivityKind>(activity_kind);
        activity.start_cycle = in.number<std::uint32_t>(place + "/start_cycle");
        activity.end_cycle = in.number<std::uint32_t>(place + "/end_cycle");
        step.exchange_activities.push_back(activity);
    }
    step.exchange_event_cycles =
        in.number<std::uint32_t>(pointer("steps", index, "exchange_event_cycles"));
    return step;
}

}  // namespace

std::string write_profile_binary(const ProfileStore& store) {
    std::string out;
    // An estimate that covers the header, tiles and columns, usually the bulk; the steps have
    // varying length and may make the string grow.
    out.reserve(64 + store.tiles().size() * kTileBytes + store.sample_count() * kSampleBytes);
    out += kMagic;
    append_le(out, kVersion);
    append_le(out, store.clock_hz());
    // The explicit 64-bit type fixes the width of counts in the file, whatever the size of size_t
    // on the host.
    append_le<std::uint64_t>(out, store.steps().size());
    for (const ProfileStep& step : store.steps()) {
        append_le(out, step.local_index);
        append_le(out, step.phase);
        append_le(out, step.epoch);
        append_le(out, static_cast<std::uint8_t>(step.kind));
        append_text(out, step.operation);
        append_text(out, step.kernel);
        append_le<std::uint64_t>(out, step.metadata.size());
        for (const ProfileMetadata& entry : step.metadata) {
            append_text(out, entry.name);
            append_text(out, entry.value);
        }
        append_le<std::uint64_t>(out, step.exchange_activities.size());
        for (const ProfileExchangeActivity& activity : step.exchange_activities) {
            append_le(out, static_cast<std::uint8_t>(activity.kind));
            append_le(out, activity.start_cycle);
            append_le(out, activity.end_cycle);
        }
        append_le(out, step.exchange_event_cycles);
    }
    append_le<std::uint64_t>(out, store.tiles().size());
    // The tiles hold only how many samples each one has. The columns carry no tile numbers, so
    // their order must be that of this table.
    for (const vek_package::StoreTile& tile : store.tiles()) {
        append_le(out, tile.physical_tile);
        append_le<std::uint64_t>(out, tile.sample_count);
    }
    append_le<std::uint64_t>(out, store.sample_count());
    // One whole column after another, not sample by sample; the reader fetches them in this same
    // order.
    append_column(out, store.start_cycles());
    append_column(out, store.end_cycles());
    append_column(out, store.step_indices());
    return out;
}

vek_package::Result<ProfileStore> read_profile_binary(std::string_view bytes,
                                                      std::string_view name_for_errors) {
    Cursor in(bytes, name_for_errors);
    // The magic is settled before anything else, so that input of another kind is refused for that
    // and not for some odd count further on.
    in.magic(kMagic, "/", "expected a stored profile, starting \"vekstore\"");
    if (in.failed()) {
        return in.take_error();
    }
    const auto version = in.number<std::uint32_t>("/version");
    // A wrong version does not return here: the failure stays in the cursor, the loops below do
    // not run, and the error is returned before the columns are read.
    if (!in.failed() && version != kVersion) {
        in.fail("/version", "expected version 1, got " + std::to_string(version));
    }
    ProfileStoreBuilder builder(in.number<std::uint64_t>("/clock_hz"));

    const std::uint64_t step_count = in.count("/steps", kStepBytes);
    // Samples refer to steps by 32-bit index, so a longer list could not be addressed in full.
    if (!in.failed() && step_count > std::numeric_limits<std::uint32_t>::max()) {
        in.fail("/steps", "expected at most 4294967295 steps, got " + std::to_string(step_count));
    }
    for (std::uint64_t i = 0; i < step_count && !in.failed(); ++i) {
        ProfileStep step = read_step(in, i);
        if (in.failed()) {
            break;
        }
        const std::uint32_t index = builder.add_step(std::move(step));
        // The builder must give each step its position in the file, because the step column holds
        // those positions and they are passed to add_sample unchanged. A step folded into an
        // earlier one would shift the index of those after it.
        if (index != i) {
            in.fail(pointer("steps", i),
                    "expected a step unlike every other, got a repeat of step " +
                        std::to_string(index));
        }
    }

    const std::uint64_t tile_count = in.count("/tiles", kTileBytes);
    std::vector<std::pair<std::uint32_t, std::uint64_t>> tiles;
    tiles.reserve(tile_count);
    std::uint64_t samples_in_tiles = 0;
    for (std::uint64_t i = 0; i < tile_count && !in.failed(); ++i) {
        const auto physical_tile = in.number<std::uint32_t>(pointer("tiles", i, "physical_tile"));
        const auto sample_count = in.number<std::uint64_t>(pointer("tiles", i, "sample_count"));
        // An upper bound only, since the bytes left still include later tiles and the total; the
        // exact size is checked after them.
        const std::uint64_t capacity = in.left() / kSampleBytes;
        // Compares by subtraction so that a huge count cannot wrap the sum; the first test keeps
        // the subtraction from going below zero. With 120 bytes left the capacity is 10, so after
        // 4 samples a tile of 7 is refused, as 4 > 10 - 7.
        if (!in.failed() &&
            (sample_count > capacity || samples_in_tiles > capacity - sample_count)) {
            in.fail(pointer("tiles", i, "sample_count"),
                    "expected at most " + std::to_string(capacity) +
                        " samples in all tiles for the bytes left, got " +
                        std::to_string(samples_in_tiles) + " + " + std::to_string(sample_count));
        }
        samples_in_tiles += sample_count;
        tiles.emplace_back(physical_tile, sample_count);
    }

    const auto sample_count = in.number<std::uint64_t>("/sample_count");
    // The total repeats what the tiles add up to, and a mismatch means that the two disagree about
    // where samples belong.
    if (!in.failed() && sample_count != samples_in_tiles) {
        in.fail("/sample_count", "expected the tiles' " + std::to_string(samples_in_tiles) +
                                     " samples, got " + std::to_string(sample_count));
    }
    // The columns must fill the rest exactly. The product cannot overflow, as the count was held
    // to the bytes left while reading the tiles. Too few bytes are reported at the first column,
    // surplus ones at the document.
    if (!in.failed() && in.left() != sample_count * kSampleBytes) {
        const std::string what = "expected " + std::to_string(sample_count * kSampleBytes) +
                                 " bytes of columns, got " + std::to_string(in.left());
        in.fail(in.left() < sample_count * kSampleBytes ? "/start_cycles" : "/", what);
    }
    // Every failure noted since the magic leaves here, before memory is taken for the columns.
    if (in.failed()) {
        return in.take_error();
    }

    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> ends;
    std::vector<std::uint32_t> steps;
    in.column(starts, sample_count);
    in.column(ends, sample_count);
    in.column(steps, sample_count);
    // All indices are checked before the first sample is added, so add_sample is given only steps
    // that exist. With no steps, any sample is refused.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i] >= step_count) {
            in.fail(pointer("step_indices", i), "expected a step index below " +
                                                    std::to_string(step_count) + ", got " +
                                                    std::to_string(steps[i]));
            return in.take_error();
        }
    }

    builder.reserve_samples(sample_count);
    // Runs on across tiles instead of restarting: counts of 2, 0 and 3 take samples 0 to 1, none,
    // and 2 to 4. The tile without samples is still begun. The counts add up to the column length,
    // so the last tile ends at the columns' end.
    std::size_t sample = 0;
    for (const auto& [physical_tile, count] : tiles) {
        builder.begin_tile(physical_tile);
        for (const std::size_t end = sample + count; sample < end; ++sample) {
            builder.add_sample(steps[sample], starts[sample], ends[sample]);
        }
    }
    return builder.finish();
}

}  // namespace vek_profile_io
