/*
 * Turns a profile's tree of samples into a table of distinct steps and three parallel columns, and
 * back again. While a store is built, a hash map from step to table index lets equal steps share
 * one entry; the map is emptied when the store is handed out. A tile must be begun before its
 * samples are added, because samples are counted on the last tile in the list. The three columns
 * grow together, so one index reads the same sample in each.
 */
#include "vek_package/profile_store.h"

#include <functional>
#include <string_view>
#include <utility>

#include "large_pages.h"

namespace vek_package {
namespace {

// Counts allocated capacity rather than length, plus one byte for the terminating zero: capacity
// 30 gives 31 bytes, capacity 15 gives 0.
std::size_t text_bytes(const std::string& text) {
    // Short texts live inside the string object itself.
    return text.capacity() > 15 ? text.capacity() + 1 : 0;
}

std::size_t step_bytes(const ProfileStep& step) {
    std::size_t bytes = sizeof(ProfileStep) + text_bytes(step.operation) + text_bytes(step.kernel);
    bytes += step.metadata.capacity() * sizeof(ProfileMetadata);
    for (const ProfileMetadata& entry : step.metadata) {
        bytes += text_bytes(entry.name) + text_bytes(entry.value);
    }
    bytes += step.exchange_activities.capacity() * sizeof(ProfileExchangeActivity);
    return bytes;
}

// The old hash feeds into the new one, so the order of the values matters as well as the values
// themselves.
void mix(std::size_t& hash, std::size_t value) {
    hash ^= value + 0x9e3779b97f4a7c15ull + (hash << 6) + (hash >> 2);
}

}  // namespace

std::size_t ProfileStore::memory_bytes() const {
    std::size_t bytes = sizeof(ProfileStore);
    bytes += tiles_.capacity() * sizeof(StoreTile);
    bytes += (start_cycles_.capacity() + end_cycles_.capacity() + step_indices_.capacity()) *
             sizeof(std::uint32_t);
    // Only the unused slots are added here, as step_bytes already includes the size of each used
    // one: capacity 8 with 5 steps adds 3 slots.
    bytes += (steps_.capacity() - steps_.size()) * sizeof(ProfileStep);
    for (const ProfileStep& step : steps_) {
        bytes += step_bytes(step);
    }
    return bytes;
}

// Covers the fields that step equality compares. Equal steps must hash equally or the table would
// hold duplicates; unequal steps that collide are told apart by the map's equality test.
std::size_t ProfileStoreBuilder::StepHash::operator()(const ProfileStep& step) const {
    std::hash<std::string_view> text_hash;
    std::size_t hash = step.local_index;
    mix(hash, step.phase);
    mix(hash, step.epoch);
    mix(hash, text_hash(step.operation));
    mix(hash, static_cast<std::size_t>(step.kind));
    mix(hash, text_hash(step.kernel));
    for (const ProfileMetadata& entry : step.metadata) {
        mix(hash, text_hash(entry.name));
        mix(hash, text_hash(entry.value));
    }
    for (const ProfileExchangeActivity& activity : step.exchange_activities) {
        mix(hash, static_cast<std::size_t>(activity.kind));
        mix(hash, activity.start_cycle);
        mix(hash, activity.end_cycle);
    }
    mix(hash, step.exchange_event_cycles);
    return hash;
}

ProfileStoreBuilder::ProfileStoreBuilder(std::uint64_t clock_hz) {
    store_.clock_hz_ = clock_hz;
}

std::uint32_t ProfileStoreBuilder::add_step(const ProfileStep& step) {
    // Looking up first avoids copying the texts and lists of a step that is already known, the
    // usual case when many samples share a step.
    if (auto found = index_of_step_.find(step); found != index_of_step_.end()) {
        return found->second;
    }
    return add_step(ProfileStep(step));
}

std::uint32_t ProfileStoreBuilder::add_step(ProfileStep&& step) {
    const auto index = static_cast<std::uint32_t>(store_.steps_.size());
    // The map copies the step as its key, which leaves the original intact to be moved into the
    // table below. The index taken beforehand is the position that push_back then fills.
    auto [position, inserted] = index_of_step_.try_emplace(step, index);
    if (!inserted) {
        return position->second;
    }
    store_.steps_.push_back(std::move(step));
    return index;
}

void ProfileStoreBuilder::reserve_samples(std::size_t count) {
    const std::size_t total = store_.start_cycles_.size() + count;
    store_.start_cycles_.reserve(total);
    store_.end_cycles_.reserve(total);
    store_.step_indices_.reserve(total);
    // Must follow the reserve calls, which may move the columns; the hint has to reach the new
    // memory.
    for (const std::span<std::byte> room : sample_room()) {
        advise_large_pages(room.data(), room.size());
    }
}

void ProfileStoreBuilder::begin_tile(std::uint32_t physical_tile) {
    // Starting at the current sample count keeps the ranges free of gaps: after a tile of 3
    // samples, the next one starts at 3.
    store_.tiles_.push_back(StoreTile{physical_tile, store_.start_cycles_.size(), 0});
}

void ProfileStoreBuilder::add_samples(std::span<const std::uint32_t> step_indices,
                                      std::span<const std::uint32_t> start_cycles,
                                      std::span<const std::uint32_t> end_cycles) {
    store_.start_cycles_.insert(store_.start_cycles_.end(), start_cycles.begin(),
                                start_cycles.end());
    store_.end_cycles_.insert(store_.end_cycles_.end(), end_cycles.begin(), end_cycles.end());
    store_.step_indices_.insert(store_.step_indices_.end(), step_indices.begin(),
                                step_indices.end());
    // One column's length stands for all three, hence the need for equal lengths. A tile must have
    // been begun, since back() needs an element.
    store_.tiles_.back().sample_count += start_cycles.size();
}

std::array<std::span<std::byte>, 3> ProfileStoreBuilder::sample_room() {
    std::array<std::span<std::byte>, 3> room;
    std::size_t at = 0;
    for (std::vector<std::uint32_t>* column :
         {&store_.start_cycles_, &store_.end_cycles_, &store_.step_indices_}) {
        // Spans from the end of the samples to the end of the capacity, in bytes; a full column
        // gives an empty span.
        room[at++] = std::as_writable_bytes(
            std::span(column->data() + column->size(), column->capacity() - column->size()));
    }
    return room;
}

ProfileStore ProfileStoreBuilder::finish() {
    index_of_step_.clear();
    ProfileStore finished = std::move(store_);
    // A fresh store has clock 0, so the clock is copied back from the finished one.
    store_ = ProfileStore();
    store_.clock_hz_ = finished.clock_hz_;
    return finished;
}

void ProfileStoreBuilder::clear() {
    // The map and the table must be emptied together: an index left in the map would point at a
    // step no longer in the table.
    index_of_step_.clear();
    store_.steps_.clear();
    store_.tiles_.clear();
    store_.start_cycles_.clear();
    store_.end_cycles_.clear();
    store_.step_indices_.clear();
}

ProfileStore store_from_report(const ProfileReport& report) {
    ProfileStoreBuilder builder(report.clock_hz);
    // The total is counted first so that each column is allocated once.
    std::size_t samples = 0;
    for (const TileProfile& tile : report.tiles) {
        samples += tile.samples.size();
    }
    builder.reserve_samples(samples);
    for (const TileProfile& tile : report.tiles) {
        // A tile without samples still gets its entry, with a count of 0, so it survives the way
        // back.
        builder.begin_tile(tile.physical_tile);
        for (const CycleSample& sample : tile.samples) {
            builder.add_sample(builder.add_step(sample.step), sample.start_cycle, sample.end_cycle);
        }
    }
    return builder.finish();
}

ProfileReport report_from_store(const ProfileStore& store) {
    ProfileReport report;
    report.clock_hz = store.clock_hz();
    report.tiles.reserve(store.tiles().size());
    const auto steps = store.steps();
    const auto starts = store.start_cycles();
    const auto ends = store.end_cycles();
    const auto indices = store.step_indices();
    for (const StoreTile& tile : store.tiles()) {
        TileProfile& out = report.tiles.emplace_back();
        out.physical_tile = tile.physical_tile;
        out.samples.reserve(tile.sample_count);
        for (std::size_t i = tile.first_sample; i < tile.first_sample + tile.sample_count; ++i) {
            // Each sample gets its own deep copy of its step, so the report can take far more
            // memory than the store.
            out.samples.push_back(CycleSample{steps[indices[i]], starts[i], ends[i]});
        }
    }
    return report;
}

}  // namespace vek_package
