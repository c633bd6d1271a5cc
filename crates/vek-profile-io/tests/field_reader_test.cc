// The field reader on its own: step records parsed from text into records, or refused with the
// first fault, through a host that only records what it is told.
#include "field_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace vek_profile_io::reader {
namespace {

using vek_package::ProfileExchangeActivity;
using vek_package::ProfileExchangeActivityKind;
using vek_package::ProfileMetadata;
using vek_package::ProfileStep;
using vek_package::ProfileStepKind;

// Records the first fault as "<JSON pointer>: <what>", with " @<offset>" for a place in the text.
class RecordingHost : public FieldReader<RecordingHost> {
    // Lets the base class call the private reporting functions below, which it reaches through the
    // derived type.
    friend class FieldReader<RecordingHost>;

  public:
    // Stays empty until something is refused. read_step does not clear it, so a host that has seen
    // a fault would keep reporting that one; the tests create a new host for each text.
    std::string error;

    // Parses `text`, one step object, into `step`; false with `error` set when it is refused.
    bool read_step(const std::string& text, ProfileStep& step) {
        // simdjson reads a little past the end of its input and needs the padding this copy
        // provides. On-demand parsing is lazy, so the copy, the parser and the document must all
        // live until parse_step returns.
        const simdjson::padded_string json(text);
        simdjson::ondemand::parser parser;
        simdjson::ondemand::document document;
        // A failure here or at the next check means the test's own text is unusable, not that the
        // field reader refused it. These messages carry no JSON pointer, so they cannot be
        // mistaken for an expected fault.
        if (parser.iterate(json).get(document) != simdjson::SUCCESS) {
            error = "the test's text does not parse";
            return false;
        }
        simdjson::ondemand::value value;
        if (document.get_value().get(value) != simdjson::SUCCESS) {
            error = "the test's text holds no value";
            return false;
        }
        // Offsets count from the padded copy, since that is the buffer the parser's pointers lead
        // into, not the caller's string. It must be set before parsing starts.
        base_ = json.data();
        const PathNode root;
        return parse_step(value, root, step);
    }

  private:
    // Points into a buffer local to read_step, so it is meaningful only while that call runs.
    const char* base_ = nullptr;

    // Keeps the first fault and ignores later ones, so a caller that reports again while backing
    // out does not hide the original place. Returning false lets a caller report and give up in
    // one statement.
    bool fail(const PathNode& at, std::string what) {
        if (error.empty()) {
            error = pointer_text(at) + ": " + what;
        }
        return false;
    }
    // The "parser: " prefix marks faults that simdjson found itself. None of the expected texts
    // below contains it, so a fault arriving by this way fails the comparison.
    bool malformed(const PathNode& at, simdjson::error_code code) {
        return fail(at, std::string("parser: ") + simdjson::error_message(code));
    }
    // Puts the offset into the text so that a plain string comparison checks it too. In {"phase":
    // 07} the number starts at byte 10, which gives " @10".
    bool syntax_error(const PathNode& at, std::string what, std::uint64_t offset) {
        fail(at, std::move(what) + " @" + std::to_string(offset));
        return false;
    }
    // The pointer must lie in the buffer of the current read_step; one before its start would wrap
    // to a huge unsigned number.
    std::uint64_t text_offset(const char* byte) const {
        return static_cast<std::uint64_t>(byte - base_);
    }
};

TEST(FieldReader, ReadsEveryFieldOfAStepByName) {
    ProfileStep expected;
    expected.local_index = 4;
    expected.phase = 2;
    expected.epoch = 1;
    expected.operation = "exchange_7";
    expected.kind = ProfileStepKind::Exchange;
    expected.kernel = "k";
    expected.metadata = {ProfileMetadata{"block", "3"}};
    expected.exchange_activities = {
        ProfileExchangeActivity{ProfileExchangeActivityKind::Receive, 5, 9}};
    expected.exchange_event_cycles = 12;
    // The second text lists the fields of the first in reverse, inside the nested objects as well.
    // On-demand parsing moves forward through the text, so a reader that expected a fixed order
    // would pass the first and fail the second.
    const char* const orders[] = {
        R"({"local_index": 4, "phase": 2, "epoch": 1, "operation": "exchange_7", "kind": "exchange",
            "kernel": "k", "metadata": [{"name": "block", "value": "3"}],
            "exchange_activities": [{"kind": "receive", "start_cycle": 5, "end_cycle": 9}],
            "exchange_event_cycles": 12})",
        R"({"exchange_event_cycles": 12, "exchange_activities": [{"end_cycle": 9, "start_cycle": 5,
            "kind": "receive"}], "metadata": [{"value": "3", "name": "block"}], "kernel": "k",
            "kind": "exchange", "operation": "exchange_7", "epoch": 1, "phase": 2, "local_index": 4})",
    };
    for (const char* text : orders) {
        RecordingHost host;
        ProfileStep step;
        ASSERT_TRUE(host.read_step(text, step)) << host.error;
        EXPECT_EQ(step, expected) << text;
    }
    RecordingHost host;
    ProfileStep step;
    // An empty object must leave the step at its defaults. Metadata entries are stricter: the
    // refusals below include one for an entry without a value.
    ASSERT_TRUE(host.read_step("{}", step)) << host.error;
    EXPECT_EQ(step, ProfileStep{}) << "every field of a step may be left out";
}

TEST(FieldReader, RefusesTheFirstFaultWithItsPlace) {
    // The whole error is compared, so wording, pointer and offset are all fixed here. 4294967296
    // is 2^32, one past the largest 32-bit value. The "lend" case puts its fault in the second
    // activity to show that the pointer carries the index, and a fault in the step itself is
    // placed at "/".
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {R"({"phase": 1, "colour": 2})",
         "/colour: unknown field; expected one of local_index, phase, epoch, operation, kind, "
         "kernel, metadata, exchange_activities, exchange_event_cycles"},
        {R"({"phase": 1, "phase": 2})", "/phase: field given twice; expected it once"},
        {R"({"phase": "1"})", "/phase: expected an unsigned 32-bit integer, got a string"},
        {R"({"phase": 4294967296})",
         "/phase: expected an unsigned 32-bit integer, got 4294967296 (out of range)"},
        {R"({"phase": -1})", "/phase: expected an unsigned 32-bit integer, got -1"},
        {R"({"phase": 1.5})",
         "/phase: expected an unsigned 32-bit integer without fraction or exponent, got 1.5"},
        {R"({"phase": 07})", "/phase: expected well-formed JSON: malformed number, got 07 @10"},
        {R"({"kind": "busy"})",
         "/kind: expected one of \"exchange\", \"compute\", \"synchronization\", \"idle\", got "
         "\"busy\""},
        {R"({"metadata": [{"name": "a"}]})", "/metadata/0/value: missing required field"},
        {R"({"metadata": {}})", "/metadata: expected an array of metadata entries, got an object"},
        {R"({"exchange_activities": [{"kind": "send", "start_cycle": 1, "end_cycle": 2},
             {"kind": "lend", "start_cycle": 1, "end_cycle": 2}]})",
         "/exchange_activities/1/kind: expected one of \"send\", \"receive\", \"partner_busy\", "
         "got \"lend\""},
        {R"(["phase"])", "/: expected a step object, got an array"},
    };
    for (const Case& c : cases) {
        RecordingHost host;
        ProfileStep step;
        EXPECT_FALSE(host.read_step(c.text, step)) << c.text;
        EXPECT_EQ(host.error, c.error) << c.text;
    }
}

}  // namespace
}  // namespace vek_profile_io::reader
