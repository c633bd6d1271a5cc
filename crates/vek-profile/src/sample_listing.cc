#include "vek_profile/sample_listing.h"

#include <algorithm>

namespace vek_profile {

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
    record.metadata.reserve(step.metadata.size());
    for (const vek_package::ProfileMetadata& entry : step.metadata) {
        record.metadata.push_back(MetadataEntry{entry.name, entry.value});
    }
    return record;
}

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
    std::vector<SampleRecord> records;
    if (sample_limit == 0 || candidates.empty()) {
        return records;
    }
    const std::size_t kept = std::min(sample_limit, candidates.size());
    if (kept == candidates.size()) {
        std::stable_sort(candidates.begin(), candidates.end(), listed_before);
    } else {
        // Only the first `kept` places are needed. The position in the visiting order breaks
        // full ties, which makes the order total and equal to the stable sort's prefix.
        std::vector<std::size_t> order(candidates.size());
        for (std::size_t i = 0; i < order.size(); ++i) {
            order[i] = i;
        }
        const auto before = [&candidates](std::size_t left, std::size_t right) {
            if (listed_before(candidates[left], candidates[right])) {
                return true;
            }
            if (listed_before(candidates[right], candidates[left])) {
                return false;
            }
            return left < right;
        };
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept),
                          order.end(), before);
        records.reserve(kept);
        for (std::size_t i = 0; i < kept; ++i) {
            records.push_back(sample_record(candidates[order[i]]));
        }
        return records;
    }
    records.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i) {
        records.push_back(sample_record(candidates[i]));
    }
    return records;
}

}  // namespace vek_profile
