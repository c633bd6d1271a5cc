// The fork server that isolates checks. While the runner still has one thread it forks a helper
// process that stays single-threaded and idle; for each check the runner asks the helper for a
// child, which runs the check in a copy of the runner's memory. A child of a single-threaded
// process may run any code, so a check costs a fork instead of starting the executable again, and
// a check that crashes, aborts, exits or floods its output still harms only its own process.
//
// A request travels over a sequenced-packet socket: the check's row, and as passed descriptors the
// write ends of the check's pipes: its output (standard output and standard error share one pipe,
// so the order of its writes is kept; absent without capture), its completion record (descriptor
// 3 in the child, written after the entry returns, so an early exit, even with status 0, is told
// apart from a finished check), and the status pipe, on which the helper writes how the child
// ended once it has reaped it. The helper reaps every child it forks; it exits when the runner's
// end of the socket closes, so it does not outlive the runner. If the helper dies, every check it
// could not see to the end is reported failed with the reason, and no call waits for it.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "check_runner/check.h"
#include "judge.h"

namespace check_runner::internal {

class ForkServer {
  public:
    // Forks the helper. The calling process must have exactly one thread; when it has more, no
    // helper is started (forking then could copy a lock another thread holds) and every run
    // reports why.
    explicit ForkServer(std::span<const CheckDescriptor> checks);
    ForkServer(const ForkServer&) = delete;
    ForkServer& operator=(const ForkServer&) = delete;
    // Closes the socket, which ends the helper, and reaps it.
    ~ForkServer();

    // Runs row `row` of the table in a new child of the helper and waits until it has ended and
    // closed its output, reading the output while it runs so that a big writer never blocks.
    // With `capture` false the child writes to the runner's own standard output and standard
    // error, and writes a failure message to standard error itself. Safe to call from several
    // threads at once.
    ChildResult run(std::size_t row, bool capture);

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
