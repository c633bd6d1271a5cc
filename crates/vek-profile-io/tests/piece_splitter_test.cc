// The splitter on its own: the cuts of small arrays, held whole and held a byte more at a time, and
// against a byte-by-byte version of the same rules on random text of the bytes it looks at.
#include "piece_splitter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "check_runner/seeded_rng.h"

namespace vek_profile_io::reader {
namespace {

struct Scan {
    std::vector<Found> cuts;  // every cut up to the first that ends the array, NeedsMore aside
    bool in_string = false;   // at the last NeedsMore
};

// Element is the only cut after which the array goes on; the others either close it or refuse it,
// and NeedsMore is no cut at all.
bool ends_array(Cut cut) {
    return cut != Cut::Element && cut != Cut::NeedsMore;
}

// The cuts of the array whose "[" begins `text`, with `step` more bytes held at each call.
Scan split(const std::string& text, std::size_t step) {
    PieceSplitter splitter;
    splitter.start(0, true);
    Scan scan;
    // The loop has no condition of its own: it ends at a cut that ends the array or once the whole
    // text has been held. `step` must be at least 1, or `held` would stay at 0 for good.
    for (std::size_t held = std::min(step, text.size());;
         held = std::min(held + step, text.size())) {
        // One more step of bytes can complete several elements, so the splitter is asked again
        // until it wants more.
        for (;;) {
            const Found found = splitter.next(text.data(), 0, held);
            if (found.cut == Cut::NeedsMore) {
                EXPECT_LE(found.offset, held);
                // Overwritten at each NeedsMore, so the value left is the one for the most bytes
                // held.
                scan.in_string = splitter.in_string();
                break;
            }
            scan.cuts.push_back(found);
            if (ends_array(found.cut)) {
                return scan;
            }
        }
        if (held == text.size()) {
            return scan;
        }
    }
}

// The same rules, a byte at a time.
Scan split_bytewise(const std::string& text) {
    Scan scan;
    // Offset of the "[" or of the last comma at the array's own level; the current element begins
    // after it.
    std::uint64_t separator = 0;
    // Still true at a "]" only if no comma came before it, which tells "[ ]" from "[1, ]".
    bool at_open = true;
    // Brackets open inside the current element; the array's own "[" is not counted, as the scan
    // starts after it.
    int depth = 0;
    bool in_string = false;
    for (std::size_t at = 1; at < text.size(); ++at) {
        const char c = text[at];
        // A backslash hides the next byte, in a string or out of it, so an escaped quote does not
        // end its string. With no next byte the scan stops and in_string stays as it was.
        if (c == '\\') {
            if (at + 1 >= text.size()) {
                break;
            }
            ++at;
            continue;
        }
        if (in_string) {
            in_string = c != '"';
            continue;
        }
        if (c == '"') {
            in_string = true;
            continue;
        }
        if (c == '{' || c == '[') {
            ++depth;
            continue;
        }
        if (c != '}' && c != ']' && c != ',') {
            continue;
        }
        // Inside an element a comma separates nothing here, and either closer ends one level
        // without being matched to its opener.
        if (depth > 0) {
            depth -= c != ',' ? 1 : 0;
            continue;
        }
        if (c == '}') {
            scan.cuts.push_back({Cut::StrayBrace, at});
            return scan;
        }
        // True when only blanks lie between the separator and this byte. In "[1, ]" the separator
        // is 2 and the search from 3 stops at the "]" itself, at 4, so the value is missing.
        const bool empty = text.find_first_not_of(" \t\n\r", separator + 1) >= at;
        if (c == ',') {
            scan.cuts.push_back({empty ? Cut::MissingValue : Cut::Element, at});
            if (empty) {
                return scan;
            }
            separator = at;
            at_open = false;
            continue;
        }
        scan.cuts.push_back(
            {empty ? (at_open ? Cut::EmptyArray : Cut::MissingLastValue) : Cut::LastElement, at});
        return scan;
    }
    // Reached only when the text ran out before the array ended.
    scan.in_string = in_string;
    return scan;
}

TEST(PieceSplitter, CutsAtTheEndsOfElementsHoweverTheBytesArrive) {
    const std::string long_text(150, 'x');
    struct Case {
        const char* name;
        std::string text;
        std::vector<Found> cuts;
        bool in_string = false;
    } cases[] = {
        {"empty", "[]", {{Cut::EmptyArray, 1}}},
        {"empty with blanks", "[ \n\t]", {{Cut::EmptyArray, 4}}},
        {"numbers", "[1,22, 3]", {{Cut::Element, 2}, {Cut::Element, 5}, {Cut::LastElement, 8}}},
        {"objects", R"([{"a":1,"b":[2,3]},{}])", {{Cut::Element, 18}, {Cut::LastElement, 21}}},
        {"brackets and commas in strings",
         R"(["],[{,", "}"])",
         {{Cut::Element, 8}, {Cut::LastElement, 13}}},
        {"escaped quotes", R"(["a\"],", 1])", {{Cut::Element, 8}, {Cut::LastElement, 11}}},
        {"a long string across blocks",
         "[\"" + long_text + ",\"," + "{\"k\":\"" + long_text + "]\"}]",
         {{Cut::Element, 154}, {Cut::LastElement, 314}}},
        {"a stray brace", "[1}", {{Cut::StrayBrace, 2}}},
        {"a value missing before a comma", "[1, ,2]", {{Cut::Element, 2}, {Cut::MissingValue, 4}}},
        {"a comma first", "[,1]", {{Cut::MissingValue, 1}}},
        {"a value missing after a comma", "[1, ]", {{Cut::Element, 2}, {Cut::MissingLastValue, 4}}},
        {"unfinished", "[1, {\"a\": [", {{Cut::Element, 2}}},
        {"unfinished in a string", "[\"ab", {}, true},
        {"a backslash last", "[\"a\\", {}, true},
    };
    for (const Case& c : cases) {
        // From one byte at a time up to the whole text at once, so that a boundary falls at each
        // place in the text.
        for (std::size_t step = 1; step <= c.text.size(); ++step) {
            const Scan scan = split(c.text, step);
            EXPECT_EQ(scan.cuts, c.cuts) << c.name << ", " << step << " bytes at a time";
            // Once the array has ended, in_string depends on the step: the 14 bytes of the
            // "brackets and commas in strings" row, read 12 at first, pause inside "}", while read
            // whole they never pause.
            if (scan.cuts.empty() || !ends_array(scan.cuts.back().cut)) {
                EXPECT_EQ(scan.in_string, c.in_string) << c.name << ", step " << step;
            }
        }
    }
}

TEST(PieceSplitter, CutsAsAByteByByteScanDoes) {
    // The bytes the rules treat specially and a few they do not; the draw below leaves out the
    // terminating NUL.
    static constexpr char kBytes[] = "\"\\[]{},:a 0\n";
    check_runner::SeededRng rng(0x73706c74ull);
    for (int round = 0; round < 2000; ++round) {
        std::string text = "[";
        const std::size_t size = rng.size_closed(0, 300);
        for (std::size_t i = 0; i < size; ++i) {
            // Mostly plain bytes, so that whole blocks without backslashes occur.
            text += rng.below(4) == 0 ? kBytes[rng.below(sizeof kBytes - 1)] : 'a';
        }
        const Scan expected = split_bytewise(text);
        // The text has at least its "[", so the last step is never 0.
        for (const std::size_t step :
             {std::size_t{1}, std::size_t{7}, std::size_t{64}, text.size()}) {
            const Scan scan = split(text, step);
            ASSERT_EQ(scan.cuts, expected.cuts)
                << "round " << round << " step " << step << ": " << text;
            if (expected.cuts.empty() || !ends_array(expected.cuts.back().cut)) {
                ASSERT_EQ(scan.in_string, expected.in_string) << "round " << round << ": " << text;
            }
        }
    }
}

}  // namespace
}  // namespace vek_profile_io::reader
