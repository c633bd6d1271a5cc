// What `vek-profile info` tells about one profile: its clock, its tiles, its samples per kind and
// the span of its timeline with the common initial entry span cropped and kept, and what a query
// can filter on: its kernels, operations, metadata names, phases and tiles with their samples.
// Pure: borrows the profile, and the summary owns its data; never fails.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vek_package/profile.h"
#include "vek_package/profile_store.h"

namespace vek_profile_io {

// The samples of one step kind.
struct KindSampleCount {
    std::string kind;  // "exchange", "compute", "synchronization" or "idle"
    std::size_t sample_count = 0;

    friend bool operator==(const KindSampleCount&, const KindSampleCount&) = default;
};

// The samples of one kernel or operation.
struct NamedSampleCount {
    std::string name;
    std::size_t sample_count = 0;

    friend bool operator==(const NamedSampleCount&, const NamedSampleCount&) = default;
};

// One metadata name: its distinct values and the samples whose step has an entry of that name.
struct MetadataNameCount {
    std::string name;
    std::size_t distinct_value_count = 0;
    std::size_t sample_count = 0;

    friend bool operator==(const MetadataNameCount&, const MetadataNameCount&) = default;
};

// The samples of one phase or one physical tile.
struct NumberSampleCount {
    std::uint32_t number = 0;
    std::size_t sample_count = 0;

    friend bool operator==(const NumberSampleCount&, const NumberSampleCount&) = default;
};

// Operations listed by `profile_summary`: a profile may have as many as it has samples.
inline constexpr std::size_t kSummaryOperations = 20;

struct ProfileSummary {
    std::string file;  // the name the caller gave the profile
    std::uint64_t clock_hz = 0;
    std::size_t tile_count = 0;             // empty tiles included
    std::size_t empty_tile_count = 0;       // tiles without samples
    std::size_t sample_count = 0;           // every sample, zero-length ones included
    std::vector<KindSampleCount> kinds;     // the four kinds in that order, zero-length included
    std::uint64_t profile_span_cycles = 0;  // a default query's span: entry span cropped
    double profile_span_ms = 0.0;
    std::uint64_t shared_clock_span_cycles = 0;  // the span from the earliest first step
    double shared_clock_span_ms = 0.0;
    // Kernels and operations: most samples first, then by name byte by byte; "" is no kernel.
    std::vector<NamedSampleCount> kernels;
    std::size_t operation_count = 0;           // distinct operations
    std::vector<NamedSampleCount> operations;  // the first kSummaryOperations of them
    std::vector<MetadataNameCount> metadata;   // by name
    std::vector<NumberSampleCount> phases;     // by phase; phases with samples only
    std::vector<NumberSampleCount> tiles;      // physical tiles in profile order, empty included

    friend bool operator==(const ProfileSummary&, const ProfileSummary&) = default;
};

// The summary of a profile that the caller calls `file`; both forms of a profile give the same.
ProfileSummary profile_summary(const vek_package::ProfileReport& profile, std::string_view file);
ProfileSummary profile_summary(const vek_package::ProfileStore& profile, std::string_view file);

// file, clock_hz, tile_count, empty_tile_count, sample_count, kinds (kind, sample_count),
// profile_span_cycles, profile_span_ms, shared_clock_span_cycles, shared_clock_span_ms,
// kernels (kernel, sample_count), operation_count, operations (operation, sample_count),
// metadata (name, distinct_value_count, sample_count), phases (phase, sample_count), tiles
// (physical_tile, sample_count); the whole document, ending in a newline.
std::string write_profile_summary_json(const ProfileSummary& summary);

}  // namespace vek_profile_io
