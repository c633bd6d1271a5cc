// Reads profiles from their JSON file form into the in-memory model.
//
// The reader validates the whole file: every field name, type and range, the step kinds and
// activity kinds, and every step index. It never returns a profile it only partly understood and
// never throws; a refused file yields one error naming the file, the JSON location (a JSON
// pointer such as "/tiles/3/samples/17/end_cycle", "/" for the document itself) and what was
// expected there. Safe to call from several threads at once.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "vek_package/profile.h"

namespace vek_profile_io {

// Why a profile could not be read.
struct ProfileReadError {
    std::string file;      // the name the caller gave for the input
    std::string location;  // JSON pointer of the offending value; empty for a failure to read
    std::string what;      // what was expected there, or why the file could not be read

    friend bool operator==(const ProfileReadError&, const ProfileReadError&) = default;
};

using ProfileReadResult = std::variant<vek_package::ProfileReport, ProfileReadError>;

// The one-line text of an error: "<file>: <location>: <what>", or "<file>: <what>" when the
// failure has no JSON location. Control characters never reach the line.
std::string error_line(const ProfileReadError& error);

// Parses profile text. `name_for_errors` names the input in errors. The text needs no padding;
// it is copied once into a padded buffer for the parser.
[[nodiscard]] ProfileReadResult parse_profile(std::string_view text,
                                              std::string_view name_for_errors);

// Reads and parses the file at `path`. A regular file is mapped rather than copied, so memory
// holds at most one copy of its text besides the parser's index (documents up to 4294967295
// bytes, the parser's limit); other files (pipes, devices) are read once into one buffer.
[[nodiscard]] ProfileReadResult read_profile_file(const std::string& path);

}  // namespace vek_profile_io
