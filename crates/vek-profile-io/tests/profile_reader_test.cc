/*
 * Feeds JSON text, files, pipes and devices to the profile reader and checks either the profile it
 * yields or the exact error line it gives. Small builders splice a sample or a step into an
 * otherwise valid document, so that a case differs from a good file in one place. The outcome
 * helpers then flatten a parse result into one string, which lets accepted and refused inputs go
 * through the same comparison. Much of the code repeats one parse with other thread counts and
 * piece sizes, with other field orders or through a pipe, and demands the same outcome as a plain
 * reference run. Random damage is drawn from fixed seeds, and failure messages name the round, so
 * a failing input can be produced again.
 */
#include "vek_profile_io/profile_reader.h"

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "check_runner/seeded_rng.h"
#include "random_profile_text.h"
#include "vek_profile_io/profile_writer.h"

namespace vek_profile_io {
namespace {

using vek_package::CycleSample;
using vek_package::ProfileExchangeActivityKind;
using vek_package::ProfileReport;
using vek_package::ProfileStep;
using vek_package::ProfileStepKind;
using vek_package::ProfileStore;
using vek_package::report_from_store;

// The error line of `text`, or "accepted" when the reader took it.
std::string outcome(const std::string& text) {
    // The second argument only labels the text. It comes back as the start of the error line,
    // which is why the expected lines for in-memory text begin with "bad.json: ".
    const vek_package::Result<vek_package::ProfileReport> result = parse_profile(text, "bad.json");
    if (!result.ok()) {
        const vek_package::Error& error = result.error();
        return error_line(error);
    }
    return "accepted";
}

// A valid profile with one tile and one sample; `sample` and `extra` are spliced in.
std::string profile_with_sample(const std::string& sample, const std::string& extra = "") {
    // The table holds one entry, so step index 0 resolves and 1 is the first index refused. With
    // `extra` empty, 95 bytes stand before the sample, which therefore starts at column 96. A
    // 45-byte sample such as {"step": 0, "start_cycle": 1, "end_cycle": 2} ends at column 140, and
    // whatever follows one separator is at column 142, the place several cases expect. A non-empty
    // `extra` has to bring its own trailing comma.
    return R"({"clock_hz": 1000, "steps": [{"kind": "exchange"}], )" + extra +
           R"("tiles": [{"physical_tile": 2, "samples": [)" + sample + "]}]}";
}

// Writes `step` in place of a table index, so that faults inside it are reported below
// /tiles/0/samples/0/step.
std::string profile_with_step(const std::string& step) {
    // The sample around the step stays valid (cycles 1 to 2), so an error can come only from the
    // step text itself.
    return profile_with_sample(R"({"step": )" + step + R"(, "start_cycle": 1, "end_cycle": 2})");
}

// Compares whole error lines, so the path, the wording and the place are all fixed. Columns count
// bytes from 1: a second byte-order mark sits after the three bytes of the first and is reported
// at column 4. When a fault follows a complete value, the path still names that field: in
// {"clock_hz": 1 "tiles": []} the quote at column 16 is reported under /clock_hz.
TEST(ParseProfile, RefusesEachViolationWithItsErrorLine) {
    // Some texts are ordinary literals rather than raw ones because they hold real control
    // characters or bytes given as hex escapes. Where a digit follows such an escape the literal
    // is split in two, since a hex escape would otherwise take the digit as part of itself.
    struct Case {
        const char* name;
        std::string text;
        // Either the full line or a line with "..." standing for words that are not compared. The
        // loop below looks for the first "..." only, so an expected line can leave out one
        // stretch.
        std::string expected;
    } cases[] = {
        // Malformed JSON.
        {"empty file", "", "bad.json: /: expected a JSON object, got an empty file"},
        {"blank file", " \n\t", "bad.json: /: expected a JSON object, got an empty file"},
        {"document is an array", "[1, 2]", "bad.json: /: expected a JSON object, got an array"},
        {"not json at all", "nonsense",
         "bad.json: /: expected well-formed JSON: expected a JSON object, got 'n' (line 1, column "
         "1)"},
        {"truncated", R"({"clock_hz": 1, "tiles": [)",
         "bad.json: /: expected well-formed JSON: the file ends inside an object or array (line "
         "1, column 27)"},
        {"missing comma", R"({"clock_hz": 1 "tiles": []})",
         "bad.json: /clock_hz: expected well-formed JSON: expected ',' or '}' after a field, got "
         "'\"' (line 1, column 16)"},
        {"missing comma on a later line", "{\n  \"clock_hz\": 1\n  \"tiles\": []\n}",
         "bad.json: /clock_hz: expected well-formed JSON: expected ',' or '}' after a field, got "
         "'\"' (line 3, column 3)"},
        {"bare word after a newline", "{\"clock_hz\":\none, \"tiles\": []}",
         "bad.json: /clock_hz: expected well-formed JSON: ... (line 2, column 1)"},
        {"trailing comma", R"({"clock_hz": 1, "tiles": [],})",
         "bad.json: /tiles: expected well-formed JSON: expected a field name in double quotes, "
         "got '}' (line 1, column 29)"},
        {"missing colon", R"({"clock_hz" 1, "tiles": []})",
         "bad.json: /: expected well-formed JSON: expected ':' after a field name, got '1' (line "
         "1, column 13)"},
        {"extra closing brace", R"({"clock_hz": 1, "tiles": []}})",
         "bad.json: /: expected the end of the file after the profile object, got '}' (line 1, "
         "column 29)"},
        {"comma in place of colon", R"({"clock_hz", 1, "tiles": []})",
         "bad.json: /: expected well-formed JSON: expected ':' after a field name, got ',' (line "
         "1, column 12)"},
        {"missing value", R"({"clock_hz": , "tiles": []})",
         "bad.json: /clock_hz: expected well-formed JSON: expected a value, got ',' (line 1, "
         "column 14)"},
        {"bare word", R"({"clock_hz": one, "tiles": []})",
         "bad.json: /clock_hz: expected well-formed JSON: ... (line 1, column 14)"},
        {"unterminated string", R"({"clock_hz": 1, "tiles": [], "format": "vek})",
         "bad.json: /: expected well-formed JSON: the file ends inside a string (line 1, column "
         "45)"},
        {"array element missing comma",
         R"({"clock_hz": 1, "tiles": [{"physical_tile": 0, "samples": []} {"physical_tile": 1, "samples": []}]})",
         "bad.json: /tiles/1: expected well-formed JSON: expected ',' or ']' after an array "
         "element, got '{' (line 1, column 63)"},
        {"sample missing comma",
         profile_with_sample(
             R"({"step": 0, "start_cycle": 1, "end_cycle": 2} {"step": 0, "start_cycle": 1, "end_cycle": 2})"),
         "bad.json: /tiles/0/samples/1: expected well-formed JSON: ... (line 1, column 142)"},
        {"sample array trailing comma",
         profile_with_sample(R"({"step": 0, "start_cycle": 1, "end_cycle": 2},)"),
         "bad.json: /tiles/0/samples/1: expected well-formed JSON: expected a value after ',', "
         "got ']' (line 1, column 142)"},
        {"sample array leading comma",
         profile_with_sample(R"(, {"step": 0, "start_cycle": 1, "end_cycle": 2})"),
         "bad.json: /tiles/0/samples/0: expected well-formed JSON: expected a value before ',' "
         "(line 1, column 96)"},
        {"trailing content", R"({"clock_hz": 1, "tiles": []} {})",
         "bad.json: /: expected the end of the file after the profile object, got '{' (line 1, "
         "column 30)"},
        {"trailing array", R"({"clock_hz": 1, "tiles": []} [)",
         "bad.json: /: expected the end of the file after the profile object, got '[' (line 1, "
         "column 30)"},
        {"trailing text on a later line", "{\"clock_hz\": 1, \"tiles\": []}\n\n  x",
         "bad.json: /: expected the end of the file after the profile object, got 'x' (line 3, "
         "column 3)"},
        {"byte-order mark after a blank", " \xEF\xBB\xBF{\"clock_hz\": 1, \"tiles\": []}",
         "bad.json: /: expected well-formed JSON: expected a JSON object, got a UTF-8 byte-order "
         "mark (allowed only as the first bytes of the file) (line 1, column 2)"},
        {"byte-order mark before a field", "{\xEF\xBB\xBF\"clock_hz\": 1, \"tiles\": []}",
         "bad.json: /: expected well-formed JSON: expected a field name in double quotes, got a "
         "UTF-8 byte-order mark (allowed only as the first bytes of the file) (line 1, column 2)"},
        {"byte-order mark before a value",
         "{\"clock_hz\": \xEF\xBB\xBF"
         "1, \"tiles\": []}",
         "bad.json: /clock_hz: expected well-formed JSON: got a UTF-8 byte-order mark (allowed "
         "only as the first bytes of the file) (line 1, column 14)"},
        {"second byte-order mark", "\xEF\xBB\xBF\xEF\xBB\xBF{\"clock_hz\": 1, \"tiles\": []}",
         "bad.json: /: expected well-formed JSON: expected a JSON object, got a UTF-8 byte-order "
         "mark (allowed only as the first bytes of the file) (line 1, column 4)"},
        {"unescaped control character", "{\"clock_hz\": 1, \"tiles\": [], \"format\": \"a\tb\"}",
         "bad.json: /: expected well-formed JSON: a string holds an unescaped control "
         "character (line 1, column 42)"},
        {"invalid utf-8", "{\"clock_hz\": 1, \"tiles\": [], \"format\": \"\xff\"}",
         "bad.json: /: expected valid UTF-8 text (line 1, column 41)"},
        {"invalid utf-8 in a field name", "{\"clock_hz\": 1, \"tiles\": [], \"\xff\": 1}",
         "bad.json: /: expected valid UTF-8 text (line 1, column 31)"},
        {"malformed number", R"({"clock_hz": 012, "tiles": []})",
         "bad.json: /clock_hz: expected well-formed JSON: malformed number, got 012 (line 1, "
         "column 14)"},
        {"bad escape", profile_with_step(R"({"operation": "a\qb"})"),
         "bad.json: /tiles/0/samples/0/step/operation: expected well-formed JSON: ..."},
        // Missing required fields.
        {"missing clock_hz", R"({"tiles": []})", "bad.json: /clock_hz: missing required field"},
        {"missing tiles", R"({"clock_hz": 1})", "bad.json: /tiles: missing required field"},
        {"missing physical_tile", R"({"clock_hz": 1, "tiles": [{"samples": []}]})",
         "bad.json: /tiles/0/physical_tile: missing required field"},
        {"missing samples", R"({"clock_hz": 1, "tiles": [{"physical_tile": 0}]})",
         "bad.json: /tiles/0/samples: missing required field"},
        {"missing end_cycle", profile_with_sample(R"({"step": 0, "start_cycle": 1})"),
         "bad.json: /tiles/0/samples/0/end_cycle: missing required field"},
        {"missing step", profile_with_sample(R"({"start_cycle": 1, "end_cycle": 2})"),
         "bad.json: /tiles/0/samples/0/step: missing required field"},
        {"missing metadata value", profile_with_step(R"({"metadata": [{"name": "block"}]})"),
         "bad.json: /tiles/0/samples/0/step/metadata/0/value: missing required field"},
        {"missing activity kind",
         profile_with_step(R"({"exchange_activities": [{"start_cycle": 0, "end_cycle": 4}]})"),
         "bad.json: /tiles/0/samples/0/step/exchange_activities/0/kind: missing required field"},
        // Wrong types.
        {"clock_hz as text", R"({"clock_hz": "1000", "tiles": []})",
         "bad.json: /clock_hz: expected an unsigned 64-bit integer, got a string"},
        {"tiles as object", R"({"clock_hz": 1, "tiles": {}})",
         "bad.json: /tiles: expected an array of tiles, got an object"},
        {"tile as array", R"({"clock_hz": 1, "tiles": [[]]})",
         "bad.json: /tiles/0: expected a tile object, got an array"},
        {"step as boolean", profile_with_step("true"),
         "bad.json: /tiles/0/samples/0/step: expected an index into \"steps\" or a step "
         "object, got a boolean"},
        {"operation as number", profile_with_step(R"({"operation": 3})"),
         "bad.json: /tiles/0/samples/0/step/operation: expected a string, got a number"},
        {"phase as null", profile_with_step(R"({"phase": null})"),
         "bad.json: /tiles/0/samples/0/step/phase: expected an unsigned 32-bit integer, got "
         "null"},
        {"metadata as object", profile_with_step(R"({"metadata": {}})"),
         "bad.json: /tiles/0/samples/0/step/metadata: expected an array of metadata entries, "
         "got an object"},
        {"steps as object", R"({"clock_hz": 1, "steps": {}, "tiles": []})",
         "bad.json: /steps: expected an array of step records, got an object"},
        // Numbers out of their domain.
        {"negative cycle", profile_with_sample(R"({"step": 0, "start_cycle": -1, "end_cycle": 2})"),
         "bad.json: /tiles/0/samples/0/start_cycle: expected an unsigned 32-bit integer, got -1"},
        {"negative zero", R"({"clock_hz": -0, "tiles": []})",
         "bad.json: /clock_hz: expected an unsigned 64-bit integer, got -0"},
        {"fractional cycle",
         profile_with_sample(R"({"step": 0, "start_cycle": 1.5, "end_cycle": 2})"),
         "bad.json: /tiles/0/samples/0/start_cycle: expected an unsigned 32-bit integer without "
         "fraction or exponent, got 1.5"},
        {"whole value with exponent", R"({"clock_hz": 1e9, "tiles": []})",
         "bad.json: /clock_hz: expected an unsigned 64-bit integer without fraction or "
         "exponent, got 1e9"},
        {"cycle past 32 bits",
         profile_with_sample(R"({"step": 0, "start_cycle": 1, "end_cycle": 4294967296})"),
         "bad.json: /tiles/0/samples/0/end_cycle: expected an unsigned 32-bit integer, got "
         "4294967296 (out of range)"},
        {"tile number past 32 bits",
         R"({"clock_hz": 1, "tiles": [{"physical_tile": 99999999999, "samples": []}]})",
         "bad.json: /tiles/0/physical_tile: expected an unsigned 32-bit integer, got "
         "99999999999 (out of range)"},
        {"clock past 64 bits", R"({"clock_hz": 18446744073709551616, "tiles": []})",
         "bad.json: /clock_hz: expected an unsigned 64-bit integer, got 18446744073709551616 "
         "(out of range)"},
        {"activity cycle past 32 bits",
         profile_with_step(
             R"({"exchange_activities": [{"kind": "send", "start_cycle": 0, "end_cycle": 4294967296}]})"),
         "bad.json: /tiles/0/samples/0/step/exchange_activities/0/end_cycle: expected an "
         "unsigned 32-bit integer, got 4294967296 (out of range)"},
        // Unknown kinds.
        {"unknown step kind", profile_with_step(R"({"kind": "Compute"})"),
         "bad.json: /tiles/0/samples/0/step/kind: expected one of \"exchange\", \"compute\", "
         "\"synchronization\", \"idle\", got \"Compute\""},
        {"unknown activity kind",
         profile_with_step(
             R"({"exchange_activities": [{"kind": "wait", "start_cycle": 0, "end_cycle": 4}]})"),
         "bad.json: /tiles/0/samples/0/step/exchange_activities/0/kind: expected one of "
         "\"send\", \"receive\", \"partner_busy\", got \"wait\""},
        // Unknown and repeated fields.
        {"unknown root field", R"({"clock_hz": 1, "tiles": [], "clock": 2})",
         "bad.json: /clock: unknown field; expected one of format, version, clock_hz, steps, "
         "tiles"},
        {"misspelt sample field",
         profile_with_sample(R"({"step": 0, "start_cycle": 1, "endcycle": 2})"),
         "bad.json: /tiles/0/samples/0/endcycle: unknown field; expected one of step, "
         "start_cycle, end_cycle"},
        {"unknown step field", profile_with_step(R"({"phases": 1})"),
         "bad.json: /tiles/0/samples/0/step/phases: unknown field; expected one of local_index, "
         "phase, epoch, operation, kind, kernel, metadata, exchange_activities, "
         "exchange_event_cycles"},
        {"field name with slash and tilde", R"({"clock_hz": 1, "tiles": [], "a/b~c": 0})",
         "bad.json: /a~1b~0c: unknown field; expected one of format, version, clock_hz, steps, "
         "tiles"},
        {"escaped unknown field name", R"({"clock_hz": 1, "tiles": [], "\u0063lock": 0})",
         "bad.json: /clock: unknown field; expected one of format, version, clock_hz, steps, "
         "tiles"},
        {"field name with newline", "{\"clock_hz\": 1, \"tiles\": [], \"a\\nb\": 0}",
         "bad.json: /a\\u000ab: unknown field; expected one of format, version, clock_hz, steps, "
         "tiles"},
        {"repeated field", R"({"clock_hz": 1, "tiles": [], "clock_hz": 2})",
         "bad.json: /clock_hz: field given twice; expected it once"},
        // Step indices.
        {"index past the table",
         profile_with_sample(R"({"step": 1, "start_cycle": 1, "end_cycle": 2})"),
         "bad.json: /tiles/0/samples/0/step: expected an index into \"steps\" (below 1), got 1"},
        {"index without a table",
         R"({"clock_hz": 1, "tiles": [{"physical_tile": 0, "samples": [{"step": 0, "start_cycle": 1, "end_cycle": 2}]}]})",
         "bad.json: /tiles/0/samples/0/step: expected an index into \"steps\" (below 0), got 0"},
        {"index past a table written after the tiles",
         R"({"clock_hz": 1, "tiles": [{"physical_tile": 0, "samples": [{"step": 0, "start_cycle": 1, "end_cycle": 2}, {"step": 3, "start_cycle": 2, "end_cycle": 3}]}], "steps": [{}]})",
         "bad.json: /tiles/0/samples/1/step: expected an index into \"steps\" (below 1), got 3"},
        // Format marker.
        {"other format", R"({"format": "vek", "clock_hz": 1, "tiles": []})",
         "bad.json: /format: expected \"vek-profile\", got \"vek\""},
        {"other version", R"({"version": 2, "clock_hz": 1, "tiles": []})",
         "bad.json: /version: expected the format version 1, got 2"},
    };
    // A mismatch is recorded with the case name and the loop goes on, so one run shows all failing
    // cases.
    for (const Case& c : cases) {
        const std::string line = outcome(c.text);
        if (const std::size_t gap = c.expected.find("..."); gap != std::string::npos) {
            // simdjson words its syntax errors ("..."); the location, the prefix and the place
            // after it are ours.
            const std::string prefix = c.expected.substr(0, gap);
            // Adding 3 steps over the dots. An expected line that ends in "..." leaves an empty
            // suffix, which any line ends with, so for "bad escape" only the prefix and the length
            // are checked.
            const std::string suffix = c.expected.substr(gap + 3);
            EXPECT_EQ(line.substr(0, prefix.size()), prefix) << c.name << ": " << line;
            EXPECT_TRUE(line.ends_with(suffix)) << c.name << ": " << line;
            // Strictly longer means that at least one character stands where the dots are. It also
            // keeps the prefix and the suffix from being matched by the same overlapping
            // characters.
            EXPECT_GT(line.size(), prefix.size() + suffix.size()) << c.name;
        } else {
            EXPECT_EQ(line, c.expected) << c.name;
        }
        EXPECT_EQ(line.find('\n'), std::string::npos) << c.name;
    }
}

