// vek-profile: queries, comparisons, exchange-role counts, calibration databases, summaries and
// pictures of profile files. Results go to standard output (or the file of -o) only when the whole
// command succeeded; a failure is one line on standard error, and notes there (a filter that
// matched nothing, a large trace) leave the result and the status as they are. Exit status:
// 0 success, 1 bad or unreadable input, an output that cannot be written, a failed calibration or
// a comparison that fails diff's --fail-if-slower (whose result is written as usual, before its
// line), 2 bad command line.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include <CLI/CLI.hpp>

#include "comparison_renderers.h"
#include "filter_notes.h"
#include "html_report.h"
#include "option_values.h"
#include "output_file.h"
#include "profile_batches.h"
#include "query_words.h"
#include "renderers.h"
#include "trace_writer.h"
#include "vek_profile/calibration.h"
#include "vek_profile/comparison.h"
#include "vek_profile/parallel.h"
#include "vek_profile/query.h"
#include "vek_profile/version.h"
#include "vek_profile_io/exchange_report.h"
#include "vek_profile_io/json_text.h"
#include "vek_profile_io/profile_reader.h"
#include "vek_profile_io/profile_summary.h"
#include "vek_profile_io/result_json.h"

namespace vek_profile_cli {
namespace {

constexpr int kSuccess = 0;
constexpr int kBadInput = 1;
constexpr int kBadCommandLine = 2;

// The most threads --threads accepts.
constexpr std::uint64_t kMaximumThreads = 4096;

using vek_package::Error;
using vek_package::ErrorCode;
using vek_package::make_error;
using vek_package::Result;
using vek_package::Status;

// What a command that succeeded produced: the text for standard output.
struct Output {
    std::string text;
    // When set, writes the output instead of `text`, in pieces.
    std::function<bool(const TextSink&)> write;
    // When set, one line for standard error once the output is written, and the exit status then.
    std::string verdict;
    int verdict_status = kSuccess;
};

// A command's output, or why it failed: one line without the program name. A fault of the
// command line, whatever its cause (a bad word, options that do not go together, a --files-from
// list that cannot be read), is InvalidArgument and exits with kBadCommandLine; every other code
// (an input that cannot be read, an output that cannot be written, a failed calibration) exits
// with kBadInput.
using Outcome = Result<Output>;

// The exit status of a command that failed with `error`.
int failure_status(const Error& error) {
    return error.code == ErrorCode::InvalidArgument ? kBadCommandLine : kBadInput;
}

// A fault of the command line, in the words of `message`.
Error usage_error(std::string message) {
    return make_error(ErrorCode::InvalidArgument, std::move(message));
}

// How a profile named on the command line is shown in what the tool writes.
std::string shown_name(const std::string& path) {
    return path == "-" ? "standard input" : path;
}

// A note on standard error that leaves the result and the exit status as they are.
void note(const std::string& line) {
    std::fprintf(stderr, "vek-profile: %s\n", line.c_str());
}

// The words of one run's options, as CLI11 fills them; converted and checked after parsing.
struct Words {
    std::string profile;
    std::vector<std::string> profiles;
    std::string files_from;    // --files-from LIST
    std::string threads_word;  // --threads N
    // --threads as a number, set once the command line is parsed: the threads of the reader and
    // of the analyses (the machine's hardware threads unless given).
    std::size_t threads = 1;
    std::string format = "table";
    std::string group_by;
    std::string metadata_key;
    std::string sort_by;
    std::string kind;
    std::string kernel;
    std::string operation_contains;
    std::vector<std::string> tiles;
    std::vector<std::string> phases;
    std::vector<std::string> metadata;
    std::string at_offset;
    std::string from;  // --from CYCLE
    std::string to;    // --to CYCLE
    bool shared_clock = false;
    std::string limit;
    std::string sample_limit;
    std::string target;
    std::string build_id;
    std::string output;  // -o FILE
    std::string max_events;
    std::string after_profile;          // diff's AFTER
    std::vector<std::string> compared;  // report --compare BEFORE AFTER
    std::string figures;                // diff --columns
    std::string fail_if_slower;
    std::string min_cycles;
    std::string html;  // diff --html FILE
    bool allow_duplicates = false;
    std::vector<std::string> columns;  // --columns A,B,...
    bool wide = false;
};

// The format of --format among `allowed`; fails with InvalidArgument.
Result<OutputFormat> parse_format(const std::string& word,
                                  std::initializer_list<std::string_view> allowed) {
    std::string choices;
    for (const std::string_view name : allowed) {
        if (name == word) {
            return name == "json" ? OutputFormat::Json
                                  : (name == "csv" ? OutputFormat::Csv : OutputFormat::Table);
        }
        choices += choices.empty() ? "" : " or ";
        choices += name;
    }
    return usage_error("--format: expected " + choices + ", got \"" + word + "\"");
}

// The table columns of --columns or --wide; fails with InvalidArgument when they are unknown
// (as `known` judges them), given together or given for another format.
Result<ColumnChoice> parse_columns(const Words& words, OutputFormat format,
                                   Status (*known)(const std::vector<std::string>&)) {
    if (words.columns.empty() && !words.wide) {
        return ColumnChoice{};
    }
    if (!words.columns.empty() && words.wide) {
        return usage_error("--columns and --wide: give one or the other");
    }
    if (format != OutputFormat::Table) {
        return usage_error(std::string(words.wide ? "--wide" : "--columns") +
                           " applies only to --format table");
    }
    if (Status status = known(words.columns); !status) {
        return std::move(status).error();
    }
    return ColumnChoice{words.wide, words.columns};
}

// The whole Query from the words; fails with InvalidArgument on the first bad word.
Result<vek_profile::Query> build_query(const Words& words, const CLI::App& command) {
    // Commands register only the options they take. An empty text is a real filter value, so
    // presence decides, not emptiness.
    const auto given = [&](const char* option) {
        return command.get_option_no_throw(option) != nullptr && command.count(option) > 0;
    };
    const auto word_if_given = [&](const char* option, const std::string& word) {
        return given(option) ? std::optional<std::string>(word) : std::nullopt;
    };
    QueryWords query_words;
    if (given("--group-by")) {
        query_words.group_by = words.group_by;
    }
    query_words.metadata_key = word_if_given("--metadata-key", words.metadata_key);
    query_words.kind = word_if_given("--kind", words.kind);
    query_words.kernel = word_if_given("--kernel", words.kernel);
    query_words.operation_contains =
        word_if_given("--operation-contains", words.operation_contains);
    query_words.tiles = words.tiles;
    query_words.phases = words.phases;
    query_words.metadata = words.metadata;
    query_words.at_offset = word_if_given("--at-offset", words.at_offset);
    query_words.from_offset = word_if_given("--from", words.from);
    query_words.to_offset = word_if_given("--to", words.to);
    query_words.shared_clock = words.shared_clock;
    if (given("--sort-by")) {
        query_words.sort_by = words.sort_by;
    }
    query_words.limit = word_if_given("--limit", words.limit);
    if (given("--samples")) {
        query_words.samples = words.sample_limit;
    }
    return query_from_words(query_words);
}

// A one-line indicator of a long load on standard error, only when that is a terminal: it
// appears once the load has run for a second, updates in place and is cleared at the end.
class LoadProgress {
  public:
    // `wanted`: whether the load may show one at all (not while other loads run beside it).
    LoadProgress(const std::string& path, bool wanted)
        : name_(path == "-" ? "standard input" : path),
          shown_(wanted && isatty(STDERR_FILENO) == 1),
          start_(std::chrono::steady_clock::now()) {}
    LoadProgress(const LoadProgress&) = delete;
    LoadProgress& operator=(const LoadProgress&) = delete;
    ~LoadProgress() {
        if (printed_) {
            std::fputs("\r\x1b[K", stderr);
            std::fflush(stderr);
        }
    }

