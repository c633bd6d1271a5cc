// The plain-sample scanner on its own: each text read where fewer than 16 bytes follow it (the
// digits one at a time) and where more do (16 bytes at once) gives the same values and stops at
// the same byte, or refuses the text in both. The buffers are sized to the byte, so that a read
// past `end` shows under the address sanitizer.
#include "plain_samples.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace vek_profile_io::reader {
namespace {

struct Read {
    bool taken = false;
    std::uint32_t values[3] = {};
    std::size_t length = 0;  // bytes read
};

// Reads `text` followed by `tail` from a buffer that ends where they do.
Read read_sample(const std::string& text, const std::string& tail) {
    const std::size_t size = text.size() + tail.size();
    const auto buffer = std::make_unique<char[]>(size);
    std::memcpy(buffer.get(), text.data(), text.size());
    std::memcpy(buffer.get() + text.size(), tail.data(), tail.size());
    Read read;
    const char* const after = read_plain_sample(buffer.get(), buffer.get() + size, read.values);
    read.taken = after != nullptr;
    read.length = read.taken ? static_cast<std::size_t>(after - buffer.get()) : 0;
    return read;
}

TEST(PlainSamples, ReadsTheWritersShapeAlikeNearTheEndAndFarFromIt) {
    struct Case {
        const char* name;
        std::string text;
        bool taken;
        std::uint32_t values[3];
    } cases[] = {
        {"writer's shape",
         R"({"step": 1, "start_cycle": 20, "end_cycle": 300})",
         true,
         {1, 20, 300}},
        {"no blanks", R"({"step":1,"start_cycle":2,"end_cycle":3})", true, {1, 2, 3}},
        {"blanks around every token",
         " { \"step\" : 0 ,\n\t\"start_cycle\" :\r4 , \"end_cycle\" : 5 } ",
         true,
         {0, 4, 5}},
        {"largest values",
         R"({"step": 4294967295, "start_cycle": 4294967295, "end_cycle": 0})",
         true,
         {4294967295u, 4294967295u, 0}},
        {"eight digits",
         R"({"step": 12345678, "start_cycle": 87654321, "end_cycle": 10000000})",
         true,
         {12345678, 87654321, 10000000}},
        {"nine digits",
         R"({"step": 123456789, "start_cycle": 1, "end_cycle": 2})",
         true,
         {123456789, 1, 2}},
        {"leading zero", R"({"step": 1, "start_cycle": 2, "end_cycle": 03})", false, {}},
        {"zeros", R"({"step": 00, "start_cycle": 2, "end_cycle": 3})", false, {}},
        {"past 32 bits", R"({"step": 1, "start_cycle": 4294967296, "end_cycle": 3})", false, {}},
        {"eleven digits", R"({"step": 1, "start_cycle": 2, "end_cycle": 10000000000})", false, {}},
        {"sign", R"({"step": 1, "start_cycle": -2, "end_cycle": 3})", false, {}},
        {"fraction", R"({"step": 1, "start_cycle": 2.0, "end_cycle": 3})", false, {}},
        {"exponent", R"({"step": 1, "start_cycle": 2, "end_cycle": 3e0})", false, {}},
        {"other order", R"({"start_cycle": 2, "step": 1, "end_cycle": 3})", false, {}},
        {"inline step", R"({"step": {}, "start_cycle": 2, "end_cycle": 3})", false, {}},
        {"a field more", R"({"step": 1, "start_cycle": 2, "end_cycle": 3, "x": 4})", false, {}},
        {"escaped name", R"({"\u0073tep": 1, "start_cycle": 2, "end_cycle": 3})", false, {}},
        {"cut short", R"({"step": 1, "start_cycle": 2, "end_cycle": 3)", false, {}},
        {"cut in a name", R"({"step": 1, "start_cyc)", false, {}},
        {"not an object", R"([1, 2, 3])", false, {}},
    };
    for (const Case& c : cases) {
        for (const std::string& tail :
             {std::string(), std::string(","), std::string("]"), std::string(40, ' ') + "]"}) {
            const Read read = read_sample(c.text, tail);
            const std::string label = std::string(c.name) + " + " + std::to_string(tail.size());
            ASSERT_EQ(read.taken, c.taken) << label;
            if (!c.taken) {
                continue;
            }
            for (int value = 0; value < 3; ++value) {
                EXPECT_EQ(read.values[value], c.values[value]) << label;
            }
            // Up to the "}" and no further: what follows is the caller's.
            EXPECT_EQ(read.length, c.text.rfind('}') + 1) << label;
        }
    }
}

// A number's digits stop at the first byte that is not a digit, wherever `end` falls: a number cut
// by `end` is read as far as it goes (the caller then finds no separator after it).
TEST(PlainSamples, ReadsNumbersUpToEndOrTheFirstOtherByte) {
    const std::string digits = "4294967295";
    for (std::size_t cut = 1; cut <= digits.size(); ++cut) {
        for (const std::string& tail : {std::string(), std::string(","), std::string(20, '}')}) {
            const std::string text = digits.substr(0, cut) + tail;
            const auto buffer = std::make_unique<char[]>(text.size());
            std::memcpy(buffer.get(), text.data(), text.size());
            std::uint32_t value = 0;
            const char* const after =
                read_plain_u32(buffer.get(), buffer.get() + text.size(), value);
            ASSERT_NE(after, nullptr) << cut << " + " << tail.size();
            EXPECT_EQ(after - buffer.get(), static_cast<std::ptrdiff_t>(cut));
            EXPECT_EQ(value, std::stoull(digits.substr(0, cut)));
        }
    }
}

}  // namespace
}  // namespace vek_profile_io::reader
