// Fuzzes the profile reader on raw bytes. Any input gives either exactly one error line (naming
// the input, one line, no control characters) or a store; for a store the owning model read
// from the same bytes is the store's report, the reader gives the same store whatever its piece
// size, the store and its report answer the default query alike, and what the writer makes of
// the profile reads back equal. Every "step" name written with an escape ("st\u0065p") means
// the same text, and keeps every sample from the reader's own reading of the plain sample shape,
// leaving it to the parser: both texts are accepted alike, with equal stores.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "property_check.h"
#include "vek_profile/query.h"
#include "vek_profile_io/profile_reader.h"
#include "vek_profile_io/profile_writer.h"

namespace {

using vek_package::Error;
using vek_package::ProfileReport;
using vek_package::ProfileStore;

void check_error(const Error& error) {
    // Text in memory is never unreadable: every refusal is of its form.
    FUZZ_REQUIRE(error.code == vek_package::ErrorCode::MalformedInput);
    const std::string line = vek_profile_io::error_line(error);
    FUZZ_REQUIRE(line.rfind("fuzz.json: ", 0) == 0);
    for (const char c : line) {
        FUZZ_REQUIRE(static_cast<unsigned char>(c) >= 0x20);
    }
}

// `text` with every "step" written "st\u0065p". In a well-formed text such a "step" is a whole
// string or the end of one, so the two texts mean the same.
std::string escape_step_names(std::string_view text) {
    constexpr std::string_view kName = "\"step\"";
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        if (text.substr(at, kName.size()) == kName) {
            out += "\"st\\u0065p\"";
            at += kName.size();
        } else {
            out += text[at++];
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto whole = vek_profile_io::parse_profile_store(text, "fuzz.json");

    // Small pieces cut the arrays at every element; the outcome must not change.
    vek_profile_io::ReadOptions small;
    small.piece_size = 1 + size % 7;
    const auto pieces = vek_profile_io::parse_profile_store(text, "fuzz.json", small);
    FUZZ_REQUIRE(whole.ok() == pieces.ok());

    const auto report_result = vek_profile_io::parse_profile(text, "fuzz.json");
    FUZZ_REQUIRE(whole.ok() == report_result.ok());

    const auto escaped = vek_profile_io::parse_profile_store(escape_step_names(text), "fuzz.json");
    FUZZ_REQUIRE(whole.ok() == escaped.ok());

    if (!whole.ok()) {
        check_error(whole.error());
        FUZZ_REQUIRE(pieces.error() == whole.error());
        FUZZ_REQUIRE(report_result.error() == whole.error());
        return 0;
    }
    const ProfileStore& store = whole.value();
    FUZZ_REQUIRE(pieces.value() == store);
    FUZZ_REQUIRE(escaped.value() == store);
    const ProfileReport report = vek_package::report_from_store(store);
    FUZZ_REQUIRE(report_result.value() == report);
    for (const std::uint32_t step : store.step_indices()) {
        FUZZ_REQUIRE(step < store.steps().size());
    }

    const vek_profile::Query query;
    FUZZ_REQUIRE(vek_profile::query(store, query) == vek_profile::query(report, query));

    const auto again =
        vek_profile_io::parse_profile(vek_profile_io::write_profile_json(report), "again.json");
    FUZZ_REQUIRE(again.ok());
    FUZZ_REQUIRE(again.value() == report);
    return 0;
}
