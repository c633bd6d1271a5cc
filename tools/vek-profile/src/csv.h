// CSV text as RFC 4180 describes it: a field that holds a comma, a double quote, a carriage
// return or a line feed is enclosed in double quotes with each inner quote doubled; records end
// in CRLF. Pure; never fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vek_profile_cli {

// One field, quoted when it must be.
std::string csv_field(std::string_view text);

// Appends one record: the fields joined by commas, then CRLF.
void append_csv_record(std::string& out, const std::vector<std::string>& fields);

}  // namespace vek_profile_cli
