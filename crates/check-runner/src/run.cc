// The run operation: reads the command line, selects and orders the checks, runs them (each in a
// child of the fork server, or on a thread of this process when asked), and reports.
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "check_runner/check.h"
#include "check_runner/options.h"
#include "check_runner/selection.h"
#include "console.h"
#include "fork_server.h"
#include "in_process.h"
#include "judge.h"
#include "listing.h"
#include "reporter.h"

namespace check_runner {
namespace {

using internal::ChildResult;
using internal::Console;
using internal::ForkServer;
using internal::JudgeOptions;
using internal::Reporter;
using internal::Result;
using internal::TimeLimits;
using internal::Verdict;
using Clock = std::chrono::steady_clock;

constexpr int kFailedStatus = 101;

// Children the fork server keeps waiting at most, however many checks run at once.
constexpr std::size_t kMaxSpares = 8;

// The limits of "WARN_MS,CRITICAL_MS" in CHECK_TIME_UNIT, or `defaults` when it is not set;
// fails with InvalidArgument when it is malformed.
vek_package::Result<TimeLimits> read_time_limits(const TimeLimits& defaults) {
    const char* value = std::getenv("CHECK_TIME_UNIT");
    if (value == nullptr) {
        return defaults;
    }
    const std::string text = value;
    const std::size_t comma = text.find(',');
    std::vector<std::string> words;
    if (comma != std::string::npos) {
        words = {text.substr(0, comma), text.substr(comma + 1)};
    }
    std::uint64_t numbers[2] = {0, 0};
    bool valid = words.size() == 2;
    for (std::size_t i = 0; valid && i < 2; ++i) {
        valid = !words[i].empty() && words[i].size() <= 12 &&
                words[i].find_first_not_of("0123456789") == std::string::npos;
        if (valid) {
            numbers[i] = std::stoull(words[i]);
        }
    }
    if (!valid || numbers[0] > numbers[1]) {
        return vek_package::make_error(
            vek_package::ErrorCode::InvalidArgument,
            "CHECK_TIME_UNIT must be WARN_MS,CRITICAL_MS: two whole numbers of milliseconds, "
            "the first not above the second (was \"" +
                text + "\")");
    }
    TimeLimits limits = defaults;
    limits.warn = std::chrono::milliseconds(numbers[0]);
    limits.critical = std::chrono::milliseconds(numbers[1]);
    return limits;
}

void name_this_thread(std::string_view name) {
    const std::string short_name(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), short_name.c_str());
}

// Whether a check's entry is called: a build-only check was checked by building it.
bool calls_entry(const CheckDescriptor& check) {
    return !check.build_only;
}

// The verdict on `check`, row `row`, after a run that gave `child` and started at `start`.
Result judged(const CheckDescriptor& check, std::size_t row, ChildResult child,
              Clock::time_point start, const JudgeOptions& judging) {
    child.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Result result = internal::judge(check, std::move(child), judging);
    result.row = row;
    return result;
}

// Runs one check to its verdict on this thread, its entry called here unless it is only built.
Result run_in_this_thread(const CheckDescriptor& check, std::size_t row, bool capture,
                          Clock::time_point start, const JudgeOptions& judging) {
    name_this_thread(check.name);
    ChildResult child;
    if (!calls_entry(check)) {
        child.finished = true;
    } else {
        child = internal::run_in_process(check, capture);
    }
    return judged(check, row, std::move(child), start, judging);
}

std::size_t terminal_width() {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= 40) {
        return size.ws_col;
    }
    return 80;
}

std::string base_name(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

int command_line_error(std::string_view message) {
    internal::write_all(STDERR_FILENO, "error: " + std::string(message) + "\n");
    return kFailedStatus;
}

std::string io_error_text(int error) {
    return "io error when listing tests: " + std::string(std::strerror(error));
}

}  // namespace

