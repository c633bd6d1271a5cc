// The listing that --list prints instead of running: a pure function of the table, the selected
// rows and the options.
#pragma once

#include <cstddef>
#include <span>
#include <string>

#include "check_runner/check.h"
#include "check_runner/options.h"

namespace check_runner::internal {

struct Listing {
    std::string console;  // what standard output receives, in the chosen format
    std::string log;      // what the --logfile receives: "NAME: test" per row
};

// Pretty and junit: "NAME: test" per row, an empty line and the counts ("8 tests, 0
// benchmarks"). Terse: the names only. Json: a discovery event, one object per row with its
// source position and kind, and a completion event with the counts.
Listing listing(std::span<const CheckDescriptor> checks, std::span<const std::size_t> rows,
                const Options& options);

}  // namespace check_runner::internal
