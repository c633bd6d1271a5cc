// The query's filter on its own: for one sample, and for every sample of a profile as the query
// counts them.
#include "query_parts.h"
#include "sample_filter.h"
#include "vek_profile/query.h"
#include "vek_profile/sample_scan.h"

namespace vek_profile {
namespace {

// The matches in the query driver's terms: the plan's timeline, tile test and per-step tests.
template <SampleScan Scan>
void visit_matches(const typename Scan::Profile& profile, const Query& query,
                   const std::function<void(const MatchedSample&)>& visit) {
    const detail::QueryPlan<Scan> plan(profile, query);
    for (std::size_t index = 0; index < plan.scan.tile_count(); ++index) {
        const std::uint32_t tile = plan.scan.physical_tile(index);
        if (!plan.filter.admits_tile(tile)) {
            continue;
        }
        plan.scan.scan_tile(index, [&](const typename Scan::Sample& sample) {
            const SamplePlacement placement = plan.timeline.place(sample);
            if (placement.sample_duration == 0 ||
                !plan.admission.admits(sample, placement.offset, placement.sample_duration)) {
                return;
            }
            visit(MatchedSample{tile, &sample.step(), placement});
        });
    }
}

}  // namespace

bool matches_query(const Query& query, std::uint32_t tile, const vek_package::CycleSample& sample,
                   std::uint64_t offset, std::uint32_t sample_duration) {
    return detail::SampleFilter(query).matches(tile, sample, offset, sample_duration);
}

void for_each_match(const vek_package::ProfileReport& report, const Query& query,
                    const std::function<void(const MatchedSample&)>& visit) {
    visit_matches<ReportScan>(report, query, visit);
}

void for_each_match(const vek_package::ProfileStore& store, const Query& query,
                    const std::function<void(const MatchedSample&)>& visit) {
    visit_matches<StoreScan>(store, query, visit);
}

}  // namespace vek_profile
