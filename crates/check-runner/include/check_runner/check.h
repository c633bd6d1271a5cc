// The check runner: runs a static table of named checks as the command line selects them,
// captures what each check writes, prints one result per check and a summary, and turns the run
// into a process exit status (0 when no selected check failed, 101 otherwise).
//
// The runner knows nothing about what the checks test. A check is a plain function; it fails by
// returning a failure message or by stopping with one (see assert.h). Each selected check runs in
// a child process of its own, forked from a helper process that the runner forks before it starts
// any thread, so a check that crashes, aborts or exits fails alone while the run goes on, and
// everything it writes to standard output or standard error is captured for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace check_runner {

// What a check's entry returns: no value on success, the failure message otherwise.
using CheckOutcome = std::optional<std::string>;
using CheckEntry = CheckOutcome (*)();

// Whether a check is expected to fail.
enum class ExpectedFailure : std::uint8_t {
    None,         // the check passes only if its entry returns success
    Any,          // the check passes only if it fails, whatever the message
    WithMessage,  // the check passes only if it fails with a message containing the given text
};

// What sort of check a descriptor names: carried into the JSON listing ("kind"), otherwise not
// interpreted.
enum class CheckKind : std::uint8_t { Unit, Integration, Doc, Unknown };

// One row of a check table. Built once, never changed; texts are static.
struct CheckDescriptor {
    std::string_view name;                           // unique within the table
    bool ignore = false;                             // skipped unless ignored checks are asked for
    std::optional<std::string_view> ignore_message;  // shown as "ignored, <message>"
    std::string_view source_path;                    // in the JSON listing, never interpreted
    std::size_t start_line = 0;                      // 1-based
    std::size_t start_column = 0;                    // 1-based
    std::size_t end_line = 0;
    std::size_t end_column = 0;  // one past the name's last character
    ExpectedFailure expected_failure = ExpectedFailure::None;
    std::string_view expected_failure_message;  // used with ExpectedFailure::WithMessage
    bool build_only = false;  // built but not run: passes without calling its entry
    CheckKind kind = CheckKind::Unit;
    CheckEntry entry = nullptr;
};

// Runs the table as the command-line words (program path first) select and returns the process
// exit status: 0 when no selected check failed, 101 for a failed check or a bad command line.
// Prints to standard output and standard error; the caller returns the status from main. Call it
// from main before any thread starts: it forks its helper process first, which is safe only
// while the process has one thread (with more, the checks fail with that reason).
int run(std::span<const CheckDescriptor> checks, int argc, char** argv);

}  // namespace check_runner
