// Reads an XML document with expat for the tests, which also checks that it is well formed, into
// a small element tree.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vek_package/result.h"

namespace check_runner::testing {

struct XmlElement {
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
    std::string text;
    std::vector<XmlElement> children;

    std::string attribute(std::string_view key) const {
        for (const auto& [name_, value] : attributes) {
            if (name_ == key) {
                return value;
            }
        }
        return "<absent>";
    }
    const XmlElement* child(std::string_view key) const {
        for (const XmlElement& element : children) {
            if (element.name == key) {
                return &element;
            }
        }
        return nullptr;
    }
};

// The document's root element; fails with MalformedInput ("REASON at line N", the line also in
// the error's `line`) when it is not well formed.
vek_package::Result<XmlElement> parse_xml(const std::string& document);

}  // namespace check_runner::testing
