// A table of 200 checks that pass at once, named "trivial::check_000" to "trivial::check_199":
// a run of it costs what the runner itself costs, start-up and isolation of each check.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "check_runner/check.h"

namespace {

using check_runner::CheckDescriptor;
using check_runner::CheckOutcome;

constexpr std::size_t kCount = 200;
constexpr std::string_view kPrefix = "trivial::check_";
// Three decimal digits follow the 15-character prefix, so a name is 18 characters; more than 1000
// rows would need another digit.
constexpr std::size_t kNameLength = kPrefix.size() + 3;

struct Names {
    char text[kCount][kNameLength] = {};
};

constexpr Names make_names() {
    Names names;
    for (std::size_t i = 0; i < kCount; ++i) {
        for (std::size_t c = 0; c < kPrefix.size(); ++c) {
            names.text[i][c] = kPrefix[c];
        }
        // The row number is zero-padded digit by digit: row 137 gives '1', '3', '7' and row 5
        // gives '0', '0', '5'.
        names.text[i][kPrefix.size()] = static_cast<char>('0' + i / 100);
        names.text[i][kPrefix.size() + 1] = static_cast<char>('0' + i / 10 % 10);
        names.text[i][kPrefix.size() + 2] = static_cast<char>('0' + i % 10);
    }
    return names;
}

// Needs static storage, because the names in the table are views into these arrays and must
// outlive the run.
constexpr Names kNames = make_names();

CheckOutcome passes() {
    return std::nullopt;
}

constexpr std::array<CheckDescriptor, kCount> make_table() {
    std::array<CheckDescriptor, kCount> table{};
    for (std::size_t i = 0; i < kCount; ++i) {
        // The length is passed explicitly because the arrays have no room for a terminating null;
        // reading one as a C string would run into the next row.
        table[i].name = std::string_view(kNames.text[i], kNameLength);
        table[i].source_path = "crates/check-runner/bench/trivial_checks.cc";
        table[i].entry = passes;
    }
    return table;
}

constexpr std::array<CheckDescriptor, kCount> kChecks = make_table();

}  // namespace

int main(int argc, char** argv) {
    return check_runner::run(kChecks, argc, argv);
}
