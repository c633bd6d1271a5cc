// A small check table for the runner's own tests: one check that fails with output, two marked
// ignore (one with a reason), one that passes quietly and one, an integration check, that passes
// after printing.
#include <cstdio>
#include <iostream>
#include <source_location>

#include "check_runner/assert.h"
#include "check_runner/check.h"

namespace {

using check_runner::CheckDescriptor;
using check_runner::CheckOutcome;

CheckOutcome fails() {
    std::cout << "diagnostic line" << std::endl;
    check_runner::fail("demo failure");
}

CheckOutcome ignored() {
    return std::nullopt;
}

CheckOutcome ignored_with_reason() {
    return std::nullopt;
}

CheckOutcome passes() {
    return std::nullopt;
}

CheckOutcome prints() {
    std::printf("hello from demo::prints\n");
    return std::nullopt;
}

// A row named `name` whose source position is the line that builds it.
constexpr CheckDescriptor row(std::string_view name, check_runner::CheckEntry entry,
                              bool ignore = false,
                              std::optional<std::string_view> ignore_message = std::nullopt,
                              std::source_location where = std::source_location::current()) {
    CheckDescriptor descriptor;
    descriptor.name = name;
    descriptor.ignore = ignore;
    descriptor.ignore_message = ignore_message;
    descriptor.source_path = "crates/check-runner/demo/demo.cc";
    descriptor.start_line = where.line();
    descriptor.start_column = 9;
    descriptor.end_line = where.line();
    descriptor.end_column = 9 + name.size();
    descriptor.entry = entry;
    return descriptor;
}

constexpr CheckDescriptor integration(CheckDescriptor descriptor) {
    descriptor.kind = check_runner::CheckKind::Integration;
    return descriptor;
}

constexpr CheckDescriptor kChecks[] = {
    row("demo::fails", fails),
    row("demo::ignored", ignored, true),
    row("demo::ignored_with_reason", ignored_with_reason, true, "needs hardware"),
    row("demo::passes", passes),
    integration(row("demo::prints", prints)),
};

}  // namespace

int main(int argc, char** argv) {
    return check_runner::run(kChecks, argc, argv);
}