// A sample's numbers are read by three paths: digits with fewer than 16 bytes left in the piece
// (the last sample of an array), digits with 16 bytes to look at, and the parser for anything
// that is not plain. Each number lands once where 16 bytes follow (a first sample's
// start_cycle) and once near the end (the last sample's end_cycle), read with one thread and
// with two in small pieces: the same value, or the same error line.
TEST(ParseProfileStore, ReadsEachNumberAlikeOnEveryPath) {
    // Each number is kept as text, because spellings such as "07", "00" and "1e2" must reach the
    // reader unchanged.
    struct Case {
        const char* number;
        // Signed and 64 bits wide, so that it holds the largest 32-bit value, 4294967295, as well
        // as the -1 that marks a refusal.
        std::int64_t value;   // the value read, or -1 when refused
        std::string refusal;  // the error after the field's path; (line, column) is added for
                              // the parser's own faults, marked by a trailing "@"
    } cases[] = {
        {"0", 0, ""},
        {"7", 7, ""},
        {"1234567", 1234567, ""},
        {"12345678", 12345678, ""},
        {"123456789", 123456789, ""},
        {"4294967295", 4294967295, ""},
        {"07", -1, "expected well-formed JSON: malformed number, got 07@"},
        {"00", -1, "expected well-formed JSON: malformed number, got 00@"},
        {"0000000001", -1, "expected well-formed JSON: malformed number, got 0000000001@"},
        {"1a", -1, "expected well-formed JSON: malformed number, got 1a@"},
        {"4294967296", -1, "expected an unsigned 32-bit integer, got 4294967296 (out of range)"},
        {"12345678901", -1, "expected an unsigned 32-bit integer, got 12345678901 (out of range)"},
        {"-1", -1, "expected an unsigned 32-bit integer, got -1"},
        {"1.5", -1, "expected an unsigned 32-bit integer without fraction or exponent, got 1.5"},
        {"1e2", -1, "expected an unsigned 32-bit integer without fraction or exponent, got 1e2"},
    };
    // Stops just inside the samples array, 74 bytes into the document. The table's single empty
    // step makes index 0 valid in both places below.
    const std::string head =
        R"({"clock_hz": 1, "steps": [{}], "tiles": [{"physical_tile": 0, "samples": [)";
    for (const Case& c : cases) {
        // One position for the number under test: the whole document, the path an error there must
        // name, and the offset from which the expected column is worked out.
        struct Place {
            const char* name;
            std::string text;
            std::string path;
            // Counted from 0, while reported columns count from 1. The document has no line break,
            // so the column is this offset plus one.
            std::size_t at;  // the number's offset in the text
        };
        // Ends right where the number goes, so its length added to that of `head` is the number's
        // offset: 74 + 27 = 101, which is column 102.
        const std::string inside_sample = R"({"step": 0, "start_cycle": )";
        // Puts the number into the end_cycle of the second sample, at offset 74 + 90 = 164. Only
        // the five bytes "}]}]}" follow it, fewer than the 16 that the quicker reading of digits
        // looks at.
        const std::string last_sample = R"({"step": 0, "start_cycle": 1, "end_cycle": 2}, )"
                                        R"({"step": 0, "start_cycle": 1, "end_cycle": )";
        // In the first place the rest of the sample and a whole second sample follow, well over 16
        // bytes. The neighbouring numbers are valid, so a refusal can only concern the number
        // under test.
        const Place places[] = {
            {"inside",
             head + inside_sample + c.number +
                 R"(, "end_cycle": 4294967295}, {"step": 0, "start_cycle": 1, "end_cycle": 2}]}]})",
             "/tiles/0/samples/0/start_cycle", head.size() + inside_sample.size()},
            {"last", head + last_sample + c.number + "}]}]}", "/tiles/0/samples/1/end_cycle",
             head.size() + last_sample.size()},
        };
        for (const Place& place : places) {
            std::string expected = "accepted";
            // A negative value marks a refusal, and the expected line is put together from the
            // file label, the path of this place and the case's wording.
            if (c.value < 0) {
                expected = "bad.json: " + place.path + ": " + c.refusal;
                if (expected.ends_with('@')) {
                    expected.pop_back();
                    expected += " (line 1, column " + std::to_string(place.at + 1) + ")";
                }
            }
            for (const std::size_t threads : {1, 2}) {
                ReadOptions options;
                options.threads = threads;
                // One thread keeps the default piece size. Two threads get pieces of 8 bytes,
                // shorter than a single sample, so that the division into pieces comes into play
                // as well.
                options.piece_size = threads == 1 ? options.piece_size : 8;
                const vek_package::Result<vek_package::ProfileStore> result =
                    parse_profile_store(place.text, "bad.json", options);
                const std::string label = std::string(c.number) + " " + place.name + " on " +
                                          std::to_string(threads) + " thread(s)";
                // The comparison also catches a number refused against expectation, since
                // `expected` is then "accepted" and cannot equal an error line.
                if (!result.ok()) {
                    const vek_package::Error& error = result.error();
                    EXPECT_EQ(error_line(error), expected) << label;
                    continue;
                }
                // Reached only when the text was accepted. Without this check a number that should
                // be refused would go on to be compared with -1 and fail with a less helpful
                // message.
                ASSERT_EQ(expected, "accepted") << label;
                const ProfileStore& store = result.value();
                // Wrapping the literal in std::string compares characters; two plain char pointers
                // would compare addresses. The number was written to sample 0's start_cycle in the
                // first place and to sample 1's end_cycle in the other.
                const std::uint32_t read = place.name == std::string("inside")
                                               ? store.start_cycles()[0]
                                               : store.end_cycles()[1];
                EXPECT_EQ(read, c.value) << label;
            }
        }
    }
}

