// The run operation: reads the command line, selects and orders the checks, runs them (each in a
// child process of its own, or on a thread of this process when asked), and reports.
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
#include <iostream>
#include <mutex>
#include <optional>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "check_runner/check.h"
#include "check_runner/options.h"
#include "check_runner/report_text.h"
#include "check_runner/selection.h"
#include "child_process.h"

namespace check_runner {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFailedStatus = 101;
constexpr auto kLongRunningNotice = std::chrono::seconds(60);

// Standard output, written straight to the descriptor so that nothing sits in a buffer while a
// child writes to the same terminal. The first write error is kept and ends the run.
struct Console {
    int error = 0;

    void write(std::string_view text) {
        while (error == 0 && !text.empty()) {
            const ssize_t written = ::write(STDOUT_FILENO, text.data(), text.size());
            if (written < 0) {
                if (errno != EINTR) {
                    error = errno;
                }
                continue;
            }
            text.remove_prefix(static_cast<std::size_t>(written));
        }
    }
};

enum class Verdict : std::uint8_t { Passed, Failed, TimeLimitExceeded, Ignored };

// A check that has been reported.
struct Result {
    std::size_t row = 0;
    Verdict verdict = Verdict::Passed;
    std::string output;   // captured output, ending with the failure message for a failed check
    std::string message;  // failure message, or the ignore message
    double seconds = 0;   // run time; 0 for a check that did not run
    bool ran = false;
};

struct TimeLimits {
    std::chrono::milliseconds warn{60000};
    std::chrono::milliseconds critical{120000};
};

// Reads "WARN_MS,CRITICAL_MS" from CHECK_TIME_UNIT; an error text when it is malformed.
std::string read_time_limits(TimeLimits& limits) {
    const char* value = std::getenv("CHECK_TIME_UNIT");
    if (value == nullptr) {
        return {};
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
        return "CHECK_TIME_UNIT must be WARN_MS,CRITICAL_MS: two whole numbers of milliseconds, "
               "the first not above the second (was \"" +
               text + "\")";
    }
    limits.warn = std::chrono::milliseconds(numbers[0]);
    limits.critical = std::chrono::milliseconds(numbers[1]);
    return {};
}

std::string plural(std::size_t count, std::string_view noun) {
    std::string text = std::to_string(count) + " " + std::string(noun);
    if (count != 1) {
        text += 's';
    }
    return text;
}

// Writes results in the chosen format as they arrive, then the closing blocks and summary.
class Reporter {
  public:
    Reporter(std::span<const CheckDescriptor> checks, const Options& options, Console& console,
             bool colour, bool one_at_a_time, TimeLimits limits, std::ofstream* log,
             std::string suite_name)
        : checks_(checks),
          options_(options),
          console_(console),
          colour_(colour),
          one_at_a_time_(one_at_a_time),
          limits_(limits),
          log_(log),
          suite_name_(std::move(suite_name)) {}

    void run_started(std::size_t count, std::optional<std::uint64_t> seed) {
        total_ = count;
        if (options_.format == OutputFormat::Json) {
            console_.write("{ \"type\": \"suite\", \"event\": \"started\", \"test_count\": " +
                           std::to_string(count) + " }\n");
            return;
        }
        if (options_.format == OutputFormat::Junit) {
            return;
        }
        std::string line = "\nrunning " + std::to_string(count) + (count == 1 ? " test" : " tests");
        if (seed) {
            line += " (shuffle seed: " + std::to_string(*seed) + ")";
        }
        console_.write(line + "\n");
    }

    void check_started(std::size_t row) {
        const std::string_view name = checks_[row].name;
        if (options_.format == OutputFormat::Json) {
            console_.write("{ \"type\": \"test\", \"event\": \"started\", \"name\": " +
                           json_string(name) + " }\n");
        } else if (options_.format == OutputFormat::Pretty && one_at_a_time_) {
            console_.write("test " + std::string(name) + " ... ");
            line_open_ = true;
        }
    }

    void long_running(std::size_t row) {
        if (options_.format == OutputFormat::Json || options_.format == OutputFormat::Junit) {
            return;
        }
        std::string text;
        if (line_open_ || terse_column_ > 0) {
            text += '\n';
            line_open_ = false;
            terse_column_ = 0;
        }
        text += "test " + std::string(checks_[row].name) + " has been running for over " +
                std::to_string(std::chrono::seconds(kLongRunningNotice).count()) + " seconds\n";
        console_.write(text);
    }

