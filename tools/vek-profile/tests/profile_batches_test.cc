/*
 * Checks how a list of profile sizes is divided into batches and how the files of those batches
 * are run. The first test compares the plan of profile_batches with literal batches. The others
 * give for_each_profile callbacks that record which files ran and with how many threads, or that
 * fail on chosen files. A size without a value stands for standard input, which gets a batch to
 * itself with all the threads. Callbacks may run at the same time, so what they share is atomic,
 * locked or split by file.
 */
#include "profile_batches.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace vek_profile_cli {

// GoogleTest finds this through argument-dependent lookup, which does not look into the unnamed
// namespace below, so it has to stand out here.
void PrintTo(const ProfileBatch& batch, std::ostream* out) {
    *out << "{files " << batch.begin << ".." << batch.end << ", " << batch.files_at_once
         << " at once, " << batch.threads_per_file << " threads each}";
}

namespace {

constexpr std::uint64_t kSmall = 1000;
constexpr std::uint64_t kLarge = std::uint64_t{1} << 40;
constexpr std::optional<std::uint64_t> kUnknown = std::nullopt;

TEST(ProfileBatches, FilesShareThreadsStandardInputTakesThemAll) {
    struct Case {
        const char* name;
        std::vector<std::optional<std::uint64_t>> sizes;
        std::size_t threads;
        // A batch lists begin, end (exclusive), files at once and threads per file. Files at once
        // is the smaller of files and threads, and the threads are divided by it, rounded down: 3
        // files on 8 threads run 3 at once with 2 threads each, leaving 2 threads idle.
        std::vector<ProfileBatch> expected;
    } cases[] = {
        {"no files", {}, 4, {}},
        {"one small file gets every thread", {kSmall}, 4, {{0, 1, 1, 4}}},
        {"more small files than threads", {kSmall, kSmall, kSmall}, 2, {{0, 3, 2, 1}}},
        {"fewer small files than threads", {kSmall, kSmall}, 8, {{0, 2, 2, 4}}},
        {"threads that do not share out evenly", {kSmall, kSmall, kSmall}, 8, {{0, 3, 3, 2}}},
        {"one thread", {kSmall, kSmall, kUnknown}, 1, {{0, 2, 1, 1}, {2, 3, 1, 1}}},
        {"standard input splits the files around it",
         {kSmall, kUnknown, kSmall, kSmall},
         2,
         {{0, 1, 1, 2}, {1, 2, 1, 2}, {2, 4, 2, 1}}},
        {"sizes do not matter", {kLarge, kSmall}, 4, {{0, 2, 2, 2}}},
        {"standard input counts as large",
         {kUnknown, kSmall, kSmall},
         3,
         {{0, 1, 1, 3}, {1, 3, 2, 1}}},
        {"standard input twice in a row", {kUnknown, kUnknown}, 2, {{0, 1, 1, 2}, {1, 2, 1, 2}}},
        {"no thread is one", {kSmall, kSmall}, 0, {{0, 2, 1, 1}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(profile_batches(c.sizes, c.threads), c.expected) << c.name;
    }
}

TEST(ForEachProfile, RunsEveryFileOnceWithItsBatchThreads) {
    const std::vector<std::optional<std::uint64_t>> sizes = {kSmall, kSmall, kLarge,  kSmall,
                                                             kSmall, kSmall, kUnknown};
    // The threads each file got: the files of known size share them out, standard input gets
    // all.
    const std::map<std::size_t, std::vector<std::size_t>> expected_threads = {
        {1, {1, 1, 1, 1, 1, 1, 1}},
        {2, {1, 1, 1, 1, 1, 1, 2}},
        {3, {1, 1, 1, 1, 1, 1, 3}},
        {8, {1, 1, 1, 1, 1, 1, 8}},
    };
    for (const std::size_t threads : {1, 2, 3, 8}) {
        std::vector<std::size_t> runs(sizes.size(), 0);
        // Each file writes its own element of these vectors, so parallel callbacks need no lock as
        // long as a file runs once.
        std::vector<std::size_t> given(sizes.size(), 0);
        // Threads in use by the files being worked on.
        std::atomic<std::size_t> running = 0;
        std::atomic<std::size_t> most_running = 0;
        const std::optional<std::size_t> failed =
            for_each_profile(sizes, threads, [&](std::size_t file, std::size_t per_file) {
                // The atomic addition returns the new total. The loop then raises the maximum: a
                // failed exchange reloads `seen`, so with now 3 and another thread having stored 4
                // the loop ends and the 4 stays.
                const std::size_t now = running += per_file;
                std::size_t seen = most_running.load();
                while (now > seen && !most_running.compare_exchange_weak(seen, now)) {
                }
                ++runs[file];
                given[file] = per_file;
                running -= per_file;
                return true;
            });
        EXPECT_EQ(failed, std::nullopt) << threads;
        EXPECT_EQ(runs, std::vector<std::size_t>(sizes.size(), 1)) << threads;
        EXPECT_EQ(given, expected_threads.at(threads)) << threads;
        EXPECT_LE(most_running.load(), threads) << threads;
    }
}

TEST(ForEachProfile, StopsStartingFilesAfterTheFirstFailureAndNamesIt) {
    struct Case {
        const char* name;
        std::set<std::size_t> failing;
        std::size_t threads;
        std::optional<std::size_t> expected;
    } cases[] = {
        {"none fails", {}, 2, std::nullopt},    {"the first fails", {0}, 1, 0},
        {"two fail, one thread", {3, 1}, 1, 1}, {"two fail, two threads", {3, 1}, 2, 1},
        {"the last fails", {5}, 4, 5},
    };
    const std::vector<std::optional<std::uint64_t>> sizes(6, kSmall);
    for (const Case& c : cases) {
        std::mutex mutex;
        std::set<std::size_t> started;
        const std::optional<std::size_t> failed =
            for_each_profile(sizes, c.threads, [&](std::size_t file, std::size_t) {
                // Files of one batch may run on different threads, and a set cannot take
                // concurrent inserts.
                const std::lock_guard lock(mutex);
                started.insert(file);
                return c.failing.count(file) == 0;
            });
        EXPECT_EQ(failed, c.expected) << c.name;
        // With one thread the files run in order, so the highest started index is the failing
        // file. With more threads later files may already be under way when one fails.
        if (c.threads == 1 && c.expected) {
            EXPECT_EQ(*started.rbegin(), *c.expected) << c.name << ": a file after it started";
        }
        // Files before the reported one must have run, otherwise it could not be known as the
        // first failure. With 1 and 3 failing, files 0 and 1 are required; with no failure, all
        // six.
        for (std::size_t file = 0; file <= failed.value_or(sizes.size() - 1); ++file) {
            EXPECT_EQ(started.count(file), 1u) << c.name << ": file " << file << " did not run";
        }
    }
}

}  // namespace
}  // namespace vek_profile_cli
