/*
 * Turns chosen samples into listing records and picks the longest from a set of candidates, by
 * offering each one to a bounded `LongestSamples` and reading its records back.
 */
#include "vek_profile/sample_listing.h"

#include <algorithm>

#include "longest_samples.h"

namespace vek_profile {

// Reads the step through `candidate.sample`, so that pointer must be non-null and its sample still
// alive.
SampleRecord sample_record(Candidate candidate) {
    return sample_record(candidate.tile, candidate.offset, candidate.duration,
                         candidate.sample->step);
}

SampleRecord sample_record(std::uint32_t tile, std::uint64_t offset, std::uint32_t duration,
                           const vek_package::ProfileStep& step) {
    SampleRecord record;
    record.physical_tile = tile;
    record.offset = offset;
    record.duration = duration;
    record.phase = step.phase;
    record.epoch = step.epoch;
    record.kind = std::string(vek_package::kind_label(step.kind));
    record.operation = step.operation;
    record.kernel = step.kernel;
    // Entries keep the step's order, and repeated names stay as separate entries.
    record.metadata.reserve(step.metadata.size());
    for (const vek_package::ProfileMetadata& entry : step.metadata) {
        record.metadata.push_back(MetadataEntry{entry.name, entry.value});
    }
    return record;
}

// Longest first, then lower tile, then lower offset: (duration 9, tile 4) precedes (9, 7), and
// both precede (5, 1). Candidates equal in all three compare false both ways, as a strict ordering
// for sorting requires.
bool listed_before(const Candidate& left, const Candidate& right) {
    if (left.duration != right.duration) {
        return left.duration > right.duration;
    }
    if (left.tile != right.tile) {
        return left.tile < right.tile;
    }
    return left.offset < right.offset;
}

std::vector<SampleRecord> list_samples(std::vector<Candidate> candidates,
                                       std::size_t sample_limit) {
    // A limit of zero returns before any candidate's sample is read.
    if (sample_limit == 0) {
        return {};
    }
    // The query's own listing: ties on (duration, tile, offset) fall to the order offered.
    detail::LongestSamples longest(sample_limit);
    for (const Candidate& candidate : candidates) {
        longest.offer(candidate.tile, candidate.offset, candidate.duration, candidate.sample->step);
    }
    return longest.records();
}

}  // namespace vek_profile
