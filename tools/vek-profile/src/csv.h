// CSV text as RFC 4180 describes it, but for the line ends: a field that holds a comma, a double
// quote, a carriage return or a line feed is enclosed in double quotes with each inner quote
// doubled; records end in a line feed alone, so that line-based tools (awk, cut, `read`) see no
// carriage return in the last field. Pure; never fails.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vek_profile_cli {

// One field, quoted when it must be.
std::string csv_field(std::string_view text);

// Appends one record: the fields joined by commas, then a line feed.
void append_csv_record(std::string& out, const std::vector<std::string>& fields);

}  // namespace vek_profile_cli
