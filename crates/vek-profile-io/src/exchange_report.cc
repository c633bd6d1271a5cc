/*
 * Collects the exchange steps of a profile report, tile by tile in report order, and sums their
 * cycles by role. Each step's split comes from exchange_role_cycles and goes both into its own
 * entry and into the running total.
 */
#include "vek_profile_io/exchange_report.h"

namespace vek_profile_io {

ExchangeReport exchange_report(const vek_package::ProfileReport& report,
                               const std::set<std::uint32_t>& tiles) {
    ExchangeReport result;
    for (const vek_package::TileProfile& tile : report.tiles) {
        // An empty set selects every tile.
        if (!tiles.empty() && !tiles.contains(tile.physical_tile)) {
            continue;
        }
        for (std::size_t index = 0; index < tile.samples.size(); ++index) {
            const vek_package::ProfileStep& step = tile.samples[index].step;
            if (step.kind != vek_package::ProfileStepKind::Exchange) {
                continue;
            }
            ExchangeStepCounts counts;
            counts.physical_tile = tile.physical_tile;
            // The position among all of the tile's samples, not just the exchange ones: an
            // exchange after two compute samples gets 2.
            counts.sample_index = index;
            counts.phase = step.phase;
            counts.operation = step.operation;
            counts.event_cycles = step.exchange_event_cycles;
            counts.cycles = vek_profile::exchange_role_cycles(step.exchange_activities,
                                                              step.exchange_event_cycles);
            result.total.send += counts.cycles.send;
            result.total.receive += counts.cycles.receive;
            result.total.simultaneous += counts.cycles.simultaneous;
            result.total.partner_busy += counts.cycles.partner_busy;
            result.total.idle += counts.cycles.idle;
            // Comes last because `counts` is moved from here.
            result.steps.push_back(std::move(counts));
        }
    }
    return result;
}

}  // namespace vek_profile_io
