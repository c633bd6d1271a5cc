// The fork server that isolates checks. While the runner still has one thread it forks a helper
// process that stays single-threaded; the helper keeps a few children forked ahead (spares),
// each waiting for a request, and a check runs in a spare, in a copy of the runner's memory. A
// child of a single-threaded process may run any code, so a check costs a fork instead of
// starting the executable again, and a check that crashes, aborts, exits or floods its output
// still harms only its own process. A spare sets up what does not depend on the request, and
// touches what every check's process needs first, while it waits; once its record is written, a
// child closes its output and record (so the runner sees the check end before the process is torn
// down) and ends with _exit, without the atexit handlers and static destructors of the runner's
// copy.
//
// A request travels over a sequenced-packet socket straight to a waiting spare: the check's row,
// and as passed descriptors the write ends of the check's pipes: its output (standard output and
// standard error share one pipe, so the order of its writes is kept; absent without capture),
// its completion record (descriptor 3 in the child: the child's process id and the outcome,
// written after the entry returns, so an early exit, even with status 0, is told apart from a
// finished check), and the status pipe. The taken spare hands the status pipe to the helper and
// runs the check; the helper forks a spare in its place, reaps the child and writes its wait
// status on the status pipe. The helper ends once it has reported the end of every check the run
// was to ask for, or once the runner's end of the socket closes and its children have ended.
// The runner is the subreaper of the helper's children: if the helper dies,
// idle spares die with it, a running check's process comes to the runner, which reaps it, and
// every check that cannot run any more is reported failed with the reason; no call waits for
// the dead helper.
#pragma once

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "check_runner/check.h"
#include "judge.h"
#include "vek_package/result.h"

namespace check_runner::internal {

// An owned file descriptor.
class Fd {
  public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~Fd() { reset(); }

    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1) {
        if (fd_ >= 0) {
            ::close(fd_);
        }
        fd_ = fd;
    }

  private:
    int fd_ = -1;
};

class ForkServer {
  public:
    // A check whose request is sent: the read ends of its pipes and what has been read from them
    // so far, or why the check was not started.
    struct Started {
        Fd output;  // absent without capture
        Fd record;
        Fd status;
        // CheckFailed, with the reason, when the check was not started; success otherwise.
        vek_package::Status launch;
        std::string output_read;
        std::string record_read;
        std::string status_read;
    };

    // Forks the helper, which keeps `spares` (at least 1) children waiting, and forks `runs`
    // children in all, one for each check the run will ask for; more calls of run() than that
    // are refused. The calling process must have exactly one thread; when it has more, no helper
    // is started (forking then could copy a lock another thread holds) and every run reports
    // why.
    ForkServer(std::span<const CheckDescriptor> checks, std::size_t spares, std::size_t runs);
    ForkServer(const ForkServer&) = delete;
    ForkServer& operator=(const ForkServer&) = delete;
    // Closes the socket, which ends the helper, and reaps it.
    ~ForkServer();

    // Runs row `row` of the table in a child of the helper and waits until it has ended and
    // closed its output, reading the output while it runs so that a big writer never blocks.
    // With `capture` false the child writes to the runner's own standard output and standard
    // error, and writes a failure message to standard error itself. Safe to call from several
    // threads at once.
    ChildResult run(std::size_t row, bool capture);

    // run() in two steps, so that the check starts before its waiter does: start() sends the
    // request and returns at once; finish() waits for the check's end.
    Started start(std::size_t row, bool capture);
    ChildResult finish(Started started);

    // finish() in steps, so that one thread can wait for many checks with one poll: the pipes of
    // `started` still open go to `watched` (at most 3; none once all are closed, or when the
    // check was not started), read_ready() reads once from each that poll reported ready (the
    // entries of `watched` it put there) and tells whether all are closed, and conclude() gives
    // the result once they are.
    static std::size_t watch(const Started& started, pollfd* watched);
    static bool read_ready(Started& started, std::span<const pollfd> watched);
    ChildResult conclude(Started started);

    // Whether the check's process may still be running the check: its output or record pipe is
    // open. A check's process closes both once its record is written, before it ends, so once
    // they are closed only its wait status is still to come, and another check may start while
    // the process is torn down.
    static bool working(const Started& started) {
        return started.launch.ok() && (started.output.get() >= 0 || started.record.get() >= 0);
    }

    // The helper's process id, or -1 when it did not start.
    pid_t helper() const { return helper_; }

  private:
    // How the helper ended, reaping it on the first call. Called once its end has been seen.
    std::string helper_end();

    std::mutex mutex_;  // guards the socket's sends and the fields below
    int socket_ = -1;
    pid_t helper_ = -1;
    std::string start_error_;               // why no helper runs; empty when one started
    std::optional<std::string> ended_how_;  // set once the helper is known to have ended
};

}  // namespace check_runner::internal
