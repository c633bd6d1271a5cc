// Reads profiles from their JSON file form into the compact store, or into the owning model.
//
// The reader validates the whole input: every field name, type and range, the step kinds and
// activity kinds, and every step index. It never returns a profile it only partly understood and
// never throws; a refused input yields one `vek_package::Error` naming the input (`file`), the
// JSON location (`location`, a JSON pointer such as "/tiles/3/samples/17/end_cycle", "/" for the
// document itself) and what was expected there (`message`), and for malformed JSON also the
// `line` and `column`. Its code is Io when the input could not be read (no such file, a read
// error, no memory left for the profile), MalformedInput otherwise. Safe to call from several
// threads at once.
//
// The input is read once, in order, through one reused buffer, and parsed in pieces of about
// `ReadOptions::piece_size` bytes (a run of samples or of step records, one other value), so the
// memory held beside the result is bounded by the largest piece, not by the input: files past
// 4 GiB and endless pipes are read the same way. No piece may exceed `ReadOptions::piece_limit`.
//
// With `ReadOptions::threads` above 1, the reading thread walks the text and cuts each "samples"
// array into pieces of at most 64 KiB past an element's end, found without parsing; it holds a
// few pieces per thread where they stand in its buffers, which the threads then parse at once and
// which are added to the store in file order. A regular file is read a chunk ahead by whichever
// thread is free. The memory beside the result is then bounded by those pieces and chunks. The
// result and any error are those of one thread: a piece that does not parse as whole samples (a
// fault in it, or an element end guessed wrong) leaves the rest of its array to the one-thread
// reading, and when pieces may already have been held past their array's end (text in memory, a
// regular file read from its start), the input is read once more on one thread instead, which
// reports the progress of that second read anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "vek_package/profile.h"
#include "vek_package/profile_store.h"
#include "vek_package/result.h"

namespace vek_profile_io {

// The parser's limit on one piece of text.
inline constexpr std::uint64_t kParserLimit = 4294967295;

// Where the time of a read with several threads went, in seconds, added up over the read.
struct ReadTimings {
    // The reading thread reading and walking the text, cutting it into pieces (the threads parse
    // the batch before meanwhile, where the input can be read again from its start).
    double walk = 0;
    // The reading thread parsing pieces with the threads, or waiting for them.
    double parse = 0;
    // Parsing, summed over the pieces: the work a thread count divides.
    double parse_cpu = 0;
    // The parsed pieces added to the store, in order, on the reading thread.
    double stitch = 0;
};

// How one read proceeds. The defaults suit inputs of any size.
struct ReadOptions {
    // A piece ends at the first boundary between array elements past this many bytes.
    std::size_t piece_size = std::size_t{1} << 18;
    // The largest piece: one value that is not cut (a step record, a sample, a root field, a
    // tile's physical_tile). A longer one is refused as soon as the reader has read past it.
    std::uint64_t piece_limit = kParserLimit - 2;
    // Called after each read from the input with the bytes read so far and the input's size
    // (0 when unknown, as for a pipe). Runs on the reading thread.
    std::function<void(std::uint64_t bytes_read, std::uint64_t total_bytes)> on_progress;
    // Threads that parse pieces at once; the result and any error are the same for every count.
    std::size_t threads = 1;
    // When set, a read with more than one thread adds its timings here; a read with one thread
    // leaves it alone.
    ReadTimings* timings = nullptr;
};

// The one-line text of an error: "<file>: <location>: <message>", or "<file>: <message>" when the
// failure has no location, followed by " (line L, column C)" when it has a place in the text.
// Control characters never reach the line. The code is not part of it.
std::string error_line(const vek_package::Error& error);

// Parses profile text into a store. `name_for_errors` names the input in errors. Table steps
// enter the store's table in file order, inline steps as they are met; equal steps once. Fails
// with MalformedInput, or with Io when no memory is left for the profile.
[[nodiscard]] vek_package::Result<vek_package::ProfileStore> parse_profile_store(
    std::string_view text, std::string_view name_for_errors, const ReadOptions& options = {});

// Reads and parses the file at `path` into a store; "-" reads standard input (named "standard
// input" in errors). Pipes and devices are read as they come: one whose first byte that is not
// blank is not "{" is refused at once. Fails with Io when the file cannot be opened or read,
// MalformedInput when its text is refused.
[[nodiscard]] vek_package::Result<vek_package::ProfileStore> read_profile_store(
    const std::string& path, const ReadOptions& options = {});

// The same reads, giving the owning model (built from the store), with the same errors.
[[nodiscard]] vek_package::Result<vek_package::ProfileReport> parse_profile(
    std::string_view text, std::string_view name_for_errors);
[[nodiscard]] vek_package::Result<vek_package::ProfileReport> read_profile_file(
    const std::string& path);

}  // namespace vek_profile_io
