#pragma once

// The reader's input: a file, a pipe or text in memory, read once and in order through one buffer
// that holds a window of it, with the line and column of any offset in the window.

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>
#include <utility>

#include <simdjson.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "vek_profile_io/profile_reader.h"

namespace vek_profile_io::reader {

// Bytes asked of the input at once.
inline constexpr std::size_t kReadChunk = std::size_t{1} << 20;
// Room kept past the held bytes: one byte for a closing bracket, then the parser's padding.
inline constexpr std::size_t kSlack = 1 + simdjson::SIMDJSON_PADDING;

inline bool is_blank(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Newlines in [begin, end).
inline std::uint64_t count_newlines(const char* begin, const char* end) {
    std::uint64_t count = 0;
#ifdef __SSE2__
    const __m128i newline = _mm_set1_epi8('\n');
    const __m128i one = _mm_set1_epi8(1);
    __m128i sums = _mm_setzero_si128();
    for (; end - begin >= 16; begin += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin));
        const __m128i hits = _mm_and_si128(_mm_cmpeq_epi8(block, newline), one);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(hits, _mm_setzero_si128()));
    }
    count += static_cast<std::uint64_t>(_mm_cvtsi128_si64(sums)) +
             static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
#endif
    for (; begin != end; ++begin) {
        count += *begin == '\n' ? 1 : 0;
    }
    return count;
}

// The input, read once and in order through one buffer. The buffer holds the bytes from a kept
// offset on; reading more drops the bytes before it. Offsets are counted from the input's start.
class Input {
  public:
    // Reads `fd` when it is not negative, else `memory`. `total` is the input's size, 0 if unknown.
    Input(int fd, std::string_view memory, std::uint64_t total, const ReadOptions& options)
        : fd_(fd), memory_(memory), total_(total), options_(options) {
        // A small input of known size needs no more than its size.
        chunk_ = total > 0 && total < kReadChunk ? static_cast<std::size_t>(total) + 1 : kReadChunk;
        capacity_ = 4 * chunk_ + kSlack;
        buffer_ = std::make_unique<char[]>(capacity_);
    }

    // An input that holds nothing until `hold` gives it the bytes of a piece.
    explicit Input(const ReadOptions& options) : fd_(-1), total_(0), options_(options) {}

    // Holds a copy of the `size` bytes at `bytes`, which stood at `offset` of another input;
    // nothing more is read.
    void hold(const char* bytes, std::size_t size, std::uint64_t offset) {
        if (capacity_ < size + kSlack) {
            capacity_ = std::max(size + kSlack, 2 * capacity_);
            buffer_ = std::make_unique<char[]>(capacity_);
        }
        std::memcpy(buffer_.get(), bytes, size);
        begin_ = offset;
        filled_ = size;
        at_end_ = true;
    }

    std::uint64_t begin() const { return begin_; }
    std::uint64_t end() const { return begin_ + filled_; }
    char* at(std::uint64_t offset) { return buffer_.get() + (offset - begin_); }
    std::uint64_t offset_of(const char* byte) const {
        return begin_ + static_cast<std::uint64_t>(byte - buffer_.get());
    }
    // Readable bytes from `offset` to the end of the buffer, padding included.
    std::size_t room_at(std::uint64_t offset) const {
        return capacity_ - static_cast<std::size_t>(offset - begin_);
    }
    int read_error() const { return read_error_; }
    bool at_end() const { return at_end_ || read_error_ != 0; }

