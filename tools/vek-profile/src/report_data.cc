#include "report_data.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "vek_profile/group_key.h"
#include "vek_profile/query.h"
#include "vek_profile/sample_scan.h"

namespace vek_profile_cli::html {
namespace {

using vek_package::ProfileReport;
using vek_package::ProfileStep;
using vek_package::ProfileStepKind;
using vek_profile::GroupSummary;
using vek_profile::Query;
using vek_profile::QueryReport;
using vek_profile::SamplePlacement;

template <class Profile>
Pass bucketed_pass_of(const Profile& profile, const Query& query, const QueryReport& report) {
    Pass pass;
    const auto scan = vek_profile::scan_of(profile);
    for (std::size_t index = 0; index < scan.tile_count(); ++index) {
        const std::uint32_t tile = scan.physical_tile(index);
        if (query.tiles.empty() || query.tiles.count(tile) > 0) {
            pass.strip_rows.tiles.push_back(tile);
        }
    }
    std::vector<std::uint32_t>& tiles = pass.strip_rows.tiles;
    std::sort(tiles.begin(), tiles.end());
    tiles.erase(std::unique(tiles.begin(), tiles.end()), tiles.end());
    pass.strip_rows.tiles_per_row =
        std::max<std::size_t>(1, (tiles.size() + kStripRows - 1) / kStripRows);
    pass.strip_rows.rows =
        (tiles.size() + pass.strip_rows.tiles_per_row - 1) / pass.strip_rows.tiles_per_row;
    pass.scale = StripScale::of(report.profile_span_cycles);
    pass.strip.assign(pass.strip_rows.rows * pass.scale.columns, {});

    const std::size_t top = std::min(kHistogramGroups, report.groups.size());
    pass.histograms.assign(top, {});
    const auto top_index = [&](const std::string& name) -> int {
        for (std::size_t i = 0; i < top; ++i) {
            if (report.groups[i].name == name) {
                return static_cast<int>(i);
            }
        }
        return -1;
    };

    // A sample's group depends on its step alone, or on its tile alone when grouping by tile.
    // Over a store every distinct step is shown at one address for the whole pass, so a small
    // table keyed by that address (or the tile) finds the group without building its name for
    // each sample; over the owning model each sample has a step of its own and the table only
    // misses.
    struct KnownGroup {
        bool filled = false;
        const void* step = nullptr;
        std::uint32_t tile = 0;
        int top = -1;                        // index among the histograms, -1 for none
        ExchangeTotals* exchange = nullptr;  // set on first use by an exchange sample
    };
    constexpr std::size_t kKnownGroups = 1024;  // a power of two
    std::vector<KnownGroup> known(kKnownGroups);
    const bool by_tile = query.group_by == vek_profile::GroupBy::Tile;
    const auto group_of = [&](std::uint32_t tile, const ProfileStep& sample_step) -> KnownGroup& {
        const void* step = by_tile ? nullptr : &sample_step;
        const std::uint32_t key_tile = by_tile ? tile : 0;
        const std::size_t slot =
            (std::hash<const void*>{}(step) ^ (std::size_t{key_tile} * 0x9E3779B97F4A7C15ull)) &
            (kKnownGroups - 1);
        KnownGroup& entry = known[slot];
        const bool exchange = sample_step.kind == ProfileStepKind::Exchange;
        const bool hit = entry.filled && entry.step == step && entry.tile == key_tile;
        if (!hit || (exchange && entry.exchange == nullptr)) {
            const std::string name = vek_profile::group_key(query, tile, sample_step).name;
            if (!hit) {
                entry = KnownGroup{true, step, key_tile, top_index(name), nullptr};
            }
            if (exchange) {
                entry.exchange = &pass.exchange[name];
            }
        }
        return entry;
    };

    // The samples come tile by tile, so a tile's strip row is looked up once for its run.
    bool row_known = false;
    std::uint32_t row_tile = 0;
    std::size_t tile_row = 0;
    // The bucket of the last sample: most samples start in the bucket where the one before
    // them did, so its bounds are kept rather than found again.
    std::size_t column = 0;
    std::uint64_t column_start = 0;
    std::uint64_t column_end = 0;
    const std::size_t columns = pass.scale.columns;
    vek_profile::for_each_match(profile, query, [&](const vek_profile::MatchedSample& sample) {
        const std::uint32_t tile = sample.physical_tile;
        const ProfileStep& step = *sample.step;
        const SamplePlacement& placement = sample.placement;
        if (!row_known || tile != row_tile) {
            tile_row = pass.strip_rows.row_of(tile);
            row_tile = tile;
            row_known = true;
        }
        const std::size_t row = tile_row;
        const std::size_t kind = shown_kind_index(step.kind);
        // Samples end within the span, which the query measured over every sample.
        for (std::uint64_t at = placement.offset; at < placement.end;) {
            if (at < column_start || at >= column_end) {
                column = pass.scale.column_of(at);
                column_start = pass.scale.boundary(column);
                column_end = pass.scale.boundary(column + 1);
            }
            const std::uint64_t next = std::min(placement.end, column_end);
            pass.strip[row * columns + column][kind] += next - at;
            at = next;
        }
        const bool exchange = step.kind == ProfileStepKind::Exchange;
        if (top == 0 && !exchange) {
            return;
        }
        KnownGroup& group = group_of(tile, step);
        if (group.top >= 0) {
            ++pass.histograms[static_cast<std::size_t>(group.top)]
                             [fine_bin(placement.sample_duration)];
        }
        if (exchange) {
            const vek_profile::ExchangeRoleCycles roles = vek_profile::exchange_role_cycles(
                step.exchange_activities, step.exchange_event_cycles);
            group.exchange->add(roles, step.exchange_event_cycles);
            pass.exchange_total.add(roles, step.exchange_event_cycles);
        }
    });
    return pass;
}

// Duration histograms of the groups named `names` over one profile, from one pass over its
// matches. A sample's group depends on its step alone, or its tile alone when grouping by tile, so
// the index found for one is kept in a small direct-mapped table keyed by the step's address (over
// a store, one address per distinct step for the whole pass) or the tile.
template <class Profile>
std::vector<FineHistogram> duration_histograms_of(const Profile& profile, const Query& query,
                                                  const std::vector<std::string>& names) {
    std::vector<FineHistogram> histograms(names.size(), FineHistogram{});
    if (names.empty()) {
        return histograms;
    }
    struct Known {
        bool filled = false;
        const void* step = nullptr;
        std::uint32_t tile = 0;
        int index = -1;  // among `names`; -1 for none
    };
    constexpr std::size_t kKnown = 1024;  // a power of two
    std::vector<Known> known(kKnown);
    const bool by_tile = query.group_by == vek_profile::GroupBy::Tile;
    vek_profile::for_each_match(profile, query, [&](const vek_profile::MatchedSample& sample) {
        const std::uint32_t tile = sample.physical_tile;
        const SamplePlacement& placement = sample.placement;
        const void* step = by_tile ? nullptr : sample.step;
        const std::uint32_t key_tile = by_tile ? tile : 0;
        Known& entry = known[(std::hash<const void*>{}(step) ^
                              (std::size_t{key_tile} * 0x9E3779B97F4A7C15ull)) &
                             (kKnown - 1)];
        if (!entry.filled || entry.step != step || entry.tile != key_tile) {
            const std::string name = vek_profile::group_key(query, tile, *sample.step).name;
            const auto found = std::find(names.begin(), names.end(), name);
            entry = Known{true, step, key_tile,
                          found == names.end() ? -1 : static_cast<int>(found - names.begin())};
        }
        if (entry.index >= 0) {
            ++histograms[static_cast<std::size_t>(entry.index)]
                        [fine_bin(placement.sample_duration)];
        }
    });
    return histograms;
}

}  // namespace

int fine_bin(std::uint32_t duration) {
    const int octave = std::bit_width(duration) - 1;  // duration is never 0 here
    const std::uint64_t below = (std::uint64_t{duration} << kFineBits) >> octave;
    return octave * kFineBinsPerOctave + static_cast<int>(below) - kFineBinsPerOctave;
}

std::uint64_t fine_bin_start(int bin) {
    const int octave = bin / kFineBinsPerOctave;
    const std::uint64_t step =
        static_cast<std::uint64_t>(bin % kFineBinsPerOctave) + kFineBinsPerOctave;
    return octave >= kFineBits ? step << (octave - kFineBits) : (step >> (kFineBits - octave));
}

std::uint64_t fine_bin_width(std::uint64_t duration) {
    const int octave = std::bit_width(duration) - 1;
    return octave >= kFineBits ? std::uint64_t{1} << (octave - kFineBits) : 1;
}

Pass bucketed_pass(const ProfileReport& profile, const Query& query, const QueryReport& report) {
    return bucketed_pass_of(profile, query, report);
}

Pass bucketed_pass(const vek_package::ProfileStore& profile, const Query& query,
                   const QueryReport& report) {
    return bucketed_pass_of(profile, query, report);
}

std::vector<FineHistogram> duration_histograms(const ProfileReport& profile, const Query& query,
                                               const std::vector<std::string>& names) {
    return duration_histograms_of(profile, query, names);
}

std::vector<FineHistogram> duration_histograms(const vek_package::ProfileStore& profile,
                                               const Query& query,
                                               const std::vector<std::string>& names) {
    return duration_histograms_of(profile, query, names);
}

}  // namespace vek_profile_cli::html
