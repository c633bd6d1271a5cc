// The timeline of one query as a trace-event document: the JSON object format with a
// `traceEvents` array that trace viewers (the Perfetto UI, chrome://tracing) open.
//
// One process stands for the profile, one thread track for each physical tile ("tile N", sorted
// by tile number). Every sample the query matches is one complete event on its tile's track, at
// its place on the query's normalised timeline; exchange samples also draw their roles on a track
// of their own beside the tile's ("tile N exchange"), since send and receive overlap. Times are
// microseconds, rounded down to the picosecond from cycles and the clock; the args carry the
// exact cycles. Events on one track never overlap: a sample that overlaps an earlier one of its
// tile goes to an overlap track of that tile.
//
// The document is streamed to a sink in pieces; memory does not grow with the number of events.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vek_package/profile.h"
#include "vek_package/profile_store.h"
#include "vek_profile/query.h"

namespace vek_profile_cli {

// Viewers load the whole document into memory; at about 250 bytes an event, two million events
// (about 500 MB) is near what they open.
inline constexpr std::uint64_t kDefaultMaxTraceEvents = 2'000'000;

struct TraceOptions {
    std::string profile_name;  // names the process; usually the file name
    // At most this many sample and exchange events. Beyond it the trace keeps the samples that
    // start before one point of the timeline, chosen as late as the budget allows.
    std::uint64_t max_events = kDefaultMaxTraceEvents;
};

// What was written.
struct [[nodiscard]] TraceSummary {
    bool complete = false;                    // false: the sink refused a piece and writing stopped
    std::uint64_t matched_samples = 0;        // samples the query matched, written or left out
    std::uint64_t sample_events = 0;          // "sample" events written
    std::uint64_t exchange_events = 0;        // exchange role events written
    std::uint64_t events_left_out = 0;        // sample and exchange events beyond the cut
    std::optional<std::uint64_t> cut_offset;  // samples starting here (cycles) or later left out
    std::uint64_t bytes = 0;                  // bytes handed to the sink
};

// Receives the document piece by piece, in order; returns false to stop the writing.
using TraceSink = std::function<bool(std::string_view piece)>;

// Writes the trace of `query` over `profile` to `sink`. The query's filters, grouping (which
// names the events) and shared clock apply; its ordering, limit and listing play no part.
TraceSummary write_trace(const vek_package::ProfileReport& profile, const vek_profile::Query& query,
                         const TraceOptions& options, const TraceSink& sink);

// The same document from the compact model of the same profile.
TraceSummary write_trace(const vek_package::ProfileStore& store, const vek_profile::Query& query,
                         const TraceOptions& options, const TraceSink& sink);

// A trace at least this large gets a note on its size even when it was not cut: viewers hold
// all of it in memory.
inline constexpr std::uint64_t kLargeTraceBytes = 100'000'000;

// The line for standard error after a trace that was cut or is large: where it was cut and how
// much was left out, the size written to `file`, and the options that make it smaller.
std::string trace_size_note(const TraceSummary& summary, std::uint64_t clock_hz,
                            std::string_view file);

}  // namespace vek_profile_cli
