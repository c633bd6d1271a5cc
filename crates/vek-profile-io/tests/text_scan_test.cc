// The text scans on their own, against byte-by-byte versions of the same rules on random text made
// of the bytes they look for.
#include "text_scan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "check_runner/seeded_rng.h"

namespace vek_profile_io::reader {
namespace {

std::string random_text(check_runner::SeededRng& rng, std::size_t size) {
    // Quotes, backslashes and structural bytes make up much of the set, so short texts already
    // hold many of them, with a few plain bytes and a newline between.
    static constexpr char kBytes[] = "\"\\[]{},:a 0\n";
    std::string text(size, ' ');
    for (char& c : text) {
        // The size of the array counts the closing NUL, which is left out of the draw.
        c = kBytes[rng.below(sizeof kBytes - 1)];
    }
    return text;
}

TEST(TextScan, FindsTheMarkedBytesAsAByteByByteScanDoes) {
    // A fixed seed repeats the same texts on each run, so a failure can be reproduced.
    check_runner::SeededRng rng(0x7363616eull);
    for (int round = 0; round < 500; ++round) {
        // Lengths from 0 to 100 include the empty text, where the scan has to return `stop` at
        // once.
        const std::string text = random_text(rng, rng.size_closed(0, 100));
        for (const bool in_string : {false, true}) {
            const char* const begin = text.data();
            const char* const stop = begin + text.size();
            const char* expected = begin;
            while (expected != stop) {
                const char c = *expected;
                // Inside a string just a quote or a backslash matters; outside, brackets, braces
                // and commas stop the scan too. Colons never do.
                if (c == '"' || c == '\\' ||
                    (!in_string && (c == '[' || c == ']' || c == '{' || c == '}' || c == ','))) {
                    break;
                }
                ++expected;
            }
            EXPECT_EQ(next_marked_byte(begin, stop, in_string) - begin, expected - begin)
                << text << " in_string " << in_string;
        }
    }
}

TEST(TextScan, MasksEachBlockAsAByteByByteScanDoes) {
    check_runner::SeededRng rng(0x6d61736bull);
    for (int round = 0; round < 500; ++round) {
        const std::string block = random_text(rng, 64);
        std::uint64_t quotes = 0, backslashes = 0, structurals = 0, inside = 0;
        bool in_string = false;
        for (int i = 0; i < 64; ++i) {
            const std::uint64_t bit = std::uint64_t{1} << i;
            const char c = block[static_cast<std::size_t>(i)];
            quotes |= c == '"' ? bit : 0;
            backslashes |= c == '\\' ? bit : 0;
            structurals |= c == ',' || c == '[' || c == ']' || c == '{' || c == '}' ? bit : 0;
            // The state flips before the bit is set, so an opening quote counts as inside and a
            // closing one does not: for "a" with its quotes, bits 0 and 1 are set and bit 2 is
            // clear. A backslash before a quote is ignored here, as it is in the masks.
            in_string ^= c == '"';
            inside |= in_string ? bit : 0;
        }
        const StructuralMasks masks = structural_masks(block.data());
        EXPECT_EQ(masks.quotes, quotes) << block;
        EXPECT_EQ(masks.backslashes, backslashes) << block;
        EXPECT_EQ(masks.structurals, structurals) << block;
        // Bit i of the prefix XOR is the parity of the quotes at positions 0 to i, which is the
        // same as the flipping state above.
        EXPECT_EQ(prefix_xor(masks.quotes), inside) << block;
    }
}

TEST(TextScan, FindsTheFirstControlCharacterInAString) {
    struct Case {
        const char* name;
        std::string text;
        // The offset of the control character, or the length of the text when there is none to
        // report, as in the first and third cases with 10.
        std::size_t expected;
    } cases[] = {
        {"none", R"({"a": "b"})", 10},
        {"tab inside", "{\"a\": \"b\tc\"}", 8},
        {"tab outside", "{\"a\":\t\"b\"}", 10},
        {"escaped quote keeps the string open", "\"a\\\"\nb\"", 4},
        {"escaped control", "\"a\\\n\"", 3},
    };
    // A tab between tokens is not reported, while a newline within a string is, even right after a
    // backslash.
    for (const Case& c : cases) {
        EXPECT_EQ(first_unescaped_control(c.text), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace vek_profile_io::reader
