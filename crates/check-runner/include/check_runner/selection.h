// Which checks of a table a run selects, and in which order. Pure functions of the table and the
// options; the same inputs give the same result on every machine and compiler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "check_runner/check.h"
#include "check_runner/options.h"

namespace check_runner {

struct Selection {
    std::vector<std::size_t> rows;  // indexes into the table, in table order
    std::size_t filtered_out = 0;   // table rows that filters, skips and exclusions removed
};

// Keeps the rows whose name contains a filter (equals one with --exact; no filter keeps all),
// drops those whose name contains a --skip word (equals it with --exact), with
// --exclude-should-fail drops those expected to fail, and with --ignored keeps only the rows
// marked ignore.
Selection select_checks(std::span<const CheckDescriptor> checks, const Options& options);

// A random permutation of `rows` fixed by `seed`: Fisher-Yates driven by the seeded generator,
// so the order for a seed never changes.
std::vector<std::size_t> shuffled(std::vector<std::size_t> rows, std::uint64_t seed);

}  // namespace check_runner
