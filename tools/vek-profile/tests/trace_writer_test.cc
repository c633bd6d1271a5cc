// The trace document read back as a viewer would: valid JSON, every event inside the profile's
// span at the time its exact cycles give, events of one track nested, one "sample" event per
// sample the query matches, and a cut that keeps every sample before one point of the timeline.
#include "trace_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "check_runner/seeded_rng.h"
#include "html_report.h"
#include "json_reader.h"
#include "vek_profile/query.h"
#include "vek_profile_io/profile_reader.h"

namespace vek_profile_cli {
namespace {

using check_runner::SeededRng;
using check_runner::testing::JsonValue;
using vek_package::CycleSample;
using vek_package::ProfileExchangeActivity;
using vek_package::ProfileReport;
using vek_package::ProfileStepKind;
using vek_package::TileProfile;
using vek_profile::GroupBy;
using vek_profile::Query;

// 64 bits do not hold cycles times 10^12: 2^32 cycles already give about 4.3 * 10^21.
// `__extension__` keeps pedantic builds from warning about the non-standard type.
__extension__ typedef unsigned __int128 Wide;

struct Written {
    TraceSummary summary;
    std::string text;
};

// Collects the document in memory. The sink appends each piece at once, as a string_view does not
// own its characters, and returns true to ask for more.
Written trace_of(const ProfileReport& profile, const Query& query, TraceOptions options = {}) {
    Written written;
    written.summary = write_trace(profile, query, options, [&](std::string_view piece) {
        written.text += piece;
        return true;
    });
    return written;
}

std::uint64_t unsigned_of(const JsonValue* value) {
    if (value == nullptr || value->kind != JsonValue::Kind::Number) {
        ADD_FAILURE() << "expected a number";
        return 0;
    }
    // Parsed from the number's own text, which keeps all 64 bits; a detour through double would
    // lose digits above 2^53.
    return std::stoull(value->number_text);
}

std::string text_of(const JsonValue* value) {
    if (value == nullptr || value->kind != JsonValue::Kind::String) {
        ADD_FAILURE() << "expected a string";
        return {};
    }
    return value->text;
}

// The time of `cycles` as the writer must spell it: microseconds, rounded down to picoseconds.
Wide picoseconds(std::uint64_t cycles, std::uint64_t clock_hz) {
    // Without a clock one cycle is drawn as one microsecond. At 1 GHz 2 cycles are 2000 ps; at 3
    // Hz one cycle is 333333333333 ps, the remainder dropped.
    return clock_hz == 0 ? Wide{cycles} * 1'000'000
                         : Wide{cycles} * 1'000'000'000'000ull / clock_hz;
}

std::string microseconds_text(Wide picoseconds) {
    std::string text = std::to_string(static_cast<std::uint64_t>(picoseconds / 1'000'000));
    std::string fraction = std::to_string(static_cast<std::uint64_t>(picoseconds % 1'000'000));
    // A whole number of microseconds gets no decimal point. The check also guarantees a non-zero
    // digit, at which the trimming loop below stops.
    if (fraction != "0") {
        // The leading zeros are lost in to_string and have to come back: 2000 ps gives "2000",
        // padded to "002000" and trimmed to "002", so the result is "0.002".
        fraction.insert(0, 6 - fraction.size(), '0');
        while (fraction.back() == '0') {
            fraction.pop_back();
        }
        text += "." + fraction;
    }
    return text;
}

// One complete event, in cycles.
struct Interval {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// What a trace holds, read back and checked against the engine's answer to the same query.
struct ReadTrace {
    std::vector<std::tuple<std::uint32_t, std::uint64_t, std::uint32_t>> samples;  // tile, o, d
    std::set<std::string> sample_names;
    std::map<std::uint64_t, std::vector<Interval>> tracks;  // tid -> events
    std::map<std::uint64_t, std::string> track_names;
    std::uint64_t exchange_events = 0;
    // The offset of the sample each event belongs to (itself, or the one its role run lies in).
    std::vector<std::uint64_t> owners;
};

// Reads `text` and checks every invariant that does not depend on a cut.
ReadTrace read_and_check(const std::string& text, const ProfileReport& profile, const Query& query,
                         const std::string& context) {
    ReadTrace read;
    const vek_package::Result<JsonValue> document = check_runner::testing::read_json(text);
    if (!document) {
        ADD_FAILURE() << context << ": not JSON: " << document.error().message;
        return read;
    }
    // Asks the same query with both limits lifted, so that the report lists every match and every
    // group for the comparisons at the end.
    Query all = query;
    all.limit.reset();
    all.sample_limit = std::numeric_limits<std::size_t>::max();
    const vek_profile::QueryReport report = vek_profile::query(profile, all);

    const JsonValue* events = document->find("traceEvents");
    if (events == nullptr || events->kind != JsonValue::Kind::Array) {
        ADD_FAILURE() << context << ": no traceEvents array";
        return read;
    }
    std::set<std::uint64_t> sorted_tracks;
    std::vector<std::pair<std::uint64_t, Interval>> exchange;  // tid, interval
    for (const JsonValue& event : events->items) {
        const std::string phase = text_of(event.find("ph"));
        EXPECT_EQ(unsigned_of(event.find("pid")), 1u) << context;
        // Metadata events carry names and sort positions but no interval, so they are collected
        // for the track checks and skip everything below.
        if (phase == "M") {
            const std::string name = text_of(event.find("name"));
            if (name == "thread_name") {
                read.track_names[unsigned_of(event.find("tid"))] =
                    text_of(event.find("args")->find("name"));
            } else if (name == "thread_sort_index") {
                sorted_tracks.insert(unsigned_of(event.find("tid")));
            } else {
                EXPECT_EQ(name, "process_name") << context;
            }
            continue;
        }
        EXPECT_EQ(phase, "X") << context;
        const JsonValue* args = event.find("args");
        const std::uint64_t offset = unsigned_of(args->find("offset"));
        const std::uint64_t duration = unsigned_of(args->find("duration"));
        const std::uint64_t tid = unsigned_of(event.find("tid"));
        EXPECT_GT(duration, 0u) << context;
        // The args hold exact cycles, so the checks work on integers and the rounded times are
        // only compared as text.
        EXPECT_LE(offset + duration, report.profile_span_cycles) << context << ": outside the span";
        const Wide start = picoseconds(offset, profile.clock_hz);
        EXPECT_EQ(event.find("ts")->number_text, microseconds_text(start)) << context;
        // The duration is the difference of two rounded times, not a rounded duration, so that an
        // event ends exactly where its neighbour starts. At 3 Hz the cycle from 2 to 3 runs from
        // 666666666666 to 1000000000000 ps and lasts 333333333334, one more than 1 cycle rounded
        // down by itself.
        EXPECT_EQ(event.find("dur")->number_text,
                  microseconds_text(picoseconds(offset + duration, profile.clock_hz) - start))
            << context;
        read.tracks[tid].push_back({offset, offset + duration});
        const std::string category = text_of(event.find("cat"));
        if (category == "sample") {
            read.samples.emplace_back(
                static_cast<std::uint32_t>(unsigned_of(args->find("physical_tile"))), offset,
                static_cast<std::uint32_t>(duration));
            read.sample_names.insert(text_of(event.find("name")));
            read.owners.push_back(offset);
        } else {
            EXPECT_EQ(category, "exchange") << context;
            ++read.exchange_events;
            // Role runs are set aside, because finding their sample needs the names and sorted
            // intervals of all tracks, which are complete only after this loop.
            exchange.push_back({tid, {offset, offset + duration}});
        }
    }

    // Every track is named and sorted; events of one track nest (here: never overlap).
    for (auto& [tid, intervals] : read.tracks) {
        EXPECT_EQ(read.track_names.count(tid), 1u) << context << ": tid " << tid;
        EXPECT_EQ(sorted_tracks.count(tid), 1u) << context << ": tid " << tid;
        // Orders by start and puts the longer event first at equal starts, so that an enclosing
        // event comes before those inside it.
        std::sort(intervals.begin(), intervals.end(), [](const Interval& a, const Interval& b) {
            return a.start != b.start ? a.start < b.start : a.end > b.end;
        });
        std::vector<Interval> open;
        for (const Interval& interval : intervals) {
            // `open` is the stack of events enclosing the current start. Ends are exclusive, so an
            // event that ends just where the next one starts is closed first. For [0, 10), [2, 5),
            // [4, 8) the second is still open at 4, and the third fails because 8 lies beyond 5.
            while (!open.empty() && open.back().end <= interval.start) {
                open.pop_back();
            }
            EXPECT_TRUE(open.empty() || interval.end <= open.back().end)
                << context << ": tid " << tid << " [" << interval.start << ", " << interval.end
                << ") crosses [" << open.back().start << ", " << open.back().end << ")";
            open.push_back(interval);
        }
    }
    // A role run lies inside a sample of the track its exchange track stands beside.
    std::map<std::string, std::uint64_t> tid_of_name;
    for (const auto& [tid, name] : read.track_names) {
        tid_of_name[name] = tid;
    }
    for (const auto& [tid, interval] : exchange) {
        const std::string name = read.track_names[tid];
        const std::string suffix = " exchange";
        // Requires text before the suffix: "tile 7 exchange" leads to "tile 7", while a bare "
        // exchange" is rejected.
        const bool named = name.size() > suffix.size() &&
                           name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
        const auto beside =
            tid_of_name.find(name.substr(0, named ? name.size() - suffix.size() : 0));
        if (!named || beside == tid_of_name.end()) {
            ADD_FAILURE() << context << ": " << name << " stands beside no tile track";
            return read;
        }
        const std::vector<Interval>& samples = read.tracks[beside->second];
        // The intervals were sorted above, so this picks the earliest sample that encloses the
        // run. Its start is recorded as the owner, since a cut keeps or drops a role run together
        // with its sample.
        const auto owner = std::find_if(samples.begin(), samples.end(), [&](const Interval& s) {
            return s.start <= interval.start && interval.end <= s.end;
        });
        if (owner == samples.end()) {
            ADD_FAILURE() << context << ": a role run outside every sample";
            return read;
        }
        read.owners.push_back(owner->start);
    }

    // The sample events are the query's matches, with their exact cycles and group names.
    std::vector<std::tuple<std::uint32_t, std::uint64_t, std::uint32_t>> expected;
    for (const vek_profile::SampleRecord& sample : report.samples) {
        expected.emplace_back(sample.physical_tile, sample.offset, sample.duration);
    }
    std::set<std::string> group_names;
    for (const vek_profile::GroupSummary& group : report.groups) {
        group_names.insert(group.name);
    }
    // Confirms that lifting the limits worked: the report lists as many samples as it counted.
    EXPECT_EQ(report.matched_sample_count, expected.size()) << context;
    std::sort(expected.begin(), expected.end());
    std::sort(read.samples.begin(), read.samples.end());
    // A cut trace has fewer samples and cannot be compared as a whole; the cut test checks it by
    // its owners and counts.
    if (read.samples.size() == expected.size()) {  // uncut
        EXPECT_EQ(read.samples, expected) << context;
        EXPECT_EQ(read.sample_names, group_names) << context;
    }
    const JsonValue* other = document->find("otherData");
    EXPECT_TRUE(other != nullptr && other->kind == JsonValue::Kind::Object) << context;
    if (other != nullptr) {
        // These totals describe the whole query, also when the trace is cut, so they are checked
        // in both cases.
        EXPECT_EQ(unsigned_of(other->find("matched_sample_count")), report.matched_sample_count)
            << context;
        EXPECT_EQ(unsigned_of(other->find("profile_span_cycles")), report.profile_span_cycles)
            << context;
    }
    return read;
}

// A profile of every shape the writer must survive: counter wrap, zero-length samples, samples
// that overlap or run backwards on one tile, repeated tile numbers, exchange steps whose windows
// reach past the sample, tile numbers up to 2^32 - 1.
ProfileReport random_profile(SeededRng& rng) {
    // 0 stands for no clock, 3 Hz makes times that do not divide evenly, and at 7 * 10^12 Hz a
    // cycle is shorter than a picosecond, so 1 cycle is rounded down to 0.
    static const std::uint64_t kClocks[] = {0, 3, 1'000'000'000, 1'330'000'000, 7'000'000'000'000};
    ProfileReport profile;
    profile.clock_hz = kClocks[rng.below(std::size(kClocks))];
    const std::size_t tiles = rng.size_closed(0, 6);
    const bool large_tiles = rng.below(4) == 0;
    // One time in three the counters start within 300 cycles of 2^32, so that samples run across
    // the wrap.
    const std::uint32_t base =
        rng.below(3) == 0 ? 0xFFFFFFFFu - rng.u32_closed(0, 300) : rng.u32_closed(0, 5000);
    for (std::size_t t = 0; t < tiles; ++t) {
        TileProfile tile;
        // Up to six tiles draw from 0..9, or from the top four 32-bit numbers, so the same tile
        // number often occurs twice in a profile.
        tile.physical_tile =
            large_tiles ? 0xFFFFFFFFu - rng.u32_closed(0, 3) : rng.u32_closed(0, 9);
        // Tiles start up to 40 cycles apart, which makes the shared clock differ from the per-tile
        // timeline.
        std::uint32_t cursor = base + rng.u32_closed(0, 40);
        const std::size_t samples = rng.size_closed(0, 12);
        for (std::size_t s = 0; s < samples; ++s) {
            CycleSample sample;
            sample.step.kind = static_cast<ProfileStepKind>(rng.u8_half_open(0, 4));
            sample.step.phase = rng.u32_closed(0, 3);
            sample.step.epoch = rng.u32_closed(0, 1);
            sample.step.kernel = std::string(rng.below(3), static_cast<char>('a' + rng.below(2)));
            sample.step.operation = "op " + std::to_string(rng.below(4));
            if (rng.below(2) == 0) {
                sample.step.metadata.push_back({"block", std::to_string(rng.below(3))});
            }
            if (sample.step.kind == ProfileStepKind::Exchange) {
                sample.step.exchange_event_cycles = rng.u32_closed(0, 60);
                for (std::size_t a = rng.size_closed(0, 5); a > 0; --a) {
                    ProfileExchangeActivity activity;
                    activity.kind = static_cast<vek_package::ProfileExchangeActivityKind>(
                        rng.u8_half_open(0, 3));
                    activity.start_cycle = rng.u32_closed(0, 70);
                    // Start and end are drawn independently: an activity may be empty, run
                    // backwards, or reach past both the event's 0 to 60 cycles and the end of the
                    // sample.
                    activity.end_cycle = rng.u32_closed(0, 70);
                    sample.step.exchange_activities.push_back(activity);
                }
            }
            const std::uint64_t shape = rng.below(10);
            if (shape == 0) {  // overlaps the previous sample or starts before it
                // The counter is unsigned, so going back below 0 wraps round to the top of the
                // 32-bit range.
                cursor -= rng.u32_closed(0, 30);
            } else if (shape == 1) {
                cursor += rng.u32_closed(1, 20);  // a gap
            }
            sample.start_cycle = cursor;
            // About one sample in eight has no length. Such samples must not become events, as
            // read_and_check requires a duration above 0.
            sample.end_cycle = cursor + (rng.below(8) == 0 ? 0 : rng.u32_closed(1, 50));
            // The next sample starts here unless its shape moves it, so most neighbours touch
            // without a gap.
            cursor = sample.end_cycle;
            tile.samples.push_back(sample);
        }
        profile.tiles.push_back(tile);
    }
    return profile;
}

// Sets at most one filter per query, and sometimes none. The values match what random_profile
// draws: the key "block" with values 0 to 2, operations "op 0" to "op 3", tiles 0 to 9. The
// metadata key is filled in for every grouping, so that the grouping by metadata has one to use.
Query random_query(SeededRng& rng) {
    Query query;
    query.group_by = static_cast<GroupBy>(rng.u8_half_open(0, 6));
    query.metadata_key = "block";
    query.shared_clock = rng.below(2) == 0;
    switch (rng.below(6)) {
        case 0:
            query.kind = static_cast<ProfileStepKind>(rng.u8_half_open(0, 4));
            break;
        case 1:
            query.tiles = {rng.u32_closed(0, 9), rng.u32_closed(0, 9)};
            break;
        case 2:
            query.at_offset = rng.u64_closed(0, 100);
            break;
        case 3:
            query.metadata.push_back({"block", std::string("1")});
            break;
        case 4:
            query.operation_contains = "op 1";
            break;
        default:
            break;
    }
    return query;
}

TEST(Trace, HoldsTheInvariantsOnTheExamples) {
    const char* names[] = {"format_tour.json",
                           "groups_parallel_samples_by_kernel.json",
                           "filters_by_normalized_time_and_metadata_across_counter_wrap.json",
                           "crop_common_initial_entry_span.json",
                           "common_origin_does_not_turn_first_exchange_skew_into_later_skew.json",
                           "phase_cycles_include_sequential_repeated_operations.json"};
    for (const char* name : names) {
        auto loaded = vek_profile_io::read_profile_file(std::string(VEK_EXAMPLES_DIR) + "/" + name);
        ASSERT_TRUE(loaded.ok()) << name;
        const ProfileReport& profile = loaded.value();
        for (const bool shared_clock : {false, true}) {
            Query query;
            query.shared_clock = shared_clock;
            const Written written = trace_of(profile, query, {name});
            EXPECT_TRUE(written.summary.complete);
            const ReadTrace read = read_and_check(written.text, profile, query, name);
            // The summary's counts must agree with the events read back from the text, not merely
            // with each other.
            EXPECT_EQ(written.summary.sample_events, read.samples.size()) << name;
            EXPECT_EQ(written.summary.exchange_events, read.exchange_events) << name;
            EXPECT_EQ(written.summary.events_left_out, 0u) << name;
            EXPECT_FALSE(written.summary.cut_offset) << name;
        }
    }
}

TEST(Trace, TheFormatTourDrawsItsExchangeRolesBesideItsTile) {
    auto loaded =
        vek_profile_io::read_profile_file(std::string(VEK_EXAMPLES_DIR) + "/format_tour.json");
    ASSERT_TRUE(loaded.ok());
    // Overlapping windows are split where the set of roles changes. Send 2..5 and receive 4..8
    // give send alone for 2..4 (ts 0.002, dur 0.002 at 1 GHz) and both from 4. The totals count
    // the shared cycle in both roles: 3 + 4 - 1 + 1 busy cycles and 3 idle ones make 10.
    const Written written = trace_of(loaded.value(), Query{}, {"tour"});
    // Tile 7's window: send 2..5, receive 4..8, partner busy 8..9 (see the exchange table).
    for (const char* expected :
         {R"({"name":"send","cat":"exchange","ph":"X","pid":1,"tid":101,"ts":0.002,"dur":0.002,)",
          R"({"name":"send + receive","cat":"exchange","ph":"X","pid":1,"tid":101,"ts":0.004,)",
          R"({"ph":"M","name":"thread_name","pid":1,"tid":101,"args":{"name":"tile 7 exchange"}})",
          R"("send":3,"receive":4,"simultaneous":1,"partner_busy":1,"idle":3})"}) {
        EXPECT_NE(written.text.find(expected), std::string::npos) << expected;
    }
}

TEST(Trace, HoldsTheInvariantsOnRandomProfilesAndQueries) {
    // A fixed seed repeats the same profiles on each run, and the context names the iteration to
    // look at when one fails.
    const std::uint64_t seed = 0x7472616365;
    SeededRng rng(seed);
    for (int iteration = 0; iteration < 400; ++iteration) {
        const ProfileReport profile = random_profile(rng);
        const Query query = random_query(rng);
        const std::string context =
            "seed " + std::to_string(seed) + " iteration " + std::to_string(iteration);
        const Written written = trace_of(profile, query, {"random.json"});
        ASSERT_TRUE(written.summary.complete) << context;
        const ReadTrace read = read_and_check(written.text, profile, query, context);
        ASSERT_EQ(written.summary.events_left_out, 0u) << context;
        ASSERT_EQ(written.summary.sample_events, read.samples.size()) << context;
        // The EXPECT checks inside read_and_check do not end the test, so it stops here after the
        // first bad iteration instead of repeating the failure up to 400 times.
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
}

// The writer and the HTML report accept a full report or the compact store made from it. Both must
// give the same text character for character, so a change to one path has to be matched in the
// other.
TEST(Pictures, TheCompactModelGivesTheSameTraceAndReport) {
    const std::uint64_t seed = 0x73746F7265;
    SeededRng rng(seed);
    for (int iteration = 0; iteration < 300; ++iteration) {
        const ProfileReport profile = random_profile(rng);
        const vek_package::ProfileStore store = vek_package::store_from_report(profile);
        Query query = random_query(rng);
        // One time in three the query keeps at most 0, 1 or 2 groups, which lets the comparison
        // cover limited reports too.
        query.limit = rng.below(3) == 0 ? std::optional<std::size_t>(rng.below(3)) : std::nullopt;
        // Half of the runs use a budget of 5 events, so the cut is compared between the two models
        // as well.
        const TraceOptions options{"random.json", rng.below(2) == 0 ? 5 : kDefaultMaxTraceEvents};
        const std::string context =
            "seed " + std::to_string(seed) + " iteration " + std::to_string(iteration);
        std::string from_store;
        const TraceSummary summary =
            write_trace(store, query, options, [&](std::string_view piece) {
                from_store += piece;
                return true;
            });
        const Written from_report = trace_of(profile, query, options);
        ASSERT_EQ(from_store, from_report.text) << context;
        ASSERT_EQ(summary.events_left_out, from_report.summary.events_left_out) << context;
        ASSERT_EQ(html_report(store, query, {"random.json"}),
                  html_report(profile, query, {"random.json"}))
            << context;
    }
}

TEST(Trace, ACutKeepsEverySampleBeforeTheLatestPointTheBudgetAllows) {
    const std::uint64_t seed = 0x637574;
    SeededRng rng(seed);
    int cuts = 0;
    for (int iteration = 0; iteration < 400; ++iteration) {
        const ProfileReport profile = random_profile(rng);
        const Query query = random_query(rng);
        const std::string context =
            "seed " + std::to_string(seed) + " iteration " + std::to_string(iteration);
        // The uncut trace is the reference: the owners of its events tell how many events any cut
        // point would keep.
        const Written whole = trace_of(profile, query, {"random.json"});
        std::vector<std::uint64_t> owners =
            read_and_check(whole.text, profile, query, context).owners;
        std::sort(owners.begin(), owners.end());
        // Counts the events whose sample starts before `offset`. With owners 0, 0, 0, 20, 30 the
        // result is 3 for 20 and 4 for 21.
        const auto events_before = [&](std::uint64_t offset) {
            return static_cast<std::uint64_t>(
                std::lower_bound(owners.begin(), owners.end(), offset) - owners.begin());
        };

        TraceOptions options{"random.json", rng.u64_closed(0, 20)};
        const Written cut = trace_of(profile, query, options);
        const ReadTrace read = read_and_check(cut.text, profile, query, context);
        const std::uint64_t written = cut.summary.sample_events + cut.summary.exchange_events;
        ASSERT_EQ(written, read.samples.size() + read.exchange_events) << context;
        ASSERT_LE(written, options.max_events) << context;
        // Nothing goes missing unreported: events written and events left out add up to the uncut
        // trace.
        ASSERT_EQ(written + cut.summary.events_left_out, owners.size()) << context;
        // No cut offset means that the budget sufficed, so the trace has to be whole.
        if (!cut.summary.cut_offset) {
            ASSERT_EQ(written, owners.size()) << context;
            continue;
        }
        ++cuts;
        const std::uint64_t at = *cut.summary.cut_offset;
        ASSERT_EQ(written, events_before(at)) << context << " cut at " << at;
        // The cut is as late as possible: one cycle later would exceed the budget. With owners 0,
        // 0, 0, 20, 30 and a budget of 3 the cut is at 20, as 21 would bring 4 events. With a
        // budget of 2 it is at 0 and nothing is written, because samples starting together, with
        // their role runs, are kept or dropped as one.
        ASSERT_GT(events_before(at + 1), options.max_events) << context << " cut at " << at;
        for (const auto& [tile, offset, duration] : read.samples) {
            ASSERT_LT(offset, at) << context;
        }
    }
    EXPECT_GT(cuts, 100);  // the table above exercised the cut, not only the uncut path
}

TEST(Trace, ACutOfALargeSpanRefinesDownToOneCycle) {
    // Samples at offsets 0, 1, 2 and 2^32 - 10: the first bucket holds three of them.
    ProfileReport profile;
    profile.clock_hz = 1'000'000'000;
    TileProfile tile;
    // The last start, 2^32 - 10, stretches the span to nearly the whole counter range, while the
    // cut has to fall between neighbours one cycle apart.
    for (const std::uint32_t start : {0u, 1u, 2u, 0xFFFFFFF6u}) {
        CycleSample sample;
        sample.start_cycle = start;
        sample.end_cycle = start + 1;
        tile.samples.push_back(sample);
    }
    profile.tiles.push_back(tile);
    const Written written = trace_of(profile, Query{}, {"wide.json", 2});
    // A budget of 2 keeps the samples at 0 and 1. Cutting at 3 would keep three, so 2 is the
    // latest point allowed.
    EXPECT_EQ(written.summary.cut_offset, std::optional<std::uint64_t>(2));
    EXPECT_EQ(written.summary.sample_events, 2u);
    EXPECT_EQ(written.summary.events_left_out, 2u);
    // The size is spelled in plain bytes because this small document stays under 1000; a longer
    // one would be given in kB and need another expected text.
    EXPECT_EQ(trace_size_note(written.summary, profile.clock_hz, "wide.json"),
              "vek-profile: trace cut to 2 events (--max-events): samples from offset 2 cycles "
              "(2.00 ns) on are left out, 2 events; wrote " +
                  std::to_string(written.summary.bytes) +
                  " bytes (2 events) to wide.json; narrow it with --from/--to, --tile, --kind or "
                  "--phase\n");
}

TEST(Trace, SizeNoteOfATraceThatWasNotCut) {
    struct Case {
        std::uint64_t bytes;
        // Sizes below 10 of a unit get one decimal, larger ones none, decided after rounding: 9949
        // is 9.9 kB, 9950 would be 10.0 and becomes 10 kB. In the same way 999950000 rounds up to
        // 1000 MB and is shown as 1.0 GB.
        const char* size;
    } cases[] = {
        {999, "999 bytes"},        {1000, "1.0 kB"},        {9949, "9.9 kB"},
        {9950, "10 kB"},           {426'300'000, "426 MB"}, {999'950'000, "1.0 GB"},
        {4'300'000'000, "4.3 GB"},
    };
    for (const Case& c : cases) {
        TraceSummary summary;
        // `cut_offset` stays unset, so the note has no sentence about a cut and suggests
        // --max-events as a further way to shrink the file.
        summary.complete = true;
        summary.sample_events = 1'000'000;
        summary.exchange_events = 670'000;
        summary.bytes = c.bytes;
        EXPECT_EQ(trace_size_note(summary, 1'000'000'000, "big-trace.json"),
                  std::string("vek-profile: wrote ") + c.size +
                      " (1670000 events) to big-trace.json; narrow it with --from/--to, --tile, "
                      "--kind or --phase, or cap it with --max-events\n")
            << c.bytes;
    }
}

// Puts each text wherever a profile or caller can supply one: kernel, operation, metadata key and
// value, and file name. Comparing after parsing shows that escaping neither loses nor changes a
// character.
TEST(Trace, CarriesHostileTextsExactlyInValidJson) {
    const std::string texts[] = {"</script><script>alert(1)</script>",
                                 "<img src=x onerror=alert(1)>",
                                 "\"quoted\" 'single'",
                                 "]]>",
                                 "line\xE2\x80\xA8separator",
                                 "back\\slash\ttab\x01"};
    ProfileReport profile;
    profile.clock_hz = 1'000'000'000;
    TileProfile tile;
    std::uint32_t at = 0;
    for (const std::string& text : texts) {
        CycleSample sample;
        sample.step.kernel = text;
        sample.step.operation = text;
        sample.step.metadata = {{text, text}};
        // The samples follow each other in steps of 10 cycles, so their events come out in the
        // order of `texts`; the loop below relies on that when it matches them by position.
        sample.start_cycle = at;
        sample.end_cycle = at + 10;
        at += 10;
        tile.samples.push_back(sample);
    }
    profile.tiles.push_back(tile);
    for (const std::string& name : texts) {
        const Written written = trace_of(profile, Query{}, {name});
        const auto document = check_runner::testing::read_json(written.text);
        ASSERT_TRUE(document) << document.error().message;
        const JsonValue& events = *document->find("traceEvents");
        // The file name appears twice: in the args of the first event and under otherData.
        EXPECT_EQ(text_of(events.items[0].find("args")->find("name")), name);
        EXPECT_EQ(text_of(document->find("otherData")->find("file")), name);
        std::size_t seen = 0;
        for (const JsonValue& event : events.items) {
            if (text_of(event.find("ph")) != "X") {
                continue;
            }
            const JsonValue* args = event.find("args");
            const std::string& text = texts[seen++];
            EXPECT_EQ(text_of(event.find("name")), text);
            EXPECT_EQ(text_of(args->find("kernel")), text);
            EXPECT_EQ(text_of(args->find("operation")), text);
            // Metadata is written as an array of [key, value] pairs, so item 0 holds the key and
            // item 1 the value.
            EXPECT_EQ(text_of(&args->find("metadata")->items[0].items[0]), text);
            EXPECT_EQ(text_of(&args->find("metadata")->items[0].items[1]), text);
        }
        // Guards the loop above, which would pass without checking anything if no complete event
        // were found.
        EXPECT_EQ(seen, std::size(texts));
    }
}

// A sink that returns false, as on a failed write, ends the work: the summary is marked incomplete
// and no further piece is offered. The 5000 samples give the writer plenty left to send after the
// refusal, so a second call would show up in `pieces`.
TEST(Trace, StopsWhenTheSinkRefuses) {
    ProfileReport profile;
    profile.clock_hz = 1;
    TileProfile tile;
    CycleSample sample;
    sample.end_cycle = 5;
    tile.samples.assign(5000, sample);
    profile.tiles.push_back(tile);
    int pieces = 0;
    const TraceSummary summary = write_trace(profile, Query{}, {"x"}, [&](std::string_view) {
        ++pieces;
        return false;
    });
    EXPECT_FALSE(summary.complete);
    EXPECT_EQ(pieces, 1);
}

}  // namespace
}  // namespace vek_profile_cli