    void check_finished(Result result) {
        switch (result.verdict) {
            case Verdict::Passed:
                ++passed_;
                break;
            case Verdict::Failed:
            case Verdict::TimeLimitExceeded:
                ++failed_;
                break;
            case Verdict::Ignored:
                ++ignored_;
                break;
        }
        write_log(result);
        switch (options_.format) {
            case OutputFormat::Pretty:
                write_pretty(result);
                break;
            case OutputFormat::Terse:
                write_terse(result);
                break;
            case OutputFormat::Json:
                write_json(result);
                break;
            case OutputFormat::Junit:
                break;
        }
        results_.push_back(std::move(result));
    }

    void run_finished(std::size_t filtered_out, double seconds) {
        const bool ok = failed_ == 0;
        if (options_.format == OutputFormat::Json) {
            console_.write("{ \"type\": \"suite\", \"event\": \"" +
                           std::string(ok ? "ok" : "failed") + "\", \"passed\": " +
                           std::to_string(passed_) + ", \"failed\": " + std::to_string(failed_) +
                           ", \"ignored\": " + std::to_string(ignored_) +
                           ", \"measured\": 0, \"filtered_out\": " + std::to_string(filtered_out) +
                           ", \"exec_time\": " + fixed_seconds(seconds, 6) + " }\n");
            return;
        }
        if (options_.format == OutputFormat::Junit) {
            write_junit(seconds);
            return;
        }
        if (options_.format == OutputFormat::Terse && terse_column_ > 0) {
            console_.write("\n");
            terse_column_ = 0;
        }
        if (options_.show_output) {
            write_block(Verdict::Passed, "successes");
        }
        if (failed_ > 0) {
            write_block(Verdict::Failed, "failures");
        }
        console_.write("\ntest result: " + coloured(ok ? "ok" : "FAILED", ok ? kGreen : kRed) +
                       ". " + std::to_string(passed_) + " passed; " + std::to_string(failed_) +
                       " failed; " + std::to_string(ignored_) + " ignored; 0 measured; " +
                       std::to_string(filtered_out) + " filtered out; finished in " +
                       fixed_seconds(seconds, 2) + "s\n\n");
    }

  private:
    static constexpr std::string_view kGreen = "\x1b[32m";
    static constexpr std::string_view kRed = "\x1b[31m";
    static constexpr std::string_view kYellow = "\x1b[33m";
    static constexpr std::size_t kTerseLine = 88;

    std::string coloured(std::string_view text, std::string_view colour) const {
        if (!colour_) {
            return std::string(text);
        }
        return std::string(colour) + std::string(text) + "\x1b[0m";
    }

    std::string result_word(const Result& result) const {
        switch (result.verdict) {
            case Verdict::Passed:
                return coloured("ok", kGreen);
            case Verdict::Failed:
                return coloured("FAILED", kRed);
            case Verdict::TimeLimitExceeded:
                return coloured("FAILED (time limit exceeded)", kRed);
            case Verdict::Ignored:
                if (!result.message.empty()) {
                    return coloured("ignored, " + result.message, kYellow);
                }
                return coloured("ignored", kYellow);
        }
        return {};
    }

    std::string time_text(const Result& result) const {
        if (!options_.report_time || !result.ran) {
            return {};
        }
        const std::string text = "<" + fixed_seconds(result.seconds, 3) + "s>";
        const auto elapsed = std::chrono::duration<double>(result.seconds);
        if (elapsed > limits_.critical) {
            return " " + coloured(text, kRed);
        }
        if (elapsed > limits_.warn) {
            return " " + coloured(text, kYellow);
        }
        return " " + text;
    }

    void write_pretty(const Result& result) {
        std::string line;
        if (!line_open_) {
            line = "test " + std::string(checks_[result.row].name) + " ... ";
        }
        line += result_word(result) + time_text(result) + "\n";
        line_open_ = false;
        console_.write(line);
    }

    void write_terse(const Result& result) {
        ++terse_done_;
        if (result.verdict == Verdict::Failed || result.verdict == Verdict::TimeLimitExceeded) {
            std::string text = terse_column_ > 0 ? "\n" : "";
            text += std::string(checks_[result.row].name) + " --- " + result_word(result) + "\n";
            terse_column_ = 0;
            console_.write(text);
            return;
        }
        std::string text =
            result.verdict == Verdict::Passed ? coloured(".", kGreen) : coloured("i", kYellow);
        if (++terse_column_ == kTerseLine) {
            text += " " + std::to_string(terse_done_) + "/" + std::to_string(total_) + "\n";
            terse_column_ = 0;
        }
        console_.write(text);
    }

