/*
 * Parses one complete JSON text by recursive descent into a tree of JsonValue. read_json makes a
 * Reader for a single use, and its document() reads one value and accepts only white space after
 * it. The parse functions share a cursor, move it past what they accept, and on failure record a
 * reason and return false, which travels up to document(), where it becomes an error with a
 * position. The finished tree is then searched through find() and keys().
 */
#include "json_reader.h"

#include <charconv>
#include <cstdint>

namespace check_runner::testing {
namespace {

class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    vek_package::Result<JsonValue> document() {
        JsonValue value;
        skip_space();
        if (!parse_value(value, 0)) {
            return malformed(error_ + " at byte " + std::to_string(at_));
        }
        skip_space();
        if (at_ != text_.size()) {
            return malformed("trailing text at byte " + std::to_string(at_));
        }
        return value;
    }

  private:
    vek_package::Error malformed(std::string message) const {
        vek_package::Error error =
            vek_package::make_error(vek_package::ErrorCode::MalformedInput, std::move(message));
        // The column counts from 1 and the byte in the message from 0. For "[1 x" the cursor stops
        // on the x, which gives "expected ] at byte 3" and column 4.
        error.column = at_ + 1;
        return error;
    }

    // Returns false so that a caller can record the reason and give up in one statement.
    bool fail(std::string why) {
        error_ = std::move(why);
        return false;
    }

