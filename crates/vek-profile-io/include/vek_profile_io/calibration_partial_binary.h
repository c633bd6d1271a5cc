// The compact binary form of a calibration partial: what a partial is sent as between processes
// (a worker returns its files' partial to the one that merges them).
//
// The reader treats the bytes as outside input: it checks every count against the bytes left
// before it reserves anything, every text (UTF-8), and every promise of a partial (keys in
// strictly ascending order with non-empty kernels, dimension names strictly ascending and none of
// the graph metadata names, durations strictly ascending with counts of at least 1 that add up
// without passing 2^64, no groups and a zero clock without profiles), and refuses any byte past
// the end. It never reads out of bounds or throws. A refused input yields one `vek_package::Error`
// of code MalformedInput naming the input (`file`), the place in the form as a pointer
// (`location`: "/groups/2/durations/0/count") and what was expected there (`message`); line and
// column are always 0. Both functions are pure and thread-safe.
//
// Layout (integers little-endian; a text is a u64 byte count and its bytes):
//   "vekcalib", u32 version (1), u64 profiles, u64 clock_hz, u64 group count, then per group:
//   text kernel, u64 dimension count, per dimension text name, text value; u64 duration count,
//   per duration u32 cycles, u64 count.
// Every partial has exactly one form, so reading bytes and writing the partial gives them back.
#pragma once

#include <string>
#include <string_view>

#include "vek_package/result.h"
#include "vek_profile/calibration.h"

namespace vek_profile_io {

// The binary form of `partial`, which keeps the promises above; never fails.
std::string write_calibration_partial(const vek_profile::CalibrationPartial& partial);

// The partial that `bytes` hold, or why they hold none (MalformedInput). `name_for_errors` names
// the input.
[[nodiscard]] vek_package::Result<vek_profile::CalibrationPartial> read_calibration_partial(
    std::string_view bytes, std::string_view name_for_errors);

}  // namespace vek_profile_io