// Fields are routed by name: whatever order an object's fields come in, each value lands in its
// own field. Every order of the root, tile, sample, activity and metadata fields, and each
// rotation of a step's nine fields, gives the profile of the order the writer uses.
TEST(ParseProfileStore, RoutesFieldsByNameInEveryOrder) {
    using Fields = std::vector<std::string>;  // "name": value, in order
    // Joins the fields into one JSON object. The opening brace makes the text one character long,
    // so a size above 1 means that a field is already there and a comma is due.
    const auto object = [](const Fields& fields) {
        std::string text = "{";
        for (const std::string& field : fields) {
            text += (text.size() > 1 ? ", " : "") + field;
        }
        return text + "}";
    };
    const auto orders = [](Fields fields) {
        std::vector<Fields> all;
        // next_permutation steps through the orders in ascending sequence and returns false once
        // it wraps round to the sorted one. Starting from any other order would miss those before
        // it. With distinct fields the result holds n! orders: 2 for two fields, 6 for three, 120
        // for five.
        std::sort(fields.begin(), fields.end());
        do {
            all.push_back(fields);
        } while (std::next_permutation(fields.begin(), fields.end()));
        return all;
    };
    const Fields metadata = {R"("name": "block")", R"("value": "7")"};
    const Fields activity = {R"("kind": "receive")", R"("start_cycle": 3)", R"("end_cycle": 9)"};
    // Builds a step with values that differ from field to field (1, 2, 3, 11 and distinct
    // strings), so a value that landed in a neighbouring field would change the profile. The
    // orders of the nested metadata and activity objects are passed in; the nine step fields
    // themselves are reordered by the caller.
    const auto step_fields = [&](const Fields& metadata_order, const Fields& activity_order) {
        return Fields{R"("local_index": 1)",
                      R"("phase": 2)",
                      R"("epoch": 3)",
                      R"("operation": "op")",
                      R"("kind": "exchange")",
                      R"("kernel": "k")",
                      R"("metadata": [)" + object(metadata_order) + "]",
                      R"("exchange_activities": [)" + object(activity_order) + "]",
                      R"("exchange_event_cycles": 11)"};
    };
    // Assembles a whole document from the orders of its parts. The root fields come as bare names
    // and are expanded here, so a caller may leave out format and version, as the later groups of
    // texts do.
    const auto document = [&](const Fields& root_order_names, const Fields& tile_order,
                              const Fields& sample_order, const Fields& step) {
        // Two samples use the same step: the first through a table index, in the order under test,
        // the second written inline in a fixed order. Each document thus passes the step's field
        // order through the table and through an inline object.
        const std::string samples =
            "[" + object(sample_order) + ", " +
            object({R"("step": )" + object(step), R"("start_cycle": 5)", R"("end_cycle": 6)"}) +
            "]";
        Fields root;
        for (const std::string& name : root_order_names) {
            if (name == "format") {
                root.push_back(R"("format": "vek-profile")");
            } else if (name == "version") {
                root.push_back(R"("version": 1)");
            } else if (name == "clock_hz") {
                root.push_back(R"("clock_hz": 1000)");
            } else if (name == "steps") {
                // An empty step comes first, so the step under test has index 1. A reader that
                // ignored the index and took entry 0 would give default fields and fail the
                // comparison.
                root.push_back(R"("steps": [{}, )" + object(step) + "]");
            } else {
                Fields tile;
                for (const std::string& field : tile_order) {
                    // Here the field's name only selects which text to add; anything other than
                    // "samples" yields the physical number.
                    tile.push_back(field == "samples" ? R"("samples": )" + samples
                                                      : R"("physical_tile": 4)");
                }
                root.push_back(R"("tiles": [)" + object(tile) + "]");
            }
        }
        return object(root);
    };
    const Fields writer_step = step_fields(metadata, activity);
    const Fields writer_sample = {R"("step": 1)", R"("start_cycle": 2)", R"("end_cycle": 3)"};
    // The reference document. The others are compared with its result, so that result is itself
    // checked against hand-built values first.
    const std::string canonical =
        document({"format", "version", "clock_hz", "steps", "tiles"}, {"physical_tile", "samples"},
                 writer_sample, writer_step);
    const vek_package::Result<vek_package::ProfileStore> expected_result =
        parse_profile_store(canonical, "order.json");
    // The result's value is taken just below, so a failed parse has to end the test here.
    ASSERT_TRUE(expected_result.ok()) << error_line(expected_result.error());
    const ProfileStore& expected = expected_result.value();
    // The writer's order itself, value by value.
    ProfileStep step;
    // Built by hand rather than parsed. Otherwise a reader that mixed up two fields in the same
    // way for each order would pass all the comparisons below.
    step.local_index = 1;
    step.phase = 2;
    step.epoch = 3;
    step.operation = "op";
    step.kind = ProfileStepKind::Exchange;
    step.kernel = "k";
    step.metadata = {{"block", "7"}};
    step.exchange_activities = {{ProfileExchangeActivityKind::Receive, 3, 9}};
    step.exchange_event_cycles = 11;
    ProfileReport report;
    report.clock_hz = 1000;
    // Tile 4 with both samples. The indexed one (cycles 2 to 3) and the inline one (cycles 5 to 6)
    // must resolve to equal steps.
    report.tiles = {{4, {{step, 2, 3}, {step, 5, 6}}}};
    EXPECT_EQ(report_from_store(expected), report);

    std::vector<std::string> texts;
    // All 120 orders of the five root fields. Half of them put the table after the tiles, so index
    // 1 is met before the entry it names.
    for (const Fields& root : orders({"format", "version", "clock_hz", "steps", "tiles"})) {
        texts.push_back(document(root, {"physical_tile", "samples"}, writer_sample, writer_step));
    }
    // Both tile orders with the 6 sample orders, 12 texts in all. A tile's physical number thus
    // comes after its samples in half of them.
    for (const Fields& tile : orders({"physical_tile", "samples"})) {
        for (const Fields& sample : orders(writer_sample)) {
            texts.push_back(document({"clock_hz", "steps", "tiles"}, tile, sample, writer_step));
        }
    }
    // Nine fields have 362880 orders, too many to try, so only rotations are used: 2 metadata
    // orders times 6 activity orders times 9 rotations gives 108 texts.
    for (const Fields& metadata_order : orders(metadata)) {
        for (const Fields& activity_order : orders(activity)) {
            Fields step = step_fields(metadata_order, activity_order);
            for (std::size_t turn = 0; turn < step.size(); ++turn) {
                // The rotation comes before the text is added, so the first text starts with the
                // second field and the ninth is back in the starting order. Each field is thus
                // first once and last once.
                std::rotate(step.begin(), step.begin() + 1, step.end());
                texts.push_back(document({"clock_hz", "steps", "tiles"},
                                         {"physical_tile", "samples"}, writer_sample, step));
            }
        }
    }
    for (const std::string& text : texts) {
        const vek_package::Result<vek_package::ProfileStore> result =
            parse_profile_store(text, "order.json");
        // The document is printed with the error, because nothing else tells the 240 generated
        // texts apart.
        ASSERT_TRUE(result.ok()) << error_line(result.error()) << "\n" << text;
        // A table written after the tiles enters the store after their inline steps: the
        // profile is the same, the store's step order not.
        EXPECT_EQ(report_from_store(result.value()), report_from_store(expected)) << text;
    }
}

// An empty step object is a complete step, and a clock of 0 and a sample from cycle 0 to 0 are
// accepted. Only the fields left out of the step are under test.
TEST(ParseProfile, GivesEveryOmittedStepFieldItsDefault) {
    const std::string text = R"({
        "clock_hz": 0,
        "tiles": [{"physical_tile": 0, "samples": [{"step": {}, "start_cycle": 0, "end_cycle": 0}]}]
    })";
    const vek_package::Result<vek_package::ProfileReport> result =
        parse_profile(text, "defaults.json");
    ASSERT_TRUE(result.ok()) << error_line(result.error());
    const ProfileReport& report = result.value();
    // The sizes are asserted before the elements are indexed, since indexing an empty vector is
    // undefined behaviour.
    ASSERT_EQ(report.tiles.size(), 1u);
    ASSERT_EQ(report.tiles[0].samples.size(), 1u);
    EXPECT_EQ(report.tiles[0].samples[0].step, ProfileStep{});
    // The comparison with ProfileStep{} would follow any change of the default kind. Naming
    // Compute here fixes what a file without "kind" means.
    EXPECT_EQ(report.tiles[0].samples[0].step.kind, ProfileStepKind::Compute);
}

// Uses values at the edge of what is accepted: the largest 64-bit clock, the largest 32-bit phase,
// a metadata name given twice, an empty metadata value, a tile without samples, and intervals
// whose end lies before their start. The reader passes such intervals on unchanged; it does not
// order or refuse them.
TEST(ParseProfile, ReadsEveryFieldFromTableAndInlineSteps) {
    const std::string text = R"({
        "format": "vek-profile",
        "version": 1,
        "clock_hz": 18446744073709551615,
        "steps": [
            {"local_index": 7, "phase": 4294967295, "epoch": 2, "operation": "op \u00e9\n",
             "kind": "exchange", "kernel": "add",
             "metadata": [{"name": "block", "value": "0"}, {"name": "block", "value": ""}],
             "exchange_activities": [{"kind": "send", "start_cycle": 0, "end_cycle": 4},
                                     {"kind": "receive", "start_cycle": 2, "end_cycle": 6},
                                     {"kind": "partner_busy", "start_cycle": 5, "end_cycle": 1}],
             "exchange_event_cycles": 9}
        ],
        "tiles": [
            {"samples": [{"end_cycle": 10, "start_cycle": 4294967290, "step": 0},
                         {"step": {"kind": "idle", "phase": 1}, "start_cycle": 10, "end_cycle": 10}],
             "physical_tile": 1472},
            {"physical_tile": 3, "samples": []}
        ]
    })";
    const vek_package::Result<vek_package::ProfileReport> result = parse_profile(text, "full.json");
    ASSERT_TRUE(result.ok()) << error_line(result.error());
    const ProfileReport& report = result.value();

    ProfileStep table_step;
    table_step.local_index = 7;
    table_step.phase = 4294967295u;
    table_step.epoch = 2;
    table_step.operation = "op \xc3\xa9\n";
    table_step.kind = ProfileStepKind::Exchange;
    table_step.kernel = "add";
    // Both entries named "block" are expected, in file order. Metadata is a list of pairs here, so
    // a repeated name is data, unlike a repeated field of an object, which is refused.
    table_step.metadata = {{"block", "0"}, {"block", ""}};
    table_step.exchange_activities = {{ProfileExchangeActivityKind::Send, 0, 4},
                                      {ProfileExchangeActivityKind::Receive, 2, 6},
                                      {ProfileExchangeActivityKind::PartnerBusy, 5, 1}};
    table_step.exchange_event_cycles = 9;
    ProfileStep inline_step;
    inline_step.kind = ProfileStepKind::Idle;
    inline_step.phase = 1;

    ProfileReport expected;
    expected.clock_hz = 18446744073709551615u;
    // Tiles keep the order of the file and are not sorted by number, so 1472 stays before 3. The
    // first sample lists its fields as end, start, step in the text and still has to come out as
    // start 4294967290, end 10.
    expected.tiles = {
        {1472, {CycleSample{table_step, 4294967290u, 10}, CycleSample{inline_step, 10, 10}}},
        {3, {}},
    };
    EXPECT_EQ(report, expected);
}

// When the samples are read the table is not known yet, so the indices have to be resolved later.
// The samples use index 1 and then 0, so handing out the entries in reading order would give "a"
// and "b" instead of the expected "b" and "a".
TEST(ParseProfile, ResolvesIndicesIntoATableWrittenAfterTheTiles) {
    const std::string text = R"({"tiles": [{"physical_tile": 0, "samples": [
        {"step": 1, "start_cycle": 0, "end_cycle": 5}, {"step": 0, "start_cycle": 5, "end_cycle": 6}]}],
        "steps": [{"kernel": "a"}, {"kernel": "b"}], "clock_hz": 5})";
    const vek_package::Result<vek_package::ProfileReport> result = parse_profile(text, "late.json");
    ASSERT_TRUE(result.ok()) << error_line(result.error());
    const ProfileReport& report = result.value();
    EXPECT_EQ(report.tiles[0].samples[0].step.kernel, "b");
    EXPECT_EQ(report.tiles[0].samples[1].step.kernel, "a");
}

