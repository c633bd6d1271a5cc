#include "vek_profile_io/profile_reader.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cassert>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// simdjson checks its own invariants with assert(), which takes a third of the reader's time:
// its code is compiled here without them, and this file's own asserts stay as the build sets them.
#ifdef NDEBUG
#include <simdjson.h>
#else
#define NDEBUG
#include <simdjson.h>
#undef NDEBUG
#include <cassert>  // assert() again, as the build sets it
#endif
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "field_reader.h"
#include "field_tables.h"
#include "input_error.h"
#include "json_path.h"
#include "piece_splitter.h"
#include "plain_samples.h"
#include "reader_input.h"
#include "text_scan.h"
#include "vek_profile/parallel.h"
#include "vek_profile_io/json_text.h"

namespace vek_profile_io {
namespace {

namespace od = simdjson::ondemand;
using namespace reader;  // the layers below: input, text scan, plain samples, field tables
using vek_package::ProfileExchangeActivity;
using vek_package::ProfileExchangeActivityKind;
using vek_package::ProfileMetadata;
using vek_package::ProfileStep;
using vek_package::ProfileStepKind;
using vek_package::ProfileStore;
using vek_package::ProfileStoreBuilder;

// The smallest text of a sample, `{"step":0,"start_cycle":0,"end_cycle":0},`: no input of this
// many bytes holds more samples than its size divided by it.
constexpr std::uint64_t kSmallestSampleText = 42;

// Pieces held for parsing at once, per thread, and in all.
constexpr std::size_t kPiecesPerThread = 4;
constexpr std::size_t kPiecesMost = std::size_t{1} << 20;
// Where the count of pieces starts in the word from which threads take the pieces of a batch,
// below it the next piece to take: room for kPiecesMost, and for a taking thread each past it.
constexpr unsigned kClaimCount = 32;
// The size of a piece parsed by several threads at most, however large `ReadOptions::piece_size`.
constexpr std::size_t kParallelPieceMost = std::size_t{1} << 16;

// A change to the tiles met while pieces of samples wait for parsing; it applies once the
// pieces before it are in the store.
struct TileEvent {
    std::size_t before_piece = 0;  // pieces held when it was met
    bool begins_tile = false;      // a new tile, else the physical number of the last one
    std::uint32_t physical_tile = 0;
};

struct PieceSlot;

// A batch of pieces as the threads that parse it see it. The words the threads share stand on
// cache lines of their own, away from the fields each thread writes.
struct Flight {
    // The pieces, set before the claim word by the reading thread, read by a thread that took one.
    alignas(64) std::vector<PieceSlot*> pieces;
    // The batch's pieces (kClaimCount bits up) and the next piece to take (the low bits), in one
    // word, so that a thread takes pieces of the batch on this flight when it takes them, and
    // nothing once all are taken.
    alignas(64) std::atomic<std::uint64_t> claim{0};
    alignas(64) std::atomic<std::size_t> parsed{0};  // pieces of the batch parsed
};

// Samples of the store's room a parsing thread asks the system to back at once, and how far
// ahead of the samples stitched it goes.
constexpr std::size_t kBackedAtOnce = std::size_t{1} << 19;
constexpr std::size_t kBackedAhead = 2 * kBackedAtOnce;
// The room backed past the samples expected from the density so far, as a factor.
constexpr double kExpectedMargin = 1.0 + 1.0 / 128;

// Asks the system to back the whole pages of `bytes` now, as a write to each would, without
// writing: the zeroing of fresh pages then happens on this thread rather than on the one that
// fills them later.
void back_memory(std::span<std::byte> bytes) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
    constexpr std::uintptr_t kPage = 4096;
    const auto begin = reinterpret_cast<std::uintptr_t>(bytes.data());
    const std::uintptr_t first = (begin + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t last = (begin + bytes.size()) & ~(kPage - 1);
    if (first < last) {
        madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
    }
#else
    (void)bytes;
#endif
}

// Reads one document into a store. Every method that can fail returns false after recording the
// first error; callers return at once, so the first problem met is the one reported.
//
// The structure around the large arrays (the root object, the "tiles" array, each tile object)
// is walked here byte by byte; every value below it goes to the JSON parser as a piece: the bytes
// just before and just after it stand in for "[" and "]" (parse_piece).
// A "steps" or "samples" array goes in runs of elements cut at the first "," between elements
// past `piece_size` bytes, found by the piece splitter (piece_splitter.h), which tracks strings
// and nesting only. In a "samples" array, samples of the writer's plain shape are read straight
// from the input before the splitter sees them (read_plain_elements); the first element of
// another shape starts a run for the splitter, whose leading plain elements are again read
// straight from the bytes (read_plain_samples), the rest going to the parser, and after that run
// the plain reading resumes.
//
// With more than one thread (`ReadOptions::threads`) a "samples" array is first read in pieces
// cut where a guess puts the ends of elements, without the scan (read_samples_in_pieces): a piece
// ends at the first "," past the piece size between a "}" and what begins like a sample, the last
// one at the first "]" followed by what follows a tile's samples (ends_samples). A few pieces per
// thread are held as a batch, where they stand in the input (pinned there until parsed); the
// threads parse it, each piece by a reader of its own (parse_samples_piece) into columns and a step
// table of the piece, and the pieces are added to the store in file order (land, stitch). Where the
// input can be read again from its start, a batch is parsed by threads started once for the read
// (run_parser) while this thread walks on to hold the next; this thread then hands them the next,
// parses with them what is left of the first (taking pieces of the next while the last of the
// first are parsed elsewhere), and adds it to the store while they parse (send_off); elsewhere the
// walk waits for each batch (drain). Between pieces the threads also read a regular file ahead
// (Input::read_ahead), and between batches back the store's room (back_room_ahead). A piece that
// parses is what the guess took it for: whole elements, ending at a separator of the array (a ","
// inside a string or a nested value would leave the piece unbalanced). From the first piece that
// fails on, whatever the reason, the array is read as with one thread, which words any error.
class DocumentReader : public FieldReader<DocumentReader> {
    friend class FieldReader<DocumentReader>;

  public:
    // `input_size` 0: unknown. A reader of pieces (`piece_size` set, the piece size it reads)
    // sets up the parser's memory only when a piece needs the parser, which pieces of samples of
    // the plain shape never do.
    DocumentReader(Input& input, std::uint64_t input_size, std::string_view file,
                   const ReadOptions& options, std::size_t piece_size = 0)
        : input_(input),
          input_size_(input_size),
          file_(file),
          options_(options),
          piece_size_(static_cast<std::size_t>(std::min<std::uint64_t>(
              std::max<std::size_t>(options.piece_size, 1), options.piece_limit))),
          parser_(static_cast<std::size_t>(std::min(options.piece_limit + 2, kParserLimit))),
          piece_mode_(piece_size > 0) {
        if (piece_mode_) {
            return;
        }
        // Room for a typical piece from the start, so that the parser's memory is set up once.
        std::size_t capacity =
            std::min<std::size_t>(2 * piece_size_ + kReadChunk, parser_.max_capacity());
        if (input_size > 0) {
            capacity = static_cast<std::size_t>(std::min<std::uint64_t>(capacity, input_size + 2));
        }
        [[maybe_unused]] const auto allocated = parser_.allocate(capacity);
    }

    std::optional<vek_package::Error> error;

    // Makes room for `count` samples in the store. With several threads, the room is backed
    // by the parsing threads a little ahead of the samples added.
    void reserve_samples(std::size_t count) {
        builder_.reserve_samples(count);
        if (options_.threads > 1) {
            room_ = builder_.sample_room();
            room_base_ = builder_.sample_count();
            room_samples_ = room_[0].size() / sizeof(std::uint32_t);
        }
    }

    // Whether "samples" arrays are read in pieces by several threads, and whether the pieces may
    // be held past the end of their array (an input that can be read again from the start).
    void set_parallel(bool parallel, bool across_arrays) {
        parallel_ = parallel;
        across_arrays_ = parallel && across_arrays;
    }

    // True when the read failed only because a piece read ahead did: the input must be read
    // again on one thread, which finds the fault.
    bool needs_restart() const { return restart_; }

    DocumentReader(const DocumentReader&) = delete;
    DocumentReader& operator=(const DocumentReader&) = delete;
    ~DocumentReader();

