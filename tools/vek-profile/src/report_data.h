// What the report's charts need beyond the engine's summaries, counted in one pass over the
// matching samples of a query: the tile strip's buckets, the duration histograms of the top
// groups and the exchange windows split by role; and for the comparison page, the duration
// histograms of named groups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "strip_scale.h"
#include "vek_package/profile.h"
#include "vek_package/profile_store.h"
#include "vek_profile/exchange_roles.h"
#include "vek_profile/query.h"

namespace vek_profile_cli::html {

constexpr std::size_t kHistogramGroups = 6;  // groups with a duration histogram
constexpr std::size_t kStripRows = 128;      // at most this many rows; tiles share rows beyond
constexpr int kFineBits = 6;  // histogram resolution: 2^6 bins an octave, exact below 128
constexpr int kFineBinsPerOctave = 1 << kFineBits;
constexpr int kFineBins = 33 * kFineBinsPerOctave;

// The step kinds as the report shows them, in the order of the tile strip's cells and of its
// legend, each with its colour (Okabe-Ito, told apart with the common colour-vision deficiencies).
struct ShownKind {
    vek_package::ProfileStepKind kind;
    const char* colour;
};
constexpr ShownKind kShownKinds[] = {
    {vek_package::ProfileStepKind::Exchange, "#E69F00"},
    {vek_package::ProfileStepKind::Compute, "#0072B2"},
    {vek_package::ProfileStepKind::Synchronization, "#CC79A7"},
    {vek_package::ProfileStepKind::Idle, "#999999"},
};
constexpr std::size_t kShownKindCount = std::size(kShownKinds);

// The place of `kind` in `kShownKinds`.
constexpr std::size_t shown_kind_index(vek_package::ProfileStepKind kind) {
    std::size_t index = 0;
    while (index + 1 < kShownKindCount && kShownKinds[index].kind != kind) {
        ++index;
    }
    return index;
}

struct ExchangeTotals {
    vek_profile::ExchangeRoleCycles roles;  // summed over the samples
    std::uint64_t window = 0;               // event window cycles, summed
    std::uint64_t samples = 0;

    void add(const vek_profile::ExchangeRoleCycles& more, std::uint64_t cycles) {
        roles.send += more.send;
        roles.receive += more.receive;
        roles.simultaneous += more.simultaneous;
        roles.partner_busy += more.partner_busy;
        roles.idle += more.idle;
        window += cycles;
        samples += 1;
    }

    // Send only, receive only, both, partner busy only, idle: a partition of the window.
    std::array<std::uint64_t, 5> partition() const {
        const std::uint64_t send_or_receive = roles.send + roles.receive - roles.simultaneous;
        const std::uint64_t covered = window - roles.idle;
        return {roles.send - roles.simultaneous, roles.receive - roles.simultaneous,
                roles.simultaneous, covered - send_or_receive, roles.idle};
    }
};

// The fine bin of a duration: kFineBinsPerOctave linear steps within each power of two (one bin
// per cycle below 2 * kFineBinsPerOctave).
int fine_bin(std::uint32_t duration);
// The smallest duration of a fine bin.
std::uint64_t fine_bin_start(int bin);
// The cycles one fine bin spans at `duration`.
std::uint64_t fine_bin_width(std::uint64_t duration);

struct TileRows {
    std::vector<std::uint32_t> tiles;  // distinct tiles in the strip, ascending
    std::size_t tiles_per_row = 1;
    std::size_t rows = 0;

    std::size_t row_of(std::uint32_t tile) const {
        const auto rank = static_cast<std::size_t>(
            std::lower_bound(tiles.begin(), tiles.end(), tile) - tiles.begin());
        return rank / tiles_per_row;
    }
};

struct Pass {
    TileRows strip_rows;
    StripScale scale;
    // rows * columns, cycles per kind in `kShownKinds` order
    std::vector<std::array<std::uint64_t, kShownKindCount>> strip;
    std::vector<std::array<std::uint32_t, kFineBins>> histograms;  // per top group
    std::map<std::string, ExchangeTotals> exchange;                // per group name
    ExchangeTotals exchange_total;
};

// The pass of the report page over the matches of `query`, whose report is `report`.
Pass bucketed_pass(const vek_package::ProfileReport& profile, const vek_profile::Query& query,
                   const vek_profile::QueryReport& report);
Pass bucketed_pass(const vek_package::ProfileStore& profile, const vek_profile::Query& query,
                   const vek_profile::QueryReport& report);

using FineHistogram = std::array<std::uint32_t, kFineBins>;

// Duration histograms of the groups named `names` over the matches of `query`, one a name.
std::vector<FineHistogram> duration_histograms(const vek_package::ProfileReport& profile,
                                               const vek_profile::Query& query,
                                               const std::vector<std::string>& names);
std::vector<FineHistogram> duration_histograms(const vek_package::ProfileStore& profile,
                                               const vek_profile::Query& query,
                                               const std::vector<std::string>& names);

}  // namespace vek_profile_cli::html
