// How a command that works on several profiles shares threads among them: files are worked on
// several at once, the threads shared out among them (whole files in parallel cost nothing to
// split or merge, while one file's own threads share its reading and merging), and standard
// input gets every thread for itself, with the files before it finished first.
// So at most `threads` profiles are held at once, and each file's result depends only on that
// file, never on the thread count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vek_profile_cli {

// A run of consecutive files [begin, end) worked on together: `files_at_once` of them at a time,
// each with `threads_per_file` threads.
struct ProfileBatch {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::size_t files_at_once = 1;
    std::size_t threads_per_file = 1;
    friend bool operator==(const ProfileBatch&, const ProfileBatch&) = default;
};

// The batches for files of `sizes` in bytes (nullopt: unknown, as for standard input) given
// `threads` (at least 1), in file order, covering every file once. A file of unknown size is a
// batch of its own with every thread; a run of files of known size is one batch, as many at once
// as there are threads (or files, when fewer), each with threads / files at once threads
// (rounded down). With one thread every batch is one file at a time.
std::vector<ProfileBatch> profile_batches(const std::vector<std::optional<std::uint64_t>>& sizes,
                                          std::size_t threads);

// Runs `work(file, threads_per_file)` for every file of `sizes` batch by batch as
// `profile_batches` cuts them. Once `work` returns false for a file, no file after it is started
// (files before it, already started, still run), and the index of the first such file is
// returned; nullopt when every file succeeded. `work` must write only to state of its own file.
std::optional<std::size_t> for_each_profile(
    const std::vector<std::optional<std::uint64_t>>& sizes, std::size_t threads,
    const std::function<bool(std::size_t file, std::size_t threads_per_file)>& work);

// The size of the file at `path` in bytes; nullopt for "-" (standard input), a file that is not
// regular or one that cannot be examined.
std::optional<std::uint64_t> profile_file_size(const std::string& path);

}  // namespace vek_profile_cli