    bool read_document() {
        const PathNode root;
        int c = peek();
        if (c == 0xEF && starts_with_byte_order_mark(pos_)) {
            pos_ += 3;  // a leading byte-order mark is allowed and skipped
        }
        c = skip_blank();
        if (c < 0) {
            if (input_.read_error() != 0) {
                return read_failed();
            }
            return fail(root, "expected a JSON object, got an empty file");
        }
        if (c != '{') {
            return not_an_object(root);
        }
        auto on_field = [&](RootField field, const PathNode& at) {
            switch (field) {
                case RootField::Format:
                    return parse_value(at, [&](od::value& value) {
                        std::string_view format;
                        if (!read_string(value, at, format)) {
                            return false;
                        }
                        if (format != "vek-profile") {
                            return fail(at, "expected \"vek-profile\", got " + quoted(format));
                        }
                        return true;
                    });
                case RootField::Version:
                    return parse_value(at, [&](od::value& value) {
                        std::uint64_t version = 0;
                        if (!read_unsigned(value, at, std::numeric_limits<std::uint64_t>::max(),
                                           "the format version 1", version)) {
                            return false;
                        }
                        if (version != 1) {
                            return fail(at, "expected the format version 1, got " +
                                                std::to_string(version));
                        }
                        return true;
                    });
                case RootField::ClockHz:
                    return parse_value(at, [&](od::value& value) {
                        std::uint64_t clock_hz = 0;
                        if (!read_unsigned(value, at, std::numeric_limits<std::uint64_t>::max(),
                                           "an unsigned 64-bit integer", clock_hz)) {
                            return false;
                        }
                        builder_.set_clock_hz(clock_hz);
                        return true;
                    });
                case RootField::Steps:
                    steps_seen_ = true;
                    return read_array_of(
                        at, "an array of step records",
                        [&](od::value& value, const PathNode& path) {
                            ProfileStep step;
                            if (!parse_step(value, path, step)) {
                                return false;
                            }
                            table_to_store_.push_back(builder_.add_step(std::move(step)));
                            return true;
                        });
                case RootField::Tiles:
                    // The table's steps, if it follows, enter the store after the tiles' steps.
                    return read_tiles(at) && settle_all();
            }
            return unknown_id();
        };
        if (!read_object(root, kRootFields, on_field)) {
            settle_all();  // a piece before the fault may hold an earlier one
            return false;
        }
        if (!resolve_pending_steps(root)) {
            return false;
        }
        if (skip_blank() >= 0) {
            return syntax_error(
                root, "expected the end of the file after the profile object, got " + got(pos_),
                pos_);
        }
        if (input_.read_error() != 0) {
            return read_failed();
        }
        return true;
    }

    ProfileStore finish() { return builder_.finish(); }

    // The store of the piece parsed last (parse_samples_piece), until the next parse.
    const ProfileStore& piece_store() const { return builder_.view(); }

    // Parses the run of samples between `open` and `close` held by the input as the one-thread
    // reader parses a run: into a store of one tile whose step table holds the piece's inline
    // steps. Samples whose step is an inline step are listed in `inline_samples_`; samples whose
    // index waits for a table written after the tiles, in `pending_`; all other step indices are
    // the store's. The error of a piece that fails is not kept: the one-thread reading words it.
    bool parse_samples_piece(std::uint64_t open, std::uint64_t close) {
        builder_.clear();
        builder_.begin_tile(0);
        builder_.reserve_samples(static_cast<std::size_t>((close - open) / kSmallestSampleText));
        error.reset();
        error_offset_.reset();
        pending_.clear();
        inline_samples_.clear();
        in_samples_ = true;
        run_separators_.clear();
        const PathNode root;
        auto on_element = [&](od::value& value, const PathNode& sample) {
            return parse_sample(value, sample);
        };
        return parse_run(open, close, root, 0, on_element);
    }

    // The error, with its place in the text for a syntax error.
    vek_package::Error take_error() {
        if (error_offset_) {
            const auto [line, column] = input_.line_and_column(*error_offset_);
            error->line = line;
            error->column = column;
        }
        return std::move(*error);
    }

  private:
    Input& input_;
    std::uint64_t input_size_;  // 0: unknown
    std::string_view file_;
    const ReadOptions& options_;
    std::size_t piece_size_;
    od::parser parser_;
    ProfileStoreBuilder builder_{0};
    std::uint64_t pos_ = 0;                      // offset of the next byte of the structure walk
    std::optional<std::uint64_t> error_offset_;  // where a syntax error is in the text
    // The "," between the elements of the run being read, in order.
    std::vector<std::uint64_t> run_separators_;

    // Where parse_piece copies text that is read where it stands, and its size.
    Buffer copy_;
    std::size_t copy_room_ = 0;

    // The piece being parsed, for the place of an error the parser finds in it.
    const char* piece_begin_ = nullptr;
    std::uint64_t piece_offset_ = 0;
    od::document* piece_document_ = nullptr;

    bool steps_seen_ = false;
    // The store's step index of each table entry. A piece's reader holds a copy of its owner's:
    // read for every sample, the owner's would share a cache line with fields the reading thread
    // writes all along, which made parsing on two threads cost about 15% more.
    std::vector<std::uint32_t> table_to_store_;
    std::vector<std::size_t> tile_starts_;  // first sample of each tile
    // Samples whose step index had to wait for a "steps" table written after "tiles"; their
    // column entry holds the table index until it is resolved.
    std::vector<std::size_t> pending_;
    bool in_samples_ = false;  // the array read in runs is a tile's "samples"

    // ---- pieces parsed by several threads

    friend struct PieceSlot;
    bool parallel_ = false;  // "samples" arrays are read in pieces by several threads
    // Pieces stay held past the end of their array while the walk goes on (an input that can be
    // read again from its start: a piece that fails sends the whole read to one thread).
    bool across_arrays_ = false;
    bool restart_ = false;                           // read the input again on one thread
    bool piece_mode_ = false;                        // this reader parses the pieces of another
    std::vector<std::unique_ptr<PieceSlot>> slots_;  // the first pieces_held_ wait for parsing
    std::size_t pieces_held_ = 0;
    // The batch of pieces handed to the threads, parsed while the walk goes on (across arrays)
    // and then landed (finish_flight): the first flying_held_ of flying_, with its tile events,
    // on flights_[flying_flight_].
    std::vector<std::unique_ptr<PieceSlot>> flying_;
    std::size_t flying_held_ = 0;
    bool in_flight_ = false;
    std::vector<TileEvent> flying_events_;
    std::size_t flying_flight_ = 0;
    // Across arrays, the batch handed over while the one before is still in flight (send_off),
    // until that one lands and this one becomes the batch in flight.
    std::vector<std::unique_ptr<PieceSlot>> next_;
    std::vector<TileEvent> next_events_;
    // The batch parsed last, with its tile events, while it is added to the store: the first
    // landing_held_ of landing_.
    std::vector<std::unique_ptr<PieceSlot>> landing_;
    std::size_t landing_held_ = 0;
    std::vector<TileEvent> landing_events_;
    // The batches in flight as the threads see them, the n-th launched on flights_[n % 2]: at
    // most two at once, the one landing next and the one after it.
    std::array<Flight, 2> flights_;
    // The threads that parse with the reading thread, started at the first batch and kept until
    // the reader goes: each wakes when `batches_` (the batches handed over) moves on, parses what
    // it can take of the batches in flight, and backs the store's room while no batch waits.
    alignas(64) std::atomic<std::uint64_t> batches_{0};
    std::atomic<bool> stopping_{false};
    // The store's room for samples (reserve_samples), from sample room_base_ on: the parsing
    // threads claim parts of it to back between batches, up to kBackedAhead past the samples
    // stitched.
    std::array<std::span<std::byte>, 3> room_{};
    std::size_t room_base_ = 0;
    std::size_t room_samples_ = 0;
    alignas(64) std::atomic<std::size_t> stitched_{0};  // samples in the store
    // The samples the whole input is expected to hold, from the samples stitched and the bytes
    // they came from (the most there is when the input's size is unknown): the room past it is
    // backed only by the samples added there.
    alignas(64) std::atomic<std::size_t> expected_{std::numeric_limits<std::size_t>::max()};
    alignas(64) std::atomic<std::size_t> backed_{0};  // samples of the room claimed for backing
    void back_room_ahead(std::uint64_t batch);
    std::vector<std::jthread> parsers_;  // declared after the slots, so that they stop first
    void run_parser();
    std::vector<std::size_t> inline_samples_;  // piece mode: samples whose step is inline
    std::vector<std::uint32_t> step_map_;      // a piece's step index -> the store's

    void hold_piece(std::uint64_t open, std::uint64_t close);
    // The "[" or "," before a piece of the batch landed last.
    std::uint64_t landed_open(std::size_t piece) const;
    void launch();
    // Hands the first `held` pieces of `batch` to the next flight and wakes the threads; returns
    // the flight's index.
    std::size_t hand_over(const std::vector<std::unique_ptr<PieceSlot>>& batch, std::size_t held);
    bool parse_flight(Flight& flight, bool one = false);
    void finish_flight(Flight* help = nullptr);
    std::size_t stitch_landed();
    // Adds the batch in flight to the store, up to the first piece that failed; returns how
    // many pieces were added.
    std::size_t land() {
        finish_flight();
        return stitch_landed();
    }
    std::size_t drain() {
        launch();
        return land();
    }
    std::vector<TileEvent> tile_events_;  // met while pieces were held, in order

    void apply(const TileEvent& event) {
        if (event.begins_tile) {
            tile_starts_.push_back(builder_.sample_count());
            builder_.begin_tile(0);
        } else {
            builder_.set_physical_tile(event.physical_tile);
        }
    }

    // A tile, or its physical number, in order with the samples of the pieces held.
    void add_tile_event(const TileEvent& event) {
        if (pieces_held_ > 0 || in_flight_) {
            tile_events_.push_back(event);
        } else {
            apply(event);
        }
    }
    void stitch(const PieceSlot& slot);

    // The "," from `from` on, before `limit`, whose last byte before it that is not blank is a
    // "}" after `open`; 0 when there is none.
    std::uint64_t find_cut(std::uint64_t open, std::uint64_t from, std::uint64_t limit) {
        while (from < limit) {
            const void* found =
                std::memchr(input_.at(from), ',', static_cast<std::size_t>(limit - from));
            if (found == nullptr) {
                return 0;
            }
            const std::uint64_t comma = input_.offset_of(static_cast<const char*>(found));
            if (object_ends_before(open, comma) && starts_sample(comma + 1)) {
                return comma;
            }
            from = comma + 1;
        }
        return 0;
    }

