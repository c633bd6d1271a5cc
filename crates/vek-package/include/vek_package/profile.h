// The in-memory model of one cycle-count profile of a many-tile processor.
//
// A profile is a tree of plain value records owned by its `ProfileReport`: copying any record
// copies its texts and lists deeply. The analyses borrow these records read-only and never keep
// references to them beyond one call. Counter values are raw 32-bit readings of a free-running
// counter that wraps modulo 2^32; they are only ever compared through wrapping differences.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vek_package {

// What sort of work a step is. The numeric values are part of the model.
enum class ProfileStepKind : std::uint8_t {
    Exchange = 0,         // data moves between tiles
    Compute = 1,          // a kernel runs
    Synchronization = 2,  // the tile waits at a barrier
    Idle = 3,             // nothing runs
};

// The role of one activity interval inside an exchange step.
enum class ProfileExchangeActivityKind : std::uint8_t {
    Send = 0,
    Receive = 1,
    PartnerBusy = 2,
};

// One name/value pair attached to a step; names need not be unique within a step.
struct ProfileMetadata {
    std::string name;
    std::string value;

    friend bool operator==(const ProfileMetadata&, const ProfileMetadata&) = default;
};

// A half-open interval [start_cycle, end_cycle) of an exchange step's event window, counted from
// 0 at the window's start. No wrap applies: an end at or below the start covers nothing.
struct ProfileExchangeActivity {
    ProfileExchangeActivityKind kind = ProfileExchangeActivityKind::Send;
    std::uint32_t start_cycle = 0;
    std::uint32_t end_cycle = 0;

    friend bool operator==(const ProfileExchangeActivity&,
                           const ProfileExchangeActivity&) = default;
};

// The static description of a step.
struct ProfileStep {
    std::uint32_t local_index = 0;  // index of the step local to its tile; no analysis reads it
    std::uint32_t phase = 0;
    std::uint32_t epoch = 0;
    std::string operation;
    ProfileStepKind kind = ProfileStepKind::Compute;
    std::string kernel;  // may be empty
    std::vector<ProfileMetadata> metadata;
    std::vector<ProfileExchangeActivity> exchange_activities;
    std::uint32_t exchange_event_cycles = 0;  // length of the exchange event window, in cycles

    friend bool operator==(const ProfileStep&, const ProfileStep&) = default;
};

// One executed step with the tile's counter readings at its start and end.
struct CycleSample {
    ProfileStep step;
    std::uint32_t start_cycle = 0;
    std::uint32_t end_cycle = 0;  // may be numerically below start_cycle after a counter wrap

    friend bool operator==(const CycleSample&, const CycleSample&) = default;
};

// The samples of one physical tile, in execution order; the first is the tile's entry.
struct TileProfile {
    std::uint32_t physical_tile = 0;
    std::vector<CycleSample> samples;

    friend bool operator==(const TileProfile&, const TileProfile&) = default;
};

// One profile: the device clock and every tile, in profile order.
struct ProfileReport {
    std::uint64_t clock_hz = 0;  // 0 is allowed and makes every millisecond figure 0
    std::vector<TileProfile> tiles;

    friend bool operator==(const ProfileReport&, const ProfileReport&) = default;
};

// The static lower-case label of a kind: "exchange", "compute", "synchronization" or "idle".
// A value outside the four kinds (only reachable by casting) yields the empty text.
constexpr std::string_view kind_label(ProfileStepKind kind) {
    switch (kind) {
        case ProfileStepKind::Exchange:
            return "exchange";
        case ProfileStepKind::Compute:
            return "compute";
        case ProfileStepKind::Synchronization:
            return "synchronization";
        case ProfileStepKind::Idle:
            return "idle";
    }
    return {};
}

// The kind of the sample's step.
constexpr ProfileStepKind kind_of(const CycleSample& sample) {
    return sample.step.kind;
}

// The static lower-case label of the sample's kind (see `kind_label`).
constexpr std::string_view kind_name(const CycleSample& sample) {
    return kind_label(kind_of(sample));
}

// Counter ticks from start_cycle forward to end_cycle, modulo 2^32: a step across the wrap gets
// its true length, equal readings give 0, an end just below the start reads as nearly 2^32.
constexpr std::uint32_t duration(const CycleSample& sample) {
    return sample.end_cycle - sample.start_cycle;
}

}  // namespace vek_package
