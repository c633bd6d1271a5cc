// How the library's readers word a refused or unreadable input: one `vek_package::Error` that
// names the input as the caller did and places the fault in it. Line and column stay 0 here; a
// reader of text sets them once it knows them.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "vek_package/result.h"

namespace vek_profile_io::detail {

// An error of `code` about the input named `file`, at `location` (a pointer into the input, or
// empty when the failure has no place in it, as for a failure to read).
inline vek_package::Error input_error(vek_package::ErrorCode code, std::string message,
                                      std::string_view file, std::string location = {}) {
    vek_package::Error error = vek_package::make_error(code, std::move(message));
    error.file = file;
    error.location = std::move(location);
    return error;
}

}  // namespace vek_profile_io::detail