    // True when the text at `offset` begins, blanks aside, with "{" and the name of a field of a
    // sample, as a sample does and an entry of an inline step's lists seldom does.
    bool starts_sample(std::uint64_t offset) {
        const char* stop = input_.at(input_.end());
        const char* p = skip_blanks(input_.at(offset), stop);
        if (p == stop || *p != '{') {
            return false;
        }
        p = skip_blanks(p + 1, stop);
        for (const std::string_view name : {"\"step\"", "\"start_cycle\"", "\"end_cycle\""}) {
            if (static_cast<std::size_t>(stop - p) >= name.size() &&
                std::string_view(p, name.size()) == name) {
                return true;
            }
        }
        return false;
    }

    // True when the last byte before `offset` that is not blank is a "}" after `open`.
    bool object_ends_before(std::uint64_t open, std::uint64_t offset) {
        std::uint64_t before = offset;
        while (before > open + 1 && is_blank(*input_.at(before - 1))) {
            --before;
        }
        return before > open + 1 && *input_.at(before - 1) == '}';
    }

    enum class End : std::uint8_t { Yes, No, Unknown };

    // Whether the "]" at `offset` looks like the end of a tile's "samples" array rather than of
    // an array inside an inline step: followed, blanks aside, by `, "physical_tile"`, or by "}"
    // and then "," and "{" (the next tile) or "]" (the end of the tiles). Unknown while too few
    // bytes after it are held.
    End ends_samples(std::uint64_t offset) {
        constexpr std::uint64_t kLookAhead = 64;
        const std::uint64_t end = input_.end();
        const bool all_held = end - offset > kLookAhead;
        const char* p = input_.at(offset + 1);
        const char* stop = input_.at(std::min(end, offset + 1 + kLookAhead));
        const auto next = [&] {
            p = skip_blanks(p, stop);
            return p == stop ? '\0' : *p++;
        };
        char c = next();
        if (c == ',') {
            constexpr std::string_view kField = "\"physical_tile\"";
            p = skip_blanks(p, stop);
            if (static_cast<std::size_t>(stop - p) >= kField.size()) {
                return std::string_view(p, kField.size()) == kField ? End::Yes : End::No;
            }
        } else if (c == '}') {
            c = next();
            if (c == ']') {
                return End::Yes;
            }
            if (c == ',') {
                c = next();
                if (c != '\0') {
                    return c == '{' ? End::Yes : End::No;
                }
            } else if (c != '\0') {
                return End::No;
            }
        } else if (c != '\0') {
            return End::No;
        }
        return all_held || input_.at_end() ? End::No : End::Unknown;
    }

    // What became of a "samples" array read in pieces.
    enum class Pieces : std::uint8_t {
        Read,    // read to its end; `pos_` is past its "]"
        Rest,    // the rest, from the "[" or "," at `pos_` on, is left to the one-thread reading
        Failed,  // a piece held failed where the input cannot go back to it: `restart_` is set
    };

    // Reads the "samples" array whose "[" is at `pos_` in pieces parsed by several threads (see
    // the class comment).
    Pieces read_samples_in_pieces() {
        const std::size_t most_held = std::min(kPiecesPerThread * options_.threads, kPiecesMost);
        const std::size_t piece_size = std::min(piece_size_, kParallelPieceMost);
        std::uint64_t open = pos_;          // the "[" or "," before the next piece
        std::uint64_t bracket = 0;          // the first "]" after `open`; 0 before it is found
        std::uint64_t searched = pos_ + 1;  // where the search for it goes on
        // `pos_` stays at the separator before the array's first piece held, so that the input
        // keeps every byte from there on (across arrays, at the last piece's end).
        const auto give_up = [&] {
            const Pieces settled = settle();
            if (settled == Pieces::Read) {
                pos_ = open;
                return Pieces::Rest;
            }
            return settled;
        };
        for (;;) {
            std::uint64_t close = 0;
            bool last = false;
            const std::uint64_t wanted = open + piece_size;
            for (;;) {
                const std::uint64_t end = input_.end();
                while (bracket == 0 && searched < end) {
                    const std::uint64_t candidate = input_.find_bracket(searched, end);
                    if (candidate == end) {
                        searched = end;
                        break;
                    }
                    const End looks = ends_samples(candidate);
                    if (looks == End::Unknown) {
                        break;  // decided once more is held
                    }
                    searched = candidate + 1;
                    if (looks == End::Yes) {
                        bracket = candidate;
                    }
                }
                if (bracket != 0 && bracket <= wanted) {
                    close = bracket;
                    last = true;
                    break;
                }
                close = find_cut(open, std::max(wanted, open + 1), bracket != 0 ? bracket : end);
                if (close != 0) {
                    break;
                }
                if (bracket != 0) {
                    close = bracket;
                    last = true;
                    break;
                }
                if (end - open > options_.piece_limit || !input_.read_more(keep())) {
                    return give_up();
                }
            }
            if (close - open > options_.piece_limit || !object_ends_before(open, close)) {
                return give_up();
            }
            hold_piece(open, close);
            if (across_arrays_) {
                // A piece that fails sends the whole read to one thread: the input need not
                // keep the pieces held (they are pinned where they stand), only what is searched.
                pos_ = std::min(close, searched);
            }
            // Across arrays, the pieces of the last one wait while the walk goes on, and a full
            // batch is parsed while the walk goes on to the next.
            if (pieces_held_ == most_held || (last && !across_arrays_)) {
                const Pieces settled = across_arrays_ ? send_off() : settle();
                if (settled != Pieces::Read) {
                    return settled;
                }
                pos_ = close;
            }
            if (last) {
                pos_ = close + 1;
                return Pieces::Read;
            }
            open = close;
        }
    }

    // Parses and adds every piece held. Read when all parsed; else Rest, `pos_` at the separator
    // before the first that failed, or Failed when pieces may be held across arrays.
    Pieces settle() {
        if (in_flight_ && land_flight() == Pieces::Failed) {
            return Pieces::Failed;
        }
        const std::size_t held = pieces_held_;
        const std::size_t stitched = drain();
        if (stitched == held) {
            return Pieces::Read;
        }
        if (across_arrays_) {
            return read_again();
        }
        pos_ = landed_open(stitched);
        return Pieces::Rest;
    }

    // settle() where the walk needs every piece in the store (before the table or the end).
    bool settle_all() { return (pieces_held_ == 0 && !in_flight_) || settle() == Pieces::Read; }

    // Across arrays: hands the pieces held to the threads, lands the batch in flight before
    // them, if any, and adds that one to the store while they parse. Read, or Failed when a piece
    // of the batch added failed.
    Pieces send_off() {
        if (!in_flight_) {
            launch();
            return Pieces::Read;
        }
        // The pieces held fly before the batch in flight lands, so that a thread that has no
        // piece of that one left to take takes one of these instead of waiting.
        std::swap(slots_, next_);
        std::swap(tile_events_, next_events_);
        const std::size_t next_held = std::exchange(pieces_held_, 0);
        const std::size_t next_flight = hand_over(next_, next_held);
        finish_flight(&flights_[next_flight]);
        std::swap(flying_, next_);
        std::swap(flying_events_, next_events_);
        std::swap(slots_, next_);  // the slots of the batch added to the store before
        flying_held_ = next_held;
        flying_flight_ = next_flight;
        in_flight_ = true;
        if (stitch_landed() != landing_held_) {
            return read_again();
        }
        return Pieces::Read;
    }

    // Adds the batch in flight to the store. Read, or Failed (read_again) when a piece failed.
    Pieces land_flight() {
        const std::size_t added = land();  // sets landing_held_
        return added == landing_held_ ? Pieces::Read : read_again();
    }

    // Fails the read so that read_input reads the input again on one thread, which words the
    // error: a piece held past the end of its array failed, and the walk has gone on beyond it.
    Pieces read_again() {
        restart_ = true;
        fail(PathNode{}, "a piece read ahead failed");
        return Pieces::Failed;
    }

    // ---- errors

    bool fail(const PathNode& at, std::string what) {
        if (!error) {
            error = detail::input_error(vek_package::ErrorCode::MalformedInput, std::move(what),
                                        file_, pointer_text(at));
        }
        return false;
    }

    // An error at a place in the text: the line and column of `offset` go with it.
    // The line and column are worked out once the error has left every piece, when the bytes
    // that stood in for a piece's brackets (a newline among them, perhaps) are back.
    bool syntax_error(const PathNode& at, std::string what, std::uint64_t offset) {
        if (!error) {
            error = detail::input_error(vek_package::ErrorCode::MalformedInput, std::move(what),
                                        file_, pointer_text(at));
            error_offset_ = offset;
        }
        return false;
    }

    bool read_failed() {
        if (!error) {
            error = detail::input_error(
                vek_package::ErrorCode::Io,
                std::string("cannot read: ") + std::strerror(input_.read_error()), file_);
        }
        return false;
    }

    bool ends_early(const PathNode& root, bool in_string) {
        if (input_.read_error() != 0) {
            return read_failed();
        }
        return syntax_error(root,
                            in_string ? "expected well-formed JSON: the file ends inside a string"
                                      : "expected well-formed JSON: the file ends inside an "
                                        "object or array",
                            input_.end());
    }

    bool too_large(const PathNode& at) {
        return fail(at, "expected a value of at most " + std::to_string(options_.piece_limit) +
                            " bytes, the reader's limit; this one is longer");
    }

