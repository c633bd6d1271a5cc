#pragma once

// The reader's input: a file, a pipe or text in memory, read once and in order through a window
// of it, with the line and column of any offset in the window. A file or pipe is read into
// buffers of the input's own; text in memory is read where it stands, and never written.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include <simdjson.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "vek_profile_io/profile_reader.h"

namespace vek_profile_io::reader {

// A buffer of `size` bytes whose contents are left as they come: the reader writes every byte
// before it reads it. A large one starts on a 2 MiB boundary and asks for large pages, so that
// the system backs it with a few page faults rather than one per 4 KiB (each costly, in a
// virtual machine above all).
struct FreeBuffer {
    void operator()(char* bytes) const { std::free(bytes); }
};
using Buffer = std::unique_ptr<char[], FreeBuffer>;

inline Buffer make_buffer(std::size_t size) {
    constexpr std::size_t kLarge = std::size_t{1} << 21;
    void* bytes = nullptr;
    if (size >= kLarge) {
        const std::size_t rounded = (size + kLarge - 1) & ~(kLarge - 1);
        bytes = std::aligned_alloc(kLarge, rounded);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
        if (bytes != nullptr) {
            madvise(bytes, rounded, MADV_HUGEPAGE);
        }
#endif
    } else {
        bytes = std::malloc(std::max<std::size_t>(size, 1));
    }
    if (bytes == nullptr) {
        throw std::bad_alloc();
    }
    return Buffer(static_cast<char*>(bytes));
}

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

// Waits until `value` differs from `old`. It spins before it sleeps, because a wait between
// batches of pieces is shorter than the time a sleeping thread takes to wake, which is about one
// piece's parse (more in a virtual machine).
template <typename T>
inline void wait_for_change(const std::atomic<T>& value, T old) {
    for (int spin = 0; spin < 4096; ++spin) {
        if (value.load() != old) {
            return;
        }
#if defined(__SSE2__)
        _mm_pause();
#endif
    }
    value.wait(old);
}

// The input, read once and in order. A buffered input holds the bytes from a kept offset on;
// reading more drops the bytes before it. Text in memory is held whole, and reading more only
// widens the window (for the progress it reports). Offsets are counted from the input's start.
// One thread uses it; other threads may only read the next chunk of a file ahead (read_ahead).
class Input {
  public:
    // Reads `fd` when it is not negative, else `memory`, which must stay unchanged while the
    // input reads it. `total` is the input's size, 0 if unknown.
    Input(int fd, std::string_view memory, std::uint64_t total, const ReadOptions& options)
        : fd_(fd), memory_(memory), total_(total), options_(options) {
        // A small input of known size needs no more than its size.
        chunk_ = total > 0 && total < kReadChunk ? static_cast<std::size_t>(total) + 1 : kReadChunk;
        if (fd_ < 0) {
            // An empty text may have no address at all; the window then points at none of it.
            data_ = memory_.empty() ? empty_ : const_cast<char*>(memory_.data());
            capacity_ = memory_.size();
            return;
        }
        capacity_ = 4 * chunk_ + kSlack;
        buffers_.push_back(Held{make_buffer(capacity_), capacity_, 0});
        data_ = buffers_.front().bytes.get();
    }

    // An input that holds nothing until `view` gives it the bytes of a piece.
    explicit Input(const ReadOptions& options) : fd_(-1), total_(0), options_(options) {}

    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Reads the `size` bytes at `bytes`, which stand at `offset` of another input and stay
    // unchanged while this one reads them, where they stand; nothing more is read.
    void view(const char* bytes, std::size_t size, std::uint64_t offset) {
        data_ = const_cast<char*>(bytes);
        capacity_ = size;
        begin_ = offset;
        filled_ = size;
        at_end_ = true;
    }

    // Lets other threads read the next chunks of the input while this one works through the bytes
    // held (read_ahead): for a regular file read from its start, which is read by position and
    // never waits on a writer, as a pipe may. Each chunk is read into a buffer set aside for it,
    // after room for the bytes kept from the last, so that taking it in moves only those.
    void enable_read_ahead() {
        if (fd_ >= 0 && !ahead_) {
            ahead_ = true;
            if (chunk_ == kReadChunk) {
                chunk_ = kAheadBuffer - kAheadRoom - kSlack;  // the buffers take large pages
            }
            for (Ahead& chunk : chunks_) {
                set_aside(chunk);
            }
        }
    }

    // Reads a chunk set aside that waits for a reader, the earlier first; from any thread,
    // read_more's included. False when none waited.
    bool read_ahead() {
        const std::size_t next = next_chunk_.load(std::memory_order_relaxed);
        return read_chunk(chunks_[next]) || read_chunk(chunks_[1 - next]);
    }