    void write_json(const Result& result) {
        std::string line =
            "{ \"type\": \"test\", \"name\": " + json_string(checks_[result.row].name) +
            ", \"event\": ";
        switch (result.verdict) {
            case Verdict::Passed:
                line += "\"ok\"";
                break;
            case Verdict::Failed:
                line += "\"failed\"";
                break;
            case Verdict::TimeLimitExceeded:
                line += "\"failed\", \"reason\": \"time limit exceeded\"";
                break;
            case Verdict::Ignored:
                line += "\"ignored\"";
                if (!result.message.empty()) {
                    line += ", \"message\": " + json_string(result.message);
                }
                break;
        }
        if (options_.report_time && result.ran) {
            line += ", \"exec_time\": " + fixed_seconds(result.seconds, 6);
        }
        if (shows_output(result)) {
            line += ", \"stdout\": " + json_string(result.output);
        }
        console_.write(line + " }\n");
    }

    bool shows_output(const Result& result) const {
        if (options_.no_capture) {
            return false;
        }
        if (result.verdict == Verdict::Failed || result.verdict == Verdict::TimeLimitExceeded) {
            return true;
        }
        return result.verdict == Verdict::Passed && options_.show_output && !result.output.empty();
    }

    static bool counts_as(const Result& result, Verdict wanted) {
        if (wanted == Verdict::Failed) {
            return result.verdict == Verdict::Failed ||
                   result.verdict == Verdict::TimeLimitExceeded;
        }
        return result.verdict == wanted;
    }

    void write_block(Verdict wanted, std::string_view heading) {
        std::vector<const Result*> chosen;
        for (const Result& result : results_) {
            if (counts_as(result, wanted)) {
                chosen.push_back(&result);
            }
        }
        std::string text = "\n" + std::string(heading) + ":\n";
        if (!options_.no_capture) {
            for (const Result* result : chosen) {
                if (result->output.empty()) {
                    continue;
                }
                text += "\n---- " + std::string(checks_[result->row].name) + " stdout ----\n";
                text += result->output;
                if (text.back() != '\n') {
                    text += '\n';
                }
            }
            if (!chosen.empty() && text.size() > heading.size() + 3) {
                text += "\n" + std::string(heading) + ":\n";
            }
        }
        std::vector<std::string_view> names;
        for (const Result* result : chosen) {
            names.push_back(checks_[result->row].name);
        }
        std::sort(names.begin(), names.end());
        for (std::string_view name : names) {
            text += "    " + std::string(name) + "\n";
        }
        console_.write(text);
    }

    void write_junit(double seconds) {
        std::string body;
        for (const Result& result : results_) {
            const std::string_view name = checks_[result.row].name;
            const std::size_t split = name.rfind("::");
            const std::string_view class_name = split == std::string_view::npos
                                                    ? std::string_view(suite_name_)
                                                    : name.substr(0, split);
            const std::string_view short_name =
                split == std::string_view::npos ? name : name.substr(split + 2);
            body += "<testcase classname=\"" + xml_escaped(class_name) + "\" name=\"" +
                    xml_escaped(short_name) + "\" time=\"" + fixed_seconds(result.seconds, 3) +
                    "\">";
            switch (result.verdict) {
                case Verdict::Passed:
                    break;
                case Verdict::Failed:
                case Verdict::TimeLimitExceeded: {
                    const std::string message = result.verdict == Verdict::TimeLimitExceeded
                                                    ? std::string("time limit exceeded")
                                                    : result.message;
                    body += "<failure message=\"" + xml_escaped(message) + "\" type=\"failure\">" +
                            xml_escaped(message) + "</failure>";
                    break;
                }
                case Verdict::Ignored:
                    body += "<skipped message=\"" + xml_escaped(result.message) + "\"/>";
                    break;
            }
            if (shows_output(result) && !result.output.empty()) {
                body += "<system-out>" + xml_escaped(result.output) + "</system-out>";
            }
            body += "</testcase>\n";
        }
        std::string document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
        document += "<testsuite name=\"" + xml_escaped(suite_name_) + "\" tests=\"" +
                    std::to_string(results_.size()) + "\" failures=\"" + std::to_string(failed_) +
                    "\" errors=\"0\" skipped=\"" + std::to_string(ignored_) + "\" time=\"" +
                    fixed_seconds(seconds, 3) + "\">\n";
        document += body;
        document += "</testsuite>\n</testsuites>\n";
        console_.write(document);
    }