    // True when the text at `offset` begins with `word`.
    bool starts_with(std::uint64_t offset, std::string_view word) {
        while (input_.end() < offset + word.size() && input_.read_more(keep())) {
        }
        if (input_.end() < offset + word.size()) {
            return false;
        }
        return std::string_view(input_.at(offset), word.size()) == word;
    }

    bool starts_with_byte_order_mark(std::uint64_t offset) {
        return starts_with(offset, "\xEF\xBB\xBF");
    }

    // What the text holds at `offset`, for "got ..." in errors.
    std::string got(std::uint64_t offset) {
        while (offset >= input_.end()) {
            if (!input_.read_more(keep())) {
                return "the end of the file";
            }
        }
        const char c = *input_.at(offset);
        if (c == '\xEF' && starts_with_byte_order_mark(offset)) {
            return "a UTF-8 byte-order mark (allowed only as the first bytes of the file)";
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7F) {
            return std::string("'") + c + "'";
        }
        static constexpr char kHex[] = "0123456789abcdef";
        return std::string("byte 0x") + kHex[byte >> 4] + kHex[byte & 0xF];
    }

    bool not_an_object(const PathNode& root) {
        const char c = *input_.at(pos_);
        std::string_view phrase;
        if (c == '[') {
            phrase = "an array";
        } else if (c == '"') {
            phrase = "a string";
        } else if (c == '-' || (c >= '0' && c <= '9')) {
            phrase = "a number";
        } else if (starts_with(pos_, "true") || starts_with(pos_, "false")) {
            phrase = "a boolean";
        } else if (starts_with(pos_, "null")) {
            phrase = "null";
        }
        if (!phrase.empty()) {
            return fail(root, "expected a JSON object, got " + std::string(phrase));
        }
        return syntax_error(
            root, "expected well-formed JSON: expected a JSON object, got " + got(pos_), pos_);
    }

    // The offset in the input of a byte of the piece being parsed.
    std::uint64_t text_offset(const char* byte) const {
        return piece_offset_ + static_cast<std::uint64_t>(byte - piece_begin_);
    }

    // The error code of the parser as text, at the place the parser stopped.
    bool malformed(const PathNode& at, simdjson::error_code code) {
        std::uint64_t offset = piece_offset_;
        if (piece_document_ != nullptr) {
            const char* location = nullptr;
            if (piece_document_->current_location().get(location) == simdjson::SUCCESS &&
                location >= piece_begin_) {
                offset = piece_offset_ + static_cast<std::uint64_t>(location - piece_begin_);
            }
        }
        return malformed_at(at, code, offset);
    }

    bool malformed_at(const PathNode& at, simdjson::error_code code, std::uint64_t offset) {
        if (code == simdjson::UTF8_ERROR) {
            return syntax_error(at, "expected valid UTF-8 text", offset);
        }
        if (code == simdjson::UNESCAPED_CHARS) {
            return syntax_error(at,
                                "expected well-formed JSON: a string holds an unescaped control "
                                "character",
                                offset);
        }
        if (code == simdjson::MEMALLOC) {
            return fail(at, "out of memory while parsing");
        }
        if (code == simdjson::CAPACITY) {
            return too_large(at);
        }
        if (offset + 3 <= input_.end() && starts_with_byte_order_mark(offset)) {
            return syntax_error(at, "expected well-formed JSON: got " + got(offset), offset);
        }
        std::string detail = simdjson::error_message(code);
        for (char& c : detail) {
            if (c == '\n' || c == '\r') {
                c = ' ';
            }
        }
        return syntax_error(at, "expected well-formed JSON: " + detail, offset);
    }

    // ---- the structure walk

    std::uint64_t keep() const { return pos_ > 0 ? pos_ - 1 : 0; }

    // The byte at `pos_`, reading more when needed; -1 at the end of the input.
    int peek() {
        while (pos_ >= input_.end()) {
            if (!input_.read_more(keep())) {
                return -1;
            }
        }
        return static_cast<unsigned char>(*input_.at(pos_));
    }

    int skip_blank() {
        int c = peek();
        while (is_blank(c)) {
            ++pos_;
            c = peek();
        }
        return c;
    }

    // Moves `pos_` past the string that starts at it, the value at `at`; `start` - 1 stays held.
    bool skip_string(const PathNode& at) {
        const PathNode root;
        const std::uint64_t start = pos_;
        std::uint64_t offset = pos_ + 1;
        for (;;) {
            while (offset < input_.end()) {
                const char c = *input_.at(offset);
                if (c == '\\') {
                    if (offset + 1 >= input_.end()) {
                        break;
                    }
                    offset += 2;
                    continue;
                }
                ++offset;
                if (c == '"') {
                    pos_ = offset;
                    return true;
                }
            }
            if (offset - start > options_.piece_limit) {
                return too_large(at);
            }
            if (!input_.read_more(start - 1)) {
                return ends_early(root, true);
            }
        }
    }

    // The end of the value that starts at `pos_` (a string, an object, an array or a scalar).
    bool find_value_end(const PathNode& at, std::uint64_t& end) {
        const PathNode root;
        const std::uint64_t start = pos_;
        const int first = peek();
        if (first == '"') {
            if (!skip_string(at)) {
                return false;
            }
            end = pos_;
            pos_ = start;
            return true;
        }
        if (first == ',' || first == '}' || first == ']') {
            return syntax_error(at, "expected well-formed JSON: expected a value, got " + got(pos_),
                                pos_);
        }
        std::uint64_t offset = start;
        int depth = 0;
        bool in_string = false;
        for (;;) {
            const char* stop = input_.at(input_.end());
            const char* p = input_.at(offset);
            while (p < stop) {
                const char c = *p;
                if (in_string) {
                    if (c == '\\') {
                        if (p + 1 >= stop) {
                            break;
                        }
                        p += 2;
                        continue;
                    }
                    in_string = c != '"';
                    ++p;
                    continue;
                }
                if (depth == 0 && p > input_.at(start) &&
                    (is_blank(c) || c == ',' || c == '}' || c == ']') &&
                    (first != '{' && first != '[')) {
                    end = input_.offset_of(p);
                    return true;
                }
                if (c == '"') {
                    in_string = true;
                } else if (c == '{' || c == '[') {
                    ++depth;
                } else if (c == '}' || c == ']') {
                    if (--depth == 0) {
                        end = input_.offset_of(p) + 1;
                        return true;
                    }
                }
                ++p;
            }
            offset = input_.offset_of(p);
            if (offset - start > options_.piece_limit) {
                return too_large(at);
            }
            if (!input_.read_more(start - 1)) {
                if (input_.read_error() != 0) {
                    return read_failed();
                }
                if (depth == 0 && !in_string) {
                    end = offset;  // a scalar that ends with the input
                    return true;
                }
                return ends_early(root, in_string);
            }
        }
    }

    // Parses the value at `pos_` as one piece and hands it to `on_value`; moves past it.
    template <class OnValue>
    bool parse_value(const PathNode& at, OnValue&& on_value) {
        std::uint64_t end = 0;
        if (!find_value_end(at, end)) {
            return false;
        }
        const std::uint64_t start = pos_;
        if (end - start > options_.piece_limit) {
            return too_large(at);
        }
        pos_ = end;
        return parse_piece(start - 1, end, at, true, 0,
                           [&](od::value& value, const PathNode&) { return on_value(value); });
    }

    // Parses the text between `open` and `close` as the elements of an array, the bytes at
    // both ends standing in for its brackets; calls `on_element(value, path)` for each. In a
    // buffer of the input's own the two bytes are changed for the parse and put back after it;
    // text read where it stands is copied first, with the brackets, into a buffer of the reader.
    template <class OnElement>
    bool parse_piece(std::uint64_t open, std::uint64_t close, const PathNode& at, bool single,
                     std::size_t first_index, OnElement&& on_element) {
        const auto length = static_cast<std::size_t>(close - open + 1);
        bool parsed = false;
        if (input_.writable()) {
            char* begin = input_.at(open);
            char* end = input_.at(close);
            const char saved_open = *begin;
            const char saved_close = *end;
            *begin = '[';
            *end = ']';
            parsed = parse_elements(begin, length, input_.room_at(open), open, at, single,
                                    first_index, on_element);
            *begin = saved_open;
            *end = saved_close;
        } else {
            if (copy_room_ < length + kSlack) {
                copy_room_ = std::max(length + kSlack, 2 * copy_room_);
                copy_ = make_buffer(copy_room_);
            }
            // The bytes between the two: `close` may be the end of the input, past its last byte.
            char* begin = copy_.get();
            begin[0] = '[';
            std::memcpy(begin + 1, input_.at(open + 1), length - 2);
            begin[length - 1] = ']';
            parsed = parse_elements(begin, length, copy_room_, open, at, single, first_index,
                                    on_element);
        }
        piece_document_ = nullptr;
        return parsed;
    }

