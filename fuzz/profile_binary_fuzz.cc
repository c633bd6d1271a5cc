// Fuzzes the reader of the binary store form on raw bytes. Any input gives either exactly one
// error (naming the input, a location that is a pointer, line and column 0) or a store; a store
// keeps the store's promises (step indices inside the table, no two equal steps, tile ranges
// that follow each other over all the samples) and writes back to the very same bytes, since
// every store has one form. The bytes read as JSON text are refused or accepted alike through
// the JSON reader and, when accepted, travel through the binary form unchanged.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "property_check.h"
#include "vek_profile_io/profile_binary.h"
#include "vek_profile_io/profile_reader.h"

namespace {

using vek_package::Error;
using vek_package::ProfileStore;

void check_store(const ProfileStore& store) {
    for (const std::uint32_t step : store.step_indices()) {
        FUZZ_REQUIRE(step < store.steps().size());
    }
    for (std::size_t i = 0; i < store.steps().size(); ++i) {
        for (std::size_t j = i + 1; j < store.steps().size(); ++j) {
            FUZZ_REQUIRE(!(store.steps()[i] == store.steps()[j]));
        }
    }
    std::size_t next = 0;
    for (const vek_package::StoreTile& tile : store.tiles()) {
        FUZZ_REQUIRE(tile.first_sample == next);
        next += tile.sample_count;
    }
    FUZZ_REQUIRE(next == store.sample_count());
    FUZZ_REQUIRE(store.end_cycles().size() == store.sample_count());
    FUZZ_REQUIRE(store.step_indices().size() == store.sample_count());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto result = vek_profile_io::read_profile_binary(bytes, "fuzz.bin");
    if (!result.ok()) {
        const Error& error = result.error();
        FUZZ_REQUIRE(error.code == vek_package::ErrorCode::MalformedInput);
        FUZZ_REQUIRE(error.file == "fuzz.bin");
        FUZZ_REQUIRE(error.location.rfind('/', 0) == 0);
        FUZZ_REQUIRE(error.line == 0 && error.column == 0);
        FUZZ_REQUIRE(!error.message.empty());
    } else {
        const ProfileStore& store = result.value();
        check_store(store);
        FUZZ_REQUIRE(vek_profile_io::write_profile_binary(store) == bytes);
    }

    // The same bytes as a profile text: whatever store the JSON reader makes survives the form.
    const auto text = vek_profile_io::parse_profile_store(bytes, "fuzz.json");
    if (text.ok()) {
        const ProfileStore& store = text.value();
        const std::string form = vek_profile_io::write_profile_binary(store);
        const auto back = vek_profile_io::read_profile_binary(form, "again.bin");
        FUZZ_REQUIRE(back.ok());
        FUZZ_REQUIRE(back.value() == store);
    }
    return 0;
}
