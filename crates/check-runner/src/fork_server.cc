#include "fork_server.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <limits>
#include <thread>
#include <utility>
#include <vector>

#include "check_entry.h"
#include "console.h"

namespace check_runner::internal {
namespace {

constexpr int kRecordFd = 3;
constexpr char kRecordPassed = 'P';
constexpr char kRecordFailed = 'F';

// Descriptors passed with one request: record and status always, output with capture.
constexpr std::size_t kMaxPassed = 3;

// The fixed part of a request.
struct Request {
    std::uint64_t row = 0;
    std::uint8_t capture = 0;
};

// Sends `size` bytes at `data` over `socket` with the descriptors `passed` (at most kMaxPassed),
// retrying when interrupted; what sendmsg returned last.
ssize_t send_with_fds(int socket, const void* data, std::size_t size, std::span<const int> passed) {
    iovec part{const_cast<void*>(data), size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPassed)] = {};
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    if (!passed.empty()) {
        const std::size_t count = std::min(passed.size(), kMaxPassed);
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE(sizeof(int) * count);
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int) * count);
        std::memcpy(CMSG_DATA(header), passed.data(), sizeof(int) * count);
    }
    ssize_t sent;
    while ((sent = ::sendmsg(socket, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    return sent;
}

// One message as received: what recvmsg returned (retried when interrupted) and the descriptors
// that came with it, owned, close-on-exec, in the order sent. Descriptors past kMaxPassed are
// closed.
struct ReceivedMessage {
    ssize_t got = 0;
    Fd passed[kMaxPassed];
    std::size_t passed_count = 0;
};

// Receives one message of at most `size` bytes into `data` from `socket`; `flags` are added to
// MSG_CMSG_CLOEXEC (MSG_DONTWAIT not to wait).
ReceivedMessage receive_with_fds(int socket, void* data, std::size_t size, int flags) {
    ReceivedMessage received;
    iovec part{data, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kMaxPassed)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    while ((received.got = ::recvmsg(socket, &message, flags | MSG_CMSG_CLOEXEC)) < 0 &&
           errno == EINTR) {
    }
    if (received.got < 0) {
        return received;
    }
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) {
            continue;
        }
        const std::size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < count; ++i) {
            int fd;
            std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof fd);
            if (received.passed_count < kMaxPassed) {
                received.passed[received.passed_count++].reset(fd);
            } else {
                ::close(fd);
            }
        }
    }
    return received;
}

// What a status pipe carries: the child's wait status once the helper has reaped it, or why no
// child was started for the request.
struct StatusMessage {
    char kind = 0;  // one of the two below
    std::int32_t value = 0;
};
constexpr char kStatusEnded = 'S';       // value: the wait status
constexpr char kStatusNotStarted = 'E';  // value: the errno that says why none started

std::string errno_text(int error) {
    return std::strerror(error);
}

// A pipe into `read_end` and `write_end`; fails with Io, the message saying why.
vek_package::Status open_pipe(Fd& read_end, Fd& write_end) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return vek_package::make_error(vek_package::ErrorCode::Io, errno_text(errno));
    }
    read_end.reset(ends[0]);
    write_end.reset(ends[1]);
    return {};
}

// A check that failed or was not run, for the reason `message` gives.
vek_package::Error not_run(std::string message) {
    return vek_package::make_error(vek_package::ErrorCode::CheckFailed, std::move(message));
}