    template <class OnElement>
    bool parse_elements(const char* begin, std::size_t length, std::size_t room,
                        std::uint64_t offset, const PathNode& at, bool single,
                        std::size_t first_index, OnElement& on_element) {
        const PathNode root;
        const simdjson::padded_string_view text(begin, length, room);
        od::document document;
        piece_begin_ = begin;
        piece_offset_ = offset;
        if (auto code = parser_.iterate(text).get(document)) {
            // The parser's first pass names one of the faults of the piece; the first of them in
            // the text is the one reported, so that the error does not depend on the piece.
            const std::string_view piece(begin, length);
            const std::size_t bad_text = first_invalid_utf8(piece);
            const std::size_t bad_string = first_unescaped_control(piece);
            std::size_t fault = 0;
            if (bad_text < length || bad_string < length) {
                code = bad_text <= bad_string ? simdjson::UTF8_ERROR : simdjson::UNESCAPED_CHARS;
                fault = std::min(bad_text, bad_string);
            }
            return malformed_at(root, code, offset + std::min(fault, length - 1));
        }
        piece_document_ = &document;
        od::array array;
        if (const auto code = document.get_array().get(array)) {
            return malformed(at, code);
        }
        std::size_t index = first_index;
        for (auto element_result : array) {
            const PathNode path = single ? at : element_of(at, index);
            od::value element;
            if (const auto code = std::move(element_result).get(element)) {
                return malformed(path, code);
            }
            if (!on_element(element, path)) {
                return false;
            }
            ++index;
        }
        if (single && index == first_index) {
            return syntax_error(at, "expected well-formed JSON: expected a value", offset + 1);
        }
        return true;
    }

    // Reads the array whose "[" is at `pos_` in runs of elements; moves past it.
    template <class OnElement>
    bool read_runs(const PathNode& at, OnElement&& on_element) {
        return read_runs_from(at, on_element, pos_, 0);
    }

    // Reads the rest of the array whose "[" is at `array_open` from the "[" or "," at `pos_` on,
    // whose next element is the `first`-th, in runs of elements cut where the splitter finds
    // their ends; moves past it.
    template <class OnElement>
    bool read_runs_from(const PathNode& at, OnElement&& on_element, std::uint64_t array_open,
                        std::size_t first) {
        const PathNode root;
        std::uint64_t run_open = pos_;    // byte before the run's first element
        std::uint64_t separator = pos_;   // the last "[" or "," between elements
        std::size_t first_index = first;  // index of the run's first element
        std::size_t in_run = 0;           // elements of the run ended so far
        run_separators_.clear();
        // Parses the elements ended so far, so that an error the parser finds in them comes
        // before one the scan finds later in the text, whatever the size of the pieces.
        const auto flush = [&] {
            if (in_run == 0) {
                return true;
            }
            if (!parse_run(run_open, separator, at, first_index, on_element)) {
                return false;
            }
            first_index += in_run;
            in_run = 0;
            run_open = separator;
            run_separators_.clear();
            return true;
        };
        PieceSplitter splitter;
        splitter.start(separator, separator == array_open);
        bool direct = in_samples_;  // at a separator with nothing pending: try the plain samples
        for (;;) {
            if (direct) {
                direct = false;
                if (read_plain_elements(separator, first_index)) {
                    return true;
                }
                run_open = separator;
                splitter.start(separator, separator == array_open);
            }
            const Found found =
                splitter.next(input_.at(input_.begin()), input_.begin(), input_.end());
            const std::uint64_t offset = found.offset;
            switch (found.cut) {
                case Cut::NeedsMore:
                    if (offset - run_open > options_.piece_limit &&
                        !end_element(at, offset, run_open, separator, first_index, in_run,
                                     on_element)) {
                        return false;
                    }
                    if (!input_.read_more(run_open)) {
                        return flush() && ends_early(root, splitter.in_string());
                    }
                    break;
                case Cut::Element:
                    if (!end_element(at, offset, run_open, separator, first_index, in_run,
                                     on_element)) {
                        return false;
                    }
                    ++in_run;
                    separator = offset;
                    run_separators_.push_back(offset);
                    if (offset - run_open >= piece_size_) {
                        if (!flush()) {
                            return false;
                        }
                        direct = in_samples_;
                    }
                    break;
                case Cut::LastElement:
                    if (!end_element(at, offset, run_open, separator, first_index, in_run,
                                     on_element)) {
                        return false;
                    }
                    pos_ = offset + 1;
                    return parse_run(run_open, offset, at, first_index, on_element);
                case Cut::EmptyArray:
                    pos_ = offset + 1;
                    return true;
                case Cut::StrayBrace:
                    return flush() &&
                           syntax_error(element_of(at, first_index + in_run + 1),
                                        "expected well-formed JSON: expected ',' or ']' after an "
                                        "array element, got '}'",
                                        offset);
                case Cut::MissingValue:
                    return flush() &&
                           syntax_error(element_of(at, first_index + in_run),
                                        "expected well-formed JSON: expected a value before ','",
                                        offset);
                case Cut::MissingLastValue:
                    return flush() && syntax_error(element_of(at, first_index + in_run),
                                                   "expected well-formed JSON: expected a value "
                                                   "after ',', got ']'",
                                                   offset);
            }
        }
    }

    // Parses the run between `open` and `close`. When the run is refused, its elements are
    // parsed again one at a time and the first refusal among them is the error: what a piece
    // of one element gives, whatever the size of the pieces (the parser reads some faults of a
    // piece, such as invalid text or unbalanced brackets, before any of its elements).
    //
    // In a "samples" array the leading elements of the plain shape are read straight from the
    // bytes first; the parser takes the rest of the run from the first element that is not.
    template <class OnElement>
    bool parse_run(std::uint64_t open, std::uint64_t close, const PathNode& at,
                   std::size_t first_index, OnElement& on_element) {
        if (in_samples_) {
            const std::uint64_t rest = read_plain_samples(open, close, first_index);
            if (rest == close) {
                return true;
            }
            open = rest;
        }
        if (parse_piece(open, close, at, false, first_index, on_element)) {
            return true;
        }
        const auto first = std::upper_bound(run_separators_.begin(), run_separators_.end(), open);
        const auto last = std::lower_bound(first, run_separators_.end(), close);
        if (first == last) {
            return false;  // one element: its error stands
        }
        vek_package::Error refused = std::move(*error);
        const std::optional<std::uint64_t> refused_at = error_offset_;
        std::uint64_t element_open = open;
        std::size_t index = first_index;
        for (auto separator = first;; ++separator) {
            const std::uint64_t element_close = separator == last ? close : *separator;
            error.reset();
            error_offset_.reset();
            if (!parse_piece(element_open, element_close, at, false, index, on_element)) {
                return false;
            }
            if (separator == last) {
                break;
            }
            element_open = element_close;
            ++index;
        }
        error = std::move(refused);
        error_offset_ = refused_at;
        return false;
    }

    // Keeps a run within the limit as an element of it reaches `end`: the elements before it
    // are parsed first when the run would pass the limit, and an element that passes the limit
    // on its own is refused.
    template <class OnElement>
    bool end_element(const PathNode& at, std::uint64_t end, std::uint64_t& run_open,
                     std::uint64_t separator, std::size_t& first_index, std::size_t& in_run,
                     OnElement& on_element) {
        if (end - run_open <= options_.piece_limit) {
            return true;
        }
        if (in_run > 0) {
            if (!parse_run(run_open, separator, at, first_index, on_element)) {
                return false;
            }
            first_index += in_run;
            in_run = 0;
            run_open = separator;
            run_separators_.clear();
        }
        if (end - run_open > options_.piece_limit) {
            return too_large(element_of(at, first_index));
        }
        return true;
    }

    // An array that may be long ("steps", "samples"): in runs when it is one, else the parser
    // words the error about the value found instead.
    template <class OnElement>
    bool read_array_of(const PathNode& at, std::string_view wanted, OnElement&& on_element) {
        if (peek() == '[') {
            return read_runs(at, on_element);
        }
        return parse_value(at, [&](od::value& value) {
            if (!expect_type(value, od::json_type::array, at, wanted)) {
                return false;
            }
            return fail(at, "expected " + std::string(wanted));
        });
    }

    // Reads the name of a field, whose opening quote is at `pos_`, into `name`.
    bool read_key(std::string& name) {
        const PathNode root;
        const std::uint64_t start = pos_;
        if (!skip_string(root)) {
            return false;
        }
        const std::uint64_t end = pos_;
        const std::string_view raw(input_.at(start + 1), static_cast<std::size_t>(end - start - 2));
        const bool plain = std::all_of(raw.begin(), raw.end(), [](char c) {
            return c != '\\' && static_cast<unsigned char>(c) >= 0x20 &&
                   static_cast<unsigned char>(c) < 0x7F;
        });
        if (plain) {
            name.assign(raw);
            return true;
        }
        // Escapes and other bytes: the parser checks and decodes the name.
        return parse_piece(start - 1, end, root, true, 0, [&](od::value& value, const PathNode&) {
            std::string_view text;
            if (const auto code = value.get_string().get(text)) {
                return malformed(root, code);
            }
            name.assign(text);
            return true;
        });
    }

