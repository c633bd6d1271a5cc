/*
 * Expat's callbacks build the element tree in a single pass: a start tag adds an element and makes
 * it the current one, text goes to the current element, and an end tag returns to its parent.
 */
#include "xml_reader.h"

#include <expat.h>

#include <cstdint>

namespace check_runner::testing {
namespace {

// The path from the root to the innermost open element, as pointers into the tree that root owns.
struct XmlBuilder {
    XmlElement root;
    std::vector<XmlElement*> open;
};

}  // namespace

vek_package::Result<XmlElement> parse_xml(const std::string& document) {
    XmlBuilder builder;
    XML_Parser parser = XML_ParserCreate("UTF-8");
    XML_SetUserData(parser, &builder);
    XML_SetElementHandler(
        parser,
        [](void* data, const XML_Char* name, const XML_Char** attributes) {
            auto& b = *static_cast<XmlBuilder*>(data);
            XmlElement element;
            element.name = name;
            // Expat passes names and values alternately and ends the list with a null pointer,
            // hence the step of 2.
            for (int i = 0; attributes[i] != nullptr; i += 2) {
                element.attributes.emplace_back(attributes[i], attributes[i + 1]);
            }
            if (b.open.empty()) {
                b.root = std::move(element);
                b.open.push_back(&b.root);
            } else {
                // Growing this list may move earlier siblings, but those are already closed, so no
                // pointer in open refers to them.
                b.open.back()->children.push_back(std::move(element));
                b.open.push_back(&b.open.back()->children.back());
            }
        },
        [](void* data, const XML_Char*) { static_cast<XmlBuilder*>(data)->open.pop_back(); });
    XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
        auto& b = *static_cast<XmlBuilder*>(data);
        if (!b.open.empty()) {
            // Expat may deliver one text in several pieces, so each is appended; the text is not
            // zero-terminated.
            b.open.back()->text.append(text, static_cast<std::size_t>(length));
        }
    });
    const bool ok =
        XML_Parse(parser, document.data(), static_cast<int>(document.size()), 1) == XML_STATUS_OK;
    vek_package::Error error;
    if (!ok) {
        // The line and reason must be read before the parser is freed.
        const auto line = static_cast<std::uint64_t>(XML_GetCurrentLineNumber(parser));
        error = vek_package::make_error(vek_package::ErrorCode::MalformedInput,
                                        std::string(XML_ErrorString(XML_GetErrorCode(parser))) +
                                            " at line " + std::to_string(line));
        error.line = line;
    }
    XML_ParserFree(parser);
    if (!ok) {
        return error;
    }
    return builder.root;
}

}  // namespace check_runner::testing
