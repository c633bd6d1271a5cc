/*
 * Condenses a profile into one summary of sample counts and time spans, and writes that summary as
 * JSON. Both profile models are wrapped as a scan and go through the same template, which walks
 * the samples tile by tile for tile counts and the latest end, while a tally groups the samples by
 * step. The tallied steps then feed the counts by kind, kernel, operation, phase and metadata
 * name, so step names are handled per step and not per sample. The summary is filled in stages:
 * the identity and zeroed kinds must come first, because later stages index the kinds and read the
 * clock rate.
 */
#include "vek_profile_io/profile_summary.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <vector>

#include "json_writer.h"
#include "vek_profile/group_stats.h"
#include "vek_profile/sample_scan.h"
#include "vek_profile/timeline.h"

namespace vek_profile_io {

namespace {

using vek_package::ProfileStepKind;

// The order here is the order of the summary's kinds and of the JSON array. A kind left out of
// this list would be added to no count, although its samples would still be in the total.
constexpr std::array kKinds = {ProfileStepKind::Exchange, ProfileStepKind::Compute,
                               ProfileStepKind::Synchronization, ProfileStepKind::Idle};

// The summary's identity and an empty count of every kind.
ProfileSummary start_summary(std::string_view file, std::uint64_t clock_hz, std::size_t tiles) {
    ProfileSummary summary;
    summary.file = std::string(file);
    summary.clock_hz = clock_hz;
    summary.tile_count = tiles;
    for (const ProfileStepKind kind : kKinds) {
        summary.kinds.push_back({std::string(vek_package::kind_label(kind)), 0});
    }
    return summary;
}

// Relies on start_summary having pushed one entry per kind in the order of kKinds, so that index i
// means the same kind in both. With 5 samples of Compute, entry 1 grows by 5 and the other entries
// by 0.
void count_kind(ProfileSummary& summary, ProfileStepKind kind, std::size_t samples) {
    for (std::size_t i = 0; i < kKinds.size(); ++i) {
        summary.kinds[i].sample_count += kind == kKinds[i] ? samples : 0;
    }
}

// The spans of the default timeline with the common initial entry span cropped and kept, as a
// query reports them, from `latest_end`: the latest end of any sample, in cycles from the origin.
template <class Profile>
void set_spans(const Profile& profile, std::uint32_t origin, std::uint64_t latest_end,
               ProfileSummary& summary) {
    // The spans are unsigned, so the comparison below stops a crop past the latest end from
    // wrapping to a huge number. A latest end of 1000 with a crop of 200 gives 800 cycles; a
    // latest end of 0 gives 0.
    const std::uint64_t crop = vek_profile::initial_sample_entry_span(profile, origin);
    summary.profile_span_cycles = latest_end > crop ? latest_end - crop : 0;
    summary.profile_span_ms =
        vek_profile::cycles_to_ms(summary.profile_span_cycles, summary.clock_hz);
    // The shared clock span is left uncropped, so it is never shorter than the profile span.
    summary.shared_clock_span_cycles = latest_end;
    summary.shared_clock_span_ms = vek_profile::cycles_to_ms(latest_end, summary.clock_hz);
}

// The filterable names and numbers of the steps, counted by sample.
class StepCounts {
  public:
    // Expects one call per distinct step with that step's whole sample count. A step without
    // samples is dropped before it touches a map, which keeps names that no sample uses out of the
    // lists and out of the distinct counts.
    void add(const vek_package::ProfileStep& step, std::size_t samples) {
        if (samples == 0) {
            return;
        }
        kernels_[step.kernel] += samples;
        operations_[step.operation] += samples;
        phases_[step.phase] += samples;
        // A step may carry the same metadata name more than once. Each value is recorded, but the
        // set makes the step's samples count once per name: 5 samples with two different values
        // under one name give 2 distinct values and 5 samples, not 10.
        std::set<std::string_view> names;
        for (const vek_package::ProfileMetadata& entry : step.metadata) {
            values_[entry.name].insert(entry.value);
            names.insert(entry.name);
        }
        for (const std::string_view name : names) {
            metadata_samples_[std::string(name)] += samples;
        }
    }

    // Appends to the metadata and phase lists, so it must run once on a fresh summary. Kernels are
    // listed in full, while operations are cut to a limit and their full number is kept beside the
    // list. Metadata comes out in name order and phases in ascending number.
    void finish(ProfileSummary& summary) const {
        summary.kernels = by_samples(kernels_, kernels_.size());
        summary.operation_count = operations_.size();
        summary.operations = by_samples(operations_, kSummaryOperations);
        for (const auto& [name, values] : values_) {
            // The lookup cannot fail, because add puts every name of values_ into
            // metadata_samples_ in the same call.
            summary.metadata.push_back({name, values.size(), metadata_samples_.at(name)});
        }
        for (const auto& [phase, samples] : phases_) {
            summary.phases.push_back({phase, samples});
        }
    }

  private:
    static std::vector<NamedSampleCount> by_samples(
        const std::map<std::string, std::size_t>& counts, std::size_t limit) {
        std::vector<NamedSampleCount> list;
        for (const auto& [name, samples] : counts) {
            list.push_back({name, samples});
        }
        // The map is in name order, so a stable sort by count breaks ties by name.
        std::stable_sort(list.begin(), list.end(), [](const auto& left, const auto& right) {
            return left.sample_count > right.sample_count;
        });
        // Taking the minimum matters because resizing to a larger size would pad the list with
        // empty entries. Counts of a 3, b 7 and c 3 with a limit of 2 leave b, then a.
        list.resize(std::min(list.size(), limit));
        return list;
    }