    void update(std::uint64_t bytes_read, std::uint64_t total_bytes) {
        if (!shown_) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        const double seconds = std::chrono::duration<double>(now - start_).count();
        if (seconds < 1.0 || now - last_ < std::chrono::milliseconds(200)) {
            return;
        }
        last_ = now;
        printed_ = true;
        const double megabytes = static_cast<double>(bytes_read) / 1e6;
        std::string line =
            "\rloading " + name_ + ": " + std::to_string(std::lround(megabytes)) + " MB";
        if (total_bytes > 0) {
            line += " of " + std::to_string(std::lround(static_cast<double>(total_bytes) / 1e6)) +
                    " MB";
        }
        line += ", " + std::to_string(std::lround(megabytes / seconds)) + " MB/s\x1b[K";
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
    }

  private:
    std::string name_;
    bool shown_;
    bool printed_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_{};
};

// Reads one profile ("-": standard input) into a store with `threads` threads; fails with the
// reader's error, never InvalidArgument. `progress`: whether a long load shows its indicator.
Result<vek_package::ProfileStore> load_store(const std::string& path, std::size_t threads,
                                             bool progress_wanted = true) {
    LoadProgress progress(path, progress_wanted);
    vek_profile_io::ReadOptions options;
    options.threads = threads;
    options.on_progress = [&](std::uint64_t bytes_read, std::uint64_t total_bytes) {
        progress.update(bytes_read, total_bytes);
    };
    vek_package::Result<vek_package::ProfileStore> result =
        vek_profile_io::read_profile_store(path, options);
    if (!result.ok()) {
        // The line is the reader's whole text; its code says whether reading or the text failed.
        const vek_package::Error& error = result.error();
        return make_error(error.code == ErrorCode::Io ? ErrorCode::Io : ErrorCode::MalformedInput,
                          vek_profile_io::error_line(error));
    }
    return std::move(result).value();
}

// The profiles of query, exchange and info: PROFILE... or the names of --files-from LIST, one
// per line. Fails with InvalidArgument for a usage error: neither or both given, a list that
// cannot be read, a blank line or no name in it, or standard input named twice.
Result<std::vector<std::string>> profile_paths(const Words& words, const CLI::App& command) {
    const bool listed = command.count("--files-from") > 0;
    if (listed == !words.profiles.empty()) {
        return usage_error(listed ? "give either PROFILE... or --files-from LIST"
                                  : "a PROFILE, or --files-from LIST, is required");
    }
    std::vector<std::string> paths;
    if (!listed) {
        paths = words.profiles;
    } else {
        const std::string list_name = shown_name(words.files_from);
        std::FILE* list =
            words.files_from == "-" ? stdin : std::fopen(words.files_from.c_str(), "rb");
        if (list == nullptr) {
            return usage_error("--files-from: cannot read " + list_name + ": " +
                               std::strerror(errno));
        }
        std::string text;
        char buffer[4096];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, list)) > 0;) {
            text.append(buffer, n);
        }
        const bool failed = std::ferror(list) != 0;
        if (list != stdin) {
            std::fclose(list);
        }
        if (failed) {
            return usage_error("--files-from: cannot read " + list_name);
        }
        std::size_t line = 0;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            ++line;
            if (end == at) {
                return usage_error("--files-from: line " + std::to_string(line) + " of " +
                                   list_name + " is blank; give one profile file per line");
            }
            paths.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        if (paths.empty()) {
            return usage_error("--files-from: " + list_name + " names no profile");
        }
    }
    const auto standard_inputs = std::count(paths.begin(), paths.end(), std::string("-"));
    if (listed && words.files_from == "-" && standard_inputs > 0) {
        return usage_error(
            "- (standard input) cannot be both the list of --files-from and a profile");
    }
    if (standard_inputs > 1) {
        return usage_error("- (standard input) given more than once: it can be read only once");
    }
    return paths;
}

// Loads each of `paths` and hands its store, with the threads it may use, to `work`, which must
// write only to state of its own file; the store is dropped as soon as `work` returns. Files are
// worked on at once as `for_each_profile` shares out `threads`. Fails with the error of the first
// file in the order given that could not be loaded.
Status for_each_store(
    const std::vector<std::string>& paths, std::size_t threads,
    const std::function<void(std::size_t file, const vek_package::ProfileStore& store,
                             std::size_t threads)>& work) {
    std::vector<std::optional<std::uint64_t>> sizes;
    for (const std::string& path : paths) {
        sizes.push_back(profile_file_size(path));
    }
    std::vector<Status> loads(paths.size());
    const bool one = paths.size() == 1;
    const std::optional<std::size_t> failed =
        for_each_profile(sizes, threads, [&](std::size_t file, std::size_t file_threads) {
            Result<vek_package::ProfileStore> store = load_store(paths[file], file_threads, one);
            if (!store) {
                loads[file] = store.status();
                return false;
            }
            work(file, *store, file_threads);
            return true;
        });
    if (failed) {
        return std::move(loads[*failed]);
    }
    return {};
}

