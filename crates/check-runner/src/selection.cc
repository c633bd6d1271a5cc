/*
 * Decides which checks a run covers and in what order, working with row indexes into the caller's
 * table and never copying a check. `select_checks` returns the kept rows in table order and counts
 * the rest; `shuffled` can then permute those rows from a seed.
 */
#include "check_runner/selection.h"

#include <string_view>
#include <utility>

#include "check_runner/seeded_rng.h"

namespace check_runner {
namespace {

bool matches(std::string_view name, std::string_view word, bool exact) {
    return exact ? name == word : name.find(word) != std::string_view::npos;
}

bool matches_any(std::string_view name, const std::vector<std::string>& words, bool exact) {
    for (const std::string& word : words) {
        if (matches(name, word, exact)) {
            return true;
        }
    }
    return false;
}

}  // namespace

Selection select_checks(std::span<const CheckDescriptor> checks, const Options& options) {
    Selection selection;
    for (std::size_t row = 0; row < checks.size(); ++row) {
        const CheckDescriptor& check = checks[row];
        // Every condition must hold, so a skip word beats a filter: filter "math" with skip
        // "math::add" drops "math::add_one" but keeps "math::sub".
        const bool kept =
            (options.filters.empty() || matches_any(check.name, options.filters, options.exact)) &&
            !matches_any(check.name, options.skips, options.exact) &&
            !(options.exclude_should_fail && check.expected_failure != ExpectedFailure::None) &&
            !(options.ignored == IgnoredChecks::Only && !check.ignore);
        if (kept) {
            selection.rows.push_back(row);
        } else {
            ++selection.filtered_out;
        }
    }
    return selection;
}

std::vector<std::size_t> shuffled(std::vector<std::size_t> rows, std::uint64_t seed) {
    SeededRng rng(seed);
    // Fisher-Yates from the back: each step settles slot i - 1 with a row drawn from the first i.
    // Three rows take two draws, below(3) then below(2).
    for (std::size_t i = rows.size(); i > 1; --i) {
        const std::size_t j = static_cast<std::size_t>(rng.below(i));
        std::swap(rows[i - 1], rows[j]);
    }
    return rows;
}

}  // namespace check_runner