    void write_log(const Result& result) {
        if (log_ == nullptr) {
            return;
        }
        const std::string name(checks_[result.row].name);
        switch (result.verdict) {
            case Verdict::Passed:
                *log_ << "ok " << name << '\n';
                break;
            case Verdict::Failed:
            case Verdict::TimeLimitExceeded:
                *log_ << "failed " << name << '\n';
                break;
            case Verdict::Ignored:
                if (!result.message.empty()) {
                    *log_ << "ignored: " << result.message << ' ' << name << '\n';
                } else {
                    *log_ << "ignored " << name << '\n';
                }
                break;
        }
        log_->flush();
    }

    std::span<const CheckDescriptor> checks_;
    const Options& options_;
    Console& console_;
    bool colour_;
    bool one_at_a_time_;
    TimeLimits limits_;
    std::ofstream* log_;
    std::string suite_name_;
    std::vector<Result> results_;
    std::size_t total_ = 0;
    std::size_t passed_ = 0;
    std::size_t failed_ = 0;
    std::size_t ignored_ = 0;
    bool line_open_ = false;
    std::size_t terse_column_ = 0;
    std::size_t terse_done_ = 0;
};

// Per-thread capture of std::cout, std::cerr and std::clog for checks that run in this process.
thread_local std::string* t_captured = nullptr;

class ThreadCaptureBuffer : public std::streambuf {
  public:
    ThreadCaptureBuffer(std::streambuf* original, std::mutex& mutex)
        : original_(original), mutex_(mutex) {}

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) {
            return traits_type::not_eof(c);
        }
        const char ch = traits_type::to_char_type(c);
        return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
    }

    std::streamsize xsputn(const char* text, std::streamsize count) override {
        if (t_captured != nullptr) {
            t_captured->append(text, static_cast<std::size_t>(count));
            return count;
        }
        std::lock_guard lock(mutex_);
        return original_->sputn(text, count);
    }

    int sync() override {
        if (t_captured != nullptr) {
            return 0;
        }
        std::lock_guard lock(mutex_);
        return original_->pubsync();
    }

  private:
    std::streambuf* original_;
    std::mutex& mutex_;
};

// Installs the per-thread capture on the standard streams for its lifetime.
class StreamCapture {
  public:
    StreamCapture()
        : out_(std::cout.rdbuf(), mutex_),
          err_(std::cerr.rdbuf(), mutex_),
          log_(std::clog.rdbuf(), mutex_) {
        std::cout.flush();
        saved_out_ = std::cout.rdbuf(&out_);
        saved_err_ = std::cerr.rdbuf(&err_);
        saved_log_ = std::clog.rdbuf(&log_);
    }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;
    ~StreamCapture() {
        std::cout.rdbuf(saved_out_);
        std::cerr.rdbuf(saved_err_);
        std::clog.rdbuf(saved_log_);
    }

  private:
    std::mutex mutex_;
    ThreadCaptureBuffer out_, err_, log_;
    std::streambuf* saved_out_ = nullptr;
    std::streambuf* saved_err_ = nullptr;
    std::streambuf* saved_log_ = nullptr;
};

void name_this_thread(std::string_view name) {
    const std::string short_name(name.substr(0, 15));
    ::pthread_setname_np(::pthread_self(), short_name.c_str());
}

void append_line(std::string& output, std::string_view line) {
    if (!output.empty() && output.back() != '\n') {
        output += '\n';
    }
    output += line;
    output += '\n';
}