// Writes the notes of each profile on standard error in the order given; with several
// profiles, each begins with its profile's name.
void note_each(const std::vector<std::string>& paths,
               const std::vector<std::vector<std::string>>& notes) {
    for (std::size_t i = 0; i < paths.size(); ++i) {
        for (const std::string& line : notes[i]) {
            note(paths.size() == 1 ? line : shown_name(paths[i]) + ": " + line);
        }
    }
}

// {"profiles":[{"file":NAME,"report":REPORT},...]} with each profile's shown name and JSON
// report (as one profile's command writes it, without its final line feed).
std::string profiles_json(const std::vector<std::string>& paths,
                          const std::vector<std::string>& reports) {
    std::string out = "{\"profiles\":[";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        out += i == 0 ? "{\"file\":" : ",{\"file\":";
        vek_profile_io::append_json_string(out, shown_name(paths[i]));
        out += ",\"report\":";
        std::string_view report = reports[i];
        if (report.ends_with('\n')) {
            report.remove_suffix(1);
        }
        out += report;
        out += '}';
    }
    return out + "]}\n";
}

Outcome run_query(const Words& words, const CLI::App& command) {
    const Result<OutputFormat> format_given = parse_format(words.format, {"table", "json", "csv"});
    if (!format_given) {
        return format_given.error();
    }
    const OutputFormat format = *format_given;
    const Result<vek_profile::Query> query_given = build_query(words, command);
    if (!query_given) {
        return query_given.error();
    }
    const vek_profile::Query& query = *query_given;
    const Result<ColumnChoice> columns = parse_columns(words, format, known_query_columns);
    if (!columns) {
        return columns.error();
    }
    const Result<std::vector<std::string>> paths_given = profile_paths(words, command);
    if (!paths_given) {
        return paths_given.error();
    }
    const std::vector<std::string>& paths = *paths_given;
    Output outcome;
    std::vector<NamedQueryReport> reports(paths.size());
    std::vector<std::vector<std::string>> notes(paths.size());
    if (Status loaded = for_each_store(
            paths, words.threads,
            [&](std::size_t file, const vek_package::ProfileStore& profile, std::size_t threads) {
                reports[file] = {shown_name(paths[file]),
                                 vek_profile::query(profile, query, threads)};
                if (reports[file].report.matched_sample_count == 0) {
                    notes[file].push_back(unmatchable_filter(profile, query)
                                              .value_or("no sample matched the filters together"));
                }
            });
        !loaded) {
        return std::move(loaded).error();
    }
    note_each(paths, notes);
    if (reports.size() == 1) {
        const vek_profile::QueryReport& report = reports.front().report;
        switch (format) {
            case OutputFormat::Json:
                outcome.text = vek_profile_io::write_query_report_json(report);
                break;
            case OutputFormat::Csv:
                outcome.text = query_csv(report, query.sample_limit > 0);
                break;
            case OutputFormat::Table:
                outcome.text = query_table(report, *columns);
                break;
        }
        return outcome;
    }
    switch (format) {
        case OutputFormat::Json: {
            std::vector<std::string> texts;
            for (const NamedQueryReport& named : reports) {
                texts.push_back(vek_profile_io::write_query_report_json(named.report));
            }
            outcome.text = profiles_json(paths, texts);
            break;
        }
        case OutputFormat::Csv:
            outcome.text = query_csv(reports, query.sample_limit > 0);
            break;
        case OutputFormat::Table:
            outcome.text = query_table(reports, *columns);
            break;
    }
    return outcome;
}

// Writes the trace to -o FILE; a note on standard error when it was cut.
Outcome run_trace(const Words& words, const CLI::App& command) {
    const Result<vek_profile::Query> query_given = build_query(words, command);
    if (!query_given) {
        return query_given.error();
    }
    const vek_profile::Query& query = *query_given;
    TraceOptions options;
    if (command.count("--max-events") > 0) {
        const Result<std::uint64_t> max_events = parse_unsigned(
            "--max-events", words.max_events, std::numeric_limits<std::uint64_t>::max());
        if (!max_events) {
            return max_events.error();
        }
        options.max_events = *max_events;
    }
    const Result<vek_package::ProfileStore> loaded = load_store(words.profile, words.threads);
    if (!loaded) {
        return loaded.error();
    }
    const vek_package::ProfileStore& profile = *loaded;
    options.profile_name = shown_name(words.profile);
    OutputFile file;
    if (Status opened = file.open(words.output); !opened) {
        return std::move(opened).error();
    }
    const TraceSummary summary = write_trace(
        profile, query, options, [&](std::string_view piece) { return file.write(piece); });
    if (Status closed = file.close(); !closed) {
        return std::move(closed).error();
    }
    if (summary.matched_samples == 0) {
        note(unmatchable_filter(profile, query).value_or("no sample matched the filters together"));
    }
    if (summary.cut_offset || summary.bytes >= kLargeTraceBytes) {
        std::fprintf(stderr, "%s",
                     trace_size_note(summary, profile.clock_hz(), file.name()).c_str());
    }
    return Output{};
}

// Two profiles and the comparison of one query's answers over them.
struct ComparedProfiles {
    vek_profile::Query query;
    vek_package::ProfileStore before;
    vek_package::ProfileStore after;
    vek_profile::QueryComparison comparison;
};

// Loads BEFORE and AFTER and compares the query's answers over them. The query runs without its
// group limit, which cuts the comparison's rows instead, so that a group cut from one side only is
// not shown as gone or new; its sample listing is not asked for. Fails with InvalidArgument for
// a bad word or standard input given twice, or with the error of the profile that could not be
// loaded.
Result<ComparedProfiles> compare_profiles(const std::string& before_path,
                                          const std::string& after_path, const Words& words,
                                          const CLI::App& command) {
    Result<vek_profile::Query> query = build_query(words, command);
    if (!query) {
        return std::move(query).error();
    }
    if (before_path == "-" && after_path == "-") {
        return usage_error("standard input (-) can be only one of the two profiles compared");
    }
    ComparedProfiles compared;
    compared.query = std::move(query).value();
    for (const auto& [path, store] :
         {std::pair{&before_path, &compared.before}, std::pair{&after_path, &compared.after}}) {
        Result<vek_package::ProfileStore> loaded = load_store(*path, words.threads);
        if (!loaded) {
            return std::move(loaded).error();
        }
        *store = std::move(loaded).value();
    }
    vek_profile::Query whole = compared.query;
    whole.limit.reset();
    whole.sample_limit = 0;
    compared.comparison = vek_profile::compare_reports(
        vek_profile::query(compared.before, whole, words.threads),
        vek_profile::query(compared.after, whole, words.threads), whole.sort_by);
    return compared;
}

