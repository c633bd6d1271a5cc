/*
 * Pins how a single CSV field is quoted and how whole records are built from such fields and
 * appended to a string, by comparing the complete expected text.
 */
#include "csv.h"

#include <gtest/gtest.h>

namespace vek_profile_cli {
namespace {

TEST(CsvField, QuotesOnlyFieldsThatNeedIt) {
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    } cases[] = {
        {"plain", "gemm", "gemm"},
        {"empty", "", ""},
        {"blank kept as is", " a ", " a "},
        {"comma", "a,b", "\"a,b\""},
        {"double quote doubled", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"line feed", "a\nb", "\"a\nb\""},
        {"carriage return", "a\rb", "\"a\rb\""},
        {"utf-8 passes", "caf\xc3\xa9", "caf\xc3\xa9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(csv_field(c.text), c.expected) << c.name;
    }
}

TEST(AppendCsvRecord, JoinsWithCommasAndEndsInALineFeed) {
    std::string out;
    // The empty last field still gets its comma, and a record goes after what the string already
    // holds, so three calls build three records.
    append_csv_record(out, {"name", "a,b", ""});
    append_csv_record(out, {"x"});
    append_csv_record(out, {"two\nlines", "y"});
    EXPECT_EQ(out, "name,\"a,b\",\nx\n\"two\nlines\",y\n");
}

}  // namespace
}  // namespace vek_profile_cli