// Runs one check to its verdict, in a child process or on this thread.
Result run_check(const CheckDescriptor& check, std::size_t row, const Options& options,
                 const std::string& program, TimeLimits limits) {
    name_this_thread(check.name);
    Result result;
    result.row = row;
    result.ran = true;
    const auto start = Clock::now();

    bool entry_failed = false;
    bool message_in_output = false;
    std::string process_error;
    if (check.build_only || check.build_failure) {
        // Built, not run: the build itself was the check.
    } else if (options.force_run_in_process) {
        std::string captured;
        if (!options.no_capture) {
            t_captured = &captured;
        }
        entry_failed = !internal::run_entry(check, result.message);
        t_captured = nullptr;
        result.output = std::move(captured);
    } else {
        internal::ChildRun child = internal::run_in_child(program, check.name, !options.no_capture);
        result.output = std::move(child.output);
        entry_failed = child.entry_failed;
        result.message = std::move(child.entry_message);
        process_error = std::move(child.process_error);
        message_in_output = child.finished && entry_failed && !options.no_capture;
    }
    result.seconds = std::chrono::duration<double>(Clock::now() - start).count();

    std::string verdict_message;
    bool passed = false;
    if (!process_error.empty()) {
        // A crash, an early exit or a failed start is never the failure a check expects.
        verdict_message = process_error;
    } else {
        switch (check.expected_failure) {
            case ExpectedFailure::None:
                passed = !entry_failed;
                break;
            case ExpectedFailure::Any:
                passed = entry_failed;
                if (!passed) {
                    verdict_message = "the check passed but was expected to fail";
                }
                break;
            case ExpectedFailure::WithMessage:
                passed = entry_failed &&
                         result.message.find(check.expected_failure_message) != std::string::npos;
                if (!passed && entry_failed) {
                    verdict_message =
                        "the check failed as expected, but its message did not "
                        "contain the expected text \"" +
                        std::string(check.expected_failure_message) + "\"";
                } else if (!passed) {
                    verdict_message =
                        "the check passed but was expected to fail with a message "
                        "containing \"" +
                        std::string(check.expected_failure_message) + "\"";
                }
                break;
        }
    }
    if (passed) {
        result.verdict = Verdict::Passed;
        if (options.ensure_time &&
            std::chrono::duration<double>(result.seconds) > limits.critical) {
            result.verdict = Verdict::TimeLimitExceeded;
            result.message = "time limit exceeded";
        }
        if (check.expected_failure != ExpectedFailure::None) {
            result.message.clear();
        }
        return result;
    }
    result.verdict = Verdict::Failed;
    if (entry_failed && !message_in_output && !options.no_capture) {
        append_line(result.output, result.message);
    }
    if (!verdict_message.empty()) {
        result.message = verdict_message;
        if (!options.no_capture) {
            append_line(result.output, verdict_message);
        }
    }
    return result;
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
    std::string text = "error: " + std::string(message) + "\n";
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    return kFailedStatus;
}

std::string io_error_text(int error) {
    return "io error when listing tests: " + std::string(std::strerror(error));
}

}  // namespace

