/*
 * Turns the samples a query matches into a JSON trace and streams it to a sink. The work is a
 * fixed sequence: one pass measures the profile, further passes look for a cut if the event limit
 * might be exceeded, then the tracks are named and a last pass writes the samples. The totals go
 * at the end, once they are known. The counting and writing passes derive exchange role runs with
 * the same function, so the budget matches what is written. Text gathers in one shared buffer that
 * is handed on between events.
 */
#include "trace_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <unordered_map>
#include <vector>

#include "exchange_segments.h"
#include "text_table.h"
#include "vek_profile/exchange_roles.h"
#include "vek_profile/group_key.h"
#include "vek_profile/group_stats.h"
#include "vek_profile/query.h"
#include "vek_profile/sample_scan.h"
#include "vek_profile/timeline.h"
#include "vek_profile_io/json_text.h"

namespace vek_profile_cli {
namespace {

// "830 bytes", "12 kB", "426 MB", "1.3 GB": decimal units, as file managers and `ls -h --si`
// show them, with at most one decimal.
std::string byte_size_text(std::uint64_t bytes) {
    if (bytes < 1000) {
        return std::to_string(bytes) + " bytes";
    }
    // A 64-bit count is at most about 18 EB, so the list of units cannot run out.
    constexpr const char* kUnits[] = {"kB", "MB", "GB", "TB", "PB", "EB"};
    double value = static_cast<double>(bytes) / 1000.0;
    std::size_t unit = 0;
    while (value >= 999.95 && unit + 1 < std::size(kUnits)) {
        value /= 1000.0;
        ++unit;
    }
    char text[32];
    // The switch lies at 9.95 because one decimal would round such a value to "10.0": 9,940 bytes
    // read "9.9 kB" and 9,960 bytes read "10 kB".
    std::snprintf(text, sizeof text, value < 9.95 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
    return text;
}

using vek_package::ProfileReport;
using vek_package::ProfileStep;
using vek_package::ProfileStepKind;
using vek_profile::MatchedSample;
using vek_profile::Query;
using vek_profile::SamplePlacement;

// Cycles are multiplied by 10^12 before the division by the clock, which would overflow 64 bits
// from about 18.4 million cycles on. The prefix keeps pedantic builds quiet about the non-standard
// type.
__extension__ typedef unsigned __int128 Wide;

constexpr std::uint64_t kProcess = 1;

// The timeline of one query: its origin and the cycles cropped from its start.
struct QueryTimeline {
    // Cycle origin of the whole profile, from which samples are placed.
    std::uint32_t shared_base = 0;
    // Stays 0 when the query asks for the shared clock.
    std::uint64_t crop = 0;
};

// The role runs of an exchange sample on the timeline, clipped to the sample. The window starts
// where the sample starts before the crop.
void timeline_segments(const MatchedSample& sample, std::uint64_t crop,
                       std::vector<RoleSegment>& out) {
    // Cleared before the kind is tested, so a sample that is not an exchange leaves an empty list
    // and not the runs of the sample before it.
    out.clear();
    const ProfileStep& step = *sample.step;
    if (step.kind != ProfileStepKind::Exchange) {
        return;
    }
    const SamplePlacement& placement = sample.placement;
    for (const RoleSegment& segment :
         exchange_role_segments(step.exchange_activities, step.exchange_event_cycles)) {
        // Runs are counted from the start of the exchange window, so they are placed first on the
        // uncropped timeline and cropped afterwards.
        const std::uint64_t raw_start = placement.raw_offset + segment.start;
        const std::uint64_t raw_end = placement.raw_offset + segment.end;
        // The values are unsigned, so a position before the crop is set to 0 instead of wrapping.
        // With a crop of 100, a raw offset of 80 and a sample placed at 0 to 60, the run 0 to 50
        // becomes 0 to 30.
        const std::uint64_t start =
            std::max(raw_start > crop ? raw_start - crop : 0, placement.offset);
        const std::uint64_t end = std::min(raw_end > crop ? raw_end - crop : 0, placement.end);
        // A run that lies wholly in the cropped part shrinks to nothing and is dropped, so it is
        // neither counted against the budget nor drawn.
        if (end > start) {
            out.push_back({start, end, segment.roles});
        }
    }
}

// Finds the latest offset such that the samples starting before it bring at most `budget`
// events. `count(lo, hi, buckets, width)` adds each matching sample's events to the bucket of
// its offset within [lo, hi). Refines by buckets, a pass each, down to one cycle.
template <class Count>
std::uint64_t cut_offset(std::uint64_t span, std::uint64_t budget, Count&& count) {
    constexpr std::uint64_t kBuckets = 1024;
    std::uint64_t lo = 0;
    std::uint64_t hi = span + 1;  // every offset is below the span
    std::vector<std::uint64_t> buckets(kBuckets);
    while (true) {
        // Rounded up so that 1024 buckets always cover the window and the index stays in range. A
        // span of 1,999,999 gives widths of 1954, 2 and 1, so three passes are enough.
        const std::uint64_t width = (hi - lo + kBuckets - 1) / kBuckets;
        std::fill(buckets.begin(), buckets.end(), 0);
        count(lo, hi, buckets, width);
        std::uint64_t bucket = 0;
        // Whole buckets are paid for in time order. What is left of the budget carries over to the
        // next pass, which looks only inside the first bucket that did not fit.
        while (bucket < kBuckets && buckets[bucket] <= budget) {
            budget -= buckets[bucket];
            ++bucket;
        }
        // Happens only on the first pass: a later window is a bucket already known to exceed the
        // remaining budget. The result is then span + 1, which the caller reads as no cut.
        if (bucket == kBuckets) {
            return hi;  // everything in [lo, hi) fits
        }
        lo += bucket * width;
        hi = std::min(hi, lo + width);
        // Samples with the same offset are kept or left out together. If those at offset 0 already
        // exceed the budget, the result is 0 and no sample is kept.
        if (width == 1) {
            return lo;  // the samples at `lo` alone exceed what is left
        }
    }
}

// The document in pieces of about 64 KiB.
class Output {
  public:
    // The extra room lets the text that crosses the threshold usually fit without a reallocation.
    // The sink is held by reference and must outlive this object.
    explicit Output(const TraceSink& sink) : sink_(sink) { text.reserve(kPiece + 4096); }

    std::string text;  // the current piece; append, then call `maybe_flush`

    void maybe_flush() {
        if (text.size() >= kPiece) {
            flush();
        }
    }
    void flush() {
        // Once the sink has refused a piece it is not called again; later text is still built by
        // the caller and dropped here. The refused piece counts towards the bytes, since it was
        // handed over.
        if (ok_ && !text.empty()) {
            ok_ = sink_(text);
            bytes_ += text.size();
        }
        text.clear();
    }
    bool ok() const { return ok_; }
    std::uint64_t bytes() const { return bytes_; }

  private:
    static constexpr std::size_t kPiece = 1 << 16;
    const TraceSink& sink_;
    bool ok_ = true;
    std::uint64_t bytes_ = 0;
};

void append_number(std::string& out, std::uint64_t value) {
    // A 64-bit value has at most 20 digits, so the conversion cannot fail and its error code is
    // not looked at.
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

// Microseconds from picoseconds: whole part, then up to six decimals without trailing zeros.
void append_microseconds(std::string& out, Wide picoseconds) {
    append_number(out, static_cast<std::uint64_t>(picoseconds / 1'000'000));
    auto fraction = static_cast<std::uint32_t>(picoseconds % 1'000'000);
    if (fraction == 0) {
        return;
    }
    // Filled from the right so that leading zeros stay: 1,000,250 ps has the fraction 250, which
    // becomes ".000250" and then ".00025", giving 1.00025.
    char digits[7] = {'.', '0', '0', '0', '0', '0', '0'};
    for (int at = 6; at >= 1; --at) {
        digits[at] = static_cast<char>('0' + fraction % 10);
        fraction /= 10;
    }
    int length = 7;
    // Needs no lower bound: the fraction is not 0 here, so a non-zero digit stops the loop before
    // the point.
    while (digits[length - 1] == '0') {
        --length;
    }
    out.append(digits, static_cast<std::size_t>(length));
}

// One track of the trace.
struct Lane {
    // Exclusive, so a sample that starts exactly here still fits on the track.
    std::uint64_t last_end = 0;      // end of the latest sample drawn on it
    std::uint64_t tid = 0;           // its sample track
    // 0 can mean "none" because these ids are handed out from 10 upwards.
    std::uint64_t exchange_tid = 0;  // its exchange track; 0 until one is named
};

template <class Profile>
class TraceWriter {
  public:
    TraceWriter(const Profile& profile, const Query& query, const TraceOptions& options,
                const TraceSink& sink)
        : profile_(profile), query_(query), options_(options), out_(sink) {
        // The origin has to be set first, as the crop is worked out from it.
        timeline_.shared_base = vek_profile::cycle_origin(profile);
        timeline_.crop = query.shared_clock ? 0
                                            : vek_profile::initial_sample_entry_span(
                                                  profile, timeline_.shared_base);
    }

    TraceSummary write() {
        // The order is fixed: the cut needs the span and the bound, and the track names need the
        // sorted tiles, all of which come from measuring.
        measure();
        choose_cut();
        out_.text += "{\"displayTimeUnit\":\"ns\",\"traceEvents\":[\n";
        // Has to be the first event, because it is the only one written without a leading comma.
        name_process();
        name_tiles();
        vek_profile::for_each_match(profile_, query_, [&](const MatchedSample& sample) {
            // Counted before the cut is tested, so samples left out are included.
            ++summary_.matched_samples;
            if (summary_.cut_offset && sample.placement.offset >= *summary_.cut_offset) {
                return;
            }
            write_sample(sample);
        });
        // The total is only sure to be filled in when events were counted for a cut, hence the
        // condition.
        if (summary_.cut_offset) {
            summary_.events_left_out =
                total_events_ - summary_.sample_events - summary_.exchange_events;
        }
        out_.text += "\n],\n";
        write_other_data();
        out_.text += "}\n";
        // The last piece has to go out before the result and the byte count are read, or a refusal
        // of it would be missed.
        out_.flush();
        summary_.complete = out_.ok();
        summary_.bytes = out_.bytes();
        return summary_;
    }

  private:
    // The span, the tiles and an upper bound of the events, from one pass with no filter.
    void measure() {
        std::uint64_t bound = 0;
        const auto scan = vek_profile::scan_of(profile_);
        using Sample = typename decltype(scan)::Sample;
        for (std::size_t index = 0; index < scan.tile_count(); ++index) {
            const std::uint32_t tile = scan.physical_tile(index);
            // Counts all tiles of the profile, while the list below takes only those the query
            // selects.
            ++tile_count_;
            if (query_.tiles.empty() || query_.tiles.count(tile) > 0) {
                tiles_.push_back(tile);
            }
            scan.scan_tile(index, [&](const Sample& sample) {
                const SamplePlacement placement =
                    vek_profile::place_cycles(sample.start_cycle(), sample.end_cycle(),
                                              timeline_.shared_base, timeline_.crop);
                // Taken over all samples, matched or not, so no matching sample can start beyond
                // it.
                span_ = std::max(span_, placement.end);
                sample_count_ += 1;
                bound += 1;
                if (sample.kind() == ProfileStepKind::Exchange) {
                    // Charges two events for each activity instead of working out the role runs,
                    // which keeps this pass cheap. If even this bound is within the limit, the
                    // exact count is skipped.
                    bound += 2 * sample.step().exchange_activities.size();
                }
            });
        }
        // Sorted and without duplicates because the sort rank is found by binary search, the
        // largest number is read from the back, and each tile must get its own track only once.
        std::sort(tiles_.begin(), tiles_.end());
        tiles_.erase(std::unique(tiles_.begin(), tiles_.end()), tiles_.end());
        bound_ = bound;
    }

    std::uint64_t events_of(const MatchedSample& sample) {
        // Overwrites the shared segment list, so the runs of an earlier sample must not be in use
        // across this call.
        timeline_segments(sample, timeline_.crop, segments_);
        return 1 + segments_.size();
    }

    void choose_cut() {
        // The bound covers the whole profile, so going over the limit does not yet mean a cut: a
        // narrow query may still fit, which only the exact count shows. Track names are not
        // counted against the limit.
        if (bound_ <= options_.max_events) {
            return;
        }
        bool counted = false;
        const std::uint64_t cut = cut_offset(
            span_, options_.max_events,
            [&](std::uint64_t lo, std::uint64_t hi, std::vector<std::uint64_t>& buckets,
                std::uint64_t width) {
                std::uint64_t total = 0;
                vek_profile::for_each_match(profile_, query_, [&](const MatchedSample& sample) {
                    const std::uint64_t events = events_of(sample);
                    const std::uint64_t offset = sample.placement.offset;
                    // Added before the window is tested, so the first pass already gives the total
                    // of all matching samples; later passes would only repeat it.
                    total += events;
                    if (offset >= lo && offset < hi) {
                        buckets[(offset - lo) / width] += events;
                    }
                });
                if (!counted) {
                    total_events_ = total;
                    counted = true;
                }
            });
        // A result of span + 1 means that everything fits, and the cut then stays unset.
        if (cut <= span_) {
            summary_.cut_offset = cut;
        }
    }

    Wide picoseconds(std::uint64_t cycles) const {
        if (vek_profile::clock_of(profile_) == 0) {
            return Wide{cycles} * 1'000'000;  // no clock: one cycle reads as one microsecond
        }
        // Multiplies first and rounds down once: 1000 cycles at 1.85 GHz are 540,540 ps, written
        // as 0.54054 µs.
        return Wide{cycles} * 1'000'000'000'000ull / vek_profile::clock_of(profile_);
    }

    // `{"name":NAME,"cat":CAT,"ph":"X","pid":1,"tid":TID,"ts":..,"dur":..,"args":{` — the
    // caller closes the args and the event.
    void open_complete_event(std::string_view name, std::string_view category, std::uint64_t tid,
                             std::uint64_t start, std::uint64_t end) {
        std::string& text = out_.text;
        // The separator comes before the event, so no comma is left at the end of the array; this
        // relies on the process name having been written already.
        text += ",\n{\"name\":";
        vek_profile_io::append_json_string(text, name);
        text += ",\"cat\":\"";
        // Appended without escaping, so it must be a plain literal, unlike the name.
        text += category;
        text += "\",\"ph\":\"X\",\"pid\":1,\"tid\":";
        append_number(text, tid);
        const Wide start_ps = picoseconds(start);
        text += ",\"ts\":";
        append_microseconds(text, start_ps);
        text += ",\"dur\":";
        // The difference of two rounded times, not a rounded duration, so that neighbours meet
        // exactly. At 3 GHz, cycles 1 to 2 run from 333 to 666 ps and cycles 2 to 3 from 666 to
        // 1000 ps; rounding each length to 333 would leave a gap.
        append_microseconds(text, picoseconds(end) - start_ps);
        text += ",\"args\":{";
    }

    void write_metadata(std::string_view what, std::uint64_t tid, std::string_view key,
                        const std::string& value_json) {
        std::string& text = out_.text;
        text += ",\n{\"ph\":\"M\",\"name\":\"";
        text += what;
        text += "\",\"pid\":1,\"tid\":";
        append_number(text, tid);
        text += ",\"args\":{\"";
        text += key;
        text += "\":";
        // Inserted as it is, so the caller passes finished JSON: a quoted and escaped string or a
        // bare number.
        text += value_json;
        text += "}}";
    }

    void name_track(std::uint64_t tid, const std::string& name, std::uint64_t sort_index) {
        std::string name_json;
        vek_profile_io::append_json_string(name_json, name);
        write_metadata("thread_name", tid, "name", name_json);
        std::string index_text;
        append_number(index_text, sort_index);
        write_metadata("thread_sort_index", tid, "sort_index", index_text);
    }

    void name_process() {
        std::string& text = out_.text;
        text += "{\"ph\":\"M\",\"name\":\"process_name\",\"pid\":1,\"args\":{\"name\":";
        vek_profile_io::append_json_string(text, options_.profile_name);
        text += "}}";
    }

    // Track k of a tile sorts after every track of the tiles with smaller numbers.
    std::uint64_t sort_index(std::uint32_t tile, std::uint64_t slot) const {
        // Four slots for each tile: 0 for its samples, 1 for its exchange roles, 2 for overlaps
        // and 3 for the roles of overlaps. With tiles 3, 7 and 12, tile 7 has rank 1 and takes 4
        // to 7. Overlap tracks of one tile share a slot.
        const auto rank = static_cast<std::uint64_t>(
            std::lower_bound(tiles_.begin(), tiles_.end(), tile) - tiles_.begin());
        return rank * 4 + slot;
    }

    void name_tiles() {
        std::uint64_t largest = tiles_.empty() ? 0 : tiles_.back();
        // A tile's own track uses the tile number as its id, so the other ids start at the first
        // power of ten above the largest tile, and at 10 at least: 1471 gives 10000.
        next_tid_ = 10;
        while (next_tid_ <= largest) {
            next_tid_ *= 10;
        }
        for (const std::uint32_t tile : tiles_) {
            // The tile's own track is entry 0 of its list, which the numbering of overlap tracks
            // depends on. It is named even if none of its samples match.
            lanes_[tile].push_back(Lane{0, tile, 0});
            name_track(tile, "tile " + std::to_string(tile), sort_index(tile, 0));
            out_.maybe_flush();
        }
    }

    // The first lane of `tile` on which a sample from `offset` overlaps nothing drawn before.
    Lane& lane_for(std::uint32_t tile, std::uint64_t offset) {
        std::vector<Lane>& lanes = lanes_[tile];
        for (Lane& lane : lanes) {
            // Takes the first track that is free. Samples at 0 to 10, 5 to 12 and 10 to 20 go to
            // the tile's own track, to overlap 1 and back to its own track.
            if (lane.last_end <= offset) {
                return lane;
            }
        }
        const std::uint64_t tid = next_tid_++;
        name_track(tid, "tile " + std::to_string(tile) + " overlap " + std::to_string(lanes.size()),
                   sort_index(tile, 2));
        lanes.push_back(Lane{0, tid, 0});
        // The reference is valid only until another track is added for the same tile, so it must
        // not be kept beyond the current sample.
        return lanes.back();
    }

    void write_sample(const MatchedSample& sample) {
        const std::uint32_t tile = sample.physical_tile;
        const SamplePlacement& placement = sample.placement;
        Lane& lane = lane_for(tile, placement.offset);
        // Can only grow, since the track was chosen because its last end is not after this start.
        // That keeps its events apart whatever order the samples come in.
        lane.last_end = placement.end;
        const ProfileStep& step = *sample.step;
        std::string& text = out_.text;
        open_complete_event(vek_profile::group_key(query_, tile, step).name, "sample", lane.tid,
                            placement.offset, placement.end);
        text += "\"physical_tile\":";
        append_number(text, tile);
        text += ",\"kind\":\"";
        text += vek_package::kind_label(step.kind);
        text += "\",\"kernel\":";
        vek_profile_io::append_json_string(text, step.kernel);
        text += ",\"operation\":";
        vek_profile_io::append_json_string(text, step.operation);
        text += ",\"phase\":";
        append_number(text, step.phase);
        text += ",\"epoch\":";
        append_number(text, step.epoch);
        text += ",\"metadata\":[";
        // Written as an array of name and value pairs, not as an object, so order and repeated
        // names survive.
        for (std::size_t i = 0; i < step.metadata.size(); ++i) {
            text += i == 0 ? "[" : ",[";
            vek_profile_io::append_json_string(text, step.metadata[i].name);
            text += ',';
            vek_profile_io::append_json_string(text, step.metadata[i].value);
            text += ']';
        }
        text += "],\"offset\":";
        append_number(text, placement.offset);
        text += ",\"duration\":";
        append_number(text, placement.sample_duration);
        if (step.kind == ProfileStepKind::Exchange) {
            // Worked out from the step alone, without the crop and clipping applied to the drawn
            // runs, so these counts can exceed the lengths of the role events.
            const vek_profile::ExchangeRoleCycles roles = vek_profile::exchange_role_cycles(
                step.exchange_activities, step.exchange_event_cycles);
            text += ",\"event_cycles\":";
            append_number(text, step.exchange_event_cycles);
            const std::pair<const char*, std::uint64_t> counts[] = {
                {",\"send\":", roles.send},
                {",\"receive\":", roles.receive},
                {",\"simultaneous\":", roles.simultaneous},
                {",\"partner_busy\":", roles.partner_busy},
                {",\"idle\":", roles.idle}};
            for (const auto& [key, value] : counts) {
                text += key;
                append_number(text, value);
            }
        }
        text += "}}";
        ++summary_.sample_events;

        // Comes after the sample event is closed, because naming a track below writes whole events
        // into the same text.
        timeline_segments(sample, timeline_.crop, segments_);
        // The exchange track is created with the first run to draw on it, so a track without runs
        // never gets one.
        if (!segments_.empty() && lane.exchange_tid == 0) {
            // Ids of overlap tracks lie above all tile numbers, so equality identifies the tile's
            // own track.
            const bool first_lane = lane.tid == tile;
            lane.exchange_tid = next_tid_++;
            std::string name = "tile " + std::to_string(tile);
            if (!first_lane) {
                // The position in the list equals the number given when the overlap track was
                // named, so its roles appear as, for example, "tile 7 overlap 1 exchange".
                name += " overlap " + std::to_string(&lane - lanes_[tile].data());
            }
            name_track(lane.exchange_tid, name + " exchange", sort_index(tile, first_lane ? 1 : 3));
        }
        for (const RoleSegment& segment : segments_) {
            open_complete_event(role_set_name(segment.roles), "exchange", lane.exchange_tid,
                                segment.start, segment.end);
            text += "\"offset\":";
            append_number(text, segment.start);
            text += ",\"duration\":";
            append_number(text, segment.end - segment.start);
            text += "}}";
            ++summary_.exchange_events;
        }
        // Flushed only after the sample and all its role events, so a piece can exceed 64 KiB but
        // does not break off within an event.
        out_.maybe_flush();
    }

    void write_other_data() {
        std::string& text = out_.text;
        text += "\"otherData\":{\"file\":";
        vek_profile_io::append_json_string(text, options_.profile_name);
        const std::pair<const char*, std::uint64_t> numbers[] = {
            {"clock_hz", vek_profile::clock_of(profile_)},
            {"tile_count", tile_count_},
            {"sample_count", sample_count_},
            {"matched_sample_count", summary_.matched_samples},
            {"profile_span_cycles", span_},
            {"sample_events", summary_.sample_events},
            {"exchange_events", summary_.exchange_events},
            {"events_left_out", summary_.events_left_out}};
        for (const auto& [key, value] : numbers) {
            text += ",\"";
            text += key;
            text += "\":";
            append_number(text, value);
        }
        // The key is present only when there was a cut; a cut at 0 is therefore still told apart
        // from none.
        if (summary_.cut_offset) {
            text += ",\"cut_offset\":";
            append_number(text, *summary_.cut_offset);
        }
        if (vek_profile::clock_of(profile_) == 0) {
            text += ",\"time_unit\":\"the profile has no clock: one cycle is shown as 1 us\"";
        }
        text += '}';
    }

    // The references are not copies, so the profile, query and options must outlive the writer; it
    // exists only for the length of one call.
    const Profile& profile_;
    const Query& query_;
    const TraceOptions& options_;
    Output out_;
    QueryTimeline timeline_;
    TraceSummary summary_;
    std::vector<std::uint32_t> tiles_;  // the tracks' tiles, ascending
    // For each tile its own track first, then its overlap tracks in order of creation.
    std::unordered_map<std::uint32_t, std::vector<Lane>> lanes_;
    std::vector<RoleSegment> segments_;  // reused for every exchange sample
    std::uint64_t next_tid_ = 0;         // the next tid for an overlap or exchange track
    // The latest end of a sample on the timeline, in cycles.
    std::uint64_t span_ = 0;
    std::uint64_t sample_count_ = 0;
    std::uint64_t tile_count_ = 0;
    std::uint64_t bound_ = 0;         // at least the number of events the query can give
    std::uint64_t total_events_ = 0;  // events of every matching sample, when there is a cut
};

}  // namespace

std::string trace_size_note(const TraceSummary& summary, std::uint64_t clock_hz,
                            std::string_view file) {
    const std::uint64_t written = summary.sample_events + summary.exchange_events;
    std::string note = "vek-profile: ";
    if (summary.cut_offset) {
        note += "trace cut to " + std::to_string(written) +
                " events (--max-events): samples from offset " +
                std::to_string(*summary.cut_offset) + " cycles";
        // Without a clock the cut can be given in cycles only.
        if (clock_hz > 0) {
            note += " (" +
                    time_with_unit(vek_profile::cycles_to_ms(*summary.cut_offset, clock_hz)) + ")";
        }
        note += " on are left out, " + std::to_string(summary.events_left_out) + " events; ";
    }
    note += "wrote " + byte_size_text(summary.bytes) + " (" + std::to_string(written) +
            " events) to " + std::string(file) +
            "; narrow it with --from/--to, --tile, --kind or --phase";
    // The event limit is suggested only if it has not already cut the trace.
    note += summary.cut_offset ? "\n" : ", or cap it with --max-events\n";
    return note;
}

TraceSummary write_trace(const ProfileReport& profile, const Query& query,
                         const TraceOptions& options, const TraceSink& sink) {
    // The writer is a template over the profile type, so this model and the compact store go
    // through the same code and differ only in the overloads it calls.
    return TraceWriter(profile, query, options, sink).write();
}

TraceSummary write_trace(const vek_package::ProfileStore& store, const Query& query,
                         const TraceOptions& options, const TraceSink& sink) {
    return TraceWriter(store, query, options, sink).write();
}

}  // namespace vek_profile_cli
