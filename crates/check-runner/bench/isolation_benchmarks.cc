// What isolating each check costs, in whole runs of two executables as a user starts them:
//
//   BM_Isolation/scenarios/<threads>  vek-profile-scenarios, its eight scenario checks
//   BM_Isolation/trivial/<threads>    check-runner-trivial, 200 checks that pass at once
//   BM_ForkFloor/<at once>            a process that does nothing, <at once> of them at a time
//
// <threads> is the --test-threads word, 0 for the default (one per hardware thread). Each
// iteration runs the executable once with -Z unstable-options --force-run-in-process (the floor)
// and once isolated (a child of the fork server per check), back to back, so both see the same
// load. The benchmark's time is the isolated run's wall time; the counters give the floor
// (`in_process_ms`), the isolated run (`isolated_ms`), their ratio (`ratio`, judged at most 1.5)
// and, for the trivial table, the cost of isolation a check (`isolation_ms_per_check`, judged at
// most 1.5 ms). Run with --benchmark_repetitions=N to get medians.
//
// BM_ForkFloor is the least a process per check costs on this machine, whoever forks it: this
// benchmark's own process, which maps about as much as a check executable, forks children that
// end at once and reaps them, <at once> children at a time as with that many checks running at
// once. `ms_per_process` is its wall time per child, to set beside `isolation_ms_per_check`.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

// Runs `program` with `arguments`, output discarded; returns its wall time in seconds. Throws when
// it cannot start or does not exit with status 0.
double timed_run(const std::string& program, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), program);
    std::vector<char*> argv;
    for (std::string& word : arguments) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start " + program);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error(program + " failed");
    }
    return seconds;
}

void isolation(benchmark::State& state, const std::string& program, double checks) {
    std::vector<std::string> common = {"-q"};
    if (state.range(0) > 0) {
        common.push_back("--test-threads=" + std::to_string(state.range(0)));
    }
    std::vector<std::string> in_process = common;
    in_process.insert(in_process.end(), {"-Z", "unstable-options", "--force-run-in-process"});
    double isolated_total = 0;
    double in_process_total = 0;
    for (auto _ : state) {
        in_process_total += timed_run(program, in_process);
        const double isolated = timed_run(program, common);
        isolated_total += isolated;
        state.SetIterationTime(isolated);
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["in_process_ms"] = 1e3 * in_process_total / iterations;
    state.counters["isolated_ms"] = 1e3 * isolated_total / iterations;
    state.counters["ratio"] = isolated_total / in_process_total;
    state.counters["isolation_ms_per_check"] =
        1e3 * (isolated_total - in_process_total) / iterations / checks;
}

void BM_Isolation_scenarios(benchmark::State& state) {
    isolation(state, VEK_PROFILE_SCENARIOS, 8);
}

void BM_Isolation_trivial(benchmark::State& state) {
    isolation(state, CHECK_RUNNER_TRIVIAL, 200);
}

void BM_ForkFloor(benchmark::State& state) {
    const auto at_once = static_cast<std::size_t>(state.range(0));
    std::vector<pid_t> children(at_once);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (pid_t& child : children) {
            child = ::fork();
            if (child == 0) {
                ::_exit(0);
            }
            if (child < 0) {
                state.SkipWithError("fork failed");
                return;
            }
        }
        for (const pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
        }
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        total += seconds;
        state.SetIterationTime(seconds);
    }
    state.counters["ms_per_process"] =
        1e3 * total / static_cast<double>(state.iterations()) / static_cast<double>(at_once);
}

BENCHMARK(BM_ForkFloor)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Isolation_scenarios)
    ->Name("BM_Isolation/scenarios")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Isolation_trivial)
    ->Name("BM_Isolation/trivial")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