std::string signal_text(int signal) {
    std::string text = "signal " + std::to_string(signal);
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

// The number of threads of this process, or 0 when it cannot be told.
std::size_t thread_count() {
    DIR* tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr) {
        return 0;
    }
    std::size_t count = 0;
    while (const dirent* entry = ::readdir(tasks)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    ::closedir(tasks);
    return count;
}

// Closes the descriptors from `first` to `last`, both included.
void close_between(int first, int last) {
    if (::close_range(static_cast<unsigned>(first), static_cast<unsigned>(last), 0) == 0) {
        return;
    }
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (int fd = first; fd <= last && fd < (limit > 0 ? limit : 1024); ++fd) {
        ::close(fd);
    }
}

void close_from(int first) {
    close_between(first, std::numeric_limits<int>::max());
}

// Closes every descriptor above 2 but those in `keep`.
void close_all_but(std::vector<int> keep) {
    std::sort(keep.begin(), keep.end());
    int next = 3;
    for (int fd : keep) {
        if (fd >= next) {
            if (fd > next) {
                close_between(next, fd - 1);
            }
            next = fd + 1;
        }
    }
    close_from(next);
}

// The child's side: runs the check with its output on `output` (or the inherited standard
// streams when it is -1) and its record on `record`, then exits without running the atexit
// handlers and static destructors of the runner's copy. Both descriptors are 3 or above, so
// moving the output first and the record second never overwrites one that is still needed.
// Never returns.
[[noreturn]] void run_child(const CheckDescriptor& check, int output, int record) {
    if (output >= 0) {
        ::dup2(output, STDOUT_FILENO);
        ::dup2(output, STDERR_FILENO);
    }
    if (record == kRecordFd) {
        ::fcntl(kRecordFd, F_SETFD, 0);
    } else {
        ::dup2(record, kRecordFd);
    }
    close_from(kRecordFd + 1);

    const std::string thread_name(check.name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), thread_name.c_str());

    const vek_package::Status entry = run_entry(check);
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    if (!entry && output < 0) {
        write_all(STDERR_FILENO, entry.error().message + "\n");
    }
    // The output pipe and the record are closed here, not by the exit: a process's memory is
    // torn down before its descriptors are closed, and the runner starts the next check once
    // both pipes are closed. What a thread the check left running writes from now on is
    // discarded.
    if (output >= 0) {
        if (const int discard = ::open("/dev/null", O_WRONLY | O_CLOEXEC); discard >= 0) {
            ::dup2(discard, STDOUT_FILENO);
            ::dup2(discard, STDERR_FILENO);
            ::close(discard);
        }
    }
    // The record opens with the child's process id, so that the runner can reap the child itself
    // if the helper dies first. One write, so that the runner wakes once for it.
    const std::int32_t pid = ::getpid();
    std::string record_text(reinterpret_cast<const char*>(&pid), sizeof pid);
    record_text += entry ? kRecordPassed : kRecordFailed;
    if (!entry) {
        record_text += entry.error().message;
    }
    write_all(kRecordFd, record_text);
    ::close(kRecordFd);
    ::_exit(entry ? 0 : 1);
}

void send_status(int fd, char kind, int value) {
    const StatusMessage message{kind, value};
    write_all(fd, std::string_view(reinterpret_cast<const char*>(&message), sizeof message));
}

// Moves `fd` to a number of 10 or above, so that dup2 onto 0..3 in a child never meets a source
// with the same number.
int moved_high(int fd) {
    if (fd < 0) {
        return fd;
    }
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return moved;
}

// Waits for `pid`, a child the helper left behind when it died; false when it is not a child of
// this process.
bool reap_orphan(pid_t pid, int& wait_status) {
    pid_t reaped;
    while ((reaped = ::waitpid(pid, &wait_status, 0)) < 0 && errno == EINTR) {
    }
    return reaped == pid;
}

// A request as received, none of its descriptors among the standard streams.
struct Received {
    bool ended = false;  // the runner's end is closed, or the socket failed
    bool valid = false;  // a request this runner sends, for a row of the table
    std::uint64_t row = 0;
    Fd record;
    Fd status;
    Fd output;  // absent without capture
};

// Receives one request from `socket`, waiting for it.
Received receive_request(int socket, std::size_t table_size) {
    Received received;
    Request request;
    ReceivedMessage message = receive_with_fds(socket, &request, sizeof request, 0);
    if (message.got <= 0) {
        received.ended = true;
        return received;
    }
    // Received descriptors take the lowest free numbers, 3 and up while the standard streams are
    // open; one of 0..2 would be overwritten by the dup2 calls of run_child.
    for (std::size_t i = 0; i < message.passed_count; ++i) {
        if (message.passed[i].get() <= STDERR_FILENO) {
            message.passed[i].reset(moved_high(message.passed[i].release()));
        }
    }
    received.record = std::move(message.passed[0]);
    received.status = std::move(message.passed[1]);
    received.output = std::move(message.passed[2]);
    received.row = request.row;
    received.valid = static_cast<std::size_t>(message.got) == sizeof request &&
                     message.passed_count == (request.capture != 0 ? 3u : 2u) &&
                     request.row < table_size;
    return received;
}