    // Whether the bytes held may be changed for a while (a buffer of the input's own, with
    // kSlack bytes of room past the bytes held); else they are read where they stand.
    bool writable() const { return !buffers_.empty(); }

    // What pin() gives where the bytes never move.
    static constexpr std::size_t kNoPin = static_cast<std::size_t>(-1);

    // Keeps the bytes held now where they stand, unchanged, until unpin() is given what this
    // returns: another thread reads them meanwhile. Reading more still adds bytes past them, and
    // moves on to another buffer where it would move them. Pins are counted; all on one thread.
    std::size_t pin() {
        if (buffers_.empty()) {
            return kNoPin;
        }
        ++buffers_[current_].pins;
        return current_;
    }
    void unpin(std::size_t buffer) {
        if (buffer != kNoPin) {
            --buffers_[buffer].pins;
        }
    }

    std::uint64_t begin() const { return begin_; }
    std::uint64_t end() const { return begin_ + filled_; }
    // A byte held; the bytes of an input that is not writable() must not be changed.
    char* at(std::uint64_t offset) { return data_ + (offset - begin_); }
    std::uint64_t offset_of(const char* byte) const {
        return begin_ + static_cast<std::uint64_t>(byte - data_);
    }
    // The offset of the first "]" held in [from, to), or `to` when there is none. The "]" of a
    // chunk read ahead are listed by the thread that read it, while its bytes were at hand.
    std::uint64_t find_bracket(std::uint64_t from, std::uint64_t to) {
        while (from < to) {
            if (from >= indexed_from_ && from < indexed_to_) {
                const auto listed =
                    std::lower_bound(brackets_.begin() + brackets_head_, brackets_.end(), from);
                const std::uint64_t stop = std::min(to, indexed_to_);
                if (listed != brackets_.end() && *listed < stop) {
                    return *listed;
                }
                from = stop;
                continue;
            }
            const std::uint64_t stop = from < indexed_from_ ? std::min(to, indexed_from_) : to;
            const void* found = std::memchr(at(from), ']', static_cast<std::size_t>(stop - from));
            if (found != nullptr) {
                return offset_of(static_cast<const char*>(found));
            }
            from = stop;
        }
        return to;
    }
    // Readable bytes from `offset` to the end of a writable() buffer, padding included.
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
        if (fd_ < 0) {
            return widen();
        }
        if (ahead_) {
            return take_ahead(keep);
        }
        if (capacity_ - kSlack - filled_ < chunk_) {
            drop_before(keep);
            const Held& held = buffers_[current_];
            const bool fits = held.capacity - kSlack - filled_ >= chunk_;
            if (fits && held.pins == 0) {
                std::memmove(held.bytes.get(), data_, filled_);
                window_in(current_, held.bytes.get());
            } else {
                const std::size_t next = spare(
                    fits ? held.capacity : std::max(2 * held.capacity, filled_ + chunk_ + kSlack));
                std::memcpy(buffers_[next].bytes.get(), data_, filled_);
                window_in(next, buffers_[next].bytes.get());
            }
        }
        std::size_t got = 0;
        read_error_ = read_some(data_ + filled_, capacity_ - kSlack - filled_, got);
        return read_error_ == 0 && took(got);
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
        const char* begin = data_;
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
    std::uint64_t total_;
    const ReadOptions& options_;
    // A buffer of the input's own, and the pins on it.
    struct Held {
        Buffer bytes;
        std::size_t capacity = 0;
        std::size_t pins = 0;
    };
    // The buffers read into, the window in buffers_[current_]; none for text in memory.
    std::vector<Held> buffers_;
    std::size_t current_ = 0;
    char* data_ = empty_;  // the first byte held
    char empty_[1] = {};
    std::size_t chunk_ = 0;     // bytes asked of the input at once
    std::size_t capacity_ = 0;  // bytes allocated, kSlack included
    std::size_t filled_ = 0;    // bytes held
    std::uint64_t begin_ = 0;   // offset of the first byte held
    std::uint64_t bytes_read_ = 0;
    std::uint64_t lines_before_ = 0;  // newlines before counted_to_
    std::uint64_t line_start_ = 0;    // offset just past the last newline before counted_to_
    std::uint64_t counted_to_ = 0;    // begin_, unless lines are counted on demand
    bool lines_on_demand_ = false;

    // Drops the bytes held before `keep`, counting their lines unless that waits for an error:
    // the window then starts at `keep`, where it stands.
    void drop_before(std::uint64_t keep) {
        const auto drop = static_cast<std::size_t>(keep - begin_);
        if (drop > 0 && !lines_on_demand_) {
            count_lines(data_, data_ + drop);
        }
        data_ += drop;
        capacity_ -= drop;
        begin_ = keep;
        filled_ -= drop;
        while (brackets_head_ < brackets_.size() && brackets_[brackets_head_] < keep) {
            ++brackets_head_;
        }
        if (brackets_head_ > brackets_.size() / 2) {
            brackets_.erase(brackets_.begin(),
                            brackets_.begin() + static_cast<std::ptrdiff_t>(brackets_head_));
            brackets_head_ = 0;
        }
    }