// No outcome is predicted for a damaged text, only two rules: a refusal is one line that names a
// path, and an accepted text gives a profile that survives being written and read again.
TEST(ParseProfile, SurvivesDamagedFilesAndReportsThemOnOneLine) {
    // Truncations and byte changes of a file that exercises every field.
    const std::string good = R"({"format": "vek-profile", "version": 1, "clock_hz": 1000,
        "steps": [{"local_index": 1, "phase": 2, "epoch": 3, "operation": "op\u00e9", "kind": "exchange",
                   "kernel": "k", "metadata": [{"name": "n", "value": "v"}],
                   "exchange_activities": [{"kind": "send", "start_cycle": 0, "end_cycle": 4}],
                   "exchange_event_cycles": 9}],
        "tiles": [{"physical_tile": 2, "samples": [{"step": 0, "start_cycle": 100, "end_cycle": 120},
                   {"step": {"phase": 1, "kind": "idle"}, "start_cycle": 120, "end_cycle": 140}]}]})";
    // If the undamaged text were refused, most of the rounds below would only exercise that one
    // refusal, so it is checked first.
    ASSERT_EQ(outcome(good), "accepted");
    static constexpr char kBytes[] = "{}[]\",:0123456789-.eE \n\\tfnu\x01\xff";
    // A fixed seed makes each run draw the same damage. The seed and the iteration appear in the
    // messages, which is enough to rebuild a failing text.
    const std::uint64_t seed = 0x64616D616765;
    check_runner::SeededRng rng(seed);
    for (int iteration = 0; iteration < 3000; ++iteration) {
        std::string text = good;
        // Some of the texts are cut before bytes are changed. The new length is drawn below the
        // old one and may be 0, leaving an empty text.
        if (rng.below(4) == 0) {
            text.resize(rng.below(text.size()));
        }
        // At least one byte is drawn for change in a text that is not empty. An empty text has no
        // position to draw, hence the second condition. A drawn byte may equal the one it
        // replaces, so a text can come through unaltered.
        for (std::uint64_t changes = rng.below(3) + 1; changes > 0 && !text.empty(); --changes) {
            // sizeof counts the literal's terminating zero, and subtracting 1 keeps that zero out
            // of the draw.
            text[rng.below(text.size())] = kBytes[rng.below(sizeof kBytes - 1)];
        }
        const vek_package::Result<vek_package::ProfileReport> result =
            parse_profile(text, "damaged.json");
        if (!result.ok()) {
            const vek_package::Error& error = result.error();
            const std::string line = error_line(error);
            // rfind with start position 0 can match only at the very beginning, so this tests the
            // prefix without searching the line. The slash requires that even a damaged text gets
            // a location.
            EXPECT_EQ(line.rfind("damaged.json: /", 0), 0u)
                << line << " seed " << seed << " iteration " << iteration;
            EXPECT_EQ(line.find_first_of("\n\r"), std::string::npos)
                << "seed " << seed << " iteration " << iteration;
            // A refused text has no value to write back, so the rest of the round is for accepted
            // texts only.
            continue;
        }
        // An accepted file reads back equal from what the writer makes of it, also in pieces.
        const ProfileReport& report = result.value();
        // Reads the writer's text for the profile, not the damaged text again. Blanks and field
        // order may differ from the input while the profile has to be equal.
        const vek_package::Result<vek_package::ProfileReport> again =
            parse_profile(write_profile_json(report), "again.json");
        ASSERT_TRUE(again.ok()) << error_line(again.error()) << " seed " << seed << " iteration "
                                << iteration;
        EXPECT_EQ(again.value(), report) << "seed " << seed << " iteration " << iteration;
        ReadOptions small;
        // The smallest piece size, set against the default one used above. The damaged text itself
        // is parsed, so damage that was tolerated once must be tolerated in pieces too.
        small.piece_size = 1;
        const vek_package::Result<vek_package::ProfileStore> pieces =
            parse_profile_store(text, "damaged.json", small);
        ASSERT_TRUE(pieces.ok()) << "seed " << seed << " iteration " << iteration;
        EXPECT_EQ(report_from_store(pieces.value()), report)
            << "seed " << seed << " iteration " << iteration;
    }
}

// The mark is taken as the first three bytes and may be followed by blanks. The reverse order, a
// blank and then the mark, is among the refusals of the first test.
TEST(ParseProfile, AcceptsALeadingByteOrderMark) {
    const vek_package::Result<vek_package::ProfileReport> result =
        parse_profile("\xEF\xBB\xBF {\"clock_hz\": 3, \"tiles\": []}", "bom.json");
    ASSERT_TRUE(result.ok()) << error_line(result.error());
    EXPECT_EQ(result.value().clock_hz, 3u);
}

// A profile whose steps table, tiles and samples are long enough to be cut into many pieces,
// with inline steps, a late field and escapes among them.
std::string profile_of_many_pieces() {
    // Only clock_hz, steps and tiles are written, since the point is the length of the arrays and
    // what their elements contain.
    std::string text = R"({"clock_hz": 7, "steps": [)";
    for (int step = 0; step < 40; ++step) {
        text += step == 0 ? "" : ", ";
        // The operation text holds escaped quotes, brackets and a comma. Whatever looks for the
        // borders between elements has to know that it is inside a string, or it would cut here.
        // With step % 5 the 40 entries have only 5 distinct contents.
        text += R"({"phase": )" + std::to_string(step % 5) + R"(, "operation": "op \"[,]\" )" +
                std::to_string(step % 5) + R"("})";
    }
    text += R"(], "tiles": [)";
    for (int tile = 0; tile < 6; ++tile) {
        text += tile == 0 ? "" : ", ";
        text += R"({"samples": [)";
        // Tile 0 gets no samples and each later one 50 more than the one before: 0 + 50 + 100 +
        // 150 + 200 + 250 = 750, the count the caller expects.
        for (int sample = 0; sample < 50 * tile; ++sample) {
            text += sample == 0 ? "\n" : ",\n ";
            // Samples 3, 10, 17 and so on carry an inline step and a different field order, so
            // both shapes stand side by side within one array. The opening brace inside the kernel
            // string must not be counted as nesting.
            if (sample % 7 == 3) {
                text += R"({"end_cycle": 9, "step": {"kernel": "k{)" + std::to_string(sample % 3) +
                        R"("}, "start_cycle": )" + std::to_string(sample) + "}";
            } else {
                // Walks through all 40 table positions, although many of them hold equal entries.
                // The indices in the file and those in the store therefore differ, and the reader
                // has to translate them.
                text += R"({"step": )" + std::to_string(sample % 40) + R"(, "start_cycle": )" +
                        std::to_string(sample) + R"(, "end_cycle": )" + std::to_string(sample + 3) +
                        "}";
            }
        }
        // The physical number closes the tile object, so it is known only after all of the tile's
        // samples.
        text += R"(], "physical_tile": )" + std::to_string(100 + tile) + "}";
    }
    return text + "]}";
}

// The default options give the reference, and 24 combinations of 4 thread counts and 6 piece sizes
// are held against it. The sizes run from a single byte to several samples at once.
TEST(ParseProfileStore, GivesTheSameStoreForEveryPieceSize) {
    const std::string text = profile_of_many_pieces();
    const vek_package::Result<vek_package::ProfileStore> whole =
        parse_profile_store(text, "many.json");
    ASSERT_TRUE(whole.ok()) << error_line(whole.error());
    const ProfileStore& expected = whole.value();
    EXPECT_EQ(expected.sample_count(), 750u);
    // Equal table entries and equal inline steps are kept once.
    EXPECT_EQ(expected.steps().size(), 5u + 3u);
    for (const std::size_t threads : {1, 2, 3, 8}) {
        for (const std::size_t piece_size : {1, 2, 17, 100, 1000, 4096}) {
            ReadOptions options;
            options.piece_size = piece_size;
            options.threads = threads;
            const vek_package::Result<vek_package::ProfileStore> pieces =
                parse_profile_store(text, "many.json", options);
            ASSERT_TRUE(pieces.ok()) << piece_size << ": " << error_line(pieces.error());
            // Compares the stores themselves and not the reports made from them, so the order in
            // which steps enter the store also has to be independent of how the pieces were
            // divided and which thread read them.
            EXPECT_EQ(pieces.value(), expected)
                << "piece size " << piece_size << ", threads " << threads;
        }
    }
    // The owning model agrees with the store.
    const vek_package::Result<vek_package::ProfileReport> report = parse_profile(text, "many.json");
    ASSERT_TRUE(report.ok());
    // parse_profile gives the profile as a report and parse_profile_store as a store; converting
    // the store must lead to the same report.
    EXPECT_EQ(report.value(), report_from_store(expected));
}

TEST(ParseProfileStore, GivesTheErrorFirstInTheTextForEveryPieceSize) {
    // Files with two faults, the later of which the scan or the parser's first pass meets
    // first when a piece holds both.
    struct Case {
        // Each text with a fixed expectation holds the earlier fault inside one element and the
        // other fault after it. In the first case the unknown kind "x" in step 0 has to win over
        // the surplus brace behind step 1.
        const char* name;
        std::string text;
        std::string expected;  // empty: only the agreement of the piece sizes is checked
    } cases[] = {
        {"element error before a stray brace",
         R"({"clock_hz": 1, "steps": [{"kind": "x"}, {}}], "tiles": []})",
         "bad.json: /steps/0/kind: expected one of \"exchange\", \"compute\", "
         "\"synchronization\", \"idle\", got \"x\""},
        {"element error before invalid UTF-8",
         "{\"clock_hz\": 1, \"steps\": [{\"kind\": \"x\"}, {\"operation\": \"\xff\"}], "
         "\"tiles\": []}",
         "bad.json: /steps/0/kind: expected one of \"exchange\", \"compute\", "
         "\"synchronization\", \"idle\", got \"x\""},
        {"invalid UTF-8 before a control character",
         "{\"clock_hz\": 1, \"steps\": [{\"operation\": \"\xff\", \"kernel\": \"a\tb\"}], "
         "\"tiles\": []}",
         "bad.json: /: expected valid UTF-8 text (line 1, column 42)"},
        {"a control character before invalid UTF-8",
         "{\"clock_hz\": 1, \"steps\": [{\"kernel\": \"a\tb\", \"operation\": \"\xff\"}], "
         "\"tiles\": []}",
         "bad.json: /: expected well-formed JSON: a string holds an unescaped control character "
         "(line 1, column 40)"},
        {"escaped control character",
         "{\"clock_hz\": 1, \"steps\": [{}, {\"kernel\": \"a\\\x01\"}], \"tiles\": []}",
         "bad.json: /: expected well-formed JSON: a string holds an unescaped control character "
         "(line 1, column 45)"},
        {"backslash outside a string",
         R"({"clock_hz": 1, "steps": [{}, "{}, "a,b", {}], "tiles": []})", ""},
    };
    for (const Case& c : cases) {
        // Where no line is given, the default parse supplies it, and the loops below then check
        // only that other divisions agree with that parse.
        const std::string expected = c.expected.empty() ? outcome(c.text) : c.expected;
        EXPECT_EQ(outcome(c.text), expected) << c.name;
        for (const std::size_t threads : {1, 2, 3, 8}) {
            // Goes through each size from 1 to one byte less than the text, so the border between
            // pieces moves across both faults. Some sizes leave them in one piece and others
            // separate them.
            for (std::size_t piece_size = 1; piece_size < c.text.size(); ++piece_size) {
                ReadOptions options;
                options.piece_size = piece_size;
                options.threads = threads;
                const vek_package::Result<vek_package::ProfileStore> result =
                    parse_profile_store(c.text, "bad.json", options);
                // An accepted text has no error to read, so the test stops here instead of asking
                // for one.
                ASSERT_FALSE(result.ok()) << c.name;
                EXPECT_EQ(error_line(result.error()), expected)
                    << c.name << ", piece size " << piece_size << ", threads " << threads;
            }
        }
    }
}

// The store of `text` in short (steps, tiles and every sample), or its error line.
std::string store_outcome(const std::string& text, std::size_t piece_size,
                          std::size_t threads = 1) {
    // The caller chooses both settings, so one text can be run under many divisions and the
    // returned strings compared directly.
    ReadOptions options;
    options.piece_size = piece_size;
    options.threads = threads;
    const vek_package::Result<vek_package::ProfileStore> result =
        parse_profile_store(text, "bad.json", options);
    if (!result.ok()) {
        const vek_package::Error& error = result.error();
        return error_line(error);
    }
    const ProfileStore& store = result.value();
    // The result reads like "2 steps; tile 2: 1@3-4 1@7-9; tile 5: 0@8-9;". The number before each
    // @ is the store's own step index, which need not be the one written in the file.
    std::string out = std::to_string(store.steps().size()) + " steps;";
    for (const auto& tile : store.tiles()) {
        out += " tile " + std::to_string(tile.physical_tile) + ":";
        // The samples of all tiles lie one after another in three parallel arrays, and a tile owns
        // the stretch that begins at first_sample. With counts of 3 and 1, the second tile's only
        // sample is at position 3.
        for (std::size_t s = tile.first_sample; s < tile.first_sample + tile.sample_count; ++s) {
            out += " " + std::to_string(store.step_indices()[s]) + "@" +
                   std::to_string(store.start_cycles()[s]) + "-" +
                   std::to_string(store.end_cycles()[s]);
        }
        out += ";";
    }
    return out;
}

