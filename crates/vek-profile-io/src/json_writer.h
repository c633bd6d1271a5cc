// A small streaming writer of indented JSON. It keeps the one invariant that hand-written JSON
// gets wrong: commas and indentation between the members of nested objects and arrays. Callers
// pair every begin with its end and give a key before each member of an object.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vek_profile_io/json_text.h"

namespace vek_profile_io {

class JsonWriter {
  public:
    explicit JsonWriter(std::string& out) : out_(out) {}

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    void key(std::string_view name) {
        separate();
        append_json_string(out_, name);
        out_ += ": ";
        after_key_ = true;
    }

    void string(std::string_view text) {
        separate();
        append_json_string(out_, text);
    }
    void unsigned_number(std::uint64_t number) {
        separate();
        out_ += std::to_string(number);
    }
    void signed_number(std::int64_t number) {
        separate();
        out_ += std::to_string(number);
    }
    void float_number(double number) {
        separate();
        out_ += json_number_text(number);
    }
    void null() {
        separate();
        out_ += "null";
    }

  private:
    std::string& out_;
    std::vector<bool> empty_;  // per open container: no member written yet
    bool after_key_ = false;

    void separate() {
        if (after_key_) {
            after_key_ = false;
            return;
        }
        if (empty_.empty()) {
            return;
        }
        if (!empty_.back()) {
            out_ += ',';
        }
        empty_.back() = false;
        newline();
    }
    void open(char bracket) {
        separate();
        out_ += bracket;
        empty_.push_back(true);
    }
    void close(char bracket) {
        const bool was_empty = empty_.back();
        empty_.pop_back();
        if (!was_empty) {
            newline();
        }
        out_ += bracket;
    }
    void newline() {
        out_ += '\n';
        out_.append(2 * empty_.size(), ' ');
    }
};

}  // namespace vek_profile_io
