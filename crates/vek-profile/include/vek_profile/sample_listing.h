// The sample listing of a query: the matching samples kept while a profile is visited
// (`Candidate`, which borrows its sample), their order (longest first), the cut to the sample
// limit, and the self-contained `SampleRecord` that a report carries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vek_package/profile.h"

namespace vek_profile {

// One matching sample kept for listing; refers into the profile and lives within one query.
struct Candidate {
    std::uint32_t tile = 0;      // physical tile
    std::uint64_t offset = 0;    // on the normalised timeline, after the crop
    std::uint32_t duration = 0;  // on the timeline, after the crop; never 0
    const vek_package::CycleSample* sample = nullptr;
};

// A copy of one metadata entry of a listed sample.
struct MetadataEntry {
    std::string name;
    std::string value;

    friend bool operator==(const MetadataEntry&, const MetadataEntry&) = default;
};

// One listed sample; owns every text it shows.
struct SampleRecord {
    std::uint32_t physical_tile = 0;
    std::uint64_t offset = 0;
    std::uint32_t duration = 0;  // the cropped duration, not the raw counter difference
    std::uint32_t phase = 0;
    std::uint32_t epoch = 0;
    std::string kind;  // "exchange", "compute", "synchronization" or "idle"
    std::string operation;
    std::string kernel;
    std::vector<MetadataEntry> metadata;  // the step's entries, in order, duplicates included

    friend bool operator==(const SampleRecord&, const SampleRecord&) = default;
};

// The record of one candidate, with copies of its step's texts.
SampleRecord sample_record(Candidate candidate);

// The record of a sample of `step` on physical tile `tile`, placed at `offset` for `duration`.
SampleRecord sample_record(std::uint32_t tile, std::uint64_t offset, std::uint32_t duration,
                           const vek_package::ProfileStep& step);

// True when `left` is listed before `right`: longer first, then the smaller physical tile, then
// the smaller offset. Candidates equal in all three are not ordered by it.
bool listed_before(const Candidate& left, const Candidate& right);

// Orders `candidates` by duration descending, then tile ascending, then offset ascending
// (stable: full ties keep visiting order), keeps the first `sample_limit` and returns their
// records in that order.
std::vector<SampleRecord> list_samples(std::vector<Candidate> candidates, std::size_t sample_limit);

}  // namespace vek_profile