// Writes `page` to `path` through an output file; fails with Io.
Status write_page(const std::string& path, const std::string& page) {
    OutputFile file;
    if (Status opened = file.open(path); !opened) {
        return opened;
    }
    file.write(page);  // a failed write shows in close
    return file.close();
}

ComparisonPageOptions page_options(const std::string& before_path, const std::string& after_path) {
    ComparisonPageOptions options;
    options.before_name = shown_name(before_path);
    options.after_name = shown_name(after_path);
    return options;
}

// The gate's line for standard error: the threshold, then the span and each group that grew
// beyond it, with its phase cycles before and after.
std::string slowdown_line(const vek_profile::QueryComparison& comparison,
                          const vek_profile::Slowdown& slowdown, const std::string& percent,
                          std::uint64_t min_cycles) {
    std::string line = "slower by more than " + percent + "%";
    if (min_cycles > 0) {
        line += " and at least " + std::to_string(min_cycles) + " cycles";
    }
    line += ":";
    const char* separator = " ";
    const auto offender = [&](const std::string& what, std::uint64_t before, std::uint64_t after) {
        line += separator + what + " " + std::to_string(before) + " -> " + std::to_string(after) +
                " cycles";
        separator = "; ";
    };
    if (slowdown.span) {
        offender("profile span", comparison.before.profile_span_cycles,
                 comparison.after.profile_span_cycles);
    }
    for (const std::string& name : slowdown.groups) {
        for (const vek_profile::GroupComparison& row : comparison.groups) {
            if (row.name == name) {
                offender("group \"" + name + "\"", row.before.phase_cycles, row.after.phase_cycles);
                break;
            }
        }
    }
    return line;
}

Outcome run_diff(const Words& words, const CLI::App& command) {
    const Result<OutputFormat> format_given = parse_format(words.format, {"table", "json", "csv"});
    if (!format_given) {
        return format_given.error();
    }
    const OutputFormat format = *format_given;
    std::vector<ComparedFigure> figures =
        format == OutputFormat::Table ? default_table_figures() : all_compared_figures();
    if (command.count("--columns") > 0) {
        Result<std::vector<ComparedFigure>> chosen = parse_compared_figures(words.figures);
        if (!chosen) {
            return std::move(chosen).error();
        }
        figures = std::move(chosen).value();
    }
    std::optional<double> percent;
    if (command.count("--fail-if-slower") > 0) {
        const Result<double> value = parse_percentage("--fail-if-slower", words.fail_if_slower);
        if (!value) {
            return value.error();
        }
        percent = *value;
    }
    std::uint64_t min_cycles = 0;
    if (command.count("--min-cycles") > 0) {
        if (!percent) {
            return usage_error("--min-cycles applies only with --fail-if-slower");
        }
        const Result<std::uint64_t> value = parse_unsigned(
            "--min-cycles", words.min_cycles, std::numeric_limits<std::uint64_t>::max());
        if (!value) {
            return value.error();
        }
        min_cycles = *value;
    }
    Output outcome;
    Result<ComparedProfiles> compared_given =
        compare_profiles(words.profile, words.after_profile, words, command);
    if (!compared_given) {
        return std::move(compared_given).error();
    }
    ComparedProfiles& compared = *compared_given;
    vek_profile::QueryComparison& comparison = compared.comparison;
    std::optional<vek_profile::Slowdown> slowdown;
    if (percent) {
        slowdown = vek_profile::slower_than(comparison, *percent, min_cycles);
    }
    if (compared.query.limit && comparison.groups.size() > *compared.query.limit) {
        comparison.groups.resize(*compared.query.limit);
    }
    if (!words.html.empty()) {
        if (Status written = write_page(
                words.html,
                html_comparison(compared.before, compared.after, compared.query, comparison,
                                page_options(words.profile, words.after_profile)));
            !written) {
            return std::move(written).error();
        }
    }
    switch (format) {
        case OutputFormat::Json:
            outcome.text = vek_profile_io::write_query_comparison_json(comparison);
            break;
        case OutputFormat::Csv:
            outcome.text = comparison_csv(comparison, figures);
            break;
        case OutputFormat::Table:
            outcome.text = comparison_table(
                comparison, {shown_name(words.profile), shown_name(words.after_profile)}, figures);
            break;
    }
    if (slowdown && (slowdown->span || !slowdown->groups.empty())) {
        outcome.verdict = slowdown_line(comparison, *slowdown, words.fail_if_slower, min_cycles);
        outcome.verdict_status = kBadInput;
    }
    return outcome;
}

// Writes the HTML report, or with --compare the comparison page, to -o FILE.
Outcome run_report(const Words& words, const CLI::App& command) {
    const bool comparing = !words.compared.empty();
    if (comparing == !words.profile.empty()) {
        return usage_error(comparing ? "give either PROFILE or --compare BEFORE AFTER"
                                     : "a PROFILE, or --compare BEFORE AFTER, is required");
    }
    if (comparing) {
        Result<ComparedProfiles> compared_given =
            compare_profiles(words.compared[0], words.compared[1], words, command);
        if (!compared_given) {
            return std::move(compared_given).error();
        }
        ComparedProfiles& compared = *compared_given;
        vek_profile::QueryComparison& comparison = compared.comparison;
        if (compared.query.limit && comparison.groups.size() > *compared.query.limit) {
            comparison.groups.resize(*compared.query.limit);
        }
        if (Status written = write_page(
                words.output,
                html_comparison(compared.before, compared.after, compared.query, comparison,
                                page_options(words.compared[0], words.compared[1])));
            !written) {
            return std::move(written).error();
        }
        return Output{};
    }
    const Result<vek_profile::Query> query_given = build_query(words, command);
    if (!query_given) {
        return query_given.error();
    }
    const vek_profile::Query& query = *query_given;
    const Result<vek_package::ProfileStore> loaded = load_store(words.profile, words.threads);
    if (!loaded) {
        return loaded.error();
    }
    const vek_package::ProfileStore& profile = *loaded;
    if (Status written =
            write_page(words.output, html_report(profile, query, {shown_name(words.profile)}));
        !written) {
        return std::move(written).error();
    }
    if (const std::optional<std::string> line = unmatchable_filter(profile, query)) {
        note(*line);
    }
    return Output{};
}