    // Reads the object whose "{" is at `pos_` field by field; `on_field(id, path)` reads the
    // value at `pos_` of the field `id`. Field names must be among `known` and appear once; the
    // names flagged Required must all appear.
    template <typename Id, std::size_t N, class OnField>
    bool read_object(const PathNode& at, const FieldSpec<Id> (&known)[N], OnField&& on_field) {
        static_assert(N <= 16);
        const PathNode root;
        ++pos_;
        std::uint32_t seen = 0;
        std::string name;
        std::string previous_name;
        bool any_field = false;
        int c = skip_blank();
        if (c == '}') {
            ++pos_;
        } else {
            for (;;) {
                if (c != '"') {
                    if (c < 0) {
                        return ends_early(root, false);
                    }
                    return syntax_error(any_field ? field_of(at, previous_name) : at,
                                        "expected well-formed JSON: expected a field name in "
                                        "double quotes, got " +
                                            got(pos_),
                                        pos_);
                }
                if (!read_key(name)) {
                    return false;
                }
                const PathNode path = field_of(at, name);
                std::size_t which = 0;
                if (!claim_field(name, path, known, seen, which)) {
                    return false;
                }
                c = skip_blank();
                if (c != ':') {
                    if (c < 0) {
                        return ends_early(root, false);
                    }
                    return syntax_error(at,
                                        "expected well-formed JSON: expected ':' after a field "
                                        "name, got " +
                                            got(pos_),
                                        pos_);
                }
                ++pos_;
                if (skip_blank() < 0) {
                    return ends_early(root, false);
                }
                if (!on_field(known[which].id, path)) {
                    return false;
                }
                previous_name = name;
                any_field = true;
                c = skip_blank();
                if (c == '}') {
                    ++pos_;
                    break;
                }
                if (c != ',') {
                    if (c < 0) {
                        return ends_early(root, false);
                    }
                    return syntax_error(path,
                                        "expected well-formed JSON: expected ',' or '}' after a "
                                        "field, got " +
                                            got(pos_),
                                        pos_);
                }
                ++pos_;
                c = skip_blank();
            }
        }
        return all_required_seen(at, known, seen);
    }

    bool read_tiles(const PathNode& at) {
        const PathNode root;
        if (peek() != '[') {
            // Not an array: the error names what the value is.
            return parse_value(at, [&](od::value& value) {
                od::json_type type{};
                if (const auto code = value.type().get(type)) {
                    return malformed(at, code);
                }
                return fail(at,
                            "expected an array of tiles, got " + std::string(type_phrase(type)));
            });
        }
        ++pos_;
        int c = skip_blank();
        if (c == ']') {
            ++pos_;
            return true;
        }
        for (std::size_t index = 0;; ++index) {
            const PathNode tile = element_of(at, index);
            c = skip_blank();
            if (c < 0) {
                return ends_early(root, false);
            }
            if (c == ',' || c == ']') {
                return syntax_error(
                    tile, "expected well-formed JSON: expected a value, got " + got(pos_), pos_);
            }
            if (c == '{') {
                if (!read_tile(tile)) {
                    return false;
                }
            } else if (!parse_value(tile, [&](od::value& value) {
                           return expect_type(value, od::json_type::object, tile,
                                              "a tile object") &&
                                  fail(tile, "expected a tile object");
                       })) {
                return false;
            }
            c = skip_blank();
            if (c == ']') {
                ++pos_;
                return true;
            }
            if (c != ',') {
                if (c < 0) {
                    return ends_early(root, false);
                }
                return syntax_error(element_of(at, index + 1),
                                    "expected well-formed JSON: expected ',' or ']' after an "
                                    "array element, got " +
                                        got(pos_),
                                    pos_);
            }
            ++pos_;
        }
    }

    bool read_tile(const PathNode& at) {
        add_tile_event(TileEvent{pieces_held_, true, 0});
        return read_object(at, kTileFields, [&](TileField field, const PathNode& path) {
            if (field == TileField::PhysicalTile) {
                return parse_value(path, [&](od::value& value) {
                    std::uint32_t number = 0;
                    if (!read_u32(value, path, number)) {
                        return false;
                    }
                    add_tile_event(TileEvent{pieces_held_, false, number});
                    return true;
                });
            }
            in_samples_ = true;
            const auto on_sample = [&](od::value& value, const PathNode& sample) {
                return parse_sample(value, sample);
            };
            bool read = false;
            if (parallel_ && peek() == '[') {
                const std::uint64_t array_open = pos_;
                switch (read_samples_in_pieces()) {
                    case Pieces::Read:
                        read = true;
                        break;
                    case Pieces::Rest:
                        // Every piece before is in the store, in the tile begun last.
                        read = read_runs_from(path, on_sample, array_open,
                                              builder_.sample_count() - tile_starts_.back());
                        break;
                    case Pieces::Failed:
                        break;
                }
            } else {
                read = read_array_of(path, "an array of samples", on_sample);
            }
            in_samples_ = false;
            return read;
        });
    }

    bool resolve_pending_steps(const PathNode& root) {
        for (const std::size_t sample : pending_) {
            const std::uint32_t index = builder_.step_index(sample);
            if (index < table_to_store_.size()) {
                builder_.set_step_index(sample, table_to_store_[index]);
                continue;
            }
            const auto tile = static_cast<std::size_t>(
                std::upper_bound(tile_starts_.begin(), tile_starts_.end(), sample) -
                tile_starts_.begin() - 1);
            const PathNode tiles = field_of(root, "tiles");
            const PathNode tile_path = element_of(tiles, tile);
            const PathNode samples = field_of(tile_path, "samples");
            const PathNode sample_path = element_of(samples, sample - tile_starts_[tile]);
            return index_past_table(field_of(sample_path, "step"), index);
        }
        return true;
    }

    bool index_past_table(const PathNode& at, std::uint64_t index) {
        return fail(at, "expected an index into \"steps\" (below " +
                            std::to_string(table_to_store_.size()) + "), got " +
                            std::to_string(index));
    }

    // ---- samples of the plain shape, straight from the bytes

    // Reads the leading elements of the run between `open` and `close` (a "[" or "," and the
    // "," or "]" after its last element) that are samples of the plain shape
    // {"step": N, "start_cycle": A, "end_cycle": B}: these three names in this order, without
    // escapes, each value an unsigned 32-bit integer in its shortest form, a step index inside
    // the table when the table has been read, blanks anywhere between tokens. Adds them as
    // parse_sample would and advances `index` past them. Returns `close` when the whole run was
    // read, else the offset of the "[" or "," before the first element not read: anything else,
    // whether valid or not, is left to the parser, which words every error.
    std::uint64_t read_plain_samples(std::uint64_t open, std::uint64_t close, std::size_t& index) {
        const char* const last = input_.at(close);
        const char* const before = input_.at(open);
        return open + static_cast<std::uint64_t>(read_plain_run(before, last + 1, last, 0, index) -
                                                 before);
    }

    // Reads the plain samples that follow the "[" or "," at `separator` in a "samples" array
    // straight from the input, reading more of it as needed, as long as they come, and advances
    // `index` past them. Returns true when the array's "]" followed the last of them (`pos_` is
    // then past it); otherwise false with `separator` moved to the "[" or "," before the first
    // element not read, which the scan takes from there.
    bool read_plain_elements(std::uint64_t& separator, std::size_t& index) {
        for (;;) {
            const char* const end = input_.at(input_.end());
            const char* const after =
                read_plain_run(input_.at(separator), end, end, kPlainSampleMost, index);
            if (*after == ']') {
                pos_ = input_.offset_of(after) + 1;
                return true;
            }
            separator = input_.offset_of(after);
            if (end - after > kPlainSampleMost || !input_.read_more(separator)) {
                return false;  // an element of another shape, or the end of the input
            }
        }
    }

    // Reads plain samples from the "[" or "," at `before` on, within `end`: each followed, blanks
    // aside, by a "," or a "]", the next read only while the separator before it is short of
    // `stop` and more than `margin` bytes are held past that separator, none after a "]". Adds
    // them (add_plain_sample) and advances `index` past them. Returns the separator after the
    // last sample read, or `before` when none was.
    const char* read_plain_run(const char* before, const char* end, const char* stop,
                               std::ptrdiff_t margin, std::size_t& index) {
        while (before != stop && end - before > margin && *before != ']') {
            std::uint32_t values[3] = {};
            const char* p = read_plain_sample(before + 1, end, values);
            if (p == nullptr) {
                break;
            }
            p = skip_blanks(p, end);
            if (p == end || (*p != ',' && *p != ']') || !add_plain_sample(values)) {
                break;
            }
            ++index;
            before = p;
        }
        return before;
    }

    // Adds a plain sample read from the bytes, step, start and end, as parse_sample would; false
    // when its step index lies outside the table read, an error the parser words.
    bool add_plain_sample(const std::uint32_t (&values)[3]) {
        std::uint32_t step = values[0];
        if (steps_seen_) {
            if (step >= table_to_store_.size()) {
                return false;
            }
            step = table_to_store_[step];
        } else {
            pending_.push_back(builder_.sample_count());
        }
        builder_.add_sample(step, values[1], values[2]);
        return true;
    }

    // Bytes held past a separator before a plain sample is read from it, so that any sample of
    // the writer's shape lies wholly inside them; a longer one (blanks between its tokens) is
    // left to the scan.
    static constexpr std::ptrdiff_t kPlainSampleMost = 128;

    // ---- values inside pieces

