// A compact, read-only form of one profile, for profiles of millions of samples.
//
// The store keeps each distinct step once, in a table, and the samples as three columns (start
// cycle, end cycle, step index): 12 bytes a sample, beside the tiles and the distinct steps. It
// holds the same information as a `ProfileReport`: `report_from_store(store_from_report(p))`
// equals `p`. A store owns all its data and never changes once built, so any number of threads
// may read one store at once; building one (`ProfileStoreBuilder`) is a single-threaded job.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "vek_package/profile.h"

namespace vek_package {

// One tile of a store: its physical number and the range of its samples in the columns.
struct StoreTile {
    std::uint32_t physical_tile = 0;
    std::size_t first_sample = 0;  // index of the tile's first sample in the columns
    std::size_t sample_count = 0;  // the tile's samples are [first_sample, first_sample + count)

    friend bool operator==(const StoreTile&, const StoreTile&) = default;
};

// One profile in columns. Tiles are in profile order and their sample ranges follow each other
// without gaps, so the columns list every sample tile after tile, each tile in execution order.
// Every step index is below `steps().size()`; no two entries of `steps()` are equal.
class ProfileStore {
  public:
    ProfileStore() = default;

    std::uint64_t clock_hz() const { return clock_hz_; }
    std::span<const ProfileStep> steps() const { return steps_; }
    std::span<const StoreTile> tiles() const { return tiles_; }
    std::size_t sample_count() const { return start_cycles_.size(); }

    // The sample columns, indexed by sample; all three have `sample_count()` entries.
    std::span<const std::uint32_t> start_cycles() const { return start_cycles_; }
    std::span<const std::uint32_t> end_cycles() const { return end_cycles_; }
    std::span<const std::uint32_t> step_indices() const { return step_indices_; }

    // Bytes held by the store: the columns, the tiles and the steps with their texts and lists.
    std::size_t memory_bytes() const;

    // Equal stores describe the same profile with the same step table.
    friend bool operator==(const ProfileStore&, const ProfileStore&) = default;

  private:
    friend class ProfileStoreBuilder;

    std::uint64_t clock_hz_ = 0;
    std::vector<ProfileStep> steps_;
    std::vector<StoreTile> tiles_;
    std::vector<std::uint32_t> start_cycles_;
    std::vector<std::uint32_t> end_cycles_;
    std::vector<std::uint32_t> step_indices_;
};

// Builds a store step by step: steps into the table (equal steps once), then tiles, each
// followed by its samples. Samples always belong to the tile begun last.
class ProfileStoreBuilder {
  public:
    explicit ProfileStoreBuilder(std::uint64_t clock_hz);

    // Replaces the clock given to the constructor.
    void set_clock_hz(std::uint64_t clock_hz) { store_.clock_hz_ = clock_hz; }

    // Enters `step` into the table and returns its index; an equal step already there gives the
    // existing index.
    std::uint32_t add_step(const ProfileStep& step);
    std::uint32_t add_step(ProfileStep&& step);

    // Makes room for `count` more samples, so that adding them allocates nothing. A room of
    // several MiB asks the system for large pages (a hint; nothing else changes).
    void reserve_samples(std::size_t count);

    // The memory of each column past its samples, to the end of the room reserve_samples made.
    // Samples added within the room move no column, so these bytes stay where they are while
    // they are filled; they hold no sample, and are only for asking the system to back them
    // ahead of the samples (from another thread too: no call here touches them meanwhile).
    std::array<std::span<std::byte>, 3> sample_room();

    // Starts the next tile; the samples added after this call are its samples.
    void begin_tile(std::uint32_t physical_tile);

    // Gives the tile begun last its physical number (a reader may meet it after the samples).
    void set_physical_tile(std::uint32_t physical_tile) {
        store_.tiles_.back().physical_tile = physical_tile;
    }

    // Samples added so far; the next sample gets this index.
    std::size_t sample_count() const { return store_.start_cycles_.size(); }

    // The step index of sample `sample` so far, and its replacement (for a reader that learns a
    // step table after the samples that refer to it). `sample` must be below `sample_count()`.
    std::uint32_t step_index(std::size_t sample) const { return store_.step_indices_[sample]; }
    void set_step_index(std::size_t sample, std::uint32_t step_index) {
        store_.step_indices_[sample] = step_index;
    }

    // Distinct steps in the table so far.
    std::size_t step_count() const { return store_.steps_.size(); }

    // Adds a sample to the tile begun last. `step_index` must come from `add_step` (or be
    // replaced by one through `set_step_index` before `finish`), and a tile must have been begun.
    void add_sample(std::uint32_t step_index, std::uint32_t start_cycle, std::uint32_t end_cycle) {
        store_.start_cycles_.push_back(start_cycle);
        store_.end_cycles_.push_back(end_cycle);
        store_.step_indices_.push_back(step_index);
        ++store_.tiles_.back().sample_count;
    }

    // Adds the samples of the three columns, one sample a position, to the tile begun last, as
    // `add_sample` would one by one. The columns must be of equal length.
    void add_samples(std::span<const std::uint32_t> step_indices,
                     std::span<const std::uint32_t> start_cycles,
                     std::span<const std::uint32_t> end_cycles);

    // The finished store; the builder is left with its clock and nothing else.
    ProfileStore finish();

    // The store built so far, to read without finishing it: valid until the builder changes.
    const ProfileStore& view() const { return store_; }

    // Leaves the builder with its clock and nothing else, as finish() does, but keeps the memory
    // of its columns and table for the next store built in it.
    void clear();

  private:
    struct StepHash {
        std::size_t operator()(const ProfileStep& step) const;
    };

    ProfileStore store_;
    std::unordered_map<ProfileStep, std::uint32_t, StepHash> index_of_step_;
};

// The store of `report`: equal steps become one table entry, in order of first use.
ProfileStore store_from_report(const ProfileReport& report);

// The owning model of `store`; `report_from_store(store_from_report(p)) == p`.
ProfileReport report_from_store(const ProfileStore& store);

}  // namespace vek_package