Outcome run_exchange(const Words& words, const CLI::App& command) {
    const Result<OutputFormat> format_given = parse_format(words.format, {"table", "json", "csv"});
    if (!format_given) {
        return format_given.error();
    }
    const OutputFormat format = *format_given;
    ExchangeFilter filter;
    for (const auto& [option, given, numbers] :
         {std::tuple{"--tile", &words.tiles, &filter.tiles},
          std::tuple{"--phase", &words.phases, &filter.phases}}) {
        Result<std::set<std::uint32_t>> parsed = parse_u32_set(option, *given);
        if (!parsed) {
            return std::move(parsed).error();
        }
        *numbers = std::move(parsed).value();
    }
    const Result<ColumnChoice> chosen = parse_columns(words, format, known_exchange_columns);
    if (!chosen) {
        return chosen.error();
    }
    const ColumnChoice& columns = *chosen;
    if (command.count("--operation-contains") > 0) {
        filter.operation_contains = words.operation_contains;
    }
    const Result<std::vector<std::string>> paths_given = profile_paths(words, command);
    if (!paths_given) {
        return paths_given.error();
    }
    const std::vector<std::string>& paths = *paths_given;
    Output outcome;
    std::vector<NamedExchangeReport> reports(paths.size());
    std::vector<std::vector<std::string>> notes(paths.size());
    if (Status loaded = for_each_store(
            paths, words.threads,
            [&](std::size_t file, const vek_package::ProfileStore& profile, std::size_t threads) {
                auto report =
                    std::make_shared<const vek_profile_io::ExchangeReport>(filter_exchange(
                        vek_profile_io::exchange_report(profile, filter.tiles, threads), filter));
                if (report->steps.empty()) {
                    notes[file].push_back(
                        unmatchable_exchange_filter(profile, filter)
                            .value_or("no exchange sample matched the filters together"));
                }
                const std::size_t windowless = static_cast<std::size_t>(
                    std::count_if(report->steps.begin(), report->steps.end(),
                                  [](const vek_profile_io::ExchangeStepCounts& step) {
                                      return step.event_cycles == 0;
                                  }));
                if (windowless > 0) {
                    notes[file].push_back(
                        std::to_string(windowless) + " of the " +
                        std::to_string(report->steps.size()) +
                        " exchange samples have no event window (exchange_event_cycles 0 or "
                        "absent), so their role counts are all 0");
                }
                reports[file] = {shown_name(paths[file]), std::move(report)};
            });
        !loaded) {
        return std::move(loaded).error();
    }
    note_each(paths, notes);
    if (reports.size() == 1) {
        const std::shared_ptr<const vek_profile_io::ExchangeReport> report = reports.front().report;
        switch (format) {
            case OutputFormat::Json:
                outcome.text = vek_profile_io::write_exchange_report_json(*report);
                break;
            // A row per exchange sample: written as it is made, not held as text.
            case OutputFormat::Csv:
                outcome.write = [report](const TextSink& sink) {
                    return write_exchange_csv(*report, sink);
                };
                break;
            case OutputFormat::Table:
                outcome.write = [report, columns](const TextSink& sink) {
                    return write_exchange_table(*report, columns, sink);
                };
                break;
        }
        return outcome;
    }
    auto shared = std::make_shared<const std::vector<NamedExchangeReport>>(std::move(reports));
    switch (format) {
        case OutputFormat::Json: {
            std::vector<std::string> texts;
            for (const NamedExchangeReport& named : *shared) {
                texts.push_back(vek_profile_io::write_exchange_report_json(*named.report));
            }
            outcome.text = profiles_json(paths, texts);
            break;
        }
        case OutputFormat::Csv:
            outcome.write = [shared](const TextSink& sink) {
                return write_exchange_csv(*shared, sink);
            };
            break;
        case OutputFormat::Table:
            outcome.write = [shared, columns](const TextSink& sink) {
                return write_exchange_table(*shared, columns, sink);
            };
            break;
    }
    return outcome;
}

// ": FILE has N Hz, OTHER has M Hz" for the first profile whose clock differs from the first's.
std::string clock_mismatch(const std::vector<std::string>& files,
                           const std::vector<std::uint64_t>& clocks) {
    const auto name = [&](std::size_t i) {
        return files[i] == "-" ? std::string("standard input") : files[i];
    };
    for (std::size_t i = 1; i < clocks.size(); ++i) {
        if (clocks[i] != clocks[0]) {
            return ": " + name(0) + " has " + std::to_string(clocks[0]) + " Hz, " + name(i) +
                   " has " + std::to_string(clocks[i]) + " Hz";
        }
    }
    return {};
}

// Loads the files a few at a time (see `for_each_store`) and reduces each to its calibration
// partial, dropping its store, then merges the partials in file order: at most `threads` stores
// are held at once. Every file is loaded before the clocks are compared, so that an unreadable
// file is reported first, as the first fault in file order.
Outcome run_calibrate(const Words& words) {
    const Result<OutputFormat> format_given = parse_format(words.format, {"table", "json", "csv"});
    if (!format_given) {
        return format_given.error();
    }
    const OutputFormat format = *format_given;
    Output outcome;
    const std::size_t files = words.profiles.size();
    std::vector<std::uint64_t> clocks(files);
    std::vector<vek_profile::CalibrationPartial> partials(files);
    if (Status loaded = for_each_store(
            words.profiles, words.threads,
            [&](std::size_t file, const vek_package::ProfileStore& store, std::size_t) {
                clocks[file] = store.clock_hz();
                partials[file] = vek_profile::calibration_partial(store);
            });
        !loaded) {
        return std::move(loaded).error();
    }
    vek_package::Result<vek_profile::CalibrationPartial> merged =
        vek_profile::merge_partials(partials);
    partials.clear();
    const vek_package::Result<vek_profile::CalibrationDatabase> result =
        merged.ok() ? vek_profile::finish_calibration(*merged, words.target, words.build_id)
                    : vek_package::Result<vek_profile::CalibrationDatabase>(merged.error());
    if (!result.ok()) {
        // Empty (no profiles) or Mismatch (clocks differ); a mismatch lists the clocks.
        std::string message = "calibration failed: " + result.error().message;
        if (result.error().code == ErrorCode::Mismatch) {
            message += clock_mismatch(words.profiles, clocks);
        }
        return make_error(result.error().code, message);
    }
    const vek_profile::CalibrationDatabase& database = result.value();
    switch (format) {
        case OutputFormat::Json:
            outcome.text = vek_profile_io::write_calibration_json(database);
            break;
        case OutputFormat::Csv:
            outcome.text = calibration_csv(database);
            break;
        case OutputFormat::Table:
            outcome.text = calibration_table(database);
            break;
    }
    return outcome;
}

