// The reader with several threads, from memory, from a file and through a pipe: the same store,
// or the same error, as with one thread. The thread-sanitizer build runs these too.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "check_runner/seeded_rng.h"
#include "random_profile_text.h"
#include "vek_profile_io/profile_reader.h"

namespace vek_profile_io {
namespace {

// The error line of `result`, or "store" when it is `expected`, or "another store".
std::string judged(const vek_package::Result<vek_package::ProfileStore>& result,
                   const vek_package::ProfileStore* expected) {
    if (!result.ok()) {
        const vek_package::Error& error = result.error();
        const std::string line = error_line(error);
        return line.substr(line.find(": "));  // the input's name differs between the reads
    }
    return expected != nullptr && result.value() == *expected ? "store" : "another store";
}

// Reads `text` written into a pipe by another thread.
vek_package::Result<vek_package::ProfileStore> read_through_pipe(const std::string& text,
                                                                 const ReadOptions& options) {
    std::signal(SIGPIPE, SIG_IGN);
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    std::thread writer([&text, in = fds[1]] {
        for (std::size_t at = 0; at < text.size();) {
            const ssize_t count =
                write(in, text.data() + at, std::min<std::size_t>(text.size() - at, 3000));
            if (count <= 0) {
                break;
            }
            at += static_cast<std::size_t>(count);
        }
        close(in);
    });
    vek_package::Result<vek_package::ProfileStore> result =
        read_profile_store("/dev/fd/" + std::to_string(fds[0]), options);
    close(fds[0]);
    writer.join();
    return result;
}

// A file in a directory of its own under /tmp; both are removed when it goes.
class ScratchFile {
  public:
    ScratchFile() {
        char directory[] = "/tmp/vek-parallel-reading-XXXXXX";
        if (mkdtemp(directory) == nullptr) {
            ADD_FAILURE() << "cannot make a directory under /tmp";
            return;
        }
        directory_ = directory;
        path_ = directory_ + "/profile.json";
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile() {
        if (!directory_.empty()) {
            std::remove(path_.c_str());
            rmdir(directory_.c_str());
        }
    }
    // Empty when the directory could not be made.
    const std::string& path() const { return path_; }
    void write(const std::string& text) const { std::ofstream(path_, std::ios::binary) << text; }

  private:
    std::string directory_;
    std::string path_;
};

// The "tiles" field of a profile: `tiles` tiles numbered from 0, each with `samples` samples
// given by `sample_text`, one a line, called in file order.
std::string tiles_text(int tiles, int samples,
                       const std::function<std::string(int sample)>& sample_text) {
    std::string text = "\"tiles\": [\n";
    for (int tile = 0; tile < tiles; ++tile) {
        text += tile == 0 ? "" : ",\n";
        text += "{\"physical_tile\": " + std::to_string(tile) + ", \"samples\": [\n";
        for (int sample = 0; sample < samples; ++sample) {
            text += sample == 0 ? "" : ",\n";
            text += sample_text(sample);
        }
        text += "]}";
    }
    return text + "]";
}

TEST(ParallelReading, GivesTheOneThreadOutcomeFromMemoryFilesAndPipes) {
    const ScratchFile file;
    ASSERT_FALSE(file.path().empty());
    check_runner::SeededRng rng(0x7061727365ull);
    for (int round = 0; round < 6; ++round) {
        const testing::RandomProfileText profile =
            testing::random_profile_text(rng, 5, 400, round % 2 == 0);
        std::string text = profile.text;
        if (round >= 4) {
            text[text.size() - 1 - rng.below(text.size() / 4)] = '}';  // a fault in a late piece
        }
        file.write(text);
        const vek_package::Result<vek_package::ProfileStore> one =
            parse_profile_store(text, "memory");
        const auto* expected = one.ok() ? &one.value() : nullptr;
        const std::string wanted = judged(one, expected);
        if (round < 4) {
            ASSERT_EQ(wanted, "store") << "round " << round;
        }
        for (const std::size_t threads : {2, 4}) {
            ReadOptions options;
            options.threads = threads;
            options.piece_size = 512;
            const std::string label =
                "round " + std::to_string(round) + ", threads " + std::to_string(threads);
            EXPECT_EQ(judged(parse_profile_store(text, "memory", options), expected), wanted)
                << label << ", from memory";
            EXPECT_EQ(judged(read_profile_store(file.path(), options), expected), wanted)
                << label << ", from a file";
            EXPECT_EQ(judged(read_through_pipe(text, options), expected), wanted)
                << label << ", through a pipe";
        }
    }
}

// Pieces are parsed where they stand in the reader's buffer, which must then neither move nor
// be read into until they are parsed: a profile many buffers long, read in small pieces from a
// file (pieces in flight while the reading goes on) and through a pipe (a few bytes a read, so
// that the buffer fills while pieces wait), gives the one-thread store. From the file it is read
// once: a piece spoilt under a thread would fail and send the reader back to the file's start,
// which the progress it reports would show.
TEST(ParallelReading, KeepsPiecesInPlaceWhileTheBufferMovesOn) {
    const ScratchFile file;
    ASSERT_FALSE(file.path().empty());
    check_runner::SeededRng rng(0x6275666665ull);
    const std::string text =
        "{\"clock_hz\": 1, \"steps\": [{}, {\"kernel\": \"k\"}], " +
        tiles_text(4, 50000,
                   [&rng](int) {
                       const std::uint64_t start = rng.u64_closed(0, 4'000'000'000);
                       return "{\"step\": " + std::to_string(rng.below(2)) +
                              ", \"start_cycle\": " + std::to_string(start) +
                              ", \"end_cycle\": " + std::to_string(start + rng.below(90'000'000)) +
                              "}";
                   }) +
        "}\n";
    ASSERT_GT(text.size(), std::size_t{12} << 20);  // three times the buffer's first size
    file.write(text);
    const vek_package::Result<vek_package::ProfileStore> one = parse_profile_store(text, "memory");
    ASSERT_TRUE(one.ok());
    ASSERT_EQ(one.value().sample_count(), std::size_t{200000});
    for (const std::size_t piece_size : {std::size_t{700}, std::size_t{1} << 16}) {
        ReadOptions options;
        options.threads = 2;
        options.piece_size = piece_size;
        std::vector<std::uint64_t> progress;
        options.on_progress = [&progress](std::uint64_t bytes_read, std::uint64_t) {
            progress.push_back(bytes_read);
        };
        const std::string label = "pieces of " + std::to_string(piece_size);
        EXPECT_EQ(judged(read_profile_store(file.path(), options), &one.value()), "store")
            << label << ", from a file";
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << label;
        EXPECT_EQ(progress.back(), text.size()) << label;
        options.on_progress = nullptr;
        EXPECT_EQ(judged(read_through_pipe(text, options), &one.value()), "store")
            << label << ", through a pipe";
    }
}

// With several threads a file is read ahead a chunk at a time into buffers that leave room for
// the few bytes kept from the last; a value longer than that room (a step's operation of
// megabytes, before the tiles or after them) is read whole all the same.
TEST(ParallelReading, ReadsValuesLongerThanAChunkFromAFile) {
    const ScratchFile file;
    ASSERT_FALSE(file.path().empty());
    const std::string tiles = tiles_text(3, 40000, [](int sample) {
        return "{\"step\": " + std::to_string(sample % 3) +
               ", \"start_cycle\": " + std::to_string(1000 * sample) +
               ", \"end_cycle\": " + std::to_string(1000 * sample + 700) + "}";
    });
    // Lengths about the room before a chunk, between it and a chunk, and of several chunks.
    const std::string steps = "\"steps\": [{\"operation\": \"" + std::string(600'000, 'a') +
                              "\"}, {\"operation\": \"" + std::string(1'200'000, 'b') +
                              "\"}, {\"operation\": \"" + std::string(7'000'000, 'c') + "\"}]";
    const std::string before = "{\"clock_hz\": 1, " + steps + ", " + tiles + "}\n";
    const std::string after = "{\"clock_hz\": 1, " + tiles + ", " + steps + "}\n";
    // The file also ends just before, at and just after the end of a chunk (2 MiB buffers less
    // the room and the parser's padding).
    constexpr std::size_t kChunk = (std::size_t{1} << 21) - (std::size_t{1} << 19) - 65;
    const std::size_t chunks_end = (after.size() / kChunk + 2) * kChunk;
    const std::pair<std::string, std::string> layouts[] = {
        {"steps before the tiles", before},
        {"steps after the tiles", after},
        {"a chunk's end less one", after + std::string(chunks_end - 1 - after.size(), ' ')},
        {"a chunk's end", after + std::string(chunks_end - after.size(), ' ')},
        {"a chunk's end and one", after + std::string(chunks_end + 1 - after.size(), ' ')}};
    for (const auto& [label, text] : layouts) {
        file.write(text);
        const vek_package::Result<vek_package::ProfileStore> one =
            parse_profile_store(text, "memory");
        ASSERT_TRUE(one.ok()) << label;
        ASSERT_EQ(one.value().steps().size(), std::size_t{3}) << label;
        ReadOptions options;
        options.threads = 2;
        std::vector<std::uint64_t> progress;
        options.on_progress = [&progress](std::uint64_t bytes_read, std::uint64_t) {
            progress.push_back(bytes_read);
        };
        EXPECT_EQ(judged(read_profile_store(file.path(), options), &one.value()), "store") << label;
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end())) << label;
        EXPECT_EQ(progress.back(), text.size()) << label;
    }
}

// A fault megabytes into the input, past the bytes the reader's buffer has dropped: its line and
// column are those of the text, whether the reader counted the lines as it went (a pipe) or
// reads the dropped bytes again to count them (memory, a file), on one thread or two.
TEST(ParallelReading, PlacesAFaultPastTheDroppedBytesOnItsLine) {
    const ScratchFile file;
    ASSERT_FALSE(file.path().empty());
    std::string text = "{\"clock_hz\": 1, \"steps\": [{}], " + tiles_text(3, 60000, [](int) {
                           return R"({"step": 0, "start_cycle": 100000, "end_cycle": 200000})";
                       });
    const std::size_t at = text.rfind("200000");
    text[at] = '0';  // a leading zero in the last sample of the last tile
    text[at + 1] = '2';
    const auto line =
        1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + at, '\n'));
    const std::size_t column = at - text.rfind('\n', at);
    text += "}\n";
    ASSERT_GT(text.size(), std::size_t{8} << 20);  // past the buffer's first window
    file.write(text);
    const std::string wanted =
        ": /tiles/2/samples/59999/end_cycle: expected well-formed JSON: "
        "malformed number, got 020000 (line " +
        std::to_string(line) + ", column " + std::to_string(column) + ")";
    for (const std::size_t threads : {1, 2}) {
        ReadOptions options;
        options.threads = threads;
        const std::string label = "threads " + std::to_string(threads);
        EXPECT_EQ(judged(parse_profile_store(text, "memory", options), nullptr), wanted)
            << label << ", from memory";
        EXPECT_EQ(judged(read_profile_store(file.path(), options), nullptr), wanted)
            << label << ", from a file";
        EXPECT_EQ(judged(read_through_pipe(text, options), nullptr), wanted)
            << label << ", through a pipe";
    }
}

}  // namespace
}  // namespace vek_profile_io