    // Reads more input, keeping the bytes from `keep` on. False at the end of the input or on a
    // read error.
    bool read_more(std::uint64_t keep) {
        if (at_end_ || read_error_ != 0) {
            return false;
        }
        if (capacity_ - kSlack - filled_ < chunk_) {
            const auto drop = static_cast<std::size_t>(keep - begin_);
            if (drop > 0) {
                const char* dropped_end = buffer_.get() + drop;
                if (!lines_on_demand_) {
                    count_lines(buffer_.get(), dropped_end);
                }
                std::memmove(buffer_.get(), dropped_end, filled_ - drop);
                begin_ += drop;
                filled_ -= drop;
            }
            if (capacity_ - kSlack - filled_ < chunk_) {
                const std::size_t grown = std::max(2 * capacity_, filled_ + chunk_ + kSlack);
                auto buffer = std::make_unique<char[]>(grown);
                std::memcpy(buffer.get(), buffer_.get(), filled_);
                buffer_ = std::move(buffer);
                capacity_ = grown;
            }
        }
        char* into = buffer_.get() + filled_;
        const std::size_t wanted = capacity_ - kSlack - filled_;
        std::size_t got = 0;
        if (fd_ < 0) {
            got = std::min<std::size_t>(wanted, memory_.size() - memory_read_);
            if (got > 0) {  // an empty text may have no address at all
                std::memcpy(into, memory_.data() + memory_read_, got);
                memory_read_ += got;
            }
        } else {
            for (;;) {
                const ssize_t count = ::read(fd_, into, wanted);
                if (count >= 0) {
                    got = static_cast<std::size_t>(count);
                    break;
                }
                if (errno != EINTR) {
                    read_error_ = errno;
                    return false;
                }
            }
        }
        if (got == 0) {
            at_end_ = true;
            return false;
        }
        filled_ += got;
        bytes_read_ += got;
        if (options_.on_progress) {
            options_.on_progress(bytes_read_, total_);
        }
        return true;
    }

    // Leaves the lines of the bytes dropped uncounted until line_and_column needs them, which
    // then reads them again: for an input that can be read again from its start (text in memory,
    // a regular file read from its start), where an error is the only reason to count.
    void count_lines_on_demand() { lines_on_demand_ = true; }

    // 1-based line and byte column of `offset`, which must be held (or be `end()`).
    std::pair<std::uint64_t, std::uint64_t> line_and_column(std::uint64_t offset) {
        if (counted_to_ < begin_ && !count_dropped_lines()) {
            return {0, 0};  // the input cannot be read again: no place to give
        }
        const char* begin = buffer_.get();
        const char* at = begin + (offset - begin_);
        std::uint64_t line_start = line_start_;
        for (const char* c = at; c != begin; --c) {
            if (c[-1] == '\n') {
                line_start = offset_of(c);
                break;
            }
        }
        return {lines_before_ + count_newlines(begin, at) + 1, offset - line_start + 1};
    }

  private:
    int fd_;
    std::string_view memory_;
    std::size_t memory_read_ = 0;
    std::uint64_t total_;
    const ReadOptions& options_;
    std::unique_ptr<char[]> buffer_;
    std::size_t chunk_ = 0;     // bytes asked of the input at once
    std::size_t capacity_ = 0;  // bytes allocated, kSlack included
    std::size_t filled_ = 0;    // bytes held
    std::uint64_t begin_ = 0;   // offset of the first byte held
    std::uint64_t bytes_read_ = 0;
    std::uint64_t lines_before_ = 0;  // newlines before counted_to_
    std::uint64_t line_start_ = 0;    // offset just past the last newline before counted_to_
    std::uint64_t counted_to_ = 0;    // begin_, unless lines are counted on demand
    bool lines_on_demand_ = false;

    // Counts the newlines of the bytes [from, to), which stand at counted_to_ on.
    void count_lines(const char* from, const char* to) {
        lines_before_ += count_newlines(from, to);
        for (const char* c = to; c != from; --c) {
            if (c[-1] == '\n') {
                line_start_ = counted_to_ + static_cast<std::uint64_t>(c - from);
                break;
            }
        }
        counted_to_ += static_cast<std::uint64_t>(to - from);
    }

    // Reads the bytes from counted_to_ to begin_ again and counts their lines; false when the
    // input cannot give them.
    bool count_dropped_lines() {
        if (fd_ < 0) {
            const char* const text = memory_.data();
            count_lines(text + counted_to_, text + begin_);
            return true;
        }
        const auto chunk = std::make_unique<char[]>(kReadChunk);
        while (counted_to_ < begin_) {
            const auto wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, begin_ - counted_to_));
            const ssize_t count =
                ::pread(fd_, chunk.get(), wanted, static_cast<off_t>(counted_to_));
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count <= 0) {
                return false;
            }
            count_lines(chunk.get(), chunk.get() + count);
        }
        return true;
    }
    bool at_end_ = false;
    int read_error_ = 0;
};

}  // namespace vek_profile_io::reader