// What the helper and its spares share.
struct HelperSetup {
    pid_t helper = -1;
    int requests = -1;        // the helper's end of the runner's socket, shared with every spare
    int helper_control = -1;  // the helper's end of the socket on which spares say they are taken
    int spare_control = -1;   // the spares' end of it
    int reaper = -1;          // the helper's signalfd for SIGCHLD
    int null_input = -1;      // /dev/null, for the children's standard input
    sigset_t signal_mask;     // the mask the children run with
};

// Touches what every check's process touches first, in a spare that is still waiting, so that
// the page faults it costs (a copy of each page written, a mapping of each page of code run)
// are taken before the request arrives instead of while the check runs: the code of every
// check's entry, the free end of the heap its first allocations take, some stack below this
// frame, and the flushing of the standard streams.
[[gnu::noinline]] void prepare_spare(std::span<const CheckDescriptor> checks) {
    for (const CheckDescriptor& check : checks) {
        if (check.entry != nullptr) {
            const auto* code = reinterpret_cast<const volatile unsigned char*>(check.entry);
            static_cast<void>(*code);
        }
    }
    constexpr std::size_t kHeapTouched = 32 * 1024;
    if (void* block = std::malloc(kHeapTouched)) {
        std::memset(block, 0, kHeapTouched);
        std::free(block);
    }
    volatile unsigned char stack[16 * 1024];
    for (std::size_t offset = 0; offset < sizeof stack; offset += 4096) {
        stack[offset] = 0;
    }
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
}

// A spare: a child of the helper that waits for a request on the runner's socket, so that the
// runner's request reaches a process that is already forked. It tells the helper it is taken
// (handing over the status pipe), then becomes the check's process. Never returns.
[[noreturn]] void run_spare(std::span<const CheckDescriptor> checks, const HelperSetup& setup) {
    // Idle, a spare dies with the helper; once it runs a check it outlives it, and the runner
    // reaps it instead.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != setup.helper) {
        ::_exit(0);
    }
    // Nothing the helper holds for other children stays open here: a status pipe kept open by a
    // spare would never show its end to the runner.
    close_all_but({setup.requests, setup.spare_control, setup.null_input});
    // What the check's process runs with, set before the request comes: the runner's signal
    // mask (SIGCHLD is blocked in the helper only), SIGPIPE at its default, and standard input
    // from /dev/null.
    ::sigprocmask(SIG_SETMASK, &setup.signal_mask, nullptr);
    ::signal(SIGPIPE, SIG_DFL);
    ::dup2(setup.null_input, STDIN_FILENO);
    ::close(setup.null_input);
    const std::int32_t pid = ::getpid();
    // A request that is already waiting goes first.
    pollfd waiting{setup.requests, POLLIN, 0};
    if (::poll(&waiting, 1, 0) == 0) {
        prepare_spare(checks);
    }
    while (true) {
        Received request = receive_request(setup.requests, checks.size());
        if (request.ended) {
            ::_exit(0);
        }
        if (!request.valid) {
            if (request.status.get() >= 0) {
                send_status(request.status.get(), kStatusNotStarted, EINVAL);
            }
            continue;
        }
        ::prctl(PR_SET_PDEATHSIG, 0);
        const int status = request.status.get();
        send_with_fds(setup.spare_control, &pid, sizeof pid, std::span(&status, 1));
        request.status.reset();
        run_child(checks[request.row], request.output.get(), request.record.get());
    }
}

