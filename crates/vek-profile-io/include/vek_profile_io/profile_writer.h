// Writes a profile in its JSON file form, the form that `parse_profile` and `read_profile_file`
// read back into an equal `ProfileReport`. Pure; never fails.
#pragma once

#include <string>

#include "vek_package/profile.h"

namespace vek_profile_io {

// The whole file text. Equal steps are written once, to the "steps" table, and samples refer to
// them by index; every field is written, defaults included. Texts that are not valid UTF-8 are
// written with U+FFFD in place of each bad byte (see json_text.h), so only they do not read back
// unchanged.
std::string write_profile_json(const vek_package::ProfileReport& report);

}  // namespace vek_profile_io