Outcome run_info(const Words& words, const CLI::App& command) {
    const Result<OutputFormat> format = parse_format(words.format, {"table", "json"});
    if (!format) {
        return format.error();
    }
    const Result<std::vector<std::string>> paths_given = profile_paths(words, command);
    if (!paths_given) {
        return paths_given.error();
    }
    const std::vector<std::string>& paths = *paths_given;
    Output outcome;
    std::vector<vek_profile_io::ProfileSummary> summaries(paths.size());
    if (Status loaded = for_each_store(
            paths, words.threads,
            [&](std::size_t file, const vek_package::ProfileStore& profile, std::size_t) {
                summaries[file] = vek_profile_io::profile_summary(profile, shown_name(paths[file]));
            });
        !loaded) {
        return std::move(loaded).error();
    }
    if (*format == OutputFormat::Json) {
        if (summaries.size() == 1) {
            outcome.text = vek_profile_io::write_profile_summary_json(summaries.front());
            return outcome;
        }
        std::vector<std::string> texts;
        for (const vek_profile_io::ProfileSummary& summary : summaries) {
            texts.push_back(vek_profile_io::write_profile_summary_json(summary));
        }
        outcome.text = profiles_json(paths, texts);
        return outcome;
    }
    // Each summary names its file on its first line; a blank line parts them.
    for (std::size_t i = 0; i < summaries.size(); ++i) {
        outcome.text += (i == 0 ? "" : "\n") + info_table(summaries[i]);
    }
    return outcome;
}

std::string one_line(std::string text) {
    for (char& c : text) {
        if (c == '\n' || c == '\r') {
            c = ' ';
        }
    }
    while (!text.empty() && text.back() == ' ') {
        text.pop_back();
    }
    return text;
}

// Writes all of `text` to `stream`; false when the stream refused it.
bool write_all(std::FILE* stream, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
           std::fflush(stream) == 0;
}

// The options that choose and group samples, shared by query, trace and report.
void add_query_filters(CLI::App& command, Words& words) {
    command
        .add_option("--group-by", words.group_by,
                    "Group by kind|kernel|operation|phase|tile|metadata (default kernel)")
        ->type_name("DIMENSION");
    command
        .add_option("--metadata-key", words.metadata_key,
                    "Metadata name whose value names the groups of --group-by metadata")
        ->type_name("NAME");
    command
        .add_option("--kind", words.kind,
                    "Only steps of this kind: exchange|compute|synchronization|idle")
        ->type_name("KIND");
    command.add_option("--kernel", words.kernel, "Only steps whose kernel is exactly this")
        ->type_name("KERNEL");
    command
        .add_option("--operation-contains", words.operation_contains,
                    "Only steps whose operation contains this text (case-sensitive)")
        ->type_name("TEXT");
    command.add_option("--tile", words.tiles, "Only this physical tile (repeatable)")
        ->type_name("N")
        ->allow_extra_args(false);
    command.add_option("--phase", words.phases, "Only this phase (repeatable)")
        ->type_name("N")
        ->allow_extra_args(false);
    command
        .add_option("--metadata", words.metadata,
                    "Only steps with a metadata entry NAME, or NAME=VALUE; the first '=' "
                    "splits (repeatable, all must hold)")
        ->type_name("NAME[=VALUE]")
        ->allow_extra_args(false);
    command
        .add_option("--at-offset", words.at_offset,
                    "Only samples covering this cycle of the normalised timeline")
        ->type_name("N");
    command
        .add_option("--from", words.from,
                    "Only samples that end after this cycle of the normalised timeline")
        ->type_name("CYCLE");
    command
        .add_option("--to", words.to,
                    "Only samples that start before this cycle of the normalised timeline "
                    "(with --from: the samples overlapping the window)")
        ->type_name("CYCLE");
    command.add_flag("--shared-clock", words.shared_clock,
                     "Keep the common initial entry span instead of cropping it");
}

// --columns and --wide of a command with a table whose default columns are `default_columns`.
void add_column_options(CLI::App& command, Words& words, const std::string& default_columns) {
    command
        .add_option(
            "--columns", words.columns,
            "Table columns to show, by field name, in this order (default " + default_columns + ")")
        ->type_name("A,B,...")
        ->delimiter(',')
        ->allow_extra_args(false);
    command.add_flag("--wide", words.wide, "Show every column of the table");
}

// PROFILE... and --files-from LIST, of the commands that work on each of several profiles.
void add_profiles_options(CLI::App& command, Words& words) {
    command
        .add_option("PROFILE", words.profiles,
                    "Profile files (JSON), each worked on on its own and shown under its name in "
                    "the order given; - reads standard input")
        ->type_name("FILE");
    command
        .add_option("--files-from", words.files_from,
                    "Instead of PROFILE..., the profile files named in LIST, one per line; - "
                    "reads the list from standard input")
        ->type_name("LIST");
}

// The count of --threads: at least 1; fails with InvalidArgument.
Result<std::uint64_t> parse_threads(const std::string& word) {
    Result<std::uint64_t> threads = parse_unsigned("--threads", word, kMaximumThreads);
    if (threads && *threads == 0) {
        return usage_error("--threads: expected at least 1 thread, got 0");
    }
    return threads;
}

void add_sort_option(CLI::App& command, Words& words) {
    command
        .add_option("--sort-by", words.sort_by,
                    "Order groups by phase-cycles|work-cycles|maximum-cycles|samples|name "
                    "(default phase-cycles)")
        ->type_name("ORDER");
}

// The names of every subcommand of `app`: "a, b or c".
std::string subcommand_names(const CLI::App& app) {
    const std::vector<const CLI::App*> commands =
        app.get_subcommands([](const CLI::App*) { return true; });
    std::string out;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        out += i == 0 ? "" : (i + 1 == commands.size() ? " or " : ", ");
        out += commands[i]->get_name();
    }
    return out;
}

// Fails with InvalidArgument for a command line without a subcommand or whose first word names
// none; succeeds when it names one, or asks only for help or the version. Options before the
// subcommand are left to the parser.
Status check_subcommand(const CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.starts_with('-')) {
            continue;
        }
        for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
            if (command->get_name() == word) {
                return {};
            }
        }
        return usage_error("unknown subcommand \"" + word + "\": expected " +
                           subcommand_names(app));
    }
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "-h" || word == "--help" || word == "--help-all" || word == "--version") {
            return {};
        }
    }
    return usage_error("a subcommand is required: " + subcommand_names(app));
}