// The helper: keeps `spares` spares waiting for requests, forks a new one whenever one is taken
// until it has forked one for each of the `runs` checks the runner will ask for, reaps every
// child and writes each taken one's wait status on its status pipe. Exits once it has reported
// the end of all `runs` checks, or once the runner's end of the socket is closed and every
// child has ended, whichever comes first: the runner need not wait for the helper to notice
// that the run is over. Single-threaded; takes no lock a child could inherit held. Never
// returns.
[[noreturn]] void serve(std::span<const CheckDescriptor> checks, int requests, std::size_t spares,
                        std::size_t runs) {
    ::signal(SIGPIPE, SIG_IGN);
    ::pthread_setname_np(::pthread_self(), "check-helper");
    // What every child needs is set up once, here, and inherited: standard output unbuffered,
    // so that output written just before a crash still reaches the runner and the order of
    // standard output and standard error is kept; no core files; standard input to read from.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);

    HelperSetup setup;
    setup.helper = ::getpid();
    setup.requests = requests;
    setup.null_input = moved_high(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    int control[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, control) != 0) {
        ::_exit(1);
    }
    setup.helper_control = control[0];
    setup.spare_control = control[1];
    sigset_t child_ended;
    sigemptyset(&child_ended);
    sigaddset(&child_ended, SIGCHLD);
    ::sigprocmask(SIG_BLOCK, &child_ended, &setup.signal_mask);
    setup.reaper = ::signalfd(-1, &child_ended, SFD_CLOEXEC | SFD_NONBLOCK);
    if (setup.reaper < 0) {
        ::_exit(1);
    }

    struct Child {
        pid_t pid = -1;
        bool taken = false;  // it received a request and runs a check
        int status_fd = -1;  // where its wait status goes, once taken
    };
    std::vector<Child> children;
    std::size_t idle = 0;
    bool open = true;    // the runner may still send requests
    int fork_error = 0;  // why the last spare could not be forked; 0 when it could

    std::size_t forked = 0;
    std::size_t reported = 0;  // taken children reaped and reported
    const auto start_spares = [&] {
        while (open && idle < spares && forked < runs) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                run_spare(checks, setup);
            }
            if (pid < 0) {
                fork_error = errno;
                return;
            }
            fork_error = 0;
            ++forked;
            children.push_back(Child{pid, false, -1});
            ++idle;
        }
    };
    // Spares that were taken say so before they run anything, so once a child has ended, its
    // message, if it sent one, is waiting here: reading them all tells a child that ran a check
    // from one that ended idle.
    const auto take_messages = [&] {
        while (true) {
            std::int32_t pid = 0;
            ReceivedMessage message =
                receive_with_fds(setup.helper_control, &pid, sizeof pid, MSG_DONTWAIT);
            if (message.got <= 0) {
                return;
            }
            for (Child& child : children) {
                if (child.pid == pid && !child.taken) {
                    child.taken = true;
                    child.status_fd = message.passed[0].release();
                    --idle;
                }
            }
        }
    };
    const auto reap = [&] {
        signalfd_siginfo info;
        while (::read(setup.reaper, &info, sizeof info) > 0) {
        }
        int status = 0;
        pid_t pid;
        while ((pid = ::waitpid(-1, &status, WNOHANG)) > 0) {
            for (std::size_t i = 0; i < children.size(); ++i) {
                if (children[i].pid != pid) {
                    continue;
                }
                if (!children[i].taken) {
                    take_messages();
                }
                if (children[i].taken) {
                    send_status(children[i].status_fd, kStatusEnded, status);
                    ::close(children[i].status_fd);
                    ++reported;
                } else {
                    --idle;
                    --forked;  // ended idle: a spare in its place is still owed
                }
                children.erase(children.begin() + static_cast<std::ptrdiff_t>(i));
                break;
            }
        }
    };

    start_spares();
    while ((open || !children.empty()) && reported < runs) {
        // Without a spare (forking failed), the helper answers requests itself, with the reason.
        const bool answer = open && idle == 0 && (fork_error != 0 || forked >= runs);
        pollfd watched[3] = {{requests, static_cast<short>(answer ? POLLIN : 0), 0},
                             {setup.helper_control, POLLIN, 0},
                             {setup.reaper, POLLIN, 0}};
        if (::poll(watched, 3, answer ? 100 : -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            ::_exit(1);
        }
        take_messages();
        if (watched[2].revents != 0) {
            reap();
        }
        if (open && (watched[0].revents & (POLLHUP | POLLERR)) != 0) {
            // The runner closed its end; the idle spares see it too and end.
            open = false;
        } else if (answer && (watched[0].revents & POLLIN) != 0) {
            Received request = receive_request(requests, checks.size());
            if (request.ended) {
                open = false;
            } else if (request.status.get() >= 0) {
                send_status(request.status.get(), kStatusNotStarted,
                            fork_error != 0 ? fork_error : EAGAIN);
            }
        }
        start_spares();
    }
    ::_exit(0);
}

}  // namespace