int run(std::span<const CheckDescriptor> checks, int argc, char** argv) {
    const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "check-runner";
    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        words.emplace_back(argv[i]);
    }
    const vek_package::Result<Options> parsed = parse_options(words);
    if (!parsed) {
        return command_line_error(parsed.error().message);
    }
    const Options& options = *parsed;

    // Output to a closed pipe is reported as an error, not a silent death.
    ::signal(SIGPIPE, SIG_IGN);
    Console console;

    if (options.help) {
        console.write(help_text(program, terminal_width()));
        return console.error == 0 ? 0 : command_line_error(io_error_text(console.error));
    }

    TimeLimits limits;
    if (options.report_time || options.ensure_time) {
        const vek_package::Result<TimeLimits> read = read_time_limits(limits);
        if (!read) {
            return command_line_error(read.error().message);
        }
        limits = *read;
    }

    std::optional<std::ofstream> log;
    if (options.logfile) {
        internal::write_all(STDERR_FILENO, "warning: `--logfile` is deprecated\n");
        errno = 0;
        log.emplace(*options.logfile, std::ios::out | std::ios::trunc);
        if (!log->is_open()) {
            return command_line_error(io_error_text(errno != 0 ? errno : EIO));
        }
    }

    Selection selection = select_checks(checks, options);

    if (options.list) {
        const internal::Listing text = internal::listing(checks, selection.rows, options);
        console.write(text.console);
        if (log) {
            *log << text.log;
            log->flush();
            if (!*log) {
                return command_line_error(io_error_text(EIO));
            }
        }
        return console.error == 0 ? 0 : command_line_error(io_error_text(console.error));
    }

    std::vector<std::size_t> order = selection.rows;
    std::optional<std::uint64_t> seed;
    if (options.shuffle) {
        seed = options.shuffle_seed.value_or(static_cast<std::uint64_t>(
            std::chrono::system_clock::now().time_since_epoch().count()));
        order = shuffled(std::move(order), *seed);
    }

    // Bench mode without --test reports every check ignored; otherwise the ignored ones are
    // skipped unless asked for.
    const bool bench_only = options.bench && !options.test;
    const auto skipped = [&](const CheckDescriptor& check) {
        return bench_only || (check.ignore && options.ignored == IgnoredChecks::Skip);
    };

    std::size_t threads = options.test_threads.value_or(std::thread::hardware_concurrency());
    threads = std::max<std::size_t>(threads, 1);

    // The fork server starts here, before this process starts any thread, with a spare child
    // for each check that may run at once and one more: the helper forks a spare in place of a
    // taken one while the check runs, and under load that fork may not be done by the time the
    // next request comes; the extra spare is ready then.
    std::optional<ForkServer> server;
    std::optional<internal::StreamCapture> stream_capture;
    if (options.force_run_in_process) {
        if (!options.no_capture) {
            stream_capture.emplace();
        }
    } else if (const auto runs = std::count_if(order.begin(), order.end(),
                                               [&](std::size_t row) {
                                                   return !skipped(checks[row]) &&
                                                          calls_entry(checks[row]);
                                               });
               runs > 0) {
        const auto count = static_cast<std::size_t>(runs);
        server.emplace(checks, std::min({threads + 1, count, kMaxSpares}), count);
    }
    const bool one_at_a_time = threads == 1;
    const char* no_color = std::getenv("NO_COLOR");
    const bool colour = options.color == ColorChoice::Always ||
                        (options.color == ColorChoice::Auto && ::isatty(STDOUT_FILENO) &&
                         one_at_a_time && (no_color == nullptr || no_color[0] == '\0'));

    JudgeOptions judging;
    judging.capture = !options.no_capture;
    if (options.ensure_time) {
        judging.time_limit = limits.critical;
    }

    Reporter reporter({checks, &options, colour, one_at_a_time, limits, base_name(program)},
                      console, log ? &*log : nullptr);
    const auto run_start = Clock::now();
    reporter.run_started(order.size(), seed);

    // This thread alone writes the report. Isolated, it also waits for every running check's
    // process, with one poll over all their pipes; in process, each check runs on a thread of
    // its own, which hands the result back.
    struct Running {
        std::size_t row;
        Clock::time_point start;
        bool noticed = false;
        std::thread thread;                          // in process
        std::optional<ForkServer::Started> started;  // isolated
    };
    std::mutex mutex;
    std::condition_variable finished_signal;
    std::deque<Result> finished;
    std::vector<Running> running;
    bool any_failed = false;
    ForkServer* fork_server = server ? &*server : nullptr;
    constexpr auto kNoticeEvery = std::chrono::milliseconds(500);

    const auto report = [&](Result result) {
        any_failed = any_failed || result.verdict == Verdict::Failed ||
                     result.verdict == Verdict::TimeLimitExceeded;
        reporter.check_finished(std::move(result));
    };
    const auto notice_long_running = [&] {
        const auto now = Clock::now();
        for (Running& check : running) {
            if (!check.noticed && now - check.start >= internal::kLongRunningNotice) {
                check.noticed = true;
                reporter.long_running(check.row);
            }
        }
    };
    const auto collect_threads = [&] {
        std::vector<Result> arrived;
        {
            std::unique_lock lock(mutex);
            finished_signal.wait_for(lock, kNoticeEvery, [&] { return !finished.empty(); });
            arrived.assign(std::make_move_iterator(finished.begin()),
                           std::make_move_iterator(finished.end()));
            finished.clear();
        }
        notice_long_running();
        for (Result& result : arrived) {
            auto it = std::find_if(running.begin(), running.end(),
                                   [&](const Running& check) { return check.row == result.row; });
            it->thread.join();
            running.erase(it);
            if (options.force_run_in_process) {
                std::fflush(nullptr);
            }
            report(std::move(result));
        }
    };
    std::vector<pollfd> watched;
    std::vector<std::size_t> watched_from;  // where each running check's entries start
    const auto collect_processes = [&] {
        watched.clear();
        watched_from.clear();
        for (const Running& check : running) {
            watched_from.push_back(watched.size());
            watched.resize(watched.size() + 3);
            const std::size_t count =
                ForkServer::watch(*check.started, &watched[watched_from.back()]);
            watched.resize(watched_from.back() + count);
        }
        watched_from.push_back(watched.size());
        // A check with no pipe left open is concluded below without waiting.
        bool closed = false;
        for (std::size_t i = 0; i + 1 < watched_from.size(); ++i) {
            closed = closed || watched_from[i] == watched_from[i + 1];
        }
        if (::poll(watched.data(), watched.size(),
                   closed ? 0 : static_cast<int>(kNoticeEvery.count())) < 0) {
            if (errno == EINTR) {
                return;
            }
            // Nothing can be waited for together; each check is waited for alone instead.
            for (Running& check : running) {
                report(judged(checks[check.row], check.row,
                              fork_server->finish(std::move(*check.started)), check.start,
                              judging));
            }
            running.clear();
            return;
        }
        notice_long_running();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < running.size(); ++i) {
            Running& check = running[i];
            const std::span ready(watched.data() + watched_from[i],
                                  watched_from[i + 1] - watched_from[i]);
            if (ForkServer::read_ready(*check.started, ready)) {
                report(judged(checks[check.row], check.row,
                              fork_server->conclude(std::move(*check.started)), check.start,
                              judging));
            } else if (kept++ != i) {
                running[kept - 1] = std::move(check);
            }
        }
        running.resize(kept);
    };
    const auto collect = [&] {
        if (fork_server != nullptr) {
            collect_processes();
        } else {
            collect_threads();
        }
    };

    // A check occupies one of the `threads` places while it runs. An isolated check gives its
    // place up once its process has closed its output and record, before the process has ended
    // and been reaped: the next check need not wait for that teardown. One at a time, each
    // check's result is reported before the next one starts.
    const auto occupied = [&] {
        return static_cast<std::size_t>(
            std::count_if(running.begin(), running.end(), [](const Running& check) {
                return !check.started || ForkServer::working(*check.started);
            }));
    };
    for (std::size_t row : order) {
        while (!running.empty() && (one_at_a_time || occupied() >= threads)) {
            collect();
        }
        if ((options.fail_fast && any_failed) || console.error != 0) {
            break;
        }
        const CheckDescriptor& check = checks[row];
        reporter.check_started(row);
        if (skipped(check)) {
            Result result;
            result.row = row;
            result.verdict = Verdict::Ignored;
            if (!bench_only && check.ignore_message) {
                result.message = std::string(*check.ignore_message);
            }
            reporter.check_finished(std::move(result));
            continue;
        }
        const auto start = Clock::now();
        if (fork_server != nullptr) {
            ForkServer::Started started;
            if (!calls_entry(check)) {
                ChildResult built;
                built.finished = true;
                report(judged(check, row, std::move(built), start, judging));
            } else if (started = fork_server->start(row, !options.no_capture); !started.launch) {
                report(
                    judged(check, row, fork_server->conclude(std::move(started)), start, judging));
            } else {
                running.push_back(Running{row, start, false, {}, std::move(started)});
            }
            continue;
        }
        running.push_back(Running{row, start, false, {}, std::nullopt});
        running.back().thread = std::thread([&, row, start] {
            Result result =
                run_in_this_thread(checks[row], row, !options.no_capture, start, judging);
            std::lock_guard lock(mutex);
            finished.push_back(std::move(result));
            finished_signal.notify_one();
        });
    }
    while (!running.empty()) {
        collect();
    }
    stream_capture.reset();
    server.reset();

    reporter.run_finished(selection.filtered_out,
                          std::chrono::duration<double>(Clock::now() - run_start).count());
    if (console.error != 0) {
        return command_line_error(io_error_text(console.error));
    }
    return any_failed ? kFailedStatus : 0;
}

}  // namespace check_runner
