// A small strict JSON reader for the tests: reads one JSON value and keeps object members in the
// order they were written, so tests can check field order as well as values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vek_package/result.h"

namespace check_runner::testing {

struct JsonValue {
    enum class Kind { Null, Bool, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    double number = 0;
    std::string number_text;  // the number as written
    std::string text;
    std::vector<JsonValue> items;
    std::vector<std::pair<std::string, JsonValue>> members;

    // The member named `name`, or null when there is none.
    const JsonValue* find(std::string_view name) const;
    // The names of the members, in written order.
    std::vector<std::string> keys() const;
};

// Reads `text` as exactly one JSON value (whitespace around it allowed). Fails with
// MalformedInput, whose message says where (the byte offset) and why.
vek_package::Result<JsonValue> read_json(std::string_view text);

}  // namespace check_runner::testing
