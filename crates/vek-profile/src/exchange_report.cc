#include "vek_profile/exchange_report.h"

#include <utility>

#include "sample_scan.h"

namespace vek_profile {
namespace {

template <class Scan>
ExchangeReport exchange_report_of(const Scan& scan, const std::set<std::uint32_t>& tiles) {
    ExchangeReport result;
    detail::StepMemo<Scan, ExchangeRoleCycles> counts_of(scan);
    for (std::size_t tile = 0; tile < scan.tile_count(); ++tile) {
        const std::uint32_t physical_tile = scan.physical_tile(tile);
        if (!tiles.empty() && !tiles.contains(physical_tile)) {
            continue;
        }
        std::size_t index = 0;
        scan.scan_tile(tile, [&](const typename Scan::Sample& sample) {
            const std::size_t sample_index = index++;
            if (sample.kind() != vek_package::ProfileStepKind::Exchange) {
                return;
            }
            const vek_package::ProfileStep& step = sample.step();
            ExchangeStepCounts counts;
            counts.physical_tile = physical_tile;
            counts.sample_index = sample_index;
            counts.phase = step.phase;
            counts.operation = step.operation;
            counts.event_cycles = step.exchange_event_cycles;
            counts.cycles = counts_of.get(sample, [&] {
                return exchange_role_cycles(step.exchange_activities, step.exchange_event_cycles);
            });
            result.total_event_cycles += counts.event_cycles;
            result.total.send += counts.cycles.send;
            result.total.receive += counts.cycles.receive;
            result.total.simultaneous += counts.cycles.simultaneous;
            result.total.partner_busy += counts.cycles.partner_busy;
            result.total.idle += counts.cycles.idle;
            result.steps.push_back(std::move(counts));
        });
    }
    return result;
}

}  // namespace

ExchangeReport exchange_report(const vek_package::ProfileReport& report,
                               const std::set<std::uint32_t>& tiles) {
    return exchange_report_of(detail::scan_of(report), tiles);
}

ExchangeReport exchange_report(const vek_package::ProfileStore& store,
                               const std::set<std::uint32_t>& tiles) {
    return exchange_report_of(detail::scan_of(store), tiles);
}

ExchangeReport exchange_report(const vek_package::ProfileStore& store,
                               const std::set<std::uint32_t>& tiles, std::size_t /*threads*/) {
    return exchange_report_of(detail::scan_of(store), tiles);
}

}  // namespace vek_profile