    void skip_space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' ||
                                      text_[at_] == '\t' || text_[at_] == '\r')) {
            ++at_;
        }
    }

    // On a mismatch the cursor stays where it was. substr shortens the piece near the end of the
    // text, so a cut-off word simply compares unequal.
    bool literal(std::string_view word) {
        if (text_.substr(at_, word.size()) != word) {
            return fail("expected " + std::string(word));
        }
        at_ += word.size();
        return true;
    }

    // Expects white space to be skipped already and leaves the cursor just after the value. The
    // first character decides the kind.
    bool parse_value(JsonValue& value, int depth) {
        // Bounds the recursion, so deep input ends in an error and not in a stack overflow. The
        // outermost value has depth 0, so 65 nested arrays are read and the 66th is refused.
        if (depth > 64) {
            return fail("nesting too deep");
        }
        if (at_ >= text_.size()) {
            return fail("unexpected end");
        }
        const char c = text_[at_];
        if (c == '{') {
            value.kind = JsonValue::Kind::Object;
            ++at_;
            skip_space();
            // The empty object is handled before the loop because the loop demands a name each
            // time round. That also rejects a trailing comma, as in {"a":1,}.
            if (at_ < text_.size() && text_[at_] == '}') {
                ++at_;
                return true;
            }
            while (true) {
                skip_space();
                std::string name;
                if (!parse_string(name)) {
                    return false;
                }
                skip_space();
                if (!literal(":")) {
                    return false;
                }
                skip_space();
                JsonValue member;
                if (!parse_value(member, depth + 1)) {
                    return false;
                }
                // Members keep the order of the text, and a repeated name is stored again, not
                // merged.
                value.members.emplace_back(std::move(name), std::move(member));
                skip_space();
                if (at_ < text_.size() && text_[at_] == ',') {
                    ++at_;
                    continue;
                }
                return literal("}");
            }
        }
        if (c == '[') {
            value.kind = JsonValue::Kind::Array;
            ++at_;
            skip_space();
            // As with objects, only an array with nothing in it may close here. After a comma a
            // value must follow, so [1,] fails with "expected a value".
            if (at_ < text_.size() && text_[at_] == ']') {
                ++at_;
                return true;
            }
            while (true) {
                skip_space();
                JsonValue item;
                if (!parse_value(item, depth + 1)) {
                    return false;
                }
                value.items.push_back(std::move(item));
                skip_space();
                if (at_ < text_.size() && text_[at_] == ',') {
                    ++at_;
                    continue;
                }
                return literal("]");
            }
        }
        if (c == '"') {
            value.kind = JsonValue::Kind::String;
            return parse_string(value.text);
        }
        if (c == 't' || c == 'f') {
            value.kind = JsonValue::Kind::Bool;
            value.boolean = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        if (c == 'n') {
            // Sets no kind, so the value keeps the one a new JsonValue starts with.
            return literal("null");
        }
        // Whatever starts no other kind ends up here, and "expected a value" is reported if it is
        // no number either.
        return parse_number(value);
    }

    // Checks the JSON grammar by hand, since from_chars would accept forms that JSON forbids, such
    // as 012 or "1." with no digit after the point.
    bool parse_number(JsonValue& value) {
        const std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-') {
            ++at_;
        }
        const auto digits = [&] {
            const std::size_t from = at_;
            while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') {
                ++at_;
            }
            return at_ - from;
        };
        const std::size_t integer_start = at_;
        const std::size_t integer_digits = digits();
        if (integer_digits == 0) {
            return fail("expected a value");
        }
        // Looks at the first digit, not at the sign: 0, -0.5 and 10 pass, 012 and -012 do not.
        if (integer_digits > 1 && text_[integer_start] == '0') {
            return fail("leading zero");
        }
        if (at_ < text_.size() && text_[at_] == '.') {
            ++at_;
            if (digits() == 0) {
                return fail("expected digits after the point");
            }
        }
        if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
            ++at_;
            if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) {
                ++at_;
            }
            if (digits() == 0) {
                return fail("expected exponent digits");
            }
        }
        value.kind = JsonValue::Kind::Number;
        // Keeps the exact spelling, so 1 and 1.0 can still be told apart. If the value is out of
        // range, from_chars leaves number unchanged and this text is the only record of it.
        value.number_text = std::string(text_.substr(start, at_ - start));
        std::from_chars(text_.data() + start, text_.data() + at_, value.number);
        return true;
    }

    static void append_utf8(std::string& out, std::uint32_t code) {
        if (code < 0x80) {
            out += static_cast<char>(code);
        } else if (code < 0x800) {
            // Two bytes carry 5 and 6 bits: 0xE9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (code >> 6));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            out += static_cast<char>(0xE0 | (code >> 12));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (code >> 18));
            out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (code & 0x3F));
        }
    }

    // Needs exactly four hex digits. from_chars stops at the first other character, so for 12G4
    // the end pointer falls short and the escape is refused.
    bool hex4(std::uint32_t& code) {
        if (at_ + 4 > text_.size()) {
            return fail("short \\u escape");
        }
        auto [end, error] = std::from_chars(text_.data() + at_, text_.data() + at_ + 4, code, 16);
        if (error != std::errc() || end != text_.data() + at_ + 4) {
            return fail("bad \\u escape");
        }
        at_ += 4;
        return true;
    }

    // Starts on the opening quote, appends the decoded text to out and stops just after the
    // closing quote.
    bool parse_string(std::string& out) {
        if (!literal("\"")) {
            return false;
        }
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') {
                return true;
            }
            // The cast matters where char is signed: bytes from 0x80 up would be negative and be
            // taken for control characters. They are copied as they are.
            if (static_cast<unsigned char>(c) < 0x20) {
                return fail("raw control character in a string");
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            // A backslash as the last byte leaves the loop and is reported as an unterminated
            // string.
            if (at_ >= text_.size()) {
                break;
            }
            const char escape = text_[at_++];
            switch (escape) {
                case '"':
                case '\\':
                case '/':
                    out += escape;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    std::uint32_t code = 0;
                    if (!hex4(code)) {
                        return false;
                    }
                    if (code >= 0xD800 && code < 0xDC00) {
                        std::uint32_t low = 0;
                        // A high surrogate must be followed at once by an escaped low one. This
                        // message replaces the one set by literal or hex4.
                        if (!literal("\\u") || !hex4(low) || low < 0xDC00 || low > 0xDFFF) {
                            return fail("unpaired surrogate");
                        }
                        // Each half carries 10 bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 =
                        // 0x1F600.
                        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                    }
                    append_utf8(out, code);
                    break;
                }
                default:
                    return fail("unknown escape");
            }
        }
        return fail("unterminated string");
    }

    // Only a view, so the text must outlive the Reader.
    std::string_view text_;
    // Never passes the size of the text, which substr in literal relies on, as it throws beyond
    // the end.
    std::size_t at_ = 0;
    std::string error_;
};

}  // namespace

// Returns the first member of that name, or null if there is none. The pointer leads into this
// value and is good only while its members are left unchanged.
const JsonValue* JsonValue::find(std::string_view name) const {
    for (const auto& [key, value] : members) {
        if (key == name) {
            return &value;
        }
    }
    return nullptr;
}

std::vector<std::string> JsonValue::keys() const {
    std::vector<std::string> names;
    for (const auto& member : members) {
        names.push_back(member.first);
    }
    return names;
}

// The tree holds its own copies of the strings, so it may outlive the text.
vek_package::Result<JsonValue> read_json(std::string_view text) {
    return Reader(text).document();
}

}  // namespace check_runner::testing