int run(std::span<const CheckDescriptor> checks, int argc, char** argv) {
    const std::string program = argc > 0 && argv[0] != nullptr ? argv[0] : "check-runner";
    if (argc >= 3 && argv[1] == internal::kChildMarker) {
        return internal::run_as_child(checks, argv[2]);
    }

    std::vector<std::string> words;
    for (int i = 1; i < argc; ++i) {
        words.emplace_back(argv[i]);
    }
    ParseResult parsed = parse_options(words);
    if (!parsed.options) {
        return command_line_error(parsed.error);
    }
    const Options& options = *parsed.options;

    // Output to a closed pipe is reported as an error, not a silent death.
    ::signal(SIGPIPE, SIG_IGN);
    Console console;

    if (options.help) {
        console.write(help_text(program, terminal_width()));
        return console.error == 0 ? 0 : command_line_error(io_error_text(console.error));
    }

    TimeLimits limits;
    if (options.report_time || options.ensure_time) {
        if (std::string error = read_time_limits(limits); !error.empty()) {
            return command_line_error(error);
        }
    }

    std::optional<std::ofstream> log;
    if (options.logfile) {
        std::fputs("warning: `--logfile` is deprecated\n", stderr);
        std::fflush(stderr);
        errno = 0;
        log.emplace(*options.logfile, std::ios::out | std::ios::trunc);
        if (!log->is_open()) {
            return command_line_error(io_error_text(errno != 0 ? errno : EIO));
        }
    }

    Selection selection = select_checks(checks, options);

    if (options.list) {
        std::string text;
        std::size_t ignored_listed = 0;
        if (options.format == OutputFormat::Json) {
            text += "{ \"type\": \"suite\", \"event\": \"discovery\" }\n";
        }
        for (std::size_t row : selection.rows) {
            const CheckDescriptor& check = checks[row];
            const bool ignore = check.ignore && options.ignored == IgnoredChecks::Skip;
            ignored_listed += ignore ? 1 : 0;
            if (options.format == OutputFormat::Json) {
                text += "{ \"type\": \"test\", \"event\": \"discovered\", \"name\": " +
                        json_string(check.name) + ", \"ignore\": " + (ignore ? "true" : "false") +
                        ", \"ignore_message\": " + json_string(check.ignore_message.value_or("")) +
                        ", \"source_path\": " + json_string(check.source_path) +
                        ", \"start_line\": " + std::to_string(check.start_line) +
                        ", \"start_col\": " + std::to_string(check.start_column) +
                        ", \"end_line\": " + std::to_string(check.end_line) +
                        ", \"end_col\": " + std::to_string(check.end_column) + " }\n";
            } else {
                text += std::string(check.name) + ": test\n";
            }
            if (log) {
                *log << check.name << ": test\n";
            }
        }
        const std::size_t count = selection.rows.size();
        if (options.format == OutputFormat::Json) {
            text += "{ \"type\": \"suite\", \"event\": \"completed\", \"tests\": " +
                    std::to_string(count) +
                    ", \"benchmarks\": 0, \"total\": " + std::to_string(count) +
                    ", \"ignored\": " + std::to_string(ignored_listed) + " }\n";
        } else if (options.format != OutputFormat::Terse) {
            text += "\n" + plural(count, "test") + ", 0 benchmarks\n";
        }
        console.write(text);
        if (log) {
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

    std::size_t threads = options.test_threads.value_or(std::thread::hardware_concurrency());
    threads = std::max<std::size_t>(threads, 1);
    const bool one_at_a_time = threads == 1;
    const char* no_color = std::getenv("NO_COLOR");
    const bool colour = options.color == ColorChoice::Always ||
                        (options.color == ColorChoice::Auto && ::isatty(STDOUT_FILENO) &&
                         one_at_a_time && (no_color == nullptr || no_color[0] == '\0'));

    std::optional<StreamCapture> stream_capture;
    if (options.force_run_in_process && !options.no_capture) {
        stream_capture.emplace();
    }

    Reporter reporter(checks, options, console, colour, one_at_a_time, limits,
                      log ? &*log : nullptr, base_name(program));
    const auto run_start = Clock::now();
    reporter.run_started(order.size(), seed);

    // Runner threads hand finished checks to this thread, which alone writes the report.
    struct Running {
        std::size_t row;
        Clock::time_point start;
        bool noticed = false;
        std::thread thread;
    };
    std::mutex mutex;
    std::condition_variable finished_signal;
    std::deque<Result> finished;
    std::vector<Running> running;
    bool any_failed = false;

    const auto collect = [&] {
        std::vector<Result> arrived;
        {
            std::unique_lock lock(mutex);
            finished_signal.wait_for(lock, std::chrono::milliseconds(500),
                                     [&] { return !finished.empty(); });
            arrived.assign(std::make_move_iterator(finished.begin()),
                           std::make_move_iterator(finished.end()));
            finished.clear();
        }
        const auto now = Clock::now();
        for (Running& check : running) {
            if (!check.noticed && now - check.start >= kLongRunningNotice) {
                check.noticed = true;
                reporter.long_running(check.row);
            }
        }
        for (Result& result : arrived) {
            auto it = std::find_if(running.begin(), running.end(),
                                   [&](const Running& check) { return check.row == result.row; });
            it->thread.join();
            running.erase(it);
            if (options.force_run_in_process) {
                std::fflush(nullptr);
            }
            any_failed = any_failed || result.verdict == Verdict::Failed ||
                         result.verdict == Verdict::TimeLimitExceeded;
            reporter.check_finished(std::move(result));
        }
    };

    for (std::size_t row : order) {
        while (!running.empty() && (running.size() >= threads || one_at_a_time)) {
            collect();
        }
        if ((options.fail_fast && any_failed) || console.error != 0) {
            break;
        }
        const CheckDescriptor& check = checks[row];
        const bool skipped = options.bench && !options.test;
        if ((check.ignore && options.ignored == IgnoredChecks::Skip) || skipped) {
            reporter.check_started(row);
            Result result;
            result.row = row;
            result.verdict = Verdict::Ignored;
            if (!skipped && check.ignore_message) {
                result.message = std::string(*check.ignore_message);
            }
            reporter.check_finished(std::move(result));
            continue;
        }
        reporter.check_started(row);
        running.push_back(Running{row, Clock::now(), false, {}});
        running.back().thread = std::thread([&, row] {
            Result result = run_check(checks[row], row, options, program, limits);
            std::lock_guard lock(mutex);
            finished.push_back(std::move(result));
            finished_signal.notify_one();
        });
    }
    while (!running.empty()) {
        collect();
    }
    stream_capture.reset();

    reporter.run_finished(selection.filtered_out,
                          std::chrono::duration<double>(Clock::now() - run_start).count());
    if (console.error != 0) {
        return command_line_error(io_error_text(console.error));
    }
    return any_failed ? kFailedStatus : 0;
}

}  // namespace check_runner
