// The compact binary form of a profile store: what a store is sent as to another process or
// machine (the Python package pickles a profile in it). It holds the store as it is, column by
// column, in a fixed little-endian layout, so writing and reading it are close to copying memory.
//
// The reader treats the bytes as outside input, as the JSON reader treats a file: it checks every
// count against the bytes left before it reserves anything, every kind, text (UTF-8), step index
// and tile range, refuses repeated steps and any byte past the end, and never reads out of bounds
// or throws. A refused input yields one `vek_package::Error` of code MalformedInput naming the
// input (`file`), the place in the form as a pointer (`location`: "/steps/2/kind",
// "/tiles/0/sample_count", "/step_indices/17") and what was expected there (`message`); line and
// column are always 0. Both functions are pure and thread-safe.
//
// Layout (integers little-endian; a text is a u64 byte count and its bytes):
//   "vekstore", u32 version (1), u64 clock_hz,
//   u64 step count, then per step: u32 local_index, phase, epoch; u8 kind; text operation;
//     text kernel; u64 metadata count, per entry text name, text value; u64 activity count,
//     per activity u8 kind, u32 start_cycle, end_cycle; u32 exchange_event_cycles,
//   u64 tile count, then per tile: u32 physical_tile, u64 sample_count,
//   u64 sample count (the tiles' counts added up), then the columns: every start cycle, every
//   end cycle, every step index, u32 each.
// Every store has exactly one form, so reading bytes and writing the store gives them back.
#pragma once

#include <string>
#include <string_view>

#include "vek_package/profile_store.h"
#include "vek_package/result.h"

namespace vek_profile_io {

// The binary form of `store`; never fails.
std::string write_profile_binary(const vek_package::ProfileStore& store);

// The store that `bytes` hold, or why they hold none (MalformedInput). `name_for_errors` names
// the input.
[[nodiscard]] vek_package::Result<vek_package::ProfileStore> read_profile_binary(
    std::string_view bytes, std::string_view name_for_errors);

}  // namespace vek_profile_io
