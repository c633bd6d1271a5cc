// Checks that misbehave, for the runner's tests: a crash, an abort, an unexpected exception, an
// early exit(0), megabytes of output, a slow check, checks that are expected to fail, a crashing
// one marked build-only (so never run), and one, marked ignore, that kills the runner's helper
// process. Each writes a line first, so the tests
// can see that output written before the trouble is kept. Three more count how many of them run
// at once.
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "check_runner/assert.h"
#include "check_runner/check.h"

namespace {

using check_runner::CheckDescriptor;
using check_runner::CheckOutcome;
using check_runner::ExpectedFailure;

// Lines of the big writers: "line <n>" padded to 64 bytes, 65536 of them (4 MiB).
constexpr int kBigLines = 65536;

std::string big_line(int index) {
    std::string line = "line " + std::to_string(index);
    line.resize(63, '.');
    return line + "\n";
}

CheckOutcome aborts() {
    std::fputs("about to abort\n", stderr);
    std::abort();
}

// When CHECK_RUNNER_AT_ONCE names a folder, leaves a file there while it runs and counts the
// files every few milliseconds until it has seen CHECK_RUNNER_AT_ONCE_WANT of them (default 1) or
// a second has passed, then prints "at once: N", N the most it saw: how many of these checks were
// running together. Without the variable it passes at once.
CheckOutcome at_once() {
    const char* folder = std::getenv("CHECK_RUNNER_AT_ONCE");
    if (folder == nullptr) {
        return std::nullopt;
    }
    const char* want_text = std::getenv("CHECK_RUNNER_AT_ONCE_WANT");
    const long want = want_text != nullptr ? std::atol(want_text) : 1;
    // In process the checks share one process id; the serial tells their files apart.
    static std::atomic<int> serial{0};
    const std::filesystem::path mine =
        std::filesystem::path(folder) /
        (std::to_string(::getpid()) + "." + std::to_string(serial.fetch_add(1)));
    std::ofstream(mine) << "running\n";
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    long most = 0;
    while (most < want && std::chrono::steady_clock::now() < until) {
        most = std::max<long>(most, std::distance(std::filesystem::directory_iterator(folder),
                                                  std::filesystem::directory_iterator()));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::printf("at once: %ld\n", most);
    std::filesystem::remove(mine);
    return std::nullopt;
}

CheckOutcome big_output() {
    for (int i = 0; i < kBigLines; ++i) {
        std::fputs(big_line(i).c_str(), stdout);
    }
    return std::nullopt;
}

CheckOutcome big_output_then_fails() {
    for (int i = 0; i < kBigLines; ++i) {
        std::cout << big_line(i);
    }
    check_runner::fail("failed after a big output");
}

CheckOutcome crashes() {
    std::printf("about to crash\n");
    volatile int* nowhere = nullptr;
    *nowhere = 1;
    return std::nullopt;
}

CheckOutcome exits_early() {
    std::printf("leaving early\n");
    std::exit(0);
}

CheckOutcome expected_failure_passes() {
    return std::nullopt;
}

CheckOutcome expected_failure_with_message() {
    check_runner::fail("wrong value: 7");
}

// Kills the process that forked this check, which must be the runner's helper (a process of the
// same executable), and passes.
CheckOutcome kills_the_helper() {
    std::printf("killing the helper\n");
    const pid_t helper = ::getppid();
    std::error_code error;
    const auto parent_program =
        std::filesystem::read_symlink("/proc/" + std::to_string(helper) + "/exe", error);
    if (error || parent_program != std::filesystem::read_symlink("/proc/self/exe")) {
        return "the parent process is not the runner's helper; run this check isolated";
    }
    ::kill(helper, SIGKILL);
    return std::nullopt;
}

// The thread a check runs on carries the check's name, cut to the 15 characters a thread name
// holds.
CheckOutcome names_its_thread() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    CHECK_EQ(std::string(name), "faults::names_i");
    return std::nullopt;
}

CheckOutcome passes() {
    std::cout << "passing output\n";
    return std::nullopt;
}

CheckOutcome returns_failure() {
    return "returned failure";
}

CheckOutcome sleeps() {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    return std::nullopt;
}

CheckOutcome throws_unexpected() {
    std::cerr << "about to throw\n";
    throw std::runtime_error("unexpected trouble");
}

CheckOutcome writes_invalid_text() {
    std::printf("bad \xff\xfe bytes <&> \"quoted\" \x01 end\n");
    check_runner::fail("message with <xml> & \"quotes\"");
}

constexpr CheckDescriptor row(std::string_view name, check_runner::CheckEntry entry,
                              ExpectedFailure expected = ExpectedFailure::None,
                              std::string_view expected_message = {},
                              std::optional<std::string_view> ignore_message = std::nullopt) {
    CheckDescriptor descriptor;
    descriptor.name = name;
    descriptor.ignore = ignore_message.has_value();
    descriptor.ignore_message = ignore_message;
    descriptor.source_path = "crates/check-runner/faults/faults.cc";
    descriptor.expected_failure = expected;
    descriptor.expected_failure_message = expected_message;
    descriptor.entry = entry;
    return descriptor;
}

constexpr CheckDescriptor built_only(CheckDescriptor descriptor) {
    descriptor.build_only = true;
    return descriptor;
}

constexpr CheckDescriptor kChecks[] = {
    row("faults::aborts", aborts),
    row("faults::at_once_1", at_once),
    row("faults::at_once_2", at_once),
    row("faults::at_once_3", at_once),
    row("faults::big_output", big_output),
    row("faults::big_output_then_fails", big_output_then_fails),
    built_only(row("faults::built_only_is_not_run", crashes)),
    row("faults::crashes", crashes),
    row("faults::exits_early", exits_early),
    row("faults::expected_failure_passes", expected_failure_passes, ExpectedFailure::Any),
    row("faults::expected_failure_with_message", expected_failure_with_message,
        ExpectedFailure::WithMessage, "wrong value"),
    row("faults::kills_the_helper", kills_the_helper, ExpectedFailure::None, {},
        "kills the runner's helper"),
    row("faults::names_its_thread", names_its_thread),
    row("faults::passes", passes),
    row("faults::returns_failure", returns_failure),
    row("faults::sleeps", sleeps),
    row("faults::throws_unexpected", throws_unexpected),
    row("faults::writes_invalid_text", writes_invalid_text),
};

}  // namespace

int main(int argc, char** argv) {
    return check_runner::run(kChecks, argc, argv);
}