    // Moves the window, its bytes already there, to `start` in buffers_[buffer].
    void window_in(std::size_t buffer, char* start) {
        current_ = buffer;
        data_ = start;
        capacity_ = buffers_[buffer].capacity -
                    static_cast<std::size_t>(start - buffers_[buffer].bytes.get());
    }

    // A buffer other than the current one, unpinned, of at least `size` bytes: one that waits,
    // or a new one. Unpinned buffers smaller than `size` are let go.
    std::size_t spare(std::size_t size) {
        std::size_t found = buffers_.size();
        for (std::size_t buffer = 0; buffer < buffers_.size(); ++buffer) {
            Held& held = buffers_[buffer];
            if (buffer == current_ || held.pins > 0) {
                continue;
            }
            if (held.capacity < size) {
                held.bytes.reset();
                held.capacity = 0;
            }
            if (found == buffers_.size()) {
                found = buffer;
            }
        }
        if (found == buffers_.size()) {
            buffers_.emplace_back();
        }
        Held& held = buffers_[found];
        if (held.capacity < size) {
            held.bytes = make_buffer(size);
            held.capacity = size;
        }
        return found;
    }

    // Reads at most `wanted` bytes into `into`, again when a signal interrupts the read, and sets
    // `got` to the count read; the error's number, or 0.
    int read_some(char* into, std::size_t wanted, std::size_t& got) const {
        for (;;) {
            const ssize_t count = ::read(fd_, into, wanted);
            if (count >= 0) {
                got = static_cast<std::size_t>(count);
                return 0;
            }
            if (errno != EINTR) {
                return errno;
            }
        }
    }

    // Reads the `wanted` bytes at `offset` into `into`, or those up to the end of the input, again
    // when a signal interrupts a read, and sets `got` to the count read; the error's number, or 0.
    int read_at(std::uint64_t offset, char* into, std::size_t wanted, std::size_t& got) const {
        got = 0;
        while (got < wanted) {
            const ssize_t count =
                ::pread(fd_, into + got, wanted - got, static_cast<off_t>(offset + got));
            if (count > 0) {
                got += static_cast<std::size_t>(count);
            } else if (count == 0) {
                return 0;
            } else if (errno != EINTR) {
                return errno;
            }
        }
        return 0;
    }

    // A chunk read ahead. Its state says who may touch the rest. Waits: set aside by the input's
    // thread, for one thread to read (read_chunk); read: what came back, for read_more.
    enum : int { kAheadWaits, kAheadReading, kAheadRead };
    struct Ahead {
        alignas(64) std::atomic<int> state{kAheadRead};
        std::size_t buffer = 0;  // in buffers_, pinned while set aside
        char* into = nullptr;    // where the chunk goes, kAheadRoom bytes into the buffer
        std::uint64_t offset = 0;
        std::size_t wanted = 0;
        std::size_t got = 0;
        int error = 0;
        std::vector<std::uint64_t> brackets;  // the offsets of its "]"
    };

    // Reads `chunk` when it waits for a reader: the bytes at its offset, all that are wanted
    // unless the input ends first.
    bool read_chunk(Ahead& chunk) {
        int expected = kAheadWaits;
        if (!chunk.state.compare_exchange_strong(expected, kAheadReading,
                                                 std::memory_order_acquire)) {
            return false;
        }
        // Read a part at a time, each part's "]" listed while its bytes are in this core's cache.
        chunk.brackets.clear();
        chunk.got = 0;
        chunk.error = 0;
        while (chunk.got < chunk.wanted && chunk.error == 0) {
            const std::size_t wanted = std::min(kListedAtOnce, chunk.wanted - chunk.got);
            std::size_t got = 0;
            chunk.error = read_at(chunk.offset + chunk.got, chunk.into + chunk.got, wanted, got);
            const char* const begin = chunk.into + chunk.got;
            const char* const end = begin + got;
            for (const char* p = begin;; ++p) {
                p = static_cast<const char*>(
                    std::memchr(p, ']', static_cast<std::size_t>(end - p)));
                if (p == nullptr) {
                    break;
                }
                chunk.brackets.push_back(chunk.offset + static_cast<std::uint64_t>(p - chunk.into));
            }
            chunk.got += got;
            if (got < wanted) {
                break;  // the end of the input
            }
        }
        chunk.state.store(kAheadRead, std::memory_order_release);
        chunk.state.notify_all();
        return true;
    }