TEST(ParseProfileStore, ReadsSamplesOfEveryShapeAlikeInEveryPieceSize) {
    // One sample between two of the writer's shape, in a profile whose step table comes before
    // the tiles or after them; the second tile follows with one sample. Samples of the writer's
    // shape are read straight from the bytes, any other text by the parser: both must give the
    // same store, and every refusal the parser's error line.
    const std::string plain = R"({"step": 1, "start_cycle": 3, "end_cycle": 4})";
    const std::string steps = R"("steps": [{"kind": "exchange"}, {"kind": "compute"}])";
    const auto tiles = [&](const std::string& sample) {
        return R"("tiles": [{"physical_tile": 2, "samples": [)" + plain + ",\n " + sample + ", " +
               plain + R"(]}, {"physical_tile": 5, "samples": [{"step": 0, "start_cycle": 8, )" +
               R"("end_cycle": 9}]}])";
    };
    // Gives two outcomes for each sample. The texts of the refusals are the same in both; the
    // accepted outcomes differ where an inline step changes the numbering of the store.
    struct Case {
        const char* name;
        std::string sample;
        // With the table read first, its entries take indices 0 and 1. An inline "idle" step then
        // becomes 2, and an inline step equal to the table's "compute" is given index 1 instead of
        // a new entry.
        std::string steps_first;  // the outcome with the table before the tiles
        // Here an inline step enters the store before the table does. The inline "idle" becomes 0
        // and the table's entries 1 and 2, so the neighbours written with index 1 appear as 2@3-4.
        // An inline "compute" takes 0, and the equal table entry then shares it, which leaves
        // "exchange" with 1.
        std::string steps_last;   // and after them
    } cases[] = {
        {"the writer's shape", R"({"step": 1, "start_cycle": 7, "end_cycle": 9})",
         "2 steps; tile 2: 1@3-4 1@7-9 1@3-4; tile 5: 0@8-9;",
         "2 steps; tile 2: 1@3-4 1@7-9 1@3-4; tile 5: 0@8-9;"},
        {"no blanks", R"({"step":0,"start_cycle":7,"end_cycle":9})",
         "2 steps; tile 2: 1@3-4 0@7-9 1@3-4; tile 5: 0@8-9;",
         "2 steps; tile 2: 1@3-4 0@7-9 1@3-4; tile 5: 0@8-9;"},
        {"blanks between every token",
         " { \"step\" :\n1 ,\t\"start_cycle\"\r\n: 7 , \"end_cycle\" : 9 } ",
         "2 steps; tile 2: 1@3-4 1@7-9 1@3-4; tile 5: 0@8-9;",
         "2 steps; tile 2: 1@3-4 1@7-9 1@3-4; tile 5: 0@8-9;"},
        {"zeros", R"({"step": 0, "start_cycle": 0, "end_cycle": 0})",
         "2 steps; tile 2: 1@3-4 0@0-0 1@3-4; tile 5: 0@8-9;",
         "2 steps; tile 2: 1@3-4 0@0-0 1@3-4; tile 5: 0@8-9;"},
        {"the largest values", R"({"step": 1, "start_cycle": 4294967295, "end_cycle": 4294967295})",
         "2 steps; tile 2: 1@3-4 1@4294967295-4294967295 1@3-4; tile 5: 0@8-9;",
         "2 steps; tile 2: 1@3-4 1@4294967295-4294967295 1@3-4; tile 5: 0@8-9;"},
        {"start after end", R"({"step": 1, "start_cycle": 9, "end_cycle": 7})",
         "2 steps; tile 2: 1@3-4 1@9-7 1@3-4; tile 5: 0@8-9;",
         "2 steps; tile 2: 1@3-4 1@9-7 1@3-4; tile 5: 0@8-9;"},
        {"leading zero in the step", R"({"step": 01, "start_cycle": 7, "end_cycle": 9})",
         "bad.json: /tiles/0/samples/1/step: expected well-formed JSON: malformed number, got 01 "
         "(line 2, column 11)",
         "bad.json: /tiles/0/samples/1/step: expected well-formed JSON: malformed number, got 01 "
         "(line 2, column 11)"},
        {"leading zeros in a cycle", R"({"step": 1, "start_cycle": 007, "end_cycle": 9})",
         "bad.json: /tiles/0/samples/1/start_cycle: expected well-formed JSON: malformed number, "
         "got 007 (line 2, column 29)",
         "bad.json: /tiles/0/samples/1/start_cycle: expected well-formed JSON: malformed number, "
         "got 007 (line 2, column 29)"},
        {"minus zero step", R"({"step": -0, "start_cycle": 7, "end_cycle": 9})",
         "bad.json: /tiles/0/samples/1/step: expected an unsigned 32-bit integer, got -0",
         "bad.json: /tiles/0/samples/1/step: expected an unsigned 32-bit integer, got -0"},
        {"minus zero cycle", R"({"step": 1, "start_cycle": 7, "end_cycle": -0})",
         "bad.json: /tiles/0/samples/1/end_cycle: expected an unsigned 32-bit integer, got -0",
         "bad.json: /tiles/0/samples/1/end_cycle: expected an unsigned 32-bit integer, got -0"},
        {"negative cycle", R"({"step": 1, "start_cycle": -1, "end_cycle": 9})",
         "bad.json: /tiles/0/samples/1/start_cycle: expected an unsigned 32-bit integer, got -1",
         "bad.json: /tiles/0/samples/1/start_cycle: expected an unsigned 32-bit integer, got -1"},
        {"plus sign", R"({"step": 1, "start_cycle": +1, "end_cycle": 9})",
         "bad.json: /tiles/0/samples/1/start_cycle: expected well-formed JSON: The JSON document "
         "has an improper structure: missing or superfluous commas, braces, missing keys, etc. "
         "(line 2, column 29)",
         "bad.json: /tiles/0/samples/1/start_cycle: expected well-formed JSON: The JSON document "
         "has an improper structure: missing or superfluous commas, braces, missing keys, etc. "
         "(line 2, column 29)"},
        {"cycle past 32 bits", R"({"step": 1, "start_cycle": 4294967296, "end_cycle": 9})",
         "bad.json: /tiles/0/samples/1/start_cycle: expected an unsigned 32-bit integer, got "
         "4294967296 (out of range)",
         "bad.json: /tiles/0/samples/1/start_cycle: expected an unsigned 32-bit integer, got "
         "4294967296 (out of range)"},
        {"cycle of eleven digits", R"({"step": 1, "start_cycle": 7, "end_cycle": 10000000000})",
         "bad.json: /tiles/0/samples/1/end_cycle: expected an unsigned 32-bit integer, got "
         "10000000000 (out of range)",
         "bad.json: /tiles/0/samples/1/end_cycle: expected an unsigned 32-bit integer, got "
         "10000000000 (out of range)"},
        {"cycle past 64 bits",
         R"({"step": 1, "start_cycle": 7, "end_cycle": 99999999999999999999})",
         "bad.json: /tiles/0/samples/1/end_cycle: expected an unsigned 32-bit integer, got "
         "99999999999999999999 (out of range)",
         "bad.json: /tiles/0/samples/1/end_cycle: expected an unsigned 32-bit integer, got "
         "99999999999999999999 (out of range)"},
        {"largest step index", R"({"step": 4294967295, "start_cycle": 7, "end_cycle": 9})",
         "bad.json: /tiles/0/samples/1/step: expected an index into \"steps\" (below 2), got "
         "4294967295",
         "bad.json: /tiles/0/samples/1/step: expected an index into \"steps\" (below 2), got "
         "4294967295"},
        {"step past 32 bits", R"({"step": 4294967296, "start_cycle": 7, "end_cycle": 9})",
         "bad.json: /tiles/0/samples/1/step: expected an unsigned 32-bit integer, got 4294967296 "
         "(out of range)",
         "bad.json: /tiles/0/samples/1/step: expected an unsigned 32-bit integer, got 4294967296 "
         "(out of range)"},
        {"step index past the table", R"({"step": 2, "start_cycle": 7, "end_cycle": 9})",
         "bad.json: /tiles/0/samples/1/step: expected an index into \"steps\" (below 2), got 2",
         "bad.json: /tiles/0/samples/1/step: expected an index into \"steps\" (below 2), got 2"},
        {"exponent", R"({"step": 1, "start_cycle": 1e3, "end_cycle": 9})",
         "bad.json: /tiles/0/samples/1/start_cycle: expected an unsigned 32-bit integer without "
         "fraction or exponent, got 1e3",
         "bad.json: /tiles/0/samples/1/start_cycle: expected an unsigned 32-bit integer without "
         "fraction or exponent, got 1e3"},
        {"fraction", R"({"step": 1, "start_cycle": 7, "end_cycle": 1.0})",
         "bad.json: /tiles/0/samples/1/end_cycle: expected an unsigned 32-bit integer without "
         "fraction or exponent, got 1.0",
         "bad.json: /tiles/0/samples/1/end_cycle: expected an unsigned 32-bit integer without "
         "fraction or exponent, got 1.0"},
        {"fraction in the step", R"({"step": 1.0, "start_cycle": 7, "end_cycle": 9})",
         "bad.json: /tiles/0/samples/1/step: expected an unsigned 32-bit integer without fraction "
         "or exponent, got 1.0",
         "bad.json: /tiles/0/samples/1/step: expected an unsigned 32-bit integer without fraction "
         "or exponent, got 1.0"},
        {"number then a letter", R"({"step": 1, "start_cycle": 7x, "end_cycle": 9})",
         "bad.json: /tiles/0/samples/1/start_cycle: expected well-formed JSON: malformed number, "
         "got 7x (line 2, column 29)",
         "bad.json: /tiles/0/samples/1/start_cycle: expected well-formed JSON: malformed number, "
         "got 7x (line 2, column 29)"},
        {"two numbers", R"({"step": 1, "start_cycle": 7 8, "end_cycle": 9})",
         "bad.json: /tiles/0/samples/1/start_cycle: expected well-formed JSON: The JSON document "
         "has an improper structure: missing or superfluous commas, braces, missing keys, etc. "
         "(line 2, column 31)",
         "bad.json: /tiles/0/samples/1/start_cycle: expected well-formed JSON: The JSON document "
         "has an improper structure: missing or superfluous commas, braces, missing keys, etc. "
         "(line 2, column 31)"},
        {"number as a string", R"({"step": 1, "start_cycle": "7", "end_cycle": 9})",
         "bad.json: /tiles/0/samples/1/start_cycle: expected an unsigned 32-bit integer, got a "
         "string",
         "bad.json: /tiles/0/samples/1/start_cycle: expected an unsigned 32-bit integer, got a "
         "string"},
        {"null step", R"({"step": null, "start_cycle": 7, "end_cycle": 9})",
         "bad.json: /tiles/0/samples/1/step: expected an index into \"steps\" or a step object, "
         "got null",
         "bad.json: /tiles/0/samples/1/step: expected an index into \"steps\" or a step object, "
         "got null"},
        {"array cycle", R"({"step": 1, "start_cycle": 7, "end_cycle": [9]})",
         "bad.json: /tiles/0/samples/1/end_cycle: expected an unsigned 32-bit integer, got an "
         "array",
         "bad.json: /tiles/0/samples/1/end_cycle: expected an unsigned 32-bit integer, got an "
         "array"},
        {"extra field", R"({"step": 1, "start_cycle": 7, "end_cycle": 9, "other": 1})",
         "bad.json: /tiles/0/samples/1/other: unknown field; expected one of step, start_cycle, "
         "end_cycle",
         "bad.json: /tiles/0/samples/1/other: unknown field; expected one of step, start_cycle, "
         "end_cycle"},
        {"missing field", R"({"step": 1, "start_cycle": 7})",
         "bad.json: /tiles/0/samples/1/end_cycle: missing required field",
         "bad.json: /tiles/0/samples/1/end_cycle: missing required field"},
        {"duplicated field", R"({"step": 1, "step": 0, "start_cycle": 7, "end_cycle": 9})",
         "bad.json: /tiles/0/samples/1/step: field given twice; expected it once",
         "bad.json: /tiles/0/samples/1/step: field given twice; expected it once"},
        {"reordered fields", R"({"end_cycle": 9, "step": 0, "start_cycle": 7})",
         "2 steps; tile 2: 1@3-4 0@7-9 1@3-4; tile 5: 0@8-9;",
         "2 steps; tile 2: 1@3-4 0@7-9 1@3-4; tile 5: 0@8-9;"},
        {"escape in a name", R"({"st\u0065p": 1, "start_cycle": 7, "end_cycle": 9})",
         "2 steps; tile 2: 1@3-4 1@7-9 1@3-4; tile 5: 0@8-9;",
         "2 steps; tile 2: 1@3-4 1@7-9 1@3-4; tile 5: 0@8-9;"},
        {"name in another case", R"({"Step": 1, "start_cycle": 7, "end_cycle": 9})",
         "bad.json: /tiles/0/samples/1/Step: unknown field; expected one of step, start_cycle, "
         "end_cycle",
         "bad.json: /tiles/0/samples/1/Step: unknown field; expected one of step, start_cycle, "
         "end_cycle"},
        {"name with a blank", R"({"step ": 1, "start_cycle": 7, "end_cycle": 9})",
         "bad.json: /tiles/0/samples/1/step : unknown field; expected one of step, start_cycle, "
         "end_cycle",
         "bad.json: /tiles/0/samples/1/step : unknown field; expected one of step, start_cycle, "
         "end_cycle"},
        {"missing colon", R"({"step" 1, "start_cycle": 7, "end_cycle": 9})",
         "bad.json: /tiles/0/samples/1: expected well-formed JSON: The JSON document has an "
         "improper structure: missing or superfluous commas, braces, missing keys, etc. (line 2, "
         "column 10)",
         "bad.json: /tiles/0/samples/1: expected well-formed JSON: The JSON document has an "
         "improper structure: missing or superfluous commas, braces, missing keys, etc. (line 2, "
         "column 10)"},
        {"missing comma between fields", R"({"step": 1 "start_cycle": 7, "end_cycle": 9})",
         "bad.json: /tiles/0/samples/1/step: expected well-formed JSON: The JSON document has an "
         "improper structure: missing or superfluous commas, braces, missing keys, etc. (line 2, "
         "column 13)",
         "bad.json: /tiles/0/samples/1/step: expected well-formed JSON: The JSON document has an "
         "improper structure: missing or superfluous commas, braces, missing keys, etc. (line 2, "
         "column 13)"},
        {"comma before the brace", R"({"step": 1, "start_cycle": 7, "end_cycle": 9,})",
         "bad.json: /tiles/0/samples/1/end_cycle: expected well-formed JSON: The JSON document has "
         "an improper structure: missing or superfluous commas, braces, missing keys, etc. (line "
         "2, column 47)",
         "bad.json: /tiles/0/samples/1/end_cycle: expected well-formed JSON: The JSON document has "
         "an improper structure: missing or superfluous commas, braces, missing keys, etc. (line "
         "2, column 47)"},
        {"value after the object", R"({"step": 1, "start_cycle": 7, "end_cycle": 9} 5)",
         "bad.json: /tiles/0/samples/2: expected well-formed JSON: The JSON document has an "
         "improper structure: missing or superfluous commas, braces, missing keys, etc. (line 2, "
         "column 48)",
         "bad.json: /tiles/0/samples/2: expected well-formed JSON: The JSON document has an "
         "improper structure: missing or superfluous commas, braces, missing keys, etc. (line 2, "
         "column 48)"},
        {"inline step", R"({"step": {"kind": "idle"}, "start_cycle": 7, "end_cycle": 9})",
         "3 steps; tile 2: 1@3-4 2@7-9 1@3-4; tile 5: 0@8-9;",
         "3 steps; tile 2: 2@3-4 0@7-9 2@3-4; tile 5: 1@8-9;"},
        {"inline step equal to a table step",
         R"({"step": {"kind": "compute"}, "start_cycle": 7, "end_cycle": 9})",
         "2 steps; tile 2: 1@3-4 1@7-9 1@3-4; tile 5: 0@8-9;",
         "2 steps; tile 2: 0@3-4 0@7-9 0@3-4; tile 5: 1@8-9;"},
        {"not an object", "[1, 7, 9]",
         "bad.json: /tiles/0/samples/1: expected a sample object, got an array",
         "bad.json: /tiles/0/samples/1: expected a sample object, got an array"},
        {"empty object", "{}", "bad.json: /tiles/0/samples/1/step: missing required field",
         "bad.json: /tiles/0/samples/1/step: missing required field"},
        {"invalid UTF-8 in a name",
         "{\"step\": 1, \"start_cycle\": 7, \"end_cycle\": 9, \"\xff\": 1}",
         "bad.json: /: expected valid UTF-8 text (line 2, column 49)",
         "bad.json: /: expected valid UTF-8 text (line 2, column 49)"},
    };
    for (const Case& c : cases) {
        // The two documents differ only in where the table stands. Neither adds a line break of
        // its own, so the places named in the errors agree.
        const std::string first = "{\"clock_hz\": 1, " + steps + ", " + tiles(c.sample) + "}";
        const std::string last = "{\"clock_hz\": 1, " + tiles(c.sample) + ", " + steps + "}";
        for (const std::size_t threads : {1, 2, 8}) {
            // A piece of 1 byte, one a little longer than a 45-byte sample, and one of 262144
            // bytes, larger than the whole text. The sizes are spelled as std::size_t because the
            // elements of a braced list in a range-for must all have the same type.
            for (const std::size_t piece_size :
                 {std::size_t{1}, std::size_t{60}, std::size_t{1} << 18}) {
                EXPECT_EQ(store_outcome(first, piece_size, threads), c.steps_first)
                    << c.name << ", table first, piece size " << piece_size << ", threads "
                    << threads;
                EXPECT_EQ(store_outcome(last, piece_size, threads), c.steps_last)
                    << c.name << ", table last, piece size " << piece_size << ", threads "
                    << threads;
            }
        }
    }
}