// Options that take one value keep the last one given, so that the parser accepts a repeat and
// `repeated_option` can name it; options that take several (--tile, --phase) are left as they are.
void accept_repeats(CLI::App& app) {
    for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
        for (CLI::Option* option : command->get_options()) {
            if (option->get_items_expected_max() == 1) {
                option->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
            }
        }
    }
}

// Fails with InvalidArgument for the first option of `command` that takes at most one value but
// was given more than once.
Status check_repeated_options(const CLI::App& command) {
    for (const CLI::Option* option : command.get_options()) {
        if (option->get_items_expected_max() <= 1 && option->count() > 1) {
            return usage_error(option->get_name() + ": given more than once");
        }
    }
    return {};
}

// " query" for a command line whose subcommand is query; empty when it names none.
std::string subcommand_word(const CLI::App& app, int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.starts_with('-')) {
            continue;
        }
        for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
            if (command->get_name() == word) {
                return " " + word;
            }
        }
        return {};
    }
    return {};
}

// The words after the first ": " of a parser message, in the opposite order: the parser lists
// the arguments it did not expect last first.
std::string extra_words(const std::string& text) {
    const std::size_t colon = text.find(": ");
    std::string rest = colon == std::string::npos ? text : text.substr(colon + 2);
    std::string words;
    while (!rest.empty()) {
        const std::size_t blank = rest.rfind(' ');
        const std::string word = blank == std::string::npos ? rest : rest.substr(blank + 1);
        words += words.empty() ? word : " " + word;
        rest.resize(blank == std::string::npos ? 0 : blank);
    }
    return words;
}

// The parser's errors in the words of the tool.
std::string parse_error_text(const CLI::ParseError& error) {
    const std::string text = error.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr) {
        const std::string extra = extra_words(text);
        if (extra.starts_with('-') && extra.find(' ') == std::string::npos) {
            return "unknown option " + extra;
        }
        return "unexpected argument" +
               std::string(extra.find(' ') == std::string::npos ? "" : "s") + " " + extra;
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr) {
        // "--tile: 1 required N missing" and the like: the option before the first colon.
        const std::size_t colon = text.find(':');
        return (colon == std::string::npos ? text : text.substr(0, colon)) + " needs a value";
    }
    return text;
}

// Fails with InvalidArgument, the usage error of calibrate, for a profile given twice ("-" more
// than once, or one file under two names without --allow-duplicates). Files that cannot be read
// are left to the loader, which names them.
Status check_repeated_profiles(const Words& words) {
    std::vector<std::pair<dev_t, ino_t>> seen;
    std::vector<std::string> names;
    bool standard_input = false;
    for (const std::string& path : words.profiles) {
        if (path == "-") {
            if (standard_input) {
                return usage_error(
                    "- (standard input) given more than once: it can be read only once");
            }
            standard_input = true;
            continue;
        }
        struct stat status {};
        if (words.allow_duplicates || ::stat(path.c_str(), &status) != 0) {
            continue;
        }
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (seen[i] == std::pair{status.st_dev, status.st_ino}) {
                const std::string same = names[i] == path
                                             ? path + " given twice"
                                             : names[i] + " and " + path + " are one file";
                return usage_error(same +
                                   ": its samples would count twice; --allow-duplicates accepts "
                                   "that");
            }
        }
        seen.emplace_back(status.st_dev, status.st_ino);
        names.push_back(path);
    }
    return {};
}

