#include "../src/flat_table.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace vek_profile::detail {
namespace {

// Every text of every length up to the longest packed one, and each of its one-byte variants,
// must pack to a key of its own: the packed words stand in for the text in group lookups.
TEST(ShortText, TextsThatDifferInOneBytePackDifferently) {
    for (std::size_t size = 0; size <= ShortText::kLongest; ++size) {
        const std::string base(size, 'k');
        const ShortText base_key = ShortText::pack(base);
        EXPECT_EQ(base_key, ShortText::pack(std::string(base))) << size;
        for (std::size_t at = 0; at < size; ++at) {
            std::string other = base;
            other[at] = 'x';
            EXPECT_NE(base_key, ShortText::pack(other)) << "size " << size << " at " << at;
        }
        if (size > 0) {
            EXPECT_NE(base_key, ShortText::pack(base.substr(1))) << size;
        }
    }
}

TEST(ShortText, TableFindsEachTextUnderItsOwnValue) {
    const std::vector<std::string_view> texts = {
        "",
        "a",
        "ab",
        "ba",
        "abc",
        "acb",
        "kernel_1",
        "kernel_10",
        std::string_view("kernel_1\0", 9),
        "kernel_2",
        "step_0001",
        "step_1000",
        "aaaaaaaa",
        "aaaaaaaab",
        "baaaaaaaa",
        "abcdefghijklmnop",
        "abcdefghijklmnoq",
    };
    FlatTable<ShortText> table;
    for (std::size_t index = 0; index < texts.size(); ++index) {
        const auto [value, inserted] =
            table.find_or_insert(ShortText::pack(texts[index]), static_cast<std::uint32_t>(index));
        EXPECT_TRUE(inserted) << texts[index];
        EXPECT_EQ(*value, index);
    }
    for (std::size_t index = 0; index < texts.size(); ++index) {
        const auto [value, inserted] = table.find_or_insert(ShortText::pack(texts[index]), 999);
        EXPECT_FALSE(inserted) << texts[index];
        EXPECT_EQ(*value, index) << texts[index];
    }
    EXPECT_EQ(table.size(), texts.size());
}

}  // namespace
}  // namespace vek_profile::detail
