/*
 * Cuts a list of files into batches, runs them in order and reports the lowest file that failed.
 * Only whether a size is known affects the cutting, not the number of bytes, so an empty regular
 * file counts as known.
 */
#include "profile_batches.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include "vek_profile/parallel.h"

namespace vek_profile_cli {

std::vector<ProfileBatch> profile_batches(const std::vector<std::optional<std::uint64_t>>& sizes,
                                          std::size_t threads) {
    threads = std::max<std::size_t>(threads, 1);
    std::vector<ProfileBatch> batches;
    std::size_t begin = 0;
    const auto close_known = [&](std::size_t end) {
        if (end > begin) {
            // With 8 threads and 3 files this gives 3 at once with 2 threads each. Skipping empty
            // runs keeps the divisor above zero.
            const std::size_t at_once = std::min(threads, end - begin);
            batches.push_back({begin, end, at_once, threads / at_once});
        }
    };
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        if (!sizes[i]) {
            close_known(i);
            batches.push_back({i, i + 1, 1, threads});
            begin = i + 1;
        }
    }
    close_known(sizes.size());
    return batches;
}

std::optional<std::size_t> for_each_profile(
    const std::vector<std::optional<std::uint64_t>>& sizes, std::size_t threads,
    const std::function<bool(std::size_t file, std::size_t threads_per_file)>& work) {
    // The lowest failed file; files are started in ascending order, so every file below it has
    // been started and each one above it may be skipped.
    std::atomic<std::size_t> first_failed = sizes.size();
    for (const ProfileBatch& batch : profile_batches(sizes, threads)) {
        vek_profile::run_parts(batch.end - batch.begin, batch.files_at_once, [&](std::size_t part) {
            const std::size_t file = batch.begin + part;
            // Files below the failed one still run, as one of them may fail too and must then be
            // the one reported.
            if (file > first_failed.load() || work(file, batch.threads_per_file)) {
                return;
            }
            std::size_t seen = first_failed.load();
            // Lowers first_failed to the minimum; a failed exchange reloads seen. If files 5 and 2
            // fail, 2 remains in either order.
            while (file < seen && !first_failed.compare_exchange_weak(seen, file)) {
            }
        });
        // Stops before the next batch, so standard input after a failed file is not read.
        if (first_failed.load() < sizes.size()) {
            return first_failed.load();
        }
    }
    return std::nullopt;
}

std::optional<std::uint64_t> profile_file_size(const std::string& path) {
    struct stat status {};
    if (path == "-" || ::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(status.st_size);
}

}  // namespace vek_profile_cli
