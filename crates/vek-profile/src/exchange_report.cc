/*
 * Builds the exchange report: one entry per exchange sample, in tile order and then sample order,
 * plus sums of their cycles. A single routine walks a range of tiles through a scan, so stored
 * profiles and in-memory reports share the same logic. The serial entry points call it once over
 * the whole profile. The threaded one weighs tiles by sample count, cuts them into ranges, runs
 * the same routine on each range and joins the partial reports in range order.
 */
#include "vek_profile/exchange_report.h"

#include <iterator>
#include <utility>
#include <vector>

#include "exchange_parts.h"
#include "vek_profile/parallel.h"
#include "vek_profile/sample_scan.h"

namespace vek_profile {
namespace detail {
namespace {

// The report of the tiles [range.begin, range.end).
template <SampleScan Scan>
ExchangeReport exchange_part(const Scan& scan, const std::set<std::uint32_t>& tiles,
                             PartRange range) {
    ExchangeReport result;
    // Local to this call, so parts running on different threads share no memo.
    StepMemo<Scan, ExchangeRoleCycles> counts_of(scan);
    for (std::size_t tile = range.begin; tile < range.end; ++tile) {
        const std::uint32_t physical_tile = scan.physical_tile(tile);
        // An empty set means no filter, so every tile is reported.
        if (!tiles.empty() && !tiles.contains(physical_tile)) {
            continue;
        }
        std::size_t index = 0;
        scan.scan_tile(tile, [&](const typename Scan::Sample& sample) {
            // Advances before the kind test, so the index counts all visited samples of the tile:
            // if only samples 0 and 2 are exchanges, their entries carry 0 and 2.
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
            // The cycles depend only on the step's activities and event length, not on the tile,
            // so a result may be reused wherever the same step recurs.
            counts.cycles = counts_of.get(sample, [&] {
                return exchange_role_cycles(step.exchange_activities, step.exchange_event_cycles);
            });
            result.total_event_cycles += counts.event_cycles;
            // The roles overlap, so these sums need not add up to the event cycles. In a 10-cycle
            // event sending over 0 to 6 and receiving over 4 to 8, send is 6, receive 4,
            // simultaneous 2 and idle 2, which makes 14.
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

template <SampleScan Scan>
ExchangeReport run_cut(const Scan& scan, const std::set<std::uint32_t>& tiles,
                       std::span<const PartRange> parts, std::size_t threads) {
    // Covers every tile whatever the single range says, and also handles an empty cut, for which
    // reports[0] below would not exist.
    if (parts.size() <= 1) {
        return exchange_part(scan, tiles, PartRange{0, scan.tile_count()});
    }
    std::vector<ExchangeReport> reports(parts.size());
    // Each part assigns only its own preallocated slot, so the workers need no lock.
    run_parts(parts.size(), threads,
              [&](std::size_t part) { reports[part] = exchange_part(scan, tiles, parts[part]); });
    std::size_t steps = 0;
    for (const ExchangeReport& report : reports) {
        steps += report.steps.size();
    }
    ExchangeReport result = std::move(reports[0]);
    result.steps.reserve(steps);
    // Joining by part number rather than by completion keeps the steps in tile order however the
    // threads were scheduled.
    for (std::size_t part = 1; part < reports.size(); ++part) {
        append_exchange(result, std::move(reports[part]));
    }
    return result;
}

// Parts per thread, as for the query: a thread slowed by other work holds up less.
constexpr std::size_t kPartsPerThread = 4;

}  // namespace

// Moves the steps out of `later`. A new sum in the report must be added here as well as in
// exchange_part, or reports made in parts would lose it.
void append_exchange(ExchangeReport& earlier, ExchangeReport&& later) {
    earlier.steps.insert(earlier.steps.end(), std::make_move_iterator(later.steps.begin()),
                         std::make_move_iterator(later.steps.end()));
    earlier.total_event_cycles += later.total_event_cycles;
    earlier.total.send += later.total.send;
    earlier.total.receive += later.total.receive;
    earlier.total.simultaneous += later.total.simultaneous;
    earlier.total.partner_busy += later.total.partner_busy;
    earlier.total.idle += later.total.idle;
}

ExchangeReport exchange_in_parts(const vek_package::ProfileStore& store,
                                 const std::set<std::uint32_t>& tiles,
                                 std::span<const PartRange> parts, std::size_t threads) {
    return run_cut(scan_of(store), tiles, parts, threads);
}

ExchangeReport exchange_in_parts(const vek_package::ProfileReport& report,
                                 const std::set<std::uint32_t>& tiles,
                                 std::span<const PartRange> parts, std::size_t threads) {
    return run_cut(scan_of(report), tiles, parts, threads);
}

}  // namespace detail

ExchangeReport exchange_report(const vek_package::ProfileReport& report,
                               const std::set<std::uint32_t>& tiles) {
    return detail::exchange_part(scan_of(report), tiles, PartRange{0, report.tiles.size()});
}

ExchangeReport exchange_report(const vek_package::ProfileStore& store,
                               const std::set<std::uint32_t>& tiles) {
    return detail::exchange_part(scan_of(store), tiles, PartRange{0, store.tiles().size()});
}

ExchangeReport exchange_report(const vek_package::ProfileStore& store,
                               const std::set<std::uint32_t>& tiles, std::size_t threads) {
    if (threads <= 1) {
        return exchange_report(store, tiles);
    }
    const StoreScan scan = scan_of(store);
    std::vector<std::uint64_t> weights(scan.tile_count());
    for (std::size_t tile = 0; tile < weights.size(); ++tile) {
        weights[tile] = scan.tile_sample_count(tile);
    }
    // Asks for more ranges than threads: 4 threads ask for 16.
    const std::vector<PartRange> parts =
        balanced_ranges(weights, threads * detail::kPartsPerThread);
    return detail::run_cut(scan, tiles, parts, threads);
}

}  // namespace vek_profile