// The limit applies to single values and not to the file: the text is 460 bytes long and still
// accepted under a limit of 400.
TEST(ParseProfileStore, RefusesAPieceLongerThanTheLimit) {
    const std::string long_operation(300, 'x');
    // With 300 letters in the operation the sample is 361 bytes long, above the limit of 200 and
    // below 400. The table's only entry, {"kind": "exchange"}, is 20 bytes, which fits 200 but not
    // 10, so the smallest limit is already exceeded at /steps/0.
    const std::string text = profile_with_step(R"({"operation": ")" + long_operation + R"("})");
    struct Case {
        const char* name;
        std::uint64_t piece_limit;
        std::string expected;
    } cases[] = {
        {"sample over the limit", 200,
         "bad.json: /tiles/0/samples/0: expected a value of at most 200 bytes, the reader's "
         "limit; this one is longer"},
        {"root value over the limit", 10,
         "bad.json: /steps/0: expected a value of at most 10 bytes, the reader's limit; this one "
         "is longer"},
        {"everything within the limit", 400, "accepted"},
    };
    for (const Case& c : cases) {
        ReadOptions options;
        // Pieces of the smallest size keep neighbouring values from being gathered up to a larger
        // target, so it is the length of one value that meets the limit.
        options.piece_size = 1;
        options.piece_limit = c.piece_limit;
        const vek_package::Result<vek_package::ProfileStore> result =
            parse_profile_store(text, "bad.json", options);
        // Folds both results into one string, so the accepted case needs no branch of its own.
        EXPECT_EQ(result.ok() ? "accepted" : error_line(result.error()), c.expected) << c.name;
    }
}

TEST(ReadProfileFile, ReadsFilesOfEverySizeAroundThePageBoundary) {
    // The mapping must give the parser readable padding past the end of any file length, also
    // when the text ends exactly at, or just before, a page boundary.
    char directory[] = "/tmp/vek-profile-io-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string path = std::string(directory) + "/profile.json";
    const std::string head = R"({"clock_hz": 7, "tiles": [])";
    // Asked of the system, because the page size differs between machines and the file lengths
    // below are derived from it.
    const long page = sysconf(_SC_PAGESIZE);
    for (const long size : {page - 1, page, page + 1, 2 * page - 40, 2 * page}) {
        // The padding goes between the last field and the closing brace, which makes the brace the
        // last byte of the file. The parser has to work right up to the end of the data in order
        // to accept it.
        std::string text = head;
        // One byte is kept for the brace. With pages of 4096 bytes, the size 4095 gives 4095 - 27
        // - 1 = 4067 blanks after the 27 bytes of `head`.
        text.append(static_cast<std::size_t>(size) - head.size() - 1, ' ');
        text += '}';
        ASSERT_EQ(text.size(), static_cast<std::size_t>(size));
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the file is read. Opening it for writing also truncates the longer or shorter
        // text of the previous round.
        std::ofstream(path, std::ios::binary) << text;
        const vek_package::Result<vek_package::ProfileReport> result = read_profile_file(path);
        ASSERT_TRUE(result.ok()) << "size " << size << ": " << error_line(result.error());
        EXPECT_EQ(result.value().clock_hz, 7u) << "size " << size;
    }
    // Cuts the same file down to zero bytes. A length of zero cannot be mapped, so an empty file
    // has to be answered without a mapping.
    std::ofstream(path, std::ios::binary) << "";
    const vek_package::Result<vek_package::ProfileReport> empty = read_profile_file(path);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(error_line(empty.error()), path + ": /: expected a JSON object, got an empty file");
    // The file has to go first, since rmdir removes only an empty directory.
    std::remove(path.c_str());
    rmdir(directory);
}

TEST(ReadProfileFile, ReportsFilesThatCannotBeRead) {
    // The two paths fail at different steps. A missing file already fails to open, while a
    // directory can be opened for reading and refuses the read itself, hence "cannot open" in one
    // line and "cannot read" in the other. No location follows the file name, as no text was
    // examined.
    struct Case {
        const char* name;
        std::string path;
        std::string expected;
    } cases[] = {
        {"missing file", "/nonexistent/profile.json",
         "/nonexistent/profile.json: cannot open: No such file or directory"},
        {"directory", "/tmp", "/tmp: cannot read: Is a directory"},
    };
    for (const Case& c : cases) {
        const vek_package::Result<vek_package::ProfileReport> result = read_profile_file(c.path);
        // Both paths must fail; error() may only be asked for once that is known.
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(error_line(result.error()), c.expected) << c.name;
    }
}

// The code tells an input that could not be read (Io) from one that was read and refused
// (MalformedInput); the fields place the fault as error_line prints it. Both models and both
// entry points give the same error.
TEST(ReadProfileFile, ErrorsCarryTheirCodeAndPlace) {
    char directory[] = "/tmp/vek-profile-io-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string empty = std::string(directory) + "/empty.json";
    const std::string bad_field = std::string(directory) + "/bad_field.json";
    const std::string bad_json = std::string(directory) + "/bad_json.json";
    std::ofstream(empty, std::ios::binary) << "";
    // Well-formed JSON with a value of the wrong type. It is refused for its meaning, so the error
    // names the field but no line or column.
    std::ofstream(bad_field, std::ios::binary) << R"({"clock_hz": "fast", "tiles": []})";
    std::ofstream(bad_json, std::ios::binary) << "{\n  \"clock_hz\": 1,,\n}";
    // Checks the parts of the error one by one, where other tests compare the printed line that is
    // made from them.
    struct Case {
        const char* name;
        std::string path;
        vek_package::ErrorCode code;
        // Empty when nothing could be read, "/" for the document as a whole, and otherwise the
        // path of the field.
        std::string location;
        // Zero, like the column, where the error has no place in the text to point to; real lines
        // and columns start at 1.
        std::uint64_t line;
        std::uint64_t column;
    } cases[] = {
        {"missing file", "/nonexistent/profile.json", vek_package::ErrorCode::Io, "", 0, 0},
        {"directory", directory, vek_package::ErrorCode::Io, "", 0, 0},
        {"empty file", empty, vek_package::ErrorCode::MalformedInput, "/", 0, 0},
        {"field of the wrong type", bad_field, vek_package::ErrorCode::MalformedInput, "/clock_hz",
         0, 0},
        {"malformed JSON", bad_json, vek_package::ErrorCode::MalformedInput, "/clock_hz", 2, 17},
        {"device that is not JSON", "/dev/zero", vek_package::ErrorCode::MalformedInput, "/", 1, 1},
    };
    for (const Case& c : cases) {
        const vek_package::Result<ProfileStore> store = read_profile_store(c.path);
        ASSERT_FALSE(store.ok()) << c.name;
        const vek_package::Error& error = store.error();
        EXPECT_EQ(error.code, c.code) << c.name << ": " << error_line(error);
        EXPECT_EQ(error.file, c.path) << c.name;
        EXPECT_EQ(error.location, c.location) << c.name << ": " << error_line(error);
        EXPECT_EQ(error.line, c.line) << c.name << ": " << error_line(error);
        EXPECT_EQ(error.column, c.column) << c.name << ": " << error_line(error);
        // The wording is compared in full elsewhere; here it only has to be present.
        EXPECT_FALSE(error.message.empty()) << c.name;
        const vek_package::Result<ProfileReport> report = read_profile_file(c.path);
        ASSERT_FALSE(report.ok()) << c.name;
        // Compares the complete error of the second entry point with that of the first, so the
        // fields checked above need not be listed twice.
        EXPECT_EQ(report.error(), error) << c.name;
    }
    // Only the three files created above are removed; the other paths in the table belong to the
    // system.
    for (const std::string& path : {empty, bad_field, bad_json}) {
        std::remove(path.c_str());
    }
    rmdir(directory);
}

TEST(ReadProfileStore, RefusesADeviceThatIsNotJsonAtOnce) {
    // /dev/zero never ends: the refusal must come from its first byte.
    const vek_package::Result<vek_package::ProfileStore> result = read_profile_store("/dev/zero");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(error_line(result.error()),
              "/dev/zero: /: expected well-formed JSON: expected a JSON object, got byte 0x00 "
              "(line 1, column 1)");
}

// Writes `head` and then `filler` over and over into a pipe until the reader closes it; the
// bytes written are counted.
struct EndlessWriter {
    // fds[0] is the reading end and fds[1] the writing end, as pipe fills them in. The -1 marks
    // descriptors that were not opened.
    int fds[2] = {-1, -1};
    // Changed by the writing thread without a lock. The owner reads it in stop() after the join,
    // which orders the two accesses.
    std::uint64_t written = 0;
    // Has to be joined through stop() before the object goes away, since destroying a std::thread
    // that is still joinable ends the program.
    std::thread thread;

    EndlessWriter(std::string head, char filler) {
        // Writing to a pipe whose reading end is closed normally kills the process with SIGPIPE.
        // With the signal ignored the write returns -1 instead and the loop can end. The setting
        // applies to the whole process and is not restored.
        std::signal(SIGPIPE, SIG_IGN);
        // An EXPECT and not an ASSERT, because a fatal assertion returns from the function around
        // it and cannot be used in a constructor.
        EXPECT_EQ(pipe(fds), 0);
        // The thread works on this object's members through `this`, so the object must stay where
        // it is until stop() has returned. `head` and `filler` are copied, as the constructor's
        // parameters are gone by the time the thread uses them.
        thread = std::thread([this, head, filler] {
            std::string block(1 << 16, filler);
            // The head goes out once as the first write; with an empty head the filler starts at
            // once. After that, each write sends a block of 65536 filler bytes.
            std::string next = head.empty() ? block : head;
            // A bound of 4 GiB lets the thread come to an end even with a reader that takes
            // everything. The test that uses it allows far less than that.
            while (written < (std::uint64_t{1} << 32)) {
                const ssize_t count = write(fds[1], next.data(), next.size());
                // A result of -1 is the expected way out: the reading end has been closed.
                if (count <= 0) {
                    break;
                }
                written += static_cast<std::uint64_t>(count);
                next = block;
            }
            // Gives the reader an end of file if the loop stopped at its bound, and releases the
            // descriptor in either case.
            close(fds[1]);
        });
    }
    // Names the pipe as a path, so that it can be passed to functions that open a file by name.
    std::string path() const { return "/dev/fd/" + std::to_string(fds[0]); }
    // Closes the reading end and waits for the writer to notice.
    std::uint64_t stop() {
        // Must come before the join. The writer may be blocked on a full pipe, and only closing
        // the last reading end makes its write return; joining first could wait forever.
        close(fds[0]);
        thread.join();
        return written;
    }
};