    std::map<std::string, std::size_t> kernels_;
    std::map<std::string, std::size_t> operations_;
    std::map<std::uint32_t, std::size_t> phases_;
    std::map<std::string, std::set<std::string>> values_;
    std::map<std::string, std::size_t> metadata_samples_;
};

// The one pass of the summary over a profile of either model: tiles, kinds and spans from the
// samples, the filterable names and numbers once per distinct step over the store.
template <vek_profile::SampleScan Scan>
ProfileSummary summary_of(const Scan& scan, std::string_view file) {
    ProfileSummary summary = start_summary(file, scan.clock_hz(), scan.tile_count());
    // One origin serves every tile, so that ends from different tiles can be compared.
    const std::uint32_t origin = vek_profile::cycle_origin(scan.profile());
    std::uint64_t latest_end = 0;
    vek_profile::StepTally<Scan> tally(scan);
    for (std::size_t tile = 0; tile < scan.tile_count(); ++tile) {
        const std::size_t samples = scan.tile_sample_count(tile);
        summary.empty_tile_count += samples == 0 ? 1 : 0;
        summary.sample_count += samples;
        // A tile without samples still gets an entry, with a count of 0, so the list has one entry
        // per scanned tile.
        summary.tiles.push_back({scan.physical_tile(tile), samples});
        scan.scan_tile(tile, [&](const typename Scan::Sample& sample) {
            tally.add(sample);
            // Keeps the maximum over all tiles. It stays 0 when the profile has no samples, which
            // makes both spans 0.
            latest_end = std::max(
                latest_end,
                vek_profile::place_cycles(sample.start_cycle(), sample.end_cycle(), origin, 0)
                    .raw_end);
        });
    }
    StepCounts steps;
    // Runs after the tile loop, since a step's count is complete only when every tile has been
    // scanned.
    tally.for_each([&](const vek_package::ProfileStep& step, std::size_t samples) {
        count_kind(summary, step.kind, samples);
        steps.add(step, samples);
    });
    steps.finish(summary);
    set_spans(scan.profile(), origin, latest_end, summary);
    return summary;
}

}  // namespace

ProfileSummary profile_summary(const vek_package::ProfileReport& profile, std::string_view file) {
    return summary_of(vek_profile::scan_of(profile), file);
}

ProfileSummary profile_summary(const vek_package::ProfileStore& profile, std::string_view file) {
    return summary_of(vek_profile::scan_of(profile), file);
}

std::string write_profile_summary_json(const ProfileSummary& summary) {
    std::string out;
    JsonWriter json(out);
    json.begin_object();
    json.key("file");
    json.string(summary.file);
    json.key("clock_hz");
    json.unsigned_number(summary.clock_hz);
    json.key("tile_count");
    json.unsigned_number(summary.tile_count);
    json.key("empty_tile_count");
    json.unsigned_number(summary.empty_tile_count);
    json.key("sample_count");
    json.unsigned_number(summary.sample_count);
    json.key("kinds");
    json.begin_array();
    for (const KindSampleCount& kind : summary.kinds) {
        json.begin_object();
        json.key("kind");
        json.string(kind.kind);
        json.key("sample_count");
        json.unsigned_number(kind.sample_count);
        json.end_object();
    }
    json.end_array();
    json.key("profile_span_cycles");
    json.unsigned_number(summary.profile_span_cycles);
    json.key("profile_span_ms");
    json.float_number(summary.profile_span_ms);
    json.key("shared_clock_span_cycles");
    json.unsigned_number(summary.shared_clock_span_cycles);
    json.key("shared_clock_span_ms");
    json.float_number(summary.shared_clock_span_ms);
    // Writes a list whose entries are identified by text; the caller chooses the key of the list
    // and of the identifying field. The lambda after it does the same for entries identified by a
    // number.
    const auto named = [&json](const char* list, const char* field,
                               const std::vector<NamedSampleCount>& counts) {
        json.key(list);
        json.begin_array();
        for (const NamedSampleCount& count : counts) {
            json.begin_object();
            json.key(field);
            json.string(count.name);
            json.key("sample_count");
            json.unsigned_number(count.sample_count);
            json.end_object();
        }
        json.end_array();
    };
    const auto numbered = [&json](const char* list, const char* field,
                                  const std::vector<NumberSampleCount>& counts) {
        json.key(list);
        json.begin_array();
        for (const NumberSampleCount& count : counts) {
            json.begin_object();
            json.key(field);
            json.unsigned_number(count.number);
            json.key("sample_count");
            json.unsigned_number(count.sample_count);
            json.end_object();
        }
        json.end_array();
    };
    named("kernels", "kernel", summary.kernels);
    // The full count goes out next to the shortened list, so a reader can tell when operations
    // were cut.
    json.key("operation_count");
    json.unsigned_number(summary.operation_count);
    named("operations", "operation", summary.operations);
    json.key("metadata");
    json.begin_array();
    for (const MetadataNameCount& name : summary.metadata) {
        json.begin_object();
        json.key("name");
        json.string(name.name);
        json.key("distinct_value_count");
        json.unsigned_number(name.distinct_value_count);
        json.key("sample_count");
        json.unsigned_number(name.sample_count);
        json.end_object();
    }
    json.end_array();
    numbered("phases", "phase", summary.phases);
    numbered("tiles", "physical_tile", summary.tiles);
    json.end_object();
    // Added straight to the string once the outermost object is closed, so the text ends in a
    // newline outside the JSON value.
    out += '\n';
    return out;
}

}  // namespace vek_profile_io
