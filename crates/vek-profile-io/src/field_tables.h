#pragma once

// The fields of each object of the profile format: names, whether each must appear, and an
// enumerator per field by which the reader routes its value.

#include <cstdint>
#include <string_view>

namespace vek_profile_io::reader {

enum class Field : std::uint8_t { Optional, Required };

// Where a switch over the enumerators of a field table has handled every one of them.
[[noreturn]] inline bool unknown_id() {
    __builtin_unreachable();
}

// A field an object may hold: its name, whether it must appear, and which it is to the code that
// reads its value (an enumerator of the object's own, so that the order of a table of them routes
// nothing).
template <typename Id>
struct FieldSpec {
    std::string_view name;
    Field presence;
    Id id;
};

// The fields of each object of the format, in the order their names are listed in errors.
enum class RootField : std::uint8_t { Format, Version, ClockHz, Steps, Tiles };
inline constexpr FieldSpec<RootField> kRootFields[] = {
    {"format", Field::Optional, RootField::Format},
    {"version", Field::Optional, RootField::Version},
    {"clock_hz", Field::Required, RootField::ClockHz},
    {"steps", Field::Optional, RootField::Steps},
    {"tiles", Field::Required, RootField::Tiles},
};
enum class TileField : std::uint8_t { PhysicalTile, Samples };
inline constexpr FieldSpec<TileField> kTileFields[] = {
    {"physical_tile", Field::Required, TileField::PhysicalTile},
    {"samples", Field::Required, TileField::Samples},
};
// A sample's values are kept in this order, the table's.
enum class SampleField : std::uint8_t { Step, StartCycle, EndCycle };
inline constexpr FieldSpec<SampleField> kSampleFields[] = {
    {"step", Field::Required, SampleField::Step},
    {"start_cycle", Field::Required, SampleField::StartCycle},
    {"end_cycle", Field::Required, SampleField::EndCycle},
};
static_assert(kSampleFields[0].id == SampleField::Step &&
              kSampleFields[1].id == SampleField::StartCycle &&
              kSampleFields[2].id == SampleField::EndCycle);
enum class StepField : std::uint8_t {
    LocalIndex,
    Phase,
    Epoch,
    Operation,
    Kind,
    Kernel,
    Metadata,
    ExchangeActivities,
    ExchangeEventCycles,
};
inline constexpr FieldSpec<StepField> kStepFields[] = {
    {"local_index", Field::Optional, StepField::LocalIndex},
    {"phase", Field::Optional, StepField::Phase},
    {"epoch", Field::Optional, StepField::Epoch},
    {"operation", Field::Optional, StepField::Operation},
    {"kind", Field::Optional, StepField::Kind},
    {"kernel", Field::Optional, StepField::Kernel},
    {"metadata", Field::Optional, StepField::Metadata},
    {"exchange_activities", Field::Optional, StepField::ExchangeActivities},
    {"exchange_event_cycles", Field::Optional, StepField::ExchangeEventCycles},
};
enum class MetadataField : std::uint8_t { Name, Value };
inline constexpr FieldSpec<MetadataField> kMetadataFields[] = {
    {"name", Field::Required, MetadataField::Name},
    {"value", Field::Required, MetadataField::Value},
};
enum class ActivityField : std::uint8_t { Kind, StartCycle, EndCycle };
inline constexpr FieldSpec<ActivityField> kActivityFields[] = {
    {"kind", Field::Required, ActivityField::Kind},
    {"start_cycle", Field::Required, ActivityField::StartCycle},
    {"end_cycle", Field::Required, ActivityField::EndCycle},
};

}  // namespace vek_profile_io::reader
