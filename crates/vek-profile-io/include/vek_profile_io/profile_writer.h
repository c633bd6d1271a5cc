// Writes a profile in its JSON file form, the form that `parse_profile` and `read_profile_file`
// read back into an equal `ProfileReport`. Pure; never fails.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "vek_package/profile.h"

namespace vek_profile_io {

// The whole file text. Equal steps are written once, to the "steps" table, and samples refer to
// them by index; every field is written, defaults included. Texts that are not valid UTF-8 are
// written with U+FFFD in place of each bad byte (see json_text.h), so only they do not read back
// unchanged.
std::string write_profile_json(const vek_package::ProfileReport& report);

// The same text in parts, for a profile written one tile at a time: the head, then for each tile
// its start, its samples and its end, then the tail. When `steps` lists the profile's distinct
// steps in order of first use and every sample names its step by its index there, the parts put
// together are the text `write_profile_json` gives.
std::string profile_json_head(std::uint64_t clock_hz,
                              std::span<const vek_package::ProfileStep> steps);
void append_profile_json_tile_start(std::string& out, bool first_tile, std::uint32_t physical_tile);
void append_profile_json_sample(std::string& out, bool first_sample, std::uint64_t step_index,
                                std::uint32_t start_cycle, std::uint32_t end_cycle);
void append_profile_json_tile_end(std::string& out, bool any_sample);
std::string profile_json_tail(bool any_tile);

}  // namespace vek_profile_io