// Each stream stays incomplete or refusable for as long as it runs, so a reader that waited for
// the end of a value would take in all that is offered. The first two must stop at the limit of
// 4096 bytes, the third at its first byte.
TEST(ReadProfileStore, RefusesAStreamWhenItCrossesTheLimitNotAtItsEnd) {
    struct Case {
        const char* name;
        std::string head;
        char filler;
        std::uint64_t piece_limit;
        // Starts with the colon after the file name, because the pipe's path depends on a
        // descriptor number known only at run time.
        std::string expected;
    } cases[] = {
        {"endless string", R"({"clock_hz": 1, "tiles": [], "format": ")", 'a', 4096,
         ": /format: expected a value of at most 4096 bytes, the reader's limit; this one is "
         "longer"},
        {"endless blanks inside a sample",
         R"({"clock_hz": 1, "steps": [{}], "tiles": [{"physical_tile": 0, "samples": [{"step": )",
         ' ', 4096,
         ": /tiles/0/samples/0: expected a value of at most 4096 bytes, the reader's limit; this "
         "one is longer"},
        {"zeros", "", '\0', 4096,
         ": /: expected well-formed JSON: expected a JSON object, got byte 0x00 (line 1, column "
         "1)"},
    };
    for (const Case& c : cases) {
        EndlessWriter writer(c.head, c.filler);
        ReadOptions options;
        options.piece_limit = c.piece_limit;
        const vek_package::Result<vek_package::ProfileStore> result =
            read_profile_store(writer.path(), options);
        const std::string path = writer.path();
        // Stops the thread before the first fatal assertion. An ASSERT that returned earlier would
        // destroy the writer while its thread is still running.
        const std::uint64_t written = writer.stop();
        ASSERT_FALSE(result.ok()) << c.name;
        EXPECT_EQ(error_line(result.error()), path + c.expected) << c.name;
        // The reader holds a few reads of the input at most, not the stream.
        EXPECT_LT(written, std::uint64_t{64} << 20) << c.name;
    }
}

TEST(ReadProfileFile, ReadsAPipe) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const std::string text = R"({"clock_hz": 9, "tiles": []})";
    // The 28 bytes fit into the pipe's buffer, so the write finishes before anyone reads and no
    // second thread is needed. A longer text could block here.
    ASSERT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    // Reading a pipe meets its end only when the last writing end is closed, so this has to happen
    // before the read below.
    close(fds[1]);
    const vek_package::Result<vek_package::ProfileReport> result =
        read_profile_file("/dev/fd/" + std::to_string(fds[0]));
    // Closed ahead of the assertion, so the descriptor is released when the read failed as well.
    close(fds[0]);
    ASSERT_TRUE(result.ok()) << error_line(result.error());
    EXPECT_EQ(result.value().clock_hz, 9u);
}

}  // namespace
}  // namespace vek_profile_io

namespace vek_profile_io {
namespace {

// Writes `text` into a pipe in pieces of 1 to 300 bytes, so that the reader's reads end anywhere
// in a sample, and reads it back as a store.
std::string outcome_through_pipe(const std::string& text, std::uint64_t seed,
                                 std::size_t threads = 1) {
    // The reader may refuse the text and the pipe be closed while the thread is still writing; the
    // write must then fail with -1 and not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    if (pipe(fds) != 0) {
        // Equals neither an "error: ..." line nor a store's outcome, so a failed pipe shows up as
        // a mismatch in the caller.
        return "no pipe";
    }
    // `text` is captured by reference, which holds because the thread is joined before this
    // function returns. The seed decides the sizes of the writes, so one seed repeats the same
    // sequence of writes.
    std::thread writer([&text, seed, in = fds[1]] {
        check_runner::SeededRng rng(seed);
        for (std::size_t at = 0; at < text.size();) {
            // The last write is shortened to what is left, so the thread never reaches past the
            // end of the text.
            const std::size_t size =
                std::min<std::size_t>(rng.size_closed(1, 300), text.size() - at);
            const ssize_t count = write(in, text.data() + at, size);
            if (count <= 0) {
                break;
            }
            // Advances by what was really written and not by what was asked for, so the rest of a
            // partial write goes out in the next round.
            at += static_cast<std::size_t>(count);
            // Gives way now and then, so that the reader may run between two small writes and find
            // the text broken off at different places.
            if (rng.below(8) == 0) {
                std::this_thread::yield();
            }
        }
        // Ends the input for the reader; without it the read in the calling thread would wait for
        // more after the last byte.
        close(in);
    });
    ReadOptions options;
    options.threads = threads;
    if (threads > 1) {
        options.piece_size = 4096;  // many pieces from the one pipe
    }
    const vek_package::Result<vek_package::ProfileStore> result =
        read_profile_store("/dev/fd/" + std::to_string(fds[0]), options);
    // Before the join for the same reason as in EndlessWriter: after an early refusal the thread
    // may be blocked on a full pipe, and only closing the reading end releases it.
    close(fds[0]);
    writer.join();
    if (!result.ok()) {
        const vek_package::Error& error = result.error();
        // The pipe's name differs from the text's: compare what follows it.
        const std::string line = error_line(error);
        // Drops everything before the first ": ", so "bad.json: /tiles/1: ..." and "/dev/fd/5:
        // /tiles/1: ..." both become "error: /tiles/1: ...".
        return "error" + line.substr(line.find(": "));
    }
    // Writes the store out as JSON and reads that back with fixed settings. The string then
    // describes the profile as the writer arranges it, so the input's table order and unused steps
    // play no part in the comparison.
    return store_outcome(write_profile_json(report_from_store(result.value())),
                         std::size_t{1} << 18);
}

// The outcome of `text` read from memory, in the form `outcome_through_pipe` gives.
std::string outcome_in_memory(const std::string& text, std::size_t piece_size,
                              std::size_t threads = 1) {
    // Takes the same steps as the pipe version but without a file name to open, so any difference
    // between the two results comes from how the bytes arrived.
    ReadOptions options;
    options.piece_size = piece_size;
    options.threads = threads;
    const vek_package::Result<vek_package::ProfileStore> result =
        parse_profile_store(text, "bad.json", options);
    if (!result.ok()) {
        const vek_package::Error& error = result.error();
        const std::string line = error_line(error);
        // The cut at the first ": " is the one outcome_through_pipe makes, which allows the two
        // strings to be compared as they are.
        return "error" + line.substr(line.find(": "));
    }
    return store_outcome(write_profile_json(report_from_store(result.value())),
                         std::size_t{1} << 18);
}

TEST(ReadProfileStore, ReadsSamplesAlikeWhereverTheReadsEnd) {
    // Three tiles of plain samples in the writer's form, about 190 KB.
    ProfileReport report;
    report.clock_hz = 5;
    for (std::uint32_t tile = 0; tile < 3; ++tile) {
        // A reference to the tile just added. It is taken anew in each round, because the next
        // emplace_back may move the tiles and leave it dangling.
        auto& samples = report.tiles.emplace_back().samples;
        report.tiles.back().physical_tile = 10 + tile;
        for (std::uint32_t i = 0; i < 1000; ++i) {
            ProfileStep step;
            // i % 3 yields three distinct steps, met in the order 0, 1, 2. Sample 500 has 500 % 3
            // = 2, which matches the "step": 2 in the text looked for below.
            step.kind = i % 3 == 0 ? ProfileStepKind::Idle : ProfileStepKind::Compute;
            step.phase = i % 3;
            // Ten-digit numbers close to the 32-bit limit: sample 500 runs from 4294965000 to
            // 4294965007. Unsigned arithmetic wraps beyond the limit, so sample 729 starts at
            // 4294967290 and ends at 1, and sample 730 runs from 4 to 11. The text thus holds long
            // and short numbers alike.
            samples.push_back(CycleSample{step, 4294960000u + 10 * i, 4294960000u + 10 * i + 7});
        }
    }
    const std::string plain = write_profile_json(report);
    // The text of sample 500 of tile 1 as the writer made it, replaced in each case.
    const std::string target = R"({"step": 2, "start_cycle": 4294965000, "end_cycle": 4294965007})";
    // The three tiles hold identical samples, so the search starts at the number of tile 11. From
    // the start of the text it would find the sample in tile 10, and the expected paths name
    // /tiles/1.
    const std::size_t at = plain.find(target, plain.find(R"("physical_tile": 11)"));
    ASSERT_NE(at, std::string::npos);
    // Exchanges only the one sample, so the 3000 samples keep their positions and the path of a
    // fault is always /tiles/1/samples/500.
    const auto with = [&](const std::string& sample) {
        return plain.substr(0, at) + sample + plain.substr(at + target.size());
    };
    const std::string expected = outcome_in_memory(plain, std::size_t{1} << 18);
    // rfind at position 0 tests whether the outcome begins with "error". If the plain text were
    // refused, the cases below that expect `expected` would be comparing errors with each other.
    ASSERT_EQ(expected.rfind("error", 0), std::string::npos) << expected;
    // The outcomes show only that two readings agree. This ties the reading to the report from
    // which the text was made.
    EXPECT_EQ(report_from_store(parse_profile_store(plain, "plain.json").value()), report);

    // Variants that only rearrange the sample or widen its blanks must give the outcome of the
    // plain text; the others must be refused at the place that was altered.
    struct Case {
        const char* name;
        std::string text;
        std::string expected;  // the store's outcome, or the start of the error after the name
    } cases[] = {
        {"plain", plain, expected},
        {"reordered fields",
         with(R"({"end_cycle": 4294965007, "step": 2, "start_cycle": 4294965000})"), expected},
        {"blanks everywhere",
         with("{ \"step\" :\n2 ,\"start_cycle\"\t: 4294965000 , "
              "\"end_cycle\":4294965007 }"),
         expected},
        {"blanks past the look-ahead",
         with(R"({"step": 2,)" + std::string(400, ' ') +
              R"("start_cycle": 4294965000, "end_cycle": 4294965007})"),
         expected},
        {"number with a leading zero",
         with(R"({"step": 2, "start_cycle": 04294965000, "end_cycle": 4294965007})"),
         "error: /tiles/1/samples/500/start_cycle: "},
        {"number past 32 bits",
         with(R"({"step": 2, "start_cycle": 4294967296, "end_cycle": 4294965007})"),
         "error: /tiles/1/samples/500/start_cycle: "},
        {"step index past the table",
         with(R"({"step": 3, "start_cycle": 4294965000, "end_cycle": 4294965007})"),
         "error: /tiles/1/samples/500/step: "},
        {"comma before the bracket",
         plain.substr(0, plain.rfind("}\n    ]}")) + "},\n    ]}" +
             plain.substr(plain.rfind("}\n    ]}") + 7),
         "error: /tiles/2/samples/1000: expected well-formed JSON: expected a value after ','"},
    };
    // Counts by index because the number of the case also goes into the seed for the pipe.
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& c = cases[index];
        // The reference for this case: one thread and a piece size of 262144 bytes, more than the
        // roughly 190 KB of text.
        const std::string whole = outcome_in_memory(c.text, std::size_t{1} << 18);
        for (const std::size_t threads : {1, 3}) {
            for (const std::size_t piece_size :
                 {std::size_t{1}, std::size_t{97}, std::size_t{1} << 18}) {
                const std::string got = outcome_in_memory(c.text, piece_size, threads);
                // Compares only as many characters as the case gives. For a valid text that is the
                // whole outcome, for a refusal the start of the line up to where the wording may
                // vary.
                EXPECT_EQ(got.substr(0, c.expected.size()), c.expected)
                    << c.name << ", piece size " << piece_size << ", threads " << threads;
                // Every thread count and piece size, the very same outcome, error words included.
                EXPECT_EQ(got, whole)
                    << c.name << ", piece size " << piece_size << ", threads " << threads;
            }
            // Adding the index gives each case its own sequence of write sizes, while a repeated
            // run cuts the text in the same places.
            const std::string piped = outcome_through_pipe(c.text, 0x70697065 + index, threads);
            EXPECT_EQ(piped.substr(0, c.expected.size()), c.expected)
                << c.name << ", through a pipe, threads " << threads;
            // Through the pipe and from memory, the very same outcome, error words included.
            EXPECT_EQ(piped, whole) << c.name << ", threads " << threads;
        }
    }

