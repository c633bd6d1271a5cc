#include "text_table.h"

#include <gtest/gtest.h>

namespace vek_profile_cli {
namespace {

TEST(RenderTable, AlignsColumnsByCharactersNotBytes) {
    const std::string table = render_table({{"name", Align::Left}, {"cycles", Align::Right}},
                                           {{"caf\xc3\xa9-kernel", "5"}, {"add", "12345678"}});
    EXPECT_EQ(table,
              "name           cycles\n"
              "----           ------\n"
              "caf\xc3\xa9-kernel         5\n"
              "add          12345678\n");
}

TEST(RenderTable, KeepsEachRowOnOneLine) {
    const std::string table =
        render_table({{"operation", Align::Left}}, {{"a\nb"}, {std::string("c\x01", 2)}});
    EXPECT_EQ(table,
              "operation\n"
              "---------\n"
              "a\\nb\n"
              "c\\x01\n");
}

}  // namespace
}  // namespace vek_profile_cli
