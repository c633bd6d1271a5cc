#include "sample_filter.h"
#include "vek_profile/query.h"

namespace vek_profile {

bool matches_query(const Query& query, std::uint32_t tile, const vek_package::CycleSample& sample,
                   std::uint64_t offset, std::uint32_t sample_duration) {
    return detail::SampleFilter(query).matches(tile, sample, offset, sample_duration);
}

}  // namespace vek_profile
