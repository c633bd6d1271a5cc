#pragma once

// Where a value sits in a profile document, and the small texts errors are worded with: the path
// from the document to a value as a chain on the stack of the descent, turned into a JSON pointer
// only when an error is reported; a short quoted form of a text; the name of a JSON type.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <simdjson.h>

#include "reader_input.h"

namespace vek_profile_io::reader {

// One step of the way from the document to a value: a field name or an array index. The chain
// lives on the stack of the descent and is only turned into text when an error is reported.
struct PathNode {
    const PathNode* parent = nullptr;
    std::string_view key;
    std::size_t index = 0;
    bool is_index = false;
};

inline PathNode field_of(const PathNode& parent, std::string_view key) {
    return PathNode{&parent, key, 0, false};
}

inline PathNode element_of(const PathNode& parent, std::size_t index) {
    return PathNode{&parent, {}, index, true};
}

// Appends `text` with control characters and backslashes escaped, so that it stays on one line.
inline void append_printable(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            out += "\\u00";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else if (c == '\\') {
            out += "\\\\";
        } else {
            out += c;
        }
    }
}

// A JSON pointer (RFC 6901): "~" is written "~0" and "/" is written "~1" inside a name.
inline std::string pointer_text(const PathNode& node) {
    std::vector<const PathNode*> chain;
    for (const PathNode* at = &node; at->parent != nullptr; at = at->parent) {
        chain.push_back(at);
    }
    if (chain.empty()) {
        return "/";
    }
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        out += '/';
        if ((*it)->is_index) {
            out += std::to_string((*it)->index);
            continue;
        }
        std::string escaped;
        for (const char c : (*it)->key) {
            if (c == '~') {
                escaped += "~0";
            } else if (c == '/') {
                escaped += "~1";
            } else {
                escaped += c;
            }
        }
        append_printable(out, escaped);
    }
    return out;
}

// A short quoted form of a text from the file, for "got ..." in errors.
inline std::string quoted(std::string_view text) {
    constexpr std::size_t kShown = 60;
    std::string out = "\"";
    append_printable(out, text.substr(0, kShown));
    out += text.size() > kShown ? "...\"" : "\"";
    return out;
}

inline std::string_view type_phrase(simdjson::ondemand::json_type type) {
    switch (type) {
        case simdjson::ondemand::json_type::array:
            return "an array";
        case simdjson::ondemand::json_type::object:
            return "an object";
        case simdjson::ondemand::json_type::number:
            return "a number";
        case simdjson::ondemand::json_type::string:
            return "a string";
        case simdjson::ondemand::json_type::boolean:
            return "a boolean";
        case simdjson::ondemand::json_type::null:
            return "null";
    }
    return "an unknown value";
}

inline std::string_view trim_trailing_space(std::string_view token) {
    while (!token.empty() && is_blank(token.back())) {
        token.remove_suffix(1);
    }
    return token;
}

}  // namespace vek_profile_io::reader
