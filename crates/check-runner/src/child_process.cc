/*
 * Runs a check in a fresh process by spawning this same executable again, and judges it from a
 * completion record and the exit status. The parent half builds the pipes, spawns the child,
 * drains the pipes to their end and only then waits for the process. The child half finds the
 * check by name, runs its entry and sends back one letter, followed by the message if it failed.
 * Both halves must agree on the record's descriptor, its letters and the exit statuses 0 and 1.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <utility>

#include "check_runner/assert.h"

extern char** environ;

namespace check_runner::internal {
namespace {

constexpr int kRecordFd = 3;
constexpr char kRecordPassed = 'P';
constexpr char kRecordFailed = 'F';

// An owned file descriptor.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    // The argument is released before reset runs, so a self-move finds fd_ already at -1 and keeps
    // the descriptor instead of closing it.
    Fd& operator=(Fd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

std::string errno_text(int error) {
    return std::strerror(error);
}

// A pipe whose ends are close-on-exec and numbered 10 or above, so that dup2 onto 0..3 in the
// child never meets a source descriptor with the same number.
bool open_pipe(Fd& read_end, Fd& write_end, int& error) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        error = errno;
        return false;
    }
    Fd low_read(ends[0]);
    Fd low_write(ends[1]);
    // The duplicates take the lowest free numbers from 10 up, and the low originals are closed
    // when this function returns.
    read_end.reset(::fcntl(low_read.get(), F_DUPFD_CLOEXEC, 10));
    write_end.reset(::fcntl(low_write.get(), F_DUPFD_CLOEXEC, 10));
    if (read_end.get() < 0 || write_end.get() < 0) {
        error = errno;
        return false;
    }
    return true;
}

// Carries on after short writes and interruptions, and gives up silently on any other error. If
// nothing of the record gets through, the parent treats the check as unfinished.
void write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

std::string signal_text(int signal) {
    std::string text = "signal " + std::to_string(signal);
    // An unknown signal number has no abbreviation and stays a bare "signal N"; 11 becomes "signal
    // 11 (SIGSEGV: Segmentation fault)" on Linux x86.
    if (const char* name = ::sigabbrev_np(signal)) {
        text += " (SIG";
        text += name;
        if (const char* description = ::sigdescr_np(signal)) {
            text += ": ";
            text += description;
        }
        text += ')';
    }
    return text;
}

}  // namespace

bool run_entry(const CheckDescriptor& check, std::string& failure) {
    if (check.entry == nullptr) {
        failure = "the check has no entry to run";
        return false;
    }
    try {
        CheckOutcome outcome = check.entry();
        // An outcome that holds a value carries the failure message; an empty one means success.
        if (outcome.has_value()) {
            failure = std::move(*outcome);
            return false;
        }
        return true;
    } catch (const CheckFailure& stop) {
        // A failed assertion's message is passed on as it is, without the prefix the other
        // handlers add.
        failure = stop.message();
    } catch (const std::exception& error) {
        failure = std::string("the check threw an unexpected exception: ") + error.what();
    } catch (...) {
        failure = "the check threw an unexpected exception of an unknown type";
    }
    return false;
}

int run_as_child(std::span<const CheckDescriptor> checks, std::string_view check_name) {
    // Unbuffered, so that output written just before a crash still reaches the parent and the
    // order of standard output and standard error is kept.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    // The limit is set before the check runs, so a crashing check leaves no core file.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);

    const CheckDescriptor* check = nullptr;
    for (const CheckDescriptor& row : checks) {
        // The search does not stop at a match, so the last row wins if a name occurs twice.
        if (row.name == check_name) {
            check = &row;
        }
    }
    std::string failure;
    bool passed = false;
    if (check == nullptr) {
        failure = "no check named \"" + std::string(check_name) + "\" in this executable";
    } else {
        // Linux limits a thread name to 16 bytes with its terminating null and rejects longer
        // ones, hence the cut to 15.
        const std::string thread_name(check->name.substr(0, 15));
        ::pthread_setname_np(::pthread_self(), thread_name.c_str());
        passed = run_entry(*check, failure);
    }
    // Whatever the check left in stream buffers goes out first, so the failure message below comes
    // after it.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    if (!passed) {
        write_all(STDERR_FILENO, failure + "\n");
    }
    // A pass is sent as "P"; a failure with the message "bad size" is sent as "Fbad size".
    std::string record(1, passed ? kRecordPassed : kRecordFailed);
    if (!passed) {
        record += failure;
    }
    write_all(kRecordFd, record);
    ::close(kRecordFd);
    // The status must match the record's letter, because the parent reports a mismatch as a
    // process error.
    return passed ? 0 : 1;
}

ChildRun run_in_child(std::string_view program, std::string_view check_name, bool capture) {
    ChildRun run;
    int error = 0;
    Fd output_read, output_write, record_read, record_write;
    if ((capture && !open_pipe(output_read, output_write, error)) ||
        !open_pipe(record_read, record_write, error)) {
        run.process_error = "could not start the check's process: " + errno_text(error);
        return run;
    }

    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (capture) {
        ::posix_spawn_file_actions_adddup2(&actions, output_write.get(), STDOUT_FILENO);
        ::posix_spawn_file_actions_adddup2(&actions, output_write.get(), STDERR_FILENO);
    }
    ::posix_spawn_file_actions_adddup2(&actions, record_write.get(), kRecordFd);

    posix_spawnattr_t attributes;
    ::posix_spawnattr_init(&attributes);
    // Ignored signals and the signal mask survive exec, so the child is given the default SIGPIPE
    // action and an empty mask whatever this process uses.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigset_t none;
    sigemptyset(&none);
    ::posix_spawnattr_setsigdefault(&attributes, &defaults);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    // The argument array needs writable, null-terminated strings, so these copies must live until
    // the spawn call returns.
    std::string program_word(program);
    std::string marker_word(kChildMarker);
    std::string name_word(check_name);
    char* arguments[] = {program_word.data(), marker_word.data(), name_word.data(), nullptr};
    pid_t pid = 0;
    // The file to run comes from /proc/self/exe; the program word only becomes the child's
    // argv[0].
    error = ::posix_spawn(&pid, "/proc/self/exe", &actions, &attributes, arguments, environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    // The parent has to drop its own write ends, or the read loop below would never see the end of
    // either pipe.
    output_write.reset();
    record_write.reset();
    if (error != 0) {
        run.process_error = "could not start the check's process: " + errno_text(error);
        return run;
    }

    // Read both pipes until the child (and anything it left holding them) closes them.
    std::string record;
    char buffer[65536];
    while (output_read.get() >= 0 || record_read.get() >= 0) {
        pollfd watched[2];
        nfds_t count = 0;
        for (Fd* fd : {&output_read, &record_read}) {
            // Without capture output_read is empty from the start, so only the record pipe is
            // watched.
            if (fd->get() >= 0) {
                watched[count++] = pollfd{fd->get(), POLLIN, 0};
            }
        }
        if (::poll(watched, count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (nfds_t i = 0; i < count; ++i) {
            if (watched[i].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(watched[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // A closed Fd holds -1 and cannot match a polled descriptor, so closing one pipe does
            // not misdirect the other's data in the same round.
            Fd& source = watched[i].fd == output_read.get() ? output_read : record_read;
            // End of file or a read error closes this end, which drops it from the next poll and
            // finally ends the loop.
            if (got <= 0) {
                source.reset();
            } else if (&source == &output_read) {
                run.output.append(buffer, static_cast<std::size_t>(got));
            } else {
                record.append(buffer, static_cast<std::size_t>(got));
            }
        }
    }

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            run.process_error = "could not wait for the check's process: " + errno_text(errno);
            return run;
        }
    }

    // An empty record, or one with another first letter, means the entry never reported back.
    run.finished = !record.empty() && (record[0] == kRecordPassed || record[0] == kRecordFailed);
    if (run.finished) {
        run.entry_failed = record[0] == kRecordFailed;
        run.entry_message = record.substr(1);
    }
    // Death by signal is checked first, since an exit status has meaning only for a normal exit.
    // It can come even after a complete record, for instance while the process is shutting down.
    if (WIFSIGNALED(status)) {
        run.process_error = "the check's process was ended by " + signal_text(WTERMSIG(status));
        if (run.finished) {
            run.process_error += " after the check finished";
        }
    } else if (!run.finished) {
        run.process_error = "the check's process exited with status " +
                            std::to_string(WEXITSTATUS(status)) + " before the check finished";
    } else if (WEXITSTATUS(status) != (run.entry_failed ? 1 : 0)) {
        // Record "F" with status 1 agrees and sets no error, while record "P" with status 3 ends
        // up here.
        run.process_error = "the check's process exited with status " +
                            std::to_string(WEXITSTATUS(status)) + " after the check finished";
    }
    return run;
}

}  // namespace check_runner::internal
