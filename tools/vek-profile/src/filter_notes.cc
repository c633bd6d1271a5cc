/*
 * Finds the first filter that can match nothing in a profile and words a note about it, and cuts
 * an exchange report down to the chosen phases and operation text. The checks run in a fixed order
 * over the steps that carry samples, and the note helpers return an empty string when their filter
 * can match, which lets the next check run. Each filter is tested on its own, so filters that pass
 * here may still match nothing together.
 */
#include "filter_notes.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string_view>
#include <vector>

#include "vek_profile/sample_scan.h"
#include "vek_profile/timeline.h"

namespace vek_profile_cli {
namespace {

using vek_package::ProfileStep;
using vek_package::ProfileStepKind;
using vek_package::ProfileStore;

constexpr std::string_view kSeeInfo = "; see vek-profile info";

// The distinct steps that carry samples (a store's table may hold steps no sample uses), from
// one scan of the samples.
std::vector<const ProfileStep*> steps_with_samples(const ProfileStore& profile) {
    const vek_profile::StoreScan scan = vek_profile::scan_of(profile);
    vek_profile::StepTally<vek_profile::StoreScan> tally(scan);
    for (std::size_t tile = 0; tile < scan.tile_count(); ++tile) {
        scan.scan_tile(tile, [&](const vek_profile::StoreSample& sample) { tally.add(sample); });
    }
    std::vector<const ProfileStep*> steps;
    // Keeps addresses and not copies, so the list is for use while the profile is still borrowed.
    tally.for_each([&](const ProfileStep& step, std::size_t) { steps.push_back(&step); });
    return steps;
}

// True when one of `steps` passes `test`.
template <class Test>
bool some_step(const std::vector<const ProfileStep*>& steps, Test&& test) {
    return std::any_of(steps.begin(), steps.end(),
                       [&](const ProfileStep* step) { return test(*step); });
}

// A filter without a value accepts an entry on its name alone. Name and value must match in the
// same entry.
bool has_entry(const ProfileStep& step, const vek_profile::MetadataFilter& filter) {
    return std::any_of(step.metadata.begin(), step.metadata.end(), [&](const auto& entry) {
        return entry.name == filter.name && (!filter.value || entry.value == *filter.value);
    });
}

std::string quoted(std::string_view text) {
    return "\"" + std::string(text) + "\"";
}

// "--tile 98 --tile 99" for the members of `wanted` that `present` lacks, or empty when one of
// `wanted` is present.
std::string all_missing(std::string_view option, const std::set<std::uint32_t>& wanted,
                        const std::set<std::uint32_t>& present) {
    std::string words;
    // The wanted values are alternatives, so one that is present is enough to let samples through.
    // With 98 and 99 wanted, a present 99 gives an empty result. An empty wanted set gives one
    // too, so an unset filter causes no note.
    for (const std::uint32_t value : wanted) {
        if (present.contains(value)) {
            return {};
        }
        words += words.empty() ? "" : " ";
        words += std::string(option) + " " + std::to_string(value);
    }
    return words;
}

std::string tile_note(const ProfileStore& profile, const std::set<std::uint32_t>& tiles) {
    const vek_profile::StoreScan scan = vek_profile::scan_of(profile);
    std::set<std::uint32_t> with_samples;
    for (std::size_t tile = 0; tile < scan.tile_count(); ++tile) {
        // Tiles are scanned by index but filtered by physical number, hence the translation. Those
        // without samples are left out, as a filter on them would match nothing.
        if (scan.tile_sample_count(tile) > 0) {
            with_samples.insert(scan.physical_tile(tile));
        }
    }
    const std::string words = all_missing("--tile", tiles, with_samples);
    if (words.empty()) {
        return {};
    }
    return words + ": the profile has no samples on " +
           (tiles.size() == 1 ? "that tile" : "those tiles") + std::string(kSeeInfo);
}

// The caller picks which steps count and passes the matching wording in what, so the two have to
// agree: all sampled steps go with "samples", exchange steps with "exchange samples".
std::string phase_note(const std::vector<const ProfileStep*>& steps,
                       const std::set<std::uint32_t>& phases, std::string_view what) {
    std::set<std::uint32_t> present;
    for (const ProfileStep* step : steps) {
        present.insert(step->phase);
    }
    const std::string words = all_missing("--phase", phases, present);
    if (words.empty()) {
        return {};
    }
    return words + ": the profile has no " + std::string(what) + " in " +
           (phases.size() == 1 ? "that phase" : "those phases") + std::string(kSeeInfo);
}

std::string operation_note(const std::vector<const ProfileStep*>& steps, const std::string& text,
                           bool exchange_only) {
    // With exchange_only set, a step of another kind does not count even when its operation
    // contains the text.
    const bool found = some_step(steps, [&](const ProfileStep& step) {
        return (!exchange_only || step.kind == ProfileStepKind::Exchange) &&
               step.operation.find(text) != std::string::npos;
    });
    if (found) {
        return {};
    }
    return "--operation-contains " + quoted(text) + ": no " + (exchange_only ? "exchange " : "") +
           "operation of the profile contains it" + std::string(kSeeInfo);
}

// The latest end of any sample on the query's timeline: the query's profile span.
std::uint64_t timeline_span(const ProfileStore& profile, bool shared_clock) {
    const std::uint32_t origin = vek_profile::cycle_origin(profile);
    // Nothing is cropped on the shared clock. Otherwise the crop is computed once and applied to
    // every sample, so that the ends compared below lie on the same timeline.
    const std::uint64_t crop =
        shared_clock ? 0 : vek_profile::initial_sample_entry_span(profile, origin);
    const vek_profile::StoreScan scan = vek_profile::scan_of(profile);
    std::uint64_t span = 0;
    // Any tile may hold the latest end, so all samples are visited.
    for (std::size_t tile = 0; tile < scan.tile_count(); ++tile) {
        scan.scan_tile(tile, [&](const vek_profile::StoreSample& sample) {
            span = std::max(span, vek_profile::place_cycles(sample.start_cycle(),
                                                            sample.end_cycle(), origin, crop)
                                      .end);
        });
    }
    return span;
}

}  // namespace

std::optional<std::string> unmatchable_filter(const ProfileStore& profile,
                                              const vek_profile::Query& query) {
    // Must come first: without samples any filter would fail its test and be named as the cause.
    if (profile.sample_count() == 0) {
        return "the profile has no samples";
    }
    if (std::string note = tile_note(profile, query.tiles); !note.empty()) {
        return note;
    }
    // Collected once, after the tile check, which does not need it, and shared by the checks from
    // here to the metadata.
    const std::vector<const ProfileStep*> steps = steps_with_samples(profile);
    if (std::string note = phase_note(steps, query.phases, "samples"); !note.empty()) {
        return note;
    }
    if (query.kind &&
        !some_step(steps, [&](const ProfileStep& step) { return step.kind == *query.kind; })) {
        return "--kind " + std::string(vek_package::kind_label(*query.kind)) +
               ": the profile has no samples of that kind" + std::string(kSeeInfo);
    }
    if (query.kernel &&
        !some_step(steps, [&](const ProfileStep& step) { return step.kernel == *query.kernel; })) {
        return "--kernel " + quoted(*query.kernel) + ": no step of the profile has that kernel" +
               std::string(kSeeInfo);
    }
    if (query.operation_contains) {
        if (std::string note = operation_note(steps, *query.operation_contains, false);
            !note.empty()) {
            return note;
        }
    }
    for (const vek_profile::MetadataFilter& filter : query.metadata) {
        // With no value set, this matches any entry of that name. Testing the name first lets the
        // note tell a missing name from a missing value.
        const vek_profile::MetadataFilter name_only{filter.name, {}};
        if (!some_step(steps,
                       [&](const ProfileStep& step) { return has_entry(step, name_only); })) {
            return "--metadata " + quoted(filter.name) +
                   ": no step of the profile has a metadata entry of that name" +
                   std::string(kSeeInfo);
        }
        // For a filter without a value this repeats the test just passed, so the note below is
        // reached with a value set.
        if (!some_step(steps, [&](const ProfileStep& step) { return has_entry(step, filter); })) {
            return "--metadata " + quoted(filter.name + "=" + filter.value.value_or("")) +
                   ": no step of the profile has that value for " + quoted(filter.name) +
                   std::string(kSeeInfo);
        }
    }
    // The span takes another pass over the samples, so it is computed when an offset was given and
    // not otherwise.
    if (query.at_offset || query.from_offset) {
        const std::uint64_t span = timeline_span(profile, query.shared_clock);
        const auto past = [&](std::string_view option, std::uint64_t offset) {
            return std::string(option) + " " + std::to_string(offset) +
                   ": past the end of the timeline, which ends at cycle " + std::to_string(span);
        };
        // The span is an exclusive end: with a span of 1000, offset 999 is still on the timeline
        // and 1000 is past it.
        if (query.at_offset && *query.at_offset >= span) {
            return past("--at-offset", *query.at_offset);
        }
        if (query.from_offset && *query.from_offset >= span) {
            return past("--from", *query.from_offset);
        }
    }
    return std::nullopt;
}

std::optional<std::string> unmatchable_exchange_filter(const ProfileStore& profile,
                                                       const ExchangeFilter& filter) {
    const std::vector<const ProfileStep*> steps = steps_with_samples(profile);
    // Only exchange steps count for the phase and the operation text.
    std::vector<const ProfileStep*> exchange_steps;
    std::copy_if(steps.begin(), steps.end(), std::back_inserter(exchange_steps),
                 [](const ProfileStep* step) { return step->kind == ProfileStepKind::Exchange; });
    // Also covers a profile without any samples, since its list of steps is empty.
    if (exchange_steps.empty()) {
        return "the profile has no exchange samples";
    }
    if (std::string note = tile_note(profile, filter.tiles); !note.empty()) {
        return note;
    }
    if (std::string note = phase_note(exchange_steps, filter.phases, "exchange samples");
        !note.empty()) {
        return note;
    }
    if (filter.operation_contains) {
        // Passes all sampled steps and leaves the choice of exchange steps to the flag, which also
        // puts the word "exchange" into the note.
        if (std::string note = operation_note(steps, *filter.operation_contains, true);
            !note.empty()) {
            return note;
        }
    }
    return std::nullopt;
}

vek_profile_io::ExchangeReport filter_exchange(vek_profile_io::ExchangeReport report,
                                               const ExchangeFilter& filter) {
    // With neither filter set, the report goes back with its totals as they came.
    if (filter.phases.empty() && !filter.operation_contains) {
        return report;
    }
    // A step has to pass both filters to stay; a filter that is not set removes nothing.
    std::erase_if(report.steps, [&](const vek_profile_io::ExchangeStepCounts& step) {
        return (!filter.phases.empty() && !filter.phases.contains(step.phase)) ||
               (filter.operation_contains &&
                step.operation.find(*filter.operation_contains) == std::string::npos);
    });
    // The incoming totals still include the removed steps, so they are cleared and summed again.
    // If steps of 100 and 40 event cycles are cut to the second, the total goes from 140 to 40. A
    // count added to the totals later must be summed here as well, or it would stay at its cleared
    // value.
    report.total_event_cycles = 0;
    report.total = {};
    for (const vek_profile_io::ExchangeStepCounts& step : report.steps) {
        report.total_event_cycles += step.event_cycles;
        report.total.send += step.cycles.send;
        report.total.receive += step.cycles.receive;
        report.total.simultaneous += step.cycles.simultaneous;
        report.total.partner_busy += step.cycles.partner_busy;
        report.total.idle += step.cycles.idle;
    }
    return report;
}

}  // namespace vek_profile_cli