    // One sample: the fields in any order; the plain shape {"step": N, "start_cycle": A,
    // "end_cycle": B} is read without the general checks, which word every other case.
    bool parse_sample(od::value& value, const PathNode& at) {
        // Indices into values[] and `seen`, in the order of kSampleFields.
        constexpr auto kStep = static_cast<std::size_t>(SampleField::Step);
        constexpr auto kStart = static_cast<std::size_t>(SampleField::StartCycle);
        constexpr auto kEnd = static_cast<std::size_t>(SampleField::EndCycle);
        od::object object;
        if (const auto code = value.get_object().get(object)) {
            if (!expect_type(value, od::json_type::object, at, "a sample object")) {
                return false;
            }
            return malformed(at, code);
        }
        std::uint32_t values[3] = {};
        std::uint32_t seen = 0;
        std::size_t previous = 3;
        bool step_is_index = true;
        for (auto field_result : object) {
            od::field field;
            if (const auto code = std::move(field_result).get(field)) {
                return malformed(previous < 3 ? field_of(at, kSampleFields[previous].name) : at,
                                 code);
            }
            const od::raw_json_string key = field.key();
            std::size_t which = 3;
            if (key.unsafe_is_equal("step")) {
                which = kStep;
            } else if (key.unsafe_is_equal("start_cycle")) {
                which = kStart;
            } else if (key.unsafe_is_equal("end_cycle")) {
                which = kEnd;
            } else {
                std::string_view name;
                if (const auto code = field.unescaped_key().get(name)) {
                    return malformed(at, code);
                }
                for (std::size_t i = 0; i < 3; ++i) {
                    if (kSampleFields[i].name == name) {
                        which = i;
                    }
                }
                if (which == 3) {
                    return unknown_field(field_of(at, name), kSampleFields);
                }
            }
            const PathNode path = field_of(at, kSampleFields[which].name);
            if ((seen >> which) & 1u) {
                return fail(path, "field given twice; expected it once");
            }
            seen |= 1u << which;
            previous = which;
            od::value field_value = field.value();
            std::uint64_t number = 0;
            if (field_value.get_uint64().get(number) == simdjson::SUCCESS) {
                if (number > std::numeric_limits<std::uint32_t>::max()) {
                    return fail(path, "expected an unsigned 32-bit integer, got " +
                                          std::to_string(number) + " (out of range)");
                }
                values[which] = static_cast<std::uint32_t>(number);
                continue;
            }
            if (which != kStep) {
                if (!read_u32(field_value, path, values[which])) {
                    return false;
                }
                continue;
            }
            if (!parse_sample_step(field_value, path, values[kStep], step_is_index)) {
                return false;
            }
        }
        for (std::size_t i = 0; i < 3; ++i) {
            if (((seen >> i) & 1u) == 0) {
                return fail(field_of(at, kSampleFields[i].name), "missing required field");
            }
        }
        if (step_is_index) {
            if (!steps_seen_) {
                pending_.push_back(builder_.sample_count());
            } else if (values[kStep] >= table_to_store_.size()) {
                return index_past_table(field_of(at, "step"), values[kStep]);
            } else {
                values[kStep] = table_to_store_[values[kStep]];
            }
        }
        builder_.add_sample(values[kStep], values[kStart], values[kEnd]);
        return true;
    }

    // A sample's step that is not a plain index: an inline step record (entered into the table,
    // `index` then holding its store index) or an error.
    bool parse_sample_step(od::value& value, const PathNode& at, std::uint32_t& index,
                           bool& is_table_index) {
        od::json_type type{};
        if (const auto code = value.type().get(type)) {
            return malformed(at, code);
        }
        if (type == od::json_type::object) {
            ProfileStep step;
            if (!parse_step(value, at, step)) {
                return false;
            }
            if (piece_mode_) {
                inline_samples_.push_back(builder_.sample_count());
            }
            index = builder_.add_step(std::move(step));
            is_table_index = false;
            return true;
        }
        if (type != od::json_type::number) {
            return fail(at, "expected an index into \"steps\" or a step object, got " +
                                std::string(type_phrase(type)));
        }
        is_table_index = true;
        return read_u32(value, at, index);
    }
};

// A piece of a "samples" array, the reader that parses it on one of the threads, and what it gave.
// Slots parsed at once by different threads share no cache line.
struct alignas(64) PieceSlot {
    PieceSlot(std::string_view file, const ReadOptions& options, std::size_t piece_size)
        : input(options), reader(input, 2 * std::uint64_t{piece_size}, file, options, piece_size) {}

