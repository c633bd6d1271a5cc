// Writing a run's results in the chosen output format: the first line, each result as it
// arrives, then the closing blocks and the summary. One reporter per format (pretty, terse, json,
// junit); `Reporter` holds the one the options choose in a variant, so there is no virtual
// dispatch, and keeps what every format shares: the counts, the finished results and the
// deprecated log file. Used from one thread only.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "check_runner/check.h"
#include "check_runner/options.h"
#include "console.h"
#include "judge.h"

namespace check_runner::internal {

// Run times past `warn` are shown yellow, past `critical` red (--report-time).
struct TimeLimits {
    std::chrono::milliseconds warn{60000};
    std::chrono::milliseconds critical{120000};
};

// A check still running after this long is named once.
inline constexpr auto kLongRunningNotice = std::chrono::seconds(60);

struct ReportSettings {
    std::span<const CheckDescriptor> checks;
    const Options* options = nullptr;
    bool colour = false;         // result words and times in colour
    bool one_at_a_time = false;  // checks run one at a time, so a line may open before the end
    TimeLimits limits;
    std::string suite_name;  // the JUnit suite's name and the class of names without "::"
};

// What every format reads: the settings, the console and the results so far.
struct RunState {
    ReportSettings settings;
    Console* console = nullptr;
    std::vector<Result> results;  // in the order they finished
    std::size_t total = 0;        // checks the run selected
    std::size_t passed = 0;
    std::size_t failed = 0;  // time limits exceeded included
    std::size_t ignored = 0;
};

// One line per check, the closing blocks and the summary.
class PrettyReporter {
  public:
    void run_started(RunState& state, std::optional<std::uint64_t> seed);
    void check_started(RunState& state, std::size_t row);
    void long_running(RunState& state, std::size_t row);
    void check_finished(RunState& state, const Result& result);
    void run_finished(RunState& state, std::size_t filtered_out, double seconds);

  private:
    bool line_open_ = false;  // "test NAME ... " is written, its result word is not
};

// One character per check (a line of its own for a failure), the closing blocks and the summary.
class TerseReporter {
  public:
    void run_started(RunState& state, std::optional<std::uint64_t> seed);
    void check_started(RunState&, std::size_t) {}
    void long_running(RunState& state, std::size_t row);
    void check_finished(RunState& state, const Result& result);
    void run_finished(RunState& state, std::size_t filtered_out, double seconds);

  private:
    std::size_t column_ = 0;  // characters on the open line
    std::size_t done_ = 0;    // checks reported
};

// One JSON object per line: suite started, each check started and finished, suite finished.
class JsonReporter {
  public:
    void run_started(RunState& state, std::optional<std::uint64_t> seed);
    void check_started(RunState& state, std::size_t row);
    void long_running(RunState&, std::size_t) {}
    void check_finished(RunState& state, const Result& result);
    void run_finished(RunState& state, std::size_t filtered_out, double seconds);
};

// One JUnit XML document, written when the run ends.
class JunitReporter {
  public:
    void run_started(RunState&, std::optional<std::uint64_t>) {}
    void check_started(RunState&, std::size_t) {}
    void long_running(RunState&, std::size_t) {}
    void check_finished(RunState&, const Result&) {}
    void run_finished(RunState& state, std::size_t filtered_out, double seconds);
};

class Reporter {
  public:
    // `log`, when not null, receives one line per finished check.
    Reporter(ReportSettings settings, Console& console, std::ofstream* log);

    void run_started(std::size_t count, std::optional<std::uint64_t> seed);
    void check_started(std::size_t row);
    void long_running(std::size_t row);
    void check_finished(Result result);
    void run_finished(std::size_t filtered_out, double seconds);

  private:
    RunState state_;
    std::ofstream* log_;
    std::variant<PrettyReporter, TerseReporter, JsonReporter, JunitReporter> format_;
};

// Whether a finished check's captured output is shown: always for a failure, for a pass with
// --show-output; never without capture.
bool shows_output(const Options& options, const Result& result);

}  // namespace check_runner::internal