int run(int argc, char** argv) {
    CLI::App app{"Analyse cycle-count profiles of a many-tile processor.", "vek-profile"};
    app.set_version_flag("--version", std::string("vek-profile ") + vek_profile::kVersion);
    app.require_subcommand(1);
    app.fallthrough(false);
    Words words;

    CLI::App* query = app.add_subcommand(
        "query", "Filter, group and summarise the samples of one profile, or of each of several.");
    add_profiles_options(*query, words);
    add_query_filters(*query, words);
    add_sort_option(*query, words);
    query->add_option("--limit", words.limit, "Keep at most this many groups")->type_name("N");
    query
        ->add_option("--samples", words.sample_limit,
                     "List this many longest matching samples (default 0); with --format csv "
                     "the rows are then these samples instead of the groups")
        ->type_name("N");
    query->add_option("--format", words.format, "Output: table|json|csv (default table)")
        ->type_name("FORMAT");
    add_column_options(*query, words,
                       "name,sample_count,tile_count,phase_cycles,phase_ms,work_cycles,"
                       "average_active_tiles,maximum_cycles; listed samples: all but "
                       "phase,epoch,metadata");

    CLI::App* exchange = app.add_subcommand(
        "exchange", "Split every exchange sample's event window into cycles by role.");
    add_profiles_options(*exchange, words);
    exchange->add_option("--tile", words.tiles, "Only this physical tile (repeatable)")
        ->type_name("N")
        ->allow_extra_args(false);
    exchange->add_option("--phase", words.phases, "Only this phase (repeatable)")
        ->type_name("N")
        ->allow_extra_args(false);
    exchange
        ->add_option("--operation-contains", words.operation_contains,
                     "Only samples whose operation contains this text (case-sensitive)")
        ->type_name("TEXT");
    exchange->add_option("--format", words.format, "Output: table|json|csv (default table)")
        ->type_name("FORMAT");
    add_column_options(*exchange, words, "all but phase");

    CLI::App* calibrate = app.add_subcommand(
        "calibrate", "Merge the compute samples of profiles into a calibration database.");
    calibrate
        ->add_option("PROFILE", words.profiles,
                     "Profile files (JSON), one clock for all; - reads standard input")
        ->type_name("FILE")
        ->required();
    calibrate->add_option("--target", words.target, "Target name stored in the database")
        ->type_name("TARGET")
        ->required();
    calibrate->add_option("--build-id", words.build_id, "Build identifier stored in the database")
        ->type_name("BUILD_ID")
        ->required();
    calibrate->add_option("--format", words.format, "Output: table|json|csv (default table)")
        ->type_name("FORMAT");
    calibrate->add_flag("--allow-duplicates", words.allow_duplicates,
                        "Accept the same file more than once (its samples then count again)");

    CLI::App* info =
        app.add_subcommand("info", "Show clock, tiles, samples per kind and the span.");
    add_profiles_options(*info, words);
    info->add_option("--format", words.format, "Output: table|json (default table)")
        ->type_name("FORMAT");

    CLI::App* trace = app.add_subcommand(
        "trace", "Write the matching samples as a timeline for trace viewers (Perfetto UI).");
    trace->add_option("PROFILE", words.profile, "Profile file (JSON); - reads standard input")
        ->type_name("FILE")
        ->required();
    trace
        ->add_option("-o,--output", words.output,
                     "Trace file to write (JSON); - writes standard output")
        ->type_name("FILE")
        ->required();
    add_query_filters(*trace, words);
    trace
        ->add_option("--max-events", words.max_events,
                     "Cut the trace in time to at most N sample and exchange events (default " +
                         std::to_string(kDefaultMaxTraceEvents) + ")")
        ->type_name("N");

    CLI::App* report = app.add_subcommand(
        "report", "Write a one-file HTML report of a query: its table and charts.");
    report->add_option("PROFILE", words.profile, "Profile file (JSON); - reads standard input")
        ->type_name("FILE");
    report
        ->add_option("--compare", words.compared,
                     "Instead of PROFILE, compare the query over two profiles side by side")
        ->type_name("BEFORE AFTER")
        ->expected(2)
        ->allow_extra_args(false);
    report->add_option("-o,--output", words.output, "HTML file to write; - writes standard output")
        ->type_name("FILE")
        ->required();
    add_query_filters(*report, words);
    add_sort_option(*report, words);
    report->add_option("--limit", words.limit, "Keep at most this many groups")->type_name("N");

    CLI::App* diff = app.add_subcommand(
        "diff", "Compare one query over two profiles: per-group changes and a regression gate.");
    diff->add_option("BEFORE", words.profile, "Earlier profile file (JSON); - reads standard input")
        ->type_name("FILE")
        ->required();
    diff->add_option("AFTER", words.after_profile,
                     "Later profile file (JSON); - reads standard input")
        ->type_name("FILE")
        ->required();
    add_query_filters(*diff, words);
    add_sort_option(*diff, words);
    diff->add_option("--limit", words.limit,
                     "Show at most this many groups, in the comparison's order")
        ->type_name("N");
    diff->add_option("--format", words.format, "Output: table|json|csv (default table)")
        ->type_name("FORMAT");
    diff->add_option("--columns", words.figures,
                     "Figures of the table and CSV, comma-separated among phase_cycles, "
                     "work_cycles, sample_count, p50_cycles, p95_cycles, maximum_cycles (default "
                     "phase_cycles,work_cycles in the table, all in CSV)")
        ->type_name("LIST");
    diff->add_option("--fail-if-slower", words.fail_if_slower,
                     "Exit with status 1 when the span, or the phase cycles of a group on both "
                     "sides, grew by more than PERCENT percent")
        ->type_name("PERCENT");
    diff->add_option("--min-cycles", words.min_cycles,
                     "With --fail-if-slower, judge only growth of at least N cycles (default 0)")
        ->type_name("N");
    diff->add_option("--html", words.html, "Also write the comparison page (HTML) to FILE")
        ->type_name("FILE");

    for (CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
        command
            ->add_option("--threads", words.threads_word,
                         "Threads that read and work on the profiles, at least 1 (default: "
                         "every hardware thread of the machine); no count changes the output")
            ->type_name("N");
    }

    const std::string help_command = "vek-profile" + subcommand_word(app, argc, argv);
    const auto command_line_error = [&](const std::string& error) {
        std::fprintf(stderr, "vek-profile: %s (see %s --help)\n", one_line(error).c_str(),
                     help_command.c_str());
        return kBadCommandLine;
    };
    if (const Status status = check_subcommand(app, argc, argv); !status) {
        return command_line_error(status.error().message);
    }
    accept_repeats(app);
    const auto write_help = [](const std::string& text, const char* what) {
        if (write_all(stdout, text)) {
            return kSuccess;
        }
        std::fprintf(stderr, "vek-profile: cannot write the %s to standard output: %s\n", what,
                     std::strerror(errno));
        return kBadInput;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        return write_help(app.help(), "help");
    } catch (const CLI::CallForAllHelp&) {
        return write_help(app.help("", CLI::AppFormatMode::All), "help");
    } catch (const CLI::CallForVersion& version) {
        return write_help(std::string(version.what()) + "\n", "version");
    } catch (const CLI::ParseError& error) {
        return command_line_error(parse_error_text(error));
    }
    for (const CLI::App* command : app.get_subcommands()) {
        if (const Status status = check_repeated_options(*command); !status) {
            return command_line_error(status.error().message);
        }
    }
    if (calibrate->parsed()) {
        if (const Status status = check_repeated_profiles(words); !status) {
            return command_line_error(status.error().message);
        }
    }
    words.threads = vek_profile::hardware_threads();
    for (const CLI::App* command : app.get_subcommands()) {
        if (command->count("--threads") > 0) {
            const Result<std::uint64_t> threads = parse_threads(words.threads_word);
            if (!threads) {
                return command_line_error(threads.error().message);
            }
            words.threads = static_cast<std::size_t>(*threads);
        }
    }

    Outcome outcome = Output{};
    if (query->parsed()) {
        outcome = run_query(words, *query);
    } else if (exchange->parsed()) {
        outcome = run_exchange(words, *exchange);
    } else if (calibrate->parsed()) {
        outcome = run_calibrate(words);
    } else if (trace->parsed()) {
        outcome = run_trace(words, *trace);
    } else if (report->parsed()) {
        outcome = run_report(words, *report);
    } else if (diff->parsed()) {
        outcome = run_diff(words, *diff);
    } else {
        outcome = run_info(words, *info);
    }
    if (!outcome) {
        const int status = failure_status(outcome.error());
        if (status == kBadCommandLine) {
            return command_line_error(outcome.error().message);
        }
        std::fprintf(stderr, "vek-profile: %s\n", one_line(outcome.error().message).c_str());
        return status;
    }
    const bool written = outcome->write ? outcome->write([](std::string_view piece) {
        return std::fwrite(piece.data(), 1, piece.size(), stdout) == piece.size();
    }) && std::fflush(stdout) == 0
                                        : write_all(stdout, outcome->text);
    if (!written) {
        std::fprintf(stderr, "vek-profile: cannot write the output: %s\n", std::strerror(errno));
        return kBadInput;
    }
    if (!outcome->verdict.empty()) {
        std::fprintf(stderr, "vek-profile: %s\n", one_line(outcome->verdict).c_str());
        return outcome->verdict_status;
    }
    return kSuccess;
}

}  // namespace
}  // namespace vek_profile_cli

int main(int argc, char** argv) {
    try {
        return vek_profile_cli::run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vek-profile: %s\n", error.what());
        return 1;
    }
}