ForkServer::ForkServer(std::span<const CheckDescriptor> checks, std::size_t spares,
                       std::size_t runs) {
    if (const std::size_t threads = thread_count(); threads != 1) {
        start_error_ =
            threads == 0
                ? "cannot tell whether the runner has other threads (no /proc/self/task), so it "
                  "does not fork its helper process; run with -Z unstable-options "
                  "--force-run-in-process"
                : "the runner was called with " + std::to_string(threads) +
                      " threads running, so it cannot fork its helper process safely; call it "
                      "from main before any thread starts";
        return;
    }
    // Children the helper leaves behind when it dies come to this process, which reaps them.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) {
        start_error_ = "could not start the runner's helper process: " + errno_text(errno);
        return;
    }
    // Nothing buffered may be written twice by the helper's children.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(ends[0]);
        serve(checks, ends[1], std::max<std::size_t>(spares, 1), runs);
    }
    ::close(ends[1]);
    if (pid < 0) {
        start_error_ = "could not start the runner's helper process: " + errno_text(errno);
        ::close(ends[0]);
        return;
    }
    socket_ = ends[0];
    helper_ = pid;
}

ForkServer::~ForkServer() {
    if (socket_ >= 0) {
        ::close(socket_);
    }
    int status = 0;
    if (helper_ > 0 && !ended_how_) {
        while (::waitpid(helper_, &status, 0) < 0 && errno == EINTR) {
        }
    } else if (ended_how_) {
        // Children the dead helper left behind came to this process; those that ended without a
        // record were not reaped on the way.
        while (::waitpid(-1, &status, WNOHANG) > 0) {
        }
    }
}

