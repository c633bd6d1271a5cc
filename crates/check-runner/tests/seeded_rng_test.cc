// The seeded generator: the same seed gives the same draws, and every draw stays in its range.
#include "check_runner/seeded_rng.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

namespace check_runner {
namespace {

// Both generators are drawn in step, so the first differing draw stops the test and names its seed
// and position.
TEST(SeededRng, SameSeedSameSequence) {
    for (std::uint64_t seed : {0ull, 1ull, 0xDEADBEEFull}) {
        SeededRng a(seed);
        SeededRng b(seed);
        for (int i = 0; i < 100; ++i) {
            ASSERT_EQ(a.next_u64(), b.next_u64()) << "seed " << seed << " draw " << i;
        }
    }
    // A generator that ignored its seed would pass the loop above; differing first draws for seeds
    // 1 and 2 rule that out.
    SeededRng a(1);
    SeededRng b(2);
    EXPECT_NE(a.next_u64(), b.next_u64());
}

TEST(SeededRng, DrawsStayInTheirRangesAndReachTheEnds) {
    // Both bounds are inclusive here, whatever the method under test takes; each lambda converts
    // them.
    struct Case {
        const char* label;
        std::uint64_t low;
        std::uint64_t high;  // the largest value a draw may give
        std::uint64_t (*draw)(SeededRng&, std::uint64_t, std::uint64_t);
    } cases[] = {
        {"u32 closed", 5, 9,
         [](SeededRng& r, std::uint64_t l, std::uint64_t h) -> std::uint64_t {
             return r.u32_closed(static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(h));
         }},
        {"u32 closed single value", 7, 7,
         [](SeededRng& r, std::uint64_t l, std::uint64_t h) -> std::uint64_t {
             return r.u32_closed(static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(h));
         }},
        {"u32 half-open", 0, 3,
         [](SeededRng& r, std::uint64_t l, std::uint64_t h) -> std::uint64_t {
             // The method excludes its upper bound, so high 3 is passed as 4 and the draws are 0
             // to 3.
             return r.u32_half_open(static_cast<std::uint32_t>(l),
                                    static_cast<std::uint32_t>(h + 1));
         }},
        {"u32 top of range", 4294967290u, 4294967295u,
         [](SeededRng& r, std::uint64_t l, std::uint64_t h) -> std::uint64_t {
             // The high end is the largest 32-bit value; h + 1 would wrap to 0 here, so only a
             // closed range can reach it.
             return r.u32_closed(static_cast<std::uint32_t>(l), static_cast<std::uint32_t>(h));
         }},
        {"u8 half-open", 250, 254,
         [](SeededRng& r, std::uint64_t l, std::uint64_t h) -> std::uint64_t {
             return r.u8_half_open(static_cast<std::uint8_t>(l), static_cast<std::uint8_t>(h + 1));
         }},
        {"size closed", 0, 4,
         [](SeededRng& r, std::uint64_t l, std::uint64_t h) -> std::uint64_t {
             return r.size_closed(l, h);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The fixed seed makes each run draw the same values, so the coverage check below cannot
        // fail by chance now and then.
        SeededRng rng(11);
        std::set<std::uint64_t> seen;
        for (int i = 0; i < 2000; ++i) {
            const std::uint64_t value = c.draw(rng, c.low, c.high);
            ASSERT_GE(value, c.low);
            ASSERT_LE(value, c.high);
            seen.insert(value);
        }
        // With every value already known to be in range, the count alone proves full coverage: 5
        // to 9 must give 9 - 5 + 1 = 5 distinct values.
        EXPECT_EQ(seen.size(), c.high - c.low + 1) << "some value of the range never came";
    }
}

TEST(SeededRng, FullSixtyFourBitRange) {
    SeededRng rng(3);
    std::set<std::uint64_t> seen;
    for (int i = 0; i < 100; ++i) {
        // This range has 2^64 values, a count that wraps to 0 in 64 bits, so a width computed as
        // high - low + 1 fails here.
        seen.insert(rng.u64_closed(0, UINT64_MAX));
    }
    EXPECT_GT(seen.size(), 95u);
}

}  // namespace
}  // namespace check_runner