    // Parses the piece; what it throws is kept in `failure`, for the reading thread.
    void parse() {
        const auto start = std::chrono::steady_clock::now();
        failure = nullptr;
        try {
            parsed = reader.parse_samples_piece(open, close);
        } catch (...) {
            parsed = false;
            failure = std::current_exception();
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    Input input;
    DocumentReader reader;
    std::uint64_t open = 0;           // the "[" or "," before the piece's first element
    std::uint64_t close = 0;          // the "," or "]" after its last one
    std::size_t pin = Input::kNoPin;  // the reader's pin on the bytes, until the piece is parsed
    bool parsed = false;              // the piece's samples are in the reader's piece_store()
    std::exception_ptr failure;       // what the last parse threw
    double seconds = 0;               // the last parse took
};

// Adds the seconds since `start` to `*field` of `timings`, when set.
void add_seconds(ReadTimings* timings, double ReadTimings::*field,
                 std::chrono::steady_clock::time_point start) {
    if (timings != nullptr) {
        timings->*field +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
}

// Gives the run between `open` and `close` to the next piece, where it stands: the input keeps
// it there until the piece is parsed (land).
void DocumentReader::hold_piece(std::uint64_t open, std::uint64_t close) {
    if (pieces_held_ == slots_.size()) {
        slots_.push_back(std::make_unique<PieceSlot>(file_, options_,
                                                     std::min(piece_size_, kParallelPieceMost)));
    }
    PieceSlot& slot = *slots_[pieces_held_];
    slot.input.view(input_.at(open), static_cast<std::size_t>(close - open + 1), open);
    slot.pin = input_.pin();
    if (slot.reader.table_to_store_.size() != table_to_store_.size()) {
        slot.reader.table_to_store_ = table_to_store_;  // the table only grows
    }
    slot.reader.steps_seen_ = steps_seen_;
    slot.open = open;
    slot.close = close;
    ++pieces_held_;
}

std::uint64_t DocumentReader::landed_open(std::size_t piece) const {
    return landing_[piece]->open;
}

// Hands the pieces held, with the tile events met among them, to the batch in flight (there is
// none), for the threads to parse with land() on the reading thread, `threads` in all.
void DocumentReader::launch() {
    assert(!in_flight_);
    std::swap(slots_, flying_);
    std::swap(tile_events_, flying_events_);
    flying_held_ = std::exchange(pieces_held_, 0);
    in_flight_ = true;
    flying_flight_ = hand_over(flying_, flying_held_);
}

std::size_t DocumentReader::hand_over(const std::vector<std::unique_ptr<PieceSlot>>& batch,
                                      std::size_t held) {
    // The flight's batch before landed: no thread reads its pieces any more. Only this thread
    // moves `batches_` on while the read lasts.
    const std::uint64_t handed = batches_.load(std::memory_order_relaxed);
    const std::size_t index = static_cast<std::size_t>(handed % flights_.size());
    Flight& flight = flights_[index];
    flight.pieces.clear();
    for (std::size_t piece = 0; piece < held; ++piece) {
        flight.pieces.push_back(batch[piece].get());
    }
    flight.parsed.store(0);
    flight.claim.store(std::uint64_t{held} << kClaimCount);
    batches_.store(handed + 1);
    if (held < 2) {
        return index;  // this thread parses it in land()
    }
    if (parsers_.empty()) {
        for (std::size_t thread = 1; thread < options_.threads; ++thread) {
            parsers_.emplace_back([this] { run_parser(); });
        }
    }
    batches_.notify_all();
    return index;
}

void DocumentReader::run_parser() {
    std::uint64_t seen = 0;
    for (;;) {
        wait_for_change(batches_, seen);
        seen = batches_.load();
        if (stopping_.load()) {
            return;
        }
        // The batch handed over before the last one, if it is still in flight, then the last.
        parse_flight(flights_[seen % flights_.size()]);
        parse_flight(flights_[(seen + 1) % flights_.size()]);
        input_.read_ahead();
        back_room_ahead(seen);
    }
}

// Backs the store's room ahead of the samples stitched, a part at a time, until it is far enough
// ahead or a batch after `batch` is launched.
void DocumentReader::back_room_ahead(std::uint64_t batch) {
    while (batches_.load(std::memory_order_relaxed) == batch) {
        const std::size_t expected = expected_.load(std::memory_order_relaxed);
        const std::size_t room =
            std::min(room_samples_, expected > room_base_ ? expected - room_base_ : 0);
        std::size_t backed = backed_.load();
        if (backed >= room ||
            room_base_ + backed >= stitched_.load(std::memory_order_relaxed) + kBackedAhead) {
            return;
        }
        if (!backed_.compare_exchange_weak(backed, backed + kBackedAtOnce)) {
            continue;
        }
        const std::size_t count = std::min(kBackedAtOnce, room - backed);
        for (const std::span<std::byte> column : room_) {
            back_memory(
                column.subspan(backed * sizeof(std::uint32_t), count * sizeof(std::uint32_t)));
        }
    }
}

DocumentReader::~DocumentReader() {
    stopping_.store(true);
    batches_.fetch_add(1);
    batches_.notify_all();
}

// Parses pieces of the batch on `flight` until none is left to take, or only one with `one`;
// returns whether it parsed any. A piece taken is one of the batch on the flight: the reading
// thread hands the flight another only once all are parsed.
bool DocumentReader::parse_flight(Flight& flight, bool one) {
    constexpr std::uint64_t kPieceMask = (std::uint64_t{1} << kClaimCount) - 1;
    bool any = false;
    for (;;) {
        const std::uint64_t claimed = flight.claim.fetch_add(1);
        const std::uint64_t piece = claimed & kPieceMask;
        const std::uint64_t pieces = claimed >> kClaimCount;
        if (piece >= pieces) {
            return any;
        }
        flight.pieces[piece]->parse();
        if (flight.parsed.fetch_add(1) + 1 == pieces) {
            flight.parsed.notify_all();
        }
        input_.read_ahead();
        any = true;
        if (one) {
            return true;
        }
    }
}

// Parses what is left of the batch in flight on this thread too, waits for the threads, and
// makes it the batch landed, to be added to the store. While the threads parse its last pieces,
// this thread parses pieces of the batch on `help`, if any. What a piece's parse threw is thrown
// here.
void DocumentReader::finish_flight(Flight* help) {
    const auto start = std::chrono::steady_clock::now();
    Flight& flight = flights_[flying_flight_];
    parse_flight(flight);
    for (std::size_t parsed = flight.parsed.load(); parsed != flying_held_;
         parsed = flight.parsed.load()) {
        if (help == nullptr || !parse_flight(*help, true)) {
            wait_for_change(flight.parsed, parsed);
        }
    }
    in_flight_ = false;
    std::swap(flying_, landing_);
    std::swap(flying_events_, landing_events_);
    landing_held_ = std::exchange(flying_held_, 0);
    for (std::size_t piece = 0; piece < landing_held_; ++piece) {
        PieceSlot& slot = *landing_[piece];
        input_.unpin(std::exchange(slot.pin, Input::kNoPin));
        if (slot.failure) {
            landing_events_.clear();
            std::rethrow_exception(slot.failure);
        }
        if (options_.timings != nullptr) {
            options_.timings->parse_cpu += slot.seconds;
        }
    }
    add_seconds(options_.timings, &ReadTimings::parse, start);
}

// Adds the pieces of the batch landed to the store in order with the tile events between them,
// up to the first that failed; returns how many were added.
std::size_t DocumentReader::stitch_landed() {
    const auto start = std::chrono::steady_clock::now();
    std::size_t event = 0;
    const auto apply_events = [&](std::size_t before_piece) {
        for (;
             event < landing_events_.size() && landing_events_[event].before_piece == before_piece;
             ++event) {
            apply(landing_events_[event]);
        }
    };
    std::size_t piece = 0;
    for (; piece < landing_held_; ++piece) {
        apply_events(piece);
        const PieceSlot& slot = *landing_[piece];
        if (!slot.parsed) {
            break;
        }
        stitch(slot);
    }
    if (piece == landing_held_) {
        apply_events(piece);
    }
    landing_events_.clear();
    add_seconds(options_.timings, &ReadTimings::stitch, start);
    return piece;
}

// Adds the samples of a parsed piece to the tile begun last: its inline steps enter the table in
// the piece's order, which is the order they were met in.
void DocumentReader::stitch(const PieceSlot& slot) {
    const ProfileStore& piece = slot.reader.piece_store();
    const std::size_t base = builder_.sample_count();
    step_map_.clear();
    for (const ProfileStep& step : piece.steps()) {
        step_map_.push_back(builder_.add_step(step));
    }
    // The columns go over whole; only the samples with an inline step get their index mapped.
    const auto indices = piece.step_indices();
    builder_.add_samples(indices, piece.start_cycles(), piece.end_cycles());
    for (const std::size_t sample : slot.reader.inline_samples_) {
        builder_.set_step_index(base + sample, step_map_[indices[sample]]);
    }
    for (const std::size_t sample : slot.reader.pending_) {
        pending_.push_back(base + sample);
    }
    stitched_.store(builder_.sample_count(), std::memory_order_relaxed);
    if (input_size_ > 0 && slot.close > 0) {
        // A little over the samples at this density, so that the last part is backed too.
        const double expected = static_cast<double>(builder_.sample_count()) *
                                static_cast<double>(input_size_) / static_cast<double>(slot.close);
        // No more than the room, which back_room_ahead never passes anyway.
        const auto room_end = static_cast<double>(room_base_ + room_samples_);
        expected_.store(static_cast<std::size_t>(std::min(expected * kExpectedMargin, room_end)),
                        std::memory_order_relaxed);
    }
}

// One read of the input; `rewind` as read_input, `across_arrays` as
// DocumentReader::set_parallel.
vek_package::Result<ProfileStore> read_once(int fd, std::string_view memory, std::uint64_t total,
                                            std::string_view name, const ReadOptions& options,
                                            bool rewind, bool across_arrays, bool& restart) {
    Input input(fd, memory, total, options);
    if (rewind) {
        input.count_lines_on_demand();
        if (options.threads > 1) {
            input.enable_read_ahead();  // a regular file: the parsing threads read ahead
        }
    }
    DocumentReader reader(input, total, name, options);
    reader.set_parallel(options.threads > 1, across_arrays);
    if (total > 0) {
        // Room for the most samples the input can hold: the columns then never move, and
        // pages that stay unused are never touched.
        reader.reserve_samples(static_cast<std::size_t>(total / kSmallestSampleText));
    }
    const auto start = std::chrono::steady_clock::now();
    const ReadTimings before = options.timings != nullptr ? *options.timings : ReadTimings{};
    const bool read = reader.read_document();
    if (options.timings != nullptr && options.threads > 1) {
        ReadTimings& timings = *options.timings;
        timings.walk +=
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() -
            (timings.parse - before.parse) - (timings.stitch - before.stitch);
    }
    if (!read) {
        restart = reader.needs_restart();
        return reader.take_error();
    }
    return reader.finish();
}

// Reads the input. `rewind` is true when it can be read again from its start (text in memory or
// a regular file): a read on several threads may then hold pieces past the end of their array,
// and when one of them fails the input is read again on one thread, which words the error.
vek_package::Result<ProfileStore> read_input(int fd, std::string_view memory, std::uint64_t total,
                                             std::string_view name, const ReadOptions& options,
                                             bool rewind) {
    try {
        bool restart = false;
        vek_package::Result<ProfileStore> result =
            read_once(fd, memory, total, name, options, rewind, rewind, restart);
        if (!restart) {
            return result;
        }
        if (fd >= 0 && lseek(fd, 0, SEEK_SET) != 0) {
            return detail::input_error(vek_package::ErrorCode::Io,
                                       std::string("cannot read: ") + std::strerror(errno), name);
        }
        ReadOptions one_thread = options;
        one_thread.threads = 1;
        return read_once(fd, memory, total, name, one_thread, rewind, false, restart);
    } catch (const std::bad_alloc&) {
        return detail::input_error(vek_package::ErrorCode::Io,
                                   "out of memory while reading the profile", name);
    }
}

class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ > STDERR_FILENO) {
            close(fd_);
        }
    }
    int get() const { return fd_; }

  private:
    int fd_;
};

vek_package::Error read_failure(const std::string& name, std::string_view doing, int code) {
    return detail::input_error(vek_package::ErrorCode::Io,
                               std::string(doing) + ": " + std::strerror(code), name);
}

vek_package::Result<vek_package::ProfileReport> report_of(
    vek_package::Result<ProfileStore>&& result) {
    if (!result.ok()) {
        return std::move(result).error();
    }
    try {
        return vek_package::report_from_store(result.value());
    } catch (const std::bad_alloc&) {
        return vek_package::make_error(vek_package::ErrorCode::Io,
                                       "out of memory while reading the profile");
    }
}

}  // namespace

std::string error_line(const vek_package::Error& error) {
    std::string line;
    append_printable(line, error.file);
    line += ": ";
    if (!error.location.empty()) {
        line += error.location;
        line += ": ";
    }
    append_printable(line, error.message);
    if (error.line > 0) {
        line += " (line " + std::to_string(error.line) + ", column " +
                std::to_string(error.column) + ")";
    }
    return line;
}

vek_package::Result<ProfileStore> parse_profile_store(std::string_view text,
                                                      std::string_view name_for_errors,
                                                      const ReadOptions& options) {
    return read_input(-1, text, text.size(), name_for_errors, options, true);
}

vek_package::Result<ProfileStore> read_profile_store(const std::string& path,
                                                     const ReadOptions& options) {
    const bool standard_input = path == "-";
    const std::string name = standard_input ? "standard input" : path;
    const FileDescriptor fd(standard_input ? STDIN_FILENO
                                           : open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) {
        return read_failure(name, "cannot open", errno);
    }
    struct stat status {};
    if (fstat(fd.get(), &status) != 0) {
        return read_failure(name, "cannot read", errno);
    }
    if (S_ISDIR(status.st_mode)) {
        return read_failure(name, "cannot read", EISDIR);
    }
    std::uint64_t size = 0;
    // A regular file read from its start can be read again (standard input may be one read
    // from elsewhere).
    bool rewind = false;
    if (S_ISREG(status.st_mode)) {
        size = static_cast<std::uint64_t>(status.st_size);
        posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
        rewind = lseek(fd.get(), 0, SEEK_CUR) == 0;
    }
    return read_input(fd.get(), {}, size, name, options, rewind);
}

vek_package::Result<vek_package::ProfileReport> parse_profile(std::string_view text,
                                                              std::string_view name_for_errors) {
    vek_package::Result<vek_package::ProfileReport> result =
        report_of(parse_profile_store(text, name_for_errors));
    if (!result.ok() && result.error().file.empty()) {
        vek_package::Error error = std::move(result).error();
        error.file = name_for_errors;
        return error;
    }
    return result;
}

vek_package::Result<vek_package::ProfileReport> read_profile_file(const std::string& path) {
    vek_package::Result<vek_package::ProfileReport> result = report_of(read_profile_store(path));
    if (!result.ok() && result.error().file.empty()) {
        vek_package::Error error = std::move(result).error();
        error.file = path == "-" ? "standard input" : path;
        return error;
    }
    return result;
}

}  // namespace vek_profile_io