    // Sets a buffer aside for `chunk`, the input's next chunk not set aside yet (chunks are
    // chunk_ bytes each), with kAheadRoom bytes before it for the bytes kept; the buffer counts as
    // pinned until read_more takes it.
    void set_aside(Ahead& chunk) {
        chunk.buffer = spare(kAheadRoom + chunk_ + kSlack);
        Held& held = buffers_[chunk.buffer];
        ++held.pins;
        chunk.into = held.bytes.get() + kAheadRoom;
        chunk.offset = ahead_offset_;
        chunk.wanted = chunk_;
        ahead_offset_ += chunk.wanted;
        chunk.state.store(kAheadWaits, std::memory_order_release);
    }

    // read_more with reading ahead: takes the next chunk (reading it here if no thread has begun
    // to), with the bytes from `keep` on before it, and sets the chunk after the other aside.
    bool take_ahead(std::uint64_t keep) {
        if (ahead_taken_all_) {
            at_end_ = true;
            return false;
        }
        const std::size_t next = next_chunk_.load(std::memory_order_relaxed);
        Ahead& chunk = chunks_[next];
        if (!read_chunk(chunk)) {
            wait_for_change(chunk.state, int{kAheadReading});
        }
        // The buffer stays pinned until its bytes are where they go: spare() must not take it.
        const std::size_t ahead = chunk.buffer;
        const std::size_t got = chunk.error != 0 ? 0 : chunk.got;
        if (got == 0) {  // the end of the input, or a read error
            read_error_ = chunk.error;
            at_end_ = read_error_ == 0;
            return false;
        }
        drop_before(keep);
        if (chunk.offset != indexed_to_) {
            brackets_.clear();
            brackets_head_ = 0;
            indexed_from_ = chunk.offset;
        }
        brackets_.insert(brackets_.end(), chunk.brackets.begin(), chunk.brackets.end());
        indexed_to_ = chunk.offset + got;
        if (filled_ <= kAheadRoom) {
            // The usual case: the kept bytes go before the chunk, where it stands.
            std::memcpy(chunk.into - filled_, data_, filled_);
            window_in(ahead, chunk.into - filled_);
        } else if (capacity_ - kSlack - filled_ >= got) {
            // A long value being read: the chunk joins it.
            std::memcpy(data_ + filled_, chunk.into, got);
        } else {
            // ... in a buffer twice as large, so that a long value is copied a bounded number of
            // times in all.
            const std::size_t grown = spare(std::max(2 * capacity_, filled_ + got + kSlack));
            char* const start = buffers_[grown].bytes.get();
            std::memcpy(start, data_, filled_);
            std::memcpy(start + filled_, chunk.into, got);
            window_in(grown, start);
        }
        --buffers_[ahead].pins;
        if (got == chunk.wanted) {
            set_aside(chunk);
            next_chunk_.store(1 - next, std::memory_order_relaxed);
        } else {
            ahead_taken_all_ = true;  // the input ended inside this chunk
        }
        return took(got);
    }

    // Text in memory: the window takes in the next chunk, or what is left.
    bool widen() {
        return took(static_cast<std::size_t>(
            std::min<std::uint64_t>(4 * chunk_, memory_.size() - filled_)));
    }

    // Adds `got` bytes to those held; at the end of the input when none.
    bool took(std::size_t got) {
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
        const Buffer chunk = make_buffer(kReadChunk);
        while (counted_to_ < begin_) {
            const auto wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(kReadChunk, begin_ - counted_to_));
            std::size_t got = 0;
            if (read_at(counted_to_, chunk.get(), wanted, got) != 0 || got == 0) {
                return false;
            }
            count_lines(chunk.get(), chunk.get() + got);
        }
        return true;
    }
    bool at_end_ = false;
    int read_error_ = 0;

    // Reading ahead (enable_read_ahead): two chunks set aside at a time, chunks_[next_chunk_]
    // the next to be taken, and the offset of the one after them.
    static constexpr std::size_t kAheadRoom = std::size_t{1} << 19;
    static constexpr std::size_t kAheadBuffer = std::size_t{1} << 21;
    // The bytes of a chunk read ahead that are read and searched for "]" at once.
    static constexpr std::size_t kListedAtOnce = std::size_t{1} << 18;
    bool ahead_ = false;
    bool ahead_taken_all_ = false;
    std::array<Ahead, 2> chunks_;
    std::atomic<std::size_t> next_chunk_{0};
    std::uint64_t ahead_offset_ = 0;
    // The offsets of every "]" in [indexed_from_, indexed_to_), the chunks read ahead that were
    // taken one after the other, from brackets_head_ on.
    std::vector<std::uint64_t> brackets_;
    std::size_t brackets_head_ = 0;
    std::uint64_t indexed_from_ = 0;
    std::uint64_t indexed_to_ = 0;
};

}  // namespace vek_profile_io::reader