std::string ForkServer::helper_end() {
    std::lock_guard lock(mutex_);
    if (ended_how_) {
        return *ended_how_;
    }
    // Its end has been seen (a descriptor only it held was closed), so it is gone or going; wait
    // a little for the kernel to finish with it, never long.
    int status = 0;
    pid_t reaped = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while ((reaped = ::waitpid(helper_, &status, WNOHANG)) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (reaped == helper_ && WIFSIGNALED(status)) {
        ended_how_ = "was ended by " + signal_text(WTERMSIG(status));
    } else if (reaped == helper_) {
        ended_how_ = "exited with status " + std::to_string(WEXITSTATUS(status));
    } else {
        ::kill(helper_, SIGKILL);
        ::waitpid(helper_, &status, 0);
        ended_how_ = "stopped answering";
    }
    return *ended_how_;
}

ForkServer::Started ForkServer::start(std::size_t row, bool capture) {
    Started started;
    {
        std::lock_guard lock(mutex_);
        if (!start_error_.empty()) {
            started.launch = not_run("the check was not run: " + start_error_);
            return started;
        }
        if (ended_how_) {
            started.launch = not_run("the check was not run: the runner's helper process " +
                                     *ended_how_ + " before the check started");
            return started;
        }
    }

    Fd output_write, record_write, status_write;
    vek_package::Status pipes;
    if (capture) {
        pipes = open_pipe(started.output, output_write);
    }
    if (pipes) {
        pipes = open_pipe(started.record, record_write);
    }
    if (pipes) {
        pipes = open_pipe(started.status, status_write);
    }
    if (!pipes) {
        started.launch = not_run("could not start the check's process: " + pipes.error().message);
        return started;
    }

    Request request{row, static_cast<std::uint8_t>(capture ? 1 : 0)};
    const int passed[kMaxPassed] = {record_write.get(), status_write.get(), output_write.get()};
    ssize_t sent;
    {
        std::lock_guard lock(mutex_);
        sent = send_with_fds(socket_, &request, sizeof request, std::span(passed, capture ? 3 : 2));
    }
    if (sent < 0) {
        started.launch = not_run("the check was not run: the runner's helper process " +
                                 helper_end() + " before the check started");
    }
    return started;
}

ChildResult ForkServer::run(std::size_t row, bool capture) {
    return finish(start(row, capture));
}

std::size_t ForkServer::watch(const Started& started, pollfd* watched) {
    std::size_t count = 0;
    for (const Fd* fd : {&started.output, &started.record, &started.status}) {
        if (fd->get() >= 0) {
            watched[count++] = pollfd{fd->get(), POLLIN, 0};
        }
    }
    return count;
}

bool ForkServer::read_ready(Started& started, std::span<const pollfd> watched) {
    char buffer[65536];
    for (const pollfd& ready : watched) {
        if (ready.revents == 0) {
            continue;
        }
        for (auto [fd, sink] : {std::pair{&started.output, &started.output_read},
                                std::pair{&started.record, &started.record_read},
                                std::pair{&started.status, &started.status_read}}) {
            if (fd->get() != ready.fd) {
                continue;
            }
            const ssize_t got = ::read(ready.fd, buffer, sizeof buffer);
            if (got > 0) {
                sink->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                fd->reset();
            }
        }
    }
    return started.output.get() < 0 && started.record.get() < 0 && started.status.get() < 0;
}

ChildResult ForkServer::finish(Started started) {
    // Read every pipe until the child, the helper and anything they left holding them close it.
    if (started.launch) {
        pollfd watched[3];
        std::size_t count;
        while ((count = watch(started, watched)) > 0) {
            if (::poll(watched, count, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                ChildResult run;
                run.process =
                    not_run("could not wait for the check's process: " + errno_text(errno));
                return run;
            }
            read_ready(started, std::span(watched, count));
        }
    }
    return conclude(std::move(started));
}

ChildResult ForkServer::conclude(Started started) {
    ChildResult run;
    if (!started.launch) {
        run.process = std::move(started.launch);
        return run;
    }
    run.output = std::move(started.output_read);
    std::string& record = started.record_read;
    const std::string& status = started.status_read;

    std::int32_t child = 0;
    const bool recorded = record.size() >= sizeof child;
    if (recorded) {
        std::memcpy(&child, record.data(), sizeof child);
        record.erase(0, sizeof child);
    }
    run.finished = !record.empty() && (record[0] == kRecordPassed || record[0] == kRecordFailed);
    if (run.finished) {
        if (record[0] == kRecordFailed) {
            run.entry = not_run(record.substr(1));
        }
    }

    StatusMessage ended;
    int wait_status = 0;
    if (status.size() == sizeof ended) {
        std::memcpy(&ended, status.data(), sizeof ended);
        if (ended.kind == kStatusNotStarted) {
            run.process =
                not_run("could not start the check's process: " + errno_text(ended.value));
            return run;
        }
        wait_status = ended.value;
    } else if (recorded && (helper_end(), reap_orphan(child, wait_status))) {
        // The helper died before it reaped the child. Once the helper is reaped its children
        // belong to this process, which reaps this one instead.
    } else {
        // Whether the helper forked a child for this request cannot be told any more.
        run.process = not_run("the runner's helper process " + helper_end() +
                              " before it reported how the check's process ended");
        return run;
    }
    if (WIFSIGNALED(wait_status)) {
        run.process =
            not_run("the check's process was ended by " + signal_text(WTERMSIG(wait_status)) +
                    (run.finished ? " after the check finished" : ""));
    } else if (!run.finished) {
        run.process =
            not_run("the check's process exited with status " +
                    std::to_string(WEXITSTATUS(wait_status)) + " before the check finished");
    } else if (WEXITSTATUS(wait_status) != (run.entry ? 0 : 1)) {
        run.process =
            not_run("the check's process exited with status " +
                    std::to_string(WEXITSTATUS(wait_status)) + " after the check finished");
    }
    return run;
}

}  // namespace check_runner::internal