    // Numbers of every length and at the limits read straight from the bytes give what the
    // parser gives for the same sample with its "step" name escaped, which the plain reading
    // leaves to the parser. Errors are compared without their column, which the escape moves.
    const auto without_place = [](const std::string& outcome) {
        return outcome.substr(0, outcome.find(" (line "));
    };
    // Covers one to eleven digits, both sides of the 32-bit limit (4294967295 and 4294967296), and
    // spellings that are not plain digits. Each literal is converted to a string of its own for
    // the concatenation below.
    for (const std::string number :
         {"0", "7", "10", "99", "1234567", "12345678", "123456789", "1000000000", "4294967295",
          "4294967296", "9999999999", "10000000000", "00", "01", "-1", "1.5", "1e3", "42x"}) {
        const std::string sample =
            R"({"step": 2, "start_cycle": )" + number + R"(, "end_cycle": 4294965007})";
        const std::string escaped =
            R"({"st\u0065p": 2, "start_cycle": )" + number + R"(, "end_cycle": 4294965007})";
        // No outcome is written down for the numbers. The parser's own answer for the escaped twin
        // is the reference, for accepted values as well as for refusals.
        EXPECT_EQ(without_place(outcome_in_memory(with(sample), std::size_t{1} << 18)),
                  without_place(outcome_in_memory(with(escaped), std::size_t{1} << 18)))
            << number;
    }
}

}  // namespace
}  // namespace vek_profile_io

namespace vek_profile_io {
namespace {

// Four tiles of 60 samples each, one sample a line; every fifth sample's step is written inline
// (three distinct inline steps, repeated across the tiles), the others index a table of four
// steps written before the tiles, or after them when `table_last`. `sample_text(tile, sample)`
// may replace a sample's text (empty: the usual one). A tile's physical number comes after its
// samples when `physical_last`.
template <class SampleText>
std::string profile_of_four_tiles(bool table_last, SampleText&& sample_text,
                                  bool physical_last = false) {
    // Four entries that differ from one another, so none of them is merged and valid indices run
    // from 0 to 3.
    const std::string table =
        R"("steps": [{"kind": "compute"}, {"kind": "idle"}, {"phase": 2}, {"epoch": 3}])";
    std::string text = "{\"clock_hz\": 1000,\n";
    if (!table_last) {
        text += table + ",\n";
    }
    text += "\"tiles\": [";
    for (int tile = 0; tile < 4; ++tile) {
        text += tile == 0 ? "\n" : ",\n";
        const std::string physical = R"("physical_tile": )" + std::to_string(20 + tile);
        // A tile has its physical number either here or behind the samples, never in both places.
        // The comma travels with it, on the side facing the samples.
        text += "{" + (physical_last ? "" : physical + ", ") + R"("samples": [)";
        for (int sample = 0; sample < 60; ++sample) {
            // Two blanks start each sample's line, so its opening brace is at column 3.
            text += sample == 0 ? "\n  " : ",\n  ";
            // Asked for each sample. An empty answer means the usual text, so a caller that wants
            // to spoil one sample returns text for that one only.
            std::string one = sample_text(tile, sample);
            if (!one.empty()) {
                text += one;
            } else if (sample % 5 == 4) {
                // Samples 4, 9, 14 and so on. Their remainders by 3 are 1, 0, 2 and then repeat,
                // so there are three distinct inline steps, and each of the four tiles contains
                // all of them.
                text += R"({"step": {"operation": "inline )" + std::to_string(sample % 3) +
                        R"(", "kind": "exchange"}, "start_cycle": )" + std::to_string(sample) +
                        R"(, "end_cycle": )" + std::to_string(sample + 2) + "}";
            } else {
                // Adding the tile number shifts the sequence of indices from tile to tile, so
                // samples assigned to the wrong tile would show in the outcome.
                text += R"({"step": )" + std::to_string((sample + tile) % 4) +
                        R"(, "start_cycle": )" + std::to_string(10 * sample) +
                        R"(, "end_cycle": )" + std::to_string(10 * sample + 5) + "}";
            }
        }
        text += "\n]" + (physical_last ? ", " + physical : "") + "}";
    }
    text += "\n]";
    // The comma comes in front of the table here and behind it in the other position, so the
    // document stays well-formed either way.
    if (table_last) {
        text += ",\n" + table;
    }
    return text + "}\n";
}

TEST(ParseProfileStore, GivesTheSameStoreAndErrorForEveryThreadCount) {
    // Replaces nothing: an empty string for each sample selects the usual text.
    const auto usual = [](int, int) { return std::string(); };
    // Returns a function that replaces exactly one sample. The inner lambda copies the three
    // arguments, because it is still called after this one has returned.
    const auto at = [](int bad_tile, int bad_sample, std::string bad) {
        return [bad_tile, bad_sample, bad](int tile, int sample) {
            return tile == bad_tile && sample == bad_sample ? bad : std::string();
        };
    };
    const std::string valid = profile_of_four_tiles(false, usual);
    const std::string stray_brace_late = [&] {
        std::string text = profile_of_four_tiles(false, usual);
        const std::size_t last_tile = text.find(R"("physical_tile": 23)");
        return text.insert(text.find("},\n", last_tile) + 1, "}");
    }();
    // The same surplus brace in the last tile, together with a negative cycle in tile 0. The fault
    // in the first tile must be the one reported, even when another thread has already met the
    // brace.
    const std::string bad_early_then_stray_brace = [&] {
        std::string text = profile_of_four_tiles(
            false, at(0, 2, R"({"step": 0, "start_cycle": -1, "end_cycle": 5})"));
        const std::size_t last_tile = text.find(R"("physical_tile": 23)");
        return text.insert(text.find("},\n", last_tile) + 1, "}");
    }();
    // Replaces the two characters that close tile 2's samples, the line break and the bracket. The
    // tile has samples 0 to 59, so anything put before the bracket is reported as element 60.
    const auto with_tile_2_ending = [&](const std::string& ending) {
        std::string text = valid;
        const std::size_t last_sample = text.find("\n]", text.find(R"("physical_tile": 22)"));
        return text.replace(last_sample, 2, ending);
    };
    struct Case {
        const char* name;
        std::string text;
        // Compared as a prefix, so a case may stop where the rest of the wording is of no
        // interest, for example after "expected one of".
        std::string expected;  // the start of the error line; empty for a valid profile
    } cases[] = {
        {"valid, table first", profile_of_four_tiles(false, usual), ""},
        {"valid, table last", profile_of_four_tiles(true, usual), ""},
        {"valid, physical numbers after the samples", profile_of_four_tiles(false, usual, true),
         ""},
        {"fault in an early piece",
         profile_of_four_tiles(false,
                               at(0, 1, R"({"step": 0, "start_cycle": -1, "end_cycle": 5})")),
         "bad.json: /tiles/0/samples/1/start_cycle: expected an unsigned 32-bit integer, got -1"},
        {"fault in a late piece",
         profile_of_four_tiles(
             false, at(3, 58, R"({"step": {"kind": "nap"}, "start_cycle": 1, "end_cycle": 5})")),
         "bad.json: /tiles/3/samples/58/step/kind: expected one of"},
        {"malformed sample in a late piece",
         profile_of_four_tiles(false, at(2, 40, R"({"step": 1, "start_cycle": 1 "end_cycle": 5})")),
         "bad.json: /tiles/2/samples/40/start_cycle: expected well-formed JSON"},
        {"stray brace in a late piece", stray_brace_late,
         "bad.json: /tiles/3/samples/1: expected well-formed JSON: expected ',' or ']' after an "
         "array element, got '}' (line 191, column 48)"},
        {"early fault before a stray brace", bad_early_then_stray_brace,
         "bad.json: /tiles/0/samples/2/start_cycle: expected an unsigned 32-bit integer, got -1"},
        {"index past a table written after the tiles",
         profile_of_four_tiles(true, at(1, 30, R"({"step": 4, "start_cycle": 1, "end_cycle": 5})")),
         "bad.json: /tiles/1/samples/30/step: expected an index into \"steps\" (below 4), got 4"},
        {"index past a table written before the tiles",
         profile_of_four_tiles(false, at(3, 7, R"({"step": 9, "start_cycle": 1, "end_cycle": 5})")),
         "bad.json: /tiles/3/samples/7/step: expected an index into \"steps\" (below 4), got 9"},
        {"invalid UTF-8 in a late inline step",
         profile_of_four_tiles(false,
                               at(3, 50,
                                  "{\"step\": {\"operation\": \"\xff\"}, \"start_cycle\": 1, "
                                  "\"end_cycle\": 5}")),
         "bad.json: /: expected valid UTF-8 text (line 241, column 27)"},
        {"comma before a late bracket", with_tile_2_ending(",\n]"),
         "bad.json: /tiles/2/samples/60: expected well-formed JSON: expected a value after ','"},
        {"two commas in a late tile", with_tile_2_ending(",,\n]"),
         "bad.json: /tiles/2/samples/60: expected well-formed JSON: expected a value before ','"},
        {"file ends inside a late sample", valid.substr(0, valid.size() - 60),
         "bad.json: /: expected well-formed JSON: the file ends inside a string (line 250"},
    };
    for (const Case& c : cases) {
        // The reference: store_outcome's default of one thread, with a piece size larger than the
        // text. It is first checked against the case and then serves for all the other runs.
        const std::string whole = store_outcome(c.text, std::size_t{1} << 18);
        if (c.expected.empty()) {
            // An error line would start with the label "bad.json", so its absence shows that the
            // text was accepted.
            EXPECT_EQ(whole.find("bad.json"), std::string::npos) << c.name << ": " << whole;
            // Inline steps met in several tiles enter the table once, after the table's four.
            EXPECT_EQ(whole.substr(0, 8), "7 steps;") << c.name;
        } else {
            EXPECT_EQ(whole.substr(0, c.expected.size()), c.expected) << c.name;
        }
        for (const std::size_t threads : {1, 2, 3, 8}) {
            // From one byte, through about one sample and several samples, to a good part of a
            // tile. With the 4 thread counts this makes 16 runs for each case, all of which must
            // repeat the reference word for word.
            for (const std::size_t piece_size : {1, 50, 300, 5000}) {
                EXPECT_EQ(store_outcome(c.text, piece_size, threads), whole)
                    << c.name << ", piece size " << piece_size << ", threads " << threads;
            }
        }
    }
}

}  // namespace
}  // namespace vek_profile_io

namespace vek_profile_io {
namespace {

// A piece size from 1 byte to 16 KB, small ones as likely as large ones.
std::size_t random_piece_size(check_runner::SeededRng& rng) {
    // The shift binds more tightly than the |, so a power of two is formed first and its low bits
    // are then filled at random. Draws of 3 and 7 give 8 | 7 = 15, draws of 0 and 0 give 1. One
    // bit is always set, so the size is never 0.
    return std::size_t{1} << rng.below(15) | rng.below(8);
}

TEST(ParseProfileStore, ReadsRandomProfilesAlikeForEveryThreadCountAndPieceSize) {
    // The generator runs on through all rounds, so a round depends on the draws before it. To
    // repeat a late round, the earlier ones have to run as well.
    check_runner::SeededRng rng(0x7468726561647321ull);
    for (int round = 0; round < 60; ++round) {
        // Chosen per round, so that both ways of writing steps are met; the label records which
        // one it was.
        const bool inline_steps = rng.below(2) == 0;
        const testing::RandomProfileText profile =
            testing::random_profile_text(rng, 6, 300, inline_steps);
        // Built from the report without reading any text, so it is an independent reference and
        // not a second run of the parser.
        const ProfileStore expected = vek_package::store_from_report(profile.report);
        ReadOptions options;
        options.threads = rng.size_closed(1, 8);
        options.piece_size = random_piece_size(rng);
        // Carries the settings drawn for this round, since they cannot be told from the source
        // when a check fails.
        const std::string label = "round " + std::to_string(round) + ", threads " +
                                  std::to_string(options.threads) + ", piece size " +
                                  std::to_string(options.piece_size) +
                                  (inline_steps ? ", inline steps" : ", step table");
        const vek_package::Result<vek_package::ProfileStore> read =
            parse_profile_store(profile.text, "random", options);
        ASSERT_TRUE(read.ok()) << label << ": " << error_line(read.error());
        // Equality of the stores covers the order of the steps too, not just the profile they
        // describe.
        EXPECT_EQ(read.value(), expected) << label;

        // The text damaged at one random byte, or cut short: the same outcome as one thread.
        std::string damaged = profile.text;
        // Drawn from the whole length, so the damage may fall on a bracket, a digit or the inside
        // of a string. It can leave the text valid, which is why the check below does not require
        // a refusal.
        const std::size_t at = rng.below(damaged.size());
        if (rng.below(4) == 0) {
            // Keeps the first `at` bytes. With `at` equal to 0 the text becomes empty, which must
            // also give the same outcome under both settings.
            damaged.resize(at);
        } else {
            static constexpr char kBytes[] = {'}', ']', ',', '"', '\\', 'x', '9', '-', '\xff'};
            // The bytes are listed one by one and not as a string literal, so there is no
            // terminating zero to leave out and std::size counts exactly the choices.
            damaged[at] = kBytes[rng.below(std::size(kBytes))];
        }
        // Only agreement is required: this round's threads and piece size against one thread with
        // pieces of 262144 bytes. Accepted texts are compared by their steps and samples, refused
        // ones by the complete error line.
        EXPECT_EQ(store_outcome(damaged, options.piece_size, options.threads),
                  store_outcome(damaged, std::size_t{1} << 18))
            << label << ", damaged at byte " << at << " of " << profile.text.size();
    }
}

}  // namespace
}  // namespace vek_profile_io
