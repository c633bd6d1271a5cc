// vek_profile._core: the engine behind the Python package. Loads profiles into stores, runs the
// analyses with the GIL released, and hands their results back as columns (numpy arrays that own
// their data, and lists of texts) for the package to make DataFrames of. Only `Store.columns`
// gives views: read-only arrays over the store's own memory whose base is the store object.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "filter_notes.h"
#include "query_words.h"
#include "vek_profile/calibration.h"
#include "vek_profile/comparison.h"
#include "vek_profile/exchange_report.h"
#include "vek_profile/query.h"
#include "vek_profile/timeline.h"
#include "vek_profile/version.h"
#include "vek_profile_io/calibration_partial_binary.h"
#include "vek_profile_io/profile_binary.h"
#include "vek_profile_io/profile_reader.h"

namespace py = pybind11;

namespace vek_profile_python {
namespace {

using vek_profile_cli::phases_from_words;
using vek_profile_cli::query_from_words;
using vek_profile_cli::QueryWords;
using vek_profile_cli::tiles_from_words;

// `columns` reads the size_t members of StoreTile through uint64_t pointers; with another width
// those arrays would hold wrong values.
static_assert(sizeof(std::size_t) == sizeof(std::uint64_t));

// One loaded profile and the name it was loaded under (for error messages).
struct Store {
    vek_package::ProfileStore store;
    std::string name;
};

// Raises vek_profile.ProfileError for `error`: its message is the command line's error line.
[[noreturn]] void raise_profile_error(const vek_package::Error& error) {
    // The exception class lives in the Python package and is looked up when an error is raised, so
    // this needs the GIL. Callers get here after their released scope has ended.
    const py::object type = py::module_::import("vek_profile._errors").attr("ProfileError");
    // An empty location becomes None. Line and column go together: with a line of 0 or less both
    // are None, so the Python side does not see a made-up position.
    const py::object exception =
        type(vek_profile_io::error_line(error), py::arg("file") = error.file,
             py::arg("location") = error.location.empty() ? py::object(py::none())
                                                          : py::object(py::str(error.location)),
             py::arg("line") = error.line > 0 ? py::object(py::int_(error.line)) : py::none(),
             py::arg("column") = error.line > 0 ? py::object(py::int_(error.column)) : py::none());
    // The error must be set first, because error_already_set takes over the Python error that is
    // pending when it is constructed. PyErr_SetObject takes its own reference, so the local object
    // may go out of scope.
    PyErr_SetObject(type.ptr(), exception.ptr());
    throw py::error_already_set();
}

// Turns a reader's result into a Store, or raises ProfileError. It has to run with the GIL held,
// which is why the loaders call it after the lambda that released the GIL has returned.
Store take_store(vek_package::Result<vek_package::ProfileStore> result, std::string name) {
    if (!result.ok()) {
        raise_profile_error(result.error());
    }
    return Store{std::move(result).value(), std::move(name)};
}

// A tqdm-like bar of a long load on standard error, only when that is a terminal and the load
// has run for half a second; updated at most five times a second from the reading thread, which
// holds no GIL. The last state stays on its line.
class ProgressBar {
  public:
    // Whether to show the bar is settled once, here. The clock starts here too, so the bar should
    // be made just before the load it measures.
    ProgressBar(std::string name, bool wanted)
        : name_(std::move(name)),
          shown_(wanted && isatty(STDERR_FILENO) == 1),
          start_(std::chrono::steady_clock::now()) {}
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;
    // Ends the line only if the bar was drawn, so a quick load leaves no output. This last draw
    // skips the time limits in `update`.
    ~ProgressBar() {
        if (printed_) {
            draw(true);
            std::fputs("\n", stderr);
            std::fflush(stderr);
        }
    }

    void update(std::uint64_t bytes_read, std::uint64_t total_bytes) {
        // The counts are kept before the early returns, so that the last draw in the destructor
        // shows the newest figures even when the updates just before it were held back.
        bytes_ = bytes_read;
        total_ = total_bytes;
        if (!shown_) {
            return;
        }
        const auto now = std::chrono::steady_clock::now();
        // Both limits must have passed. An update at 0.4 s draws nothing, one at 0.5 s draws, and
        // the next draw comes at 0.7 s at the earliest.
        if (now - start_ < std::chrono::milliseconds(500) ||
            now - last_ < std::chrono::milliseconds(200)) {
            return;
        }
        last_ = now;
        printed_ = true;
        draw(false);
    }

  private:
    void draw(bool done) {
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
        const double megabytes = static_cast<double>(bytes_) / 1e6;
        // snprintf cuts what does not fit and still ends the text with a NUL, so a very long name
        // costs the figures at the end of the line and does not overrun the buffer.
        char line[256];
        // A total of 0 stands for an unknown size. There is no fraction to compute then, and
        // dividing would be by zero, so the other branch prints the amount and speed alone.
        if (total_ > 0) {
            const double fraction =
                done ? 1.0
                     : std::min(1.0, static_cast<double>(bytes_) / static_cast<double>(total_));
            constexpr int kWidth = 20;
            // The fraction is rounded down to whole marks: 30 of 120 MB is 0.25, which gives 5 of
            // 20 marks and 25%. The resize below fills the rest with spaces so the bar keeps its
            // width.
            const int filled = static_cast<int>(fraction * kWidth);
            std::string bar(static_cast<std::size_t>(filled), '#');
            bar.resize(kWidth, ' ');
            std::snprintf(line, sizeof line,
                          "\rloading %s: %3d%%|%s| %.1f/%.1f MB [%.1fs, %.1f MB/s]", name_.c_str(),
                          static_cast<int>(std::lround(fraction * 100)), bar.c_str(), megabytes,
                          static_cast<double>(total_) / 1e6, seconds,
                          seconds > 0 ? megabytes / seconds : 0.0);
        } else {
            std::snprintf(line, sizeof line, "\rloading %s: %.1f MB [%.1fs, %.1f MB/s]",
                          name_.c_str(), megabytes, seconds,
                          seconds > 0 ? megabytes / seconds : 0.0);
        }
        std::fputs(line, stderr);
        // The line starts with a carriage return and overwrites the previous one. This sequence
        // clears from the cursor to the end of the line, so nothing of a longer earlier text
        // remains.
        std::fputs("\x1b[K", stderr);
        std::fflush(stderr);
    }

    std::string name_;
    bool shown_;
    bool printed_ = false;
    std::uint64_t bytes_ = 0;
    std::uint64_t total_ = 0;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_{};
};

// Loads a profile file, or standard input for "-". The replaced name is used for the bar, and for
// the Store; the reader gets the path as it was given.
Store load_path(const std::string& path, bool progress) {
    const std::string name = path == "-" ? "standard input" : path;
    // The lambda sets how long the GIL is released. Locals are destroyed in reverse order, so the
    // bar finishes its line first and the GIL is taken back last, before take_store may raise a
    // Python error.
    vek_package::Result<vek_package::ProfileStore> result = [&] {
        py::gil_scoped_release release;
        ProgressBar bar(name, progress);
        vek_profile_io::ReadOptions options;
        // The callback refers to the local bar, which is declared before `options` and therefore
        // outlives it.
        options.on_progress = [&](std::uint64_t read, std::uint64_t total) {
            bar.update(read, total);
        };
        return vek_profile_io::read_profile_store(path, options);
    }();
    return take_store(std::move(result), name);
}

// Gives a view into the Python bytes object without copying. It is valid as long as that object
// lives; the callers hold it as a parameter for the whole call. Bytes objects do not change, so
// the view can be read with the GIL released, but it must be taken with the GIL held. The size is
// asked for as well, so zero bytes inside the data are kept.
std::string_view bytes_view(const py::bytes& data) {
    char* buffer = nullptr;
    Py_ssize_t size = 0;
    if (PyBytes_AsStringAndSize(data.ptr(), &buffer, &size) != 0) {
        throw py::error_already_set();
    }
    return {buffer, static_cast<std::size_t>(size)};
}

Store load_text(const py::bytes& data, const std::string& name, bool progress) {
    const std::string_view text = bytes_view(data);
    vek_package::Result<vek_package::ProfileStore> result = [&] {
        py::gil_scoped_release release;
        ProgressBar bar(name, progress);
        vek_profile_io::ReadOptions options;
        options.on_progress = [&](std::uint64_t read, std::uint64_t total) {
            // The whole text is in memory, so its size stands in when the reader reports no total,
            // and the bar can still show a percentage.
            bar.update(read, total == 0 ? text.size() : total);
        };
        return vek_profile_io::parse_profile_store(text, name, options);
    }();
    return take_store(std::move(result), name);
}

// Reads the form that `to_binary` writes. There is no progress bar; `name` becomes the name of the
// store and is passed to the reader as well.
Store from_binary(const py::bytes& data, const std::string& name) {
    const std::string_view bytes = bytes_view(data);
    vek_package::Result<vek_package::ProfileStore> result = [&] {
        py::gil_scoped_release release;
        return vek_profile_io::read_profile_binary(bytes, name);
    }();
    return take_store(std::move(result), name);
}

// The serialising runs without the GIL into a C++ string, and the Python object is created from it
// once the GIL is held again. The data therefore exists twice for a moment.
py::bytes to_binary(const Store& store) {
    std::string bytes;
    {
        py::gil_scoped_release release;
        bytes = vek_profile_io::write_profile_binary(store.store);
    }
    return py::bytes(bytes);
}

// A read-only view of `count` values of type T from `data`, `stride` bytes apart, kept alive by
// `base`.
template <class T>
py::array view(const T* data, std::size_t count, std::size_t stride, py::handle base) {
    static const T kNothing{};  // numpy allocates when given no pointer, even for no values
    // Given a base object, pybind11 makes the array use `data` in place and hold a reference to
    // the base; without one it would copy. Strides are in bytes, so value i is read at `data` plus
    // i times `stride`.
    py::array array(py::dtype::of<T>(), {count}, {stride}, data != nullptr ? data : &kNothing,
                    base);
    // pybind11 marks such an array as writeable, so the flag is cleared by hand. Otherwise Python
    // code could change the store's own memory through the view.
    py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return array;
}

// Takes the Python object and not a `const Store&`, because the views need that object as their
// base: an array keeps the store alive even after the caller has dropped it. The first three
// columns have one value per sample, the other three one per tile.
py::dict columns(const py::object& self) {
    const vek_package::ProfileStore& store = self.cast<const Store&>().store;
    const auto tiles = store.tiles();
    // The tile columns each pick one member out of an array of StoreTile structures, so
    // consecutive values lie a whole structure apart.
    constexpr std::size_t kTileStride = sizeof(vek_package::StoreTile);
    py::dict out;
    out["start_cycle"] =
        view(store.start_cycles().data(), store.sample_count(), sizeof(std::uint32_t), self);
    out["end_cycle"] =
        view(store.end_cycles().data(), store.sample_count(), sizeof(std::uint32_t), self);
    out["step"] =
        view(store.step_indices().data(), store.sample_count(), sizeof(std::uint32_t), self);
    // Without tiles there may be no element whose member address could be taken, so a null pointer
    // is passed and `view` puts its own placeholder there.
    out["physical_tile"] = view(tiles.empty() ? nullptr : &tiles.data()->physical_tile,
                                tiles.size(), kTileStride, self);
    // size_t and uint64_t can be different types of the same width, hence the cast; the
    // static_assert near the top guards the width.
    out["first_sample"] =
        view(tiles.empty() ? nullptr
                           : reinterpret_cast<const std::uint64_t*>(&tiles.data()->first_sample),
             tiles.size(), kTileStride, self);
    out["sample_count"] =
        view(tiles.empty() ? nullptr
                           : reinterpret_cast<const std::uint64_t*>(&tiles.data()->sample_count),
             tiles.size(), kTileStride, self);
    return out;
}

// A new array of `rows.size()` values, `field` of each row.
template <class T, class Rows, class Field>
py::array_t<T> column(const Rows& rows, Field field) {
    // numpy owns this memory and the values are copied in, so the array does not depend on `rows`
    // afterwards.
    py::array_t<T> out(static_cast<py::ssize_t>(rows.size()));
    T* values = out.mutable_data();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The cast narrows without a check, so T has to be wide enough for the field it is used
        // with.
        values[i] = static_cast<T>(field(rows[i]));
    }
    return out;
}

// Like `column`, but for values that are Python objects, such as texts, dicts and lists: `field`
// is called once per row and its result fills that row's slot.
template <class Rows, class Field>
py::list object_column(const Rows& rows, Field field) {
    // The list is created at its full length with empty slots, so each index has to be assigned
    // before the list is handed out, as the loop does.
    py::list out(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        out[i] = field(rows[i]);
    }
    return out;
}

// The entries go in as the map yields them, and a Python dict keeps that order.
py::dict dimensions_dict(const vek_profile::Dimensions& dimensions) {
    py::dict out;
    for (const auto& [name, value] : dimensions) {
        out[py::str(name)] = value;
    }
    return out;
}

// One row per step of the store, in the store's order. The "step" column of `columns` holds
// indices into these rows, so neither may be reordered alone. Unlike that one, this function
// copies everything.
py::dict steps(const Store& self) {
    const std::span<const vek_package::ProfileStep> rows = self.store.steps();
    using vek_package::ProfileStep;
    py::dict out;
    out["kind"] = object_column(
        rows, [](const ProfileStep& s) { return py::str(std::string(kind_label(s.kind))); });
    out["kernel"] = object_column(rows, [](const ProfileStep& s) { return py::str(s.kernel); });
    out["operation"] =
        object_column(rows, [](const ProfileStep& s) { return py::str(s.operation); });
    out["phase"] = column<std::uint32_t>(rows, [](const ProfileStep& s) { return s.phase; });
    out["epoch"] = column<std::uint32_t>(rows, [](const ProfileStep& s) { return s.epoch; });
    out["local_index"] =
        column<std::uint32_t>(rows, [](const ProfileStep& s) { return s.local_index; });
    out["metadata"] = object_column(rows, [](const ProfileStep& s) {
        py::dict entries;  // the first entry of a name, as grouping by metadata reads it
        for (const vek_package::ProfileMetadata& entry : s.metadata) {
            if (!entries.contains(entry.name)) {
                entries[py::str(entry.name)] = entry.value;
            }
        }
        return entries;
    });
    out["exchange_activities"] = object_column(rows, [](const ProfileStep& s) {
        py::list activities;
        for (const vek_package::ProfileExchangeActivity& activity : s.exchange_activities) {
            // Indexed by the numeric value of the activity kind, so the order must match the
            // enumerators and a new kind needs a name here.
            static const char* const kNames[] = {"send", "receive", "partner_busy"};
            py::dict entry;
            entry["kind"] = kNames[static_cast<int>(activity.kind)];
            entry["start_cycle"] = activity.start_cycle;
            entry["end_cycle"] = activity.end_cycle;
            activities.append(entry);
        }
        return activities;
    });
    out["exchange_event_cycles"] =
        column<std::uint32_t>(rows, [](const ProfileStep& s) { return s.exchange_event_cycles; });
    return out;
}

// Every sample's offset and duration on the timeline of a query with `shared_clock`.
py::tuple placement(const Store& self, bool shared_clock) {
    const vek_package::ProfileStore& store = self.store;
    const auto count = static_cast<py::ssize_t>(store.sample_count());
    // Both arrays are allocated, and their raw pointers taken, while the GIL is held. The loop
    // below touches just those pointers and the store, no Python objects, so it can run with the
    // GIL released.
    py::array_t<std::uint64_t> offsets(count);
    py::array_t<std::uint32_t> durations(count);
    std::uint64_t* offset = offsets.mutable_data();
    std::uint32_t* duration = durations.mutable_data();
    {
        py::gil_scoped_release release;
        // Offsets are measured from the cycle origin of the store. Without a shared clock the
        // initial entry span is taken off as well; with one the crop is 0, so that time stays in
        // the offsets.
        const std::uint32_t base = vek_profile::cycle_origin(store);
        const std::uint64_t crop =
            shared_clock ? 0 : vek_profile::initial_sample_entry_span(store, base);
        const auto starts = store.start_cycles();
        const auto ends = store.end_cycles();
        // Starts, ends and both outputs are parallel, one element per sample in the store's order,
        // so the results line up with the sample columns of `columns`.
        for (std::size_t i = 0; i < starts.size(); ++i) {
            const vek_profile::SamplePlacement placed =
                vek_profile::place_cycles(starts[i], ends[i], base, crop);
            offset[i] = placed.offset;
            duration[i] = placed.sample_duration;
        }
    }
    return py::make_tuple(offsets, durations);
}

// Turns a finished report into plain Python data: the header figures as single values, and
// "groups" and "samples" as dicts of equally long columns, where index i is the same row in each.
// Everything is copied, so the report can go away afterwards. It creates Python objects throughout
// and needs the GIL.
py::dict query_result(const vek_profile::QueryReport& report) {
    using vek_profile::GroupSummary;
    using vek_profile::SampleRecord;
    py::dict out;
    out["clock_hz"] = report.clock_hz;
    out["tile_count"] = report.tile_count;
    out["sample_count"] = report.sample_count;
    out["matched_sample_count"] = report.matched_sample_count;
    out["profile_span_cycles"] = report.profile_span_cycles;
    out["profile_span_ms"] = report.profile_span_ms;
    // An offset that was not asked for is None, which keeps it apart from an offset of 0.
    out["at_offset"] = report.at_offset ? py::object(py::int_(*report.at_offset)) : py::none();

    const auto& g = report.groups;
    py::dict groups;
    groups["name"] = object_column(g, [](const GroupSummary& s) { return py::str(s.name); });
    groups["dimensions"] =
        object_column(g, [](const GroupSummary& s) { return dimensions_dict(s.dimensions); });
    groups["sample_count"] =
        column<std::uint64_t>(g, [](const GroupSummary& s) { return s.sample_count; });
    groups["tile_count"] =
        column<std::uint64_t>(g, [](const GroupSummary& s) { return s.tile_count; });
    groups["phase_count"] =
        column<std::uint64_t>(g, [](const GroupSummary& s) { return s.phase_count; });
    groups["phase_cycles"] =
        column<std::uint64_t>(g, [](const GroupSummary& s) { return s.phase_cycles; });
    groups["phase_ms"] = column<double>(g, [](const GroupSummary& s) { return s.phase_ms; });
    groups["work_cycles"] =
        column<std::uint64_t>(g, [](const GroupSummary& s) { return s.work_cycles; });
    groups["average_active_tiles"] =
        column<double>(g, [](const GroupSummary& s) { return s.average_active_tiles; });
    groups["mean_cycles"] = column<double>(g, [](const GroupSummary& s) { return s.mean_cycles; });
    groups["p50_cycles"] =
        column<std::uint32_t>(g, [](const GroupSummary& s) { return s.p50_cycles; });
    groups["p95_cycles"] =
        column<std::uint32_t>(g, [](const GroupSummary& s) { return s.p95_cycles; });
    groups["maximum_cycles"] =
        column<std::uint32_t>(g, [](const GroupSummary& s) { return s.maximum_cycles; });
    groups["first_offset"] =
        column<std::uint64_t>(g, [](const GroupSummary& s) { return s.first_offset; });
    groups["last_offset"] =
        column<std::uint64_t>(g, [](const GroupSummary& s) { return s.last_offset; });
    out["groups"] = groups;

    const auto& r = report.samples;
    py::dict samples;
    samples["physical_tile"] =
        column<std::uint32_t>(r, [](const SampleRecord& s) { return s.physical_tile; });
    samples["offset"] = column<std::uint64_t>(r, [](const SampleRecord& s) { return s.offset; });
    samples["duration"] =
        column<std::uint32_t>(r, [](const SampleRecord& s) { return s.duration; });
    samples["phase"] = column<std::uint32_t>(r, [](const SampleRecord& s) { return s.phase; });
    samples["epoch"] = column<std::uint32_t>(r, [](const SampleRecord& s) { return s.epoch; });
    samples["kind"] = object_column(r, [](const SampleRecord& s) { return py::str(s.kind); });
    samples["operation"] =
        object_column(r, [](const SampleRecord& s) { return py::str(s.operation); });
    samples["kernel"] = object_column(r, [](const SampleRecord& s) { return py::str(s.kernel); });
    // Metadata is a list of name and value pairs here, so repeated names and their order are kept,
    // while `steps` makes a dict with the first entry of each name.
    samples["metadata"] = object_column(r, [](const SampleRecord& s) {
        py::list entries;
        for (const vek_profile::MetadataEntry& entry : s.metadata) {
            py::dict pair;
            pair["name"] = entry.name;
            pair["value"] = entry.value;
            entries.append(pair);
        }
        return entries;
    });
    out["samples"] = samples;
    return out;
}

// Parses the words into a query, or raises ValueError with the parser's message. `run_query` and
// `run_compare` both start with it, so wrong words are refused before any profile is scanned.
vek_profile::Query query_or_raise(const QueryWords& words) {
    auto query = query_from_words(words);
    if (!query) {
        throw py::value_error(query.error().message);
    }
    return std::move(query).value();
}

py::dict run_query(const Store& self, const QueryWords& words) {
    const vek_profile::Query query = query_or_raise(words);
    // Declared outside the released scope, because the report is filled in without the GIL and
    // turned into Python objects after it is back.
    vek_profile::QueryReport report;
    {
        py::gil_scoped_release release;
        report = vek_profile::query(self.store, query);
    }
    return query_result(report);
}

// The header figures of one side of a comparison, under the same keys that `query_result` uses for
// a single report.
py::dict header_dict(const vek_profile::ReportHeader& header) {
    py::dict out;
    out["clock_hz"] = header.clock_hz;
    out["tile_count"] = header.tile_count;
    out["sample_count"] = header.sample_count;
    out["matched_sample_count"] = header.matched_sample_count;
    out["profile_span_cycles"] = header.profile_span_cycles;
    out["profile_span_ms"] = header.profile_span_ms;
    out["at_offset"] = header.at_offset ? py::object(py::int_(*header.at_offset)) : py::none();
    return out;
}

// The figures of one side of every row: a list per figure, None where the side has no group.
py::dict side_columns(const std::vector<vek_profile::GroupComparison>& rows, bool after) {
    using vek_profile::ComparisonStatus;
    using vek_profile::GroupSummary;
    // The status that means this side has no group: on the after side, rows found only before, and
    // the other way round.
    const ComparisonStatus absent =
        after ? ComparisonStatus::BeforeOnly : ComparisonStatus::AfterOnly;
    // The lambda takes a generic field, so one helper serves integers and floating-point figures;
    // py::cast picks the matching Python type. Lists are used because a numeric numpy array could
    // not hold None.
    const auto figure = [&](auto field) {
        py::list out(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const GroupSummary& group = after ? rows[i].after : rows[i].before;
            // The status decides, not the figures: the group of an absent side would otherwise
            // show up as numbers that look measured.
            out[i] = rows[i].status == absent ? py::object(py::none()) : py::cast(field(group));
        }
        return out;
    };
    py::dict out;
    out["sample_count"] = figure([](const GroupSummary& g) { return g.sample_count; });
    out["tile_count"] = figure([](const GroupSummary& g) { return g.tile_count; });
    out["phase_count"] = figure([](const GroupSummary& g) { return g.phase_count; });
    out["phase_cycles"] = figure([](const GroupSummary& g) { return g.phase_cycles; });
    out["phase_ms"] = figure([](const GroupSummary& g) { return g.phase_ms; });
    out["work_cycles"] = figure([](const GroupSummary& g) { return g.work_cycles; });
    out["average_active_tiles"] =
        figure([](const GroupSummary& g) { return g.average_active_tiles; });
    out["mean_cycles"] = figure([](const GroupSummary& g) { return g.mean_cycles; });
    out["p50_cycles"] = figure([](const GroupSummary& g) { return g.p50_cycles; });
    out["p95_cycles"] = figure([](const GroupSummary& g) { return g.p95_cycles; });
    out["maximum_cycles"] = figure([](const GroupSummary& g) { return g.maximum_cycles; });
    out["first_offset"] = figure([](const GroupSummary& g) { return g.first_offset; });
    out["last_offset"] = figure([](const GroupSummary& g) { return g.last_offset; });
    return out;
}

// The differences of each row, for the figures that have one. There is no column for phase_ms,
// average_active_tiles or mean_cycles, although `side_columns` has them.
py::dict change_columns(const std::vector<vek_profile::GroupComparison>& rows) {
    using vek_profile::GroupChange;
    const auto figure = [&](auto field) {
        py::list out(rows.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            // A row without a change gives None, which keeps it apart from a row whose change is
            // 0.
            out[i] = rows[i].change ? py::cast(field(*rows[i].change)) : py::object(py::none());
        }
        return out;
    };
    py::dict out;
    out["sample_count"] = figure([](const GroupChange& c) { return c.sample_count; });
    out["tile_count"] = figure([](const GroupChange& c) { return c.tile_count; });
    out["phase_count"] = figure([](const GroupChange& c) { return c.phase_count; });
    out["phase_cycles"] = figure([](const GroupChange& c) { return c.phase_cycles; });
    out["work_cycles"] = figure([](const GroupChange& c) { return c.work_cycles; });
    out["p50_cycles"] = figure([](const GroupChange& c) { return c.p50_cycles; });
    out["p95_cycles"] = figure([](const GroupChange& c) { return c.p95_cycles; });
    out["maximum_cycles"] = figure([](const GroupChange& c) { return c.maximum_cycles; });
    out["first_offset"] = figure([](const GroupChange& c) { return c.first_offset; });
    out["last_offset"] = figure([](const GroupChange& c) { return c.last_offset; });
    return out;
}

// One query over two profiles, compared as `vek-profile diff` does: both reports whole (no
// limit, no listed samples), rows ordered by the query's sort key, then cut to its limit.
py::dict run_compare(const Store& before, const Store& after, const QueryWords& words) {
    const vek_profile::Query query = query_or_raise(words);
    vek_profile::QueryComparison comparison;
    {
        py::gil_scoped_release release;
        vek_profile::Query whole = query;
        // The limit must not apply to each report alone. With a limit of 1, sides ordered a, b and
        // b, a would keep a from one and b from the other, and both would look one-sided although
        // each is in both profiles.
        whole.limit.reset();
        whole.sample_limit = 0;
        comparison =
            vek_profile::compare_reports(vek_profile::query(before.store, whole),
                                         vek_profile::query(after.store, whole), whole.sort_by);
        // The limit is applied to the joined rows instead. The size check matters, because resize
        // would otherwise add empty rows when there are fewer than the limit.
        if (query.limit && comparison.groups.size() > *query.limit) {
            comparison.groups.resize(*query.limit);
        }
    }
    using vek_profile::GroupComparison;
    // A reference into the local comparison. The columns below copy out of it, so nothing returned
    // points back to it.
    const auto& rows = comparison.groups;
    py::dict groups;
    groups["name"] = object_column(rows, [](const GroupComparison& r) { return py::str(r.name); });
    groups["dimensions"] =
        object_column(rows, [](const GroupComparison& r) { return dimensions_dict(r.dimensions); });
    // Both leaves the switch and reaches the last return, so each path gives a text.
    groups["status"] = object_column(rows, [](const GroupComparison& r) {
        switch (r.status) {
            case vek_profile::ComparisonStatus::BeforeOnly:
                return py::str("before-only");
            case vek_profile::ComparisonStatus::AfterOnly:
                return py::str("after-only");
            case vek_profile::ComparisonStatus::Both:
                break;
        }
        return py::str("both");
    });
    py::dict out;
    out["before"] = header_dict(comparison.before);
    out["after"] = header_dict(comparison.after);
    out["span_change_cycles"] = comparison.span_change_cycles;
    out["groups"] = groups;
    // The two sides and the change are built from the same rows as "groups", after the cut to the
    // limit, so index i is the same group in all four.
    out["before_groups"] = side_columns(rows, false);
    out["after_groups"] = side_columns(rows, true);
    out["change"] = change_columns(rows);
    return out;
}

// Adds the five role counts to an existing dict in place, under the names that the per-step
// columns of `run_exchange` also use.
void add_role_counts(py::dict& out, const vek_profile::ExchangeRoleCycles& cycles) {
    out["send"] = cycles.send;
    out["receive"] = cycles.receive;
    out["simultaneous"] = cycles.simultaneous;
    out["partner_busy"] = cycles.partner_busy;
    out["idle"] = cycles.idle;
}

// Counts the exchange cycles of the chosen tiles, then narrows the result by phase and operation
// text. Tile and phase words are parsed first, tiles before phases, and a bad word raises
// ValueError before the profile is read.
py::dict run_exchange(const Store& self, const std::vector<std::string>& tile_words,
                      const std::vector<std::string>& phase_words,
                      const std::optional<std::string>& operation_contains) {
    auto tiles = tiles_from_words(tile_words);
    if (!tiles) {
        throw py::value_error(tiles.error().message);
    }
    auto phases = phases_from_words(phase_words);
    if (!phases) {
        throw py::value_error(phases.error().message);
    }
    const std::set<std::uint32_t>& tile_set = *tiles;
    const std::set<std::uint32_t>& phase_set = *phases;
    vek_profile::ExchangeReport report;
    {
        py::gil_scoped_release release;
        // The tiles are applied while the report is made; an empty set stands for all of them.
        // Phases and the operation text are applied afterwards to the finished report.
        report = vek_profile::exchange_report(self.store, tile_set);
        vek_profile_cli::ExchangeFilter filter;
        filter.phases = phase_set;
        filter.operation_contains = operation_contains;
        // The filtered report replaces the first one, so the steps, the total and the sample count
        // returned below are all those of the filter's result.
        report = vek_profile_cli::filter_exchange(std::move(report), filter);
    }
    using vek_profile::ExchangeStepCounts;
    const auto& s = report.steps;
    py::dict steps;
    steps["physical_tile"] =
        column<std::uint32_t>(s, [](const ExchangeStepCounts& c) { return c.physical_tile; });
    steps["sample_index"] =
        column<std::uint64_t>(s, [](const ExchangeStepCounts& c) { return c.sample_index; });
    steps["phase"] = column<std::uint32_t>(s, [](const ExchangeStepCounts& c) { return c.phase; });
    steps["operation"] =
        object_column(s, [](const ExchangeStepCounts& c) { return py::str(c.operation); });
    steps["event_cycles"] =
        column<std::uint32_t>(s, [](const ExchangeStepCounts& c) { return c.event_cycles; });
    steps["send"] =
        column<std::uint64_t>(s, [](const ExchangeStepCounts& c) { return c.cycles.send; });
    steps["receive"] =
        column<std::uint64_t>(s, [](const ExchangeStepCounts& c) { return c.cycles.receive; });
    steps["simultaneous"] =
        column<std::uint64_t>(s, [](const ExchangeStepCounts& c) { return c.cycles.simultaneous; });
    steps["partner_busy"] =
        column<std::uint64_t>(s, [](const ExchangeStepCounts& c) { return c.cycles.partner_busy; });
    steps["idle"] =
        column<std::uint64_t>(s, [](const ExchangeStepCounts& c) { return c.cycles.idle; });
    py::dict total;
    total["event_cycles"] = report.total_event_cycles;
    add_role_counts(total, report.total);
    py::dict out;
    // The number of exchange samples left after filtering, not the number of samples in the
    // profile.
    out["sample_count"] = report.steps.size();
    out["samples"] = steps;
    out["total"] = total;
    return out;
}

// Raises vek_profile.CalibrationError with the command line's message.
[[noreturn]] void raise_calibration_error(const std::string& message) {
    const py::object type = py::module_::import("vek_profile._errors").attr("CalibrationError");
    // The temporary exception object lives until the end of this statement, and PyErr_SetObject
    // takes its own reference, so the pending error stays valid.
    PyErr_SetObject(type.ptr(), type(message).ptr());
    throw py::error_already_set();
}

// The fields of a calibration database, as vek_profile.calibrate hands them to the frame.
py::dict database_fields(const vek_profile::CalibrationDatabase& database) {
    using vek_profile::CalibrationMeasurement;
    // Both `run_calibrate` and `finish_partial` return through here, so a database has the same
    // shape whether it was made in one go or from merged partials. The measurements are columns in
    // the database's order.
    const auto& m = database.measurements;
    py::dict measurements;
    measurements["kernel"] =
        object_column(m, [](const CalibrationMeasurement& r) { return py::str(r.key.kernel); });
    measurements["dimensions"] = object_column(
        m, [](const CalibrationMeasurement& r) { return dimensions_dict(r.key.dimensions); });
    measurements["sample_count"] =
        column<std::uint64_t>(m, [](const CalibrationMeasurement& r) { return r.samples; });
    measurements["minimum_cycles"] =
        column<std::uint32_t>(m, [](const CalibrationMeasurement& r) { return r.minimum_cycles; });
    measurements["median_cycles"] =
        column<std::uint32_t>(m, [](const CalibrationMeasurement& r) { return r.median_cycles; });
    measurements["p95_cycles"] =
        column<std::uint32_t>(m, [](const CalibrationMeasurement& r) { return r.p95_cycles; });
    measurements["maximum_cycles"] =
        column<std::uint32_t>(m, [](const CalibrationMeasurement& r) { return r.maximum_cycles; });
    py::dict out;
    out["schema_version"] = database.schema_version;
    out["target"] = database.target;
    out["build_id"] = database.build_id;
    out["clock_hz"] = database.clock_hz;
    out["measurements"] = measurements;
    return out;
}

// Calibrates over loaded profiles in the order given. The work runs without the GIL, and a failure
// is turned into CalibrationError after the lambda has taken the GIL back.
py::dict run_calibrate(const std::vector<const Store*>& profiles, const std::string& target,
                       const std::string& build_id) {
    const vek_package::Result<vek_profile::CalibrationDatabase> result = [&] {
        py::gil_scoped_release release;
        std::vector<vek_package::ProfileStore> stores;
        stores.reserve(profiles.size());
        for (const Store* profile : profiles) {
            // Copies the store: the profiles belong to Python objects, and calibrate_profiles
            // takes a list of stores, not of pointers. The copies are gone when the lambda
            // returns.
            stores.push_back(profile->store);
        }
        return vek_profile::calibrate_profiles(stores, target, build_id);
    }();
    if (!result.ok()) {
        std::string message = "calibration failed: " + result.error().message;
        // For a mismatch the message also names two profiles with their clocks: the first one and
        // the earliest that differs from it. With clocks of 1000, 1000 and 1500 Hz those are the
        // first and the third.
        if (result.error().code == vek_package::ErrorCode::Mismatch) {
            for (const Store* profile : profiles) {
                if (profile->store.clock_hz() != profiles[0]->store.clock_hz()) {
                    message += ": " + profiles[0]->name + " has " +
                               std::to_string(profiles[0]->store.clock_hz()) + " Hz, " +
                               profile->name + " has " + std::to_string(profile->store.clock_hz()) +
                               " Hz";
                    // One differing pair is enough for the message, so later differences are not
                    // listed.
                    break;
                }
            }
        }
        raise_calibration_error(message);
    }
    return database_fields(result.value());
}

// The binary form of the calibration partial of a loaded profile.
py::bytes store_partial(const Store& profile) {
    std::string bytes;
    {
        py::gil_scoped_release release;
        // The partial is made and serialised in one released scope; just the bytes are needed once
        // the GIL is back.
        bytes = vek_profile_io::write_calibration_partial(
            vek_profile::calibration_partial(profile.store));
    }
    return py::bytes(bytes);
}

// The binary form of the calibration partial of the profile file at `path`, and its clock; the
// store is dropped as soon as the partial is made. Raises ProfileError for a file the reader
// refuses.
py::tuple path_partial(const std::string& path) {
    std::string bytes;
    std::uint64_t clock_hz = 0;
    // The lambda returns a status instead of raising, because ProfileError needs the GIL, which is
    // released inside. The store is local to the lambda, so its memory is freed before the bytes
    // are turned into a Python object.
    const vek_package::Status loaded = [&]() -> vek_package::Status {
        py::gil_scoped_release release;
        const vek_package::Result<vek_package::ProfileStore> store =
            vek_profile_io::read_profile_store(path);
        if (!store.ok()) {
            return store.error();
        }
        // The clock has to be read here, while the store still exists. It is returned beside the
        // bytes, so a caller can compare clocks without decoding the partial.
        clock_hz = store->clock_hz();
        bytes = vek_profile_io::write_calibration_partial(vek_profile::calibration_partial(*store));
        return {};
    }();
    if (!loaded.ok()) {
        raise_profile_error(loaded.error());
    }
    return py::make_tuple(py::bytes(bytes), clock_hz);
}

// Reads the partial `bytes` named `name`; raises ProfileError for bytes the reader refuses.
vek_profile::CalibrationPartial read_partial(const std::string& bytes, const std::string& name) {
    vek_package::Result<vek_profile::CalibrationPartial> result =
        vek_profile_io::read_calibration_partial(bytes, name);
    if (!result.ok()) {
        raise_profile_error(result.error());
    }
    return std::move(result).value();
}

// The merge of the partials `partials` (binary forms), in list order, as a binary form; None
// when their clocks differ. `names` name the partials in errors.
py::object merge_partial_bytes(const std::vector<std::string>& partials,
                               const std::vector<std::string>& names) {
    // Checked before anything is read, as the loop uses one index for both lists.
    if (names.size() != partials.size()) {
        throw py::value_error("merge_partials: one name is needed for each partial");
    }
    // The merge starts from a partial of no profiles, so the first real partial goes through the
    // same step as the rest. An empty list gives the binary form of this empty partial, which
    // `finish_partial` then refuses.
    vek_profile::CalibrationPartial merged;
    for (std::size_t i = 0; i < partials.size(); ++i) {
        // Partials are read one at a time, just before they are merged. Bytes the reader refuses
        // raise ProfileError, but if the clocks already differed at an earlier one, None is
        // returned and later partials are not looked at.
        vek_profile::CalibrationPartial partial = read_partial(partials[i], names[i]);
        vek_package::Result<vek_profile::CalibrationPartial> result = [&] {
            // The GIL is released for the merge alone and taken back in each round, because
            // reading the next partial may raise a Python error.
            py::gil_scoped_release release;
            return vek_profile::merge_partials(merged, partial);
        }();
        if (!result.ok()) {
            // The merge fails only when the clocks differ (Mismatch).
            return py::none();
        }
        // The result becomes the left side of the next merge, which keeps the partials in list
        // order.
        merged = std::move(result).value();
    }
    std::string bytes;
    {
        py::gil_scoped_release release;
        bytes = vek_profile_io::write_calibration_partial(merged);
    }
    return py::bytes(bytes);
}

// The database of the partial `bytes`, as vek_profile.calibrate's fields; raises CalibrationError
// for the partial of no profiles.
py::dict finish_partial(const std::string& bytes, const std::string& target,
                        const std::string& build_id) {
    // The bytes come without a file name, so this fixed text names them in a ProfileError. A
    // partial that reads well but cannot be finished raises CalibrationError instead.
    const vek_profile::CalibrationPartial partial = read_partial(bytes, "calibration partial");
    const vek_package::Result<vek_profile::CalibrationDatabase> result =
        vek_profile::finish_calibration(partial, target, build_id);
    if (!result.ok()) {
        raise_calibration_error("calibration failed: " + result.error().message);
    }
    return database_fields(result.value());
}

}  // namespace
}  // namespace vek_profile_python

// Builds the module when Python imports it. The name given here must match the name of the
// extension file, or the import fails. The py::arg names are keyword names for the Python callers,
// so renaming one changes the interface.
PYBIND11_MODULE(_core, m) {
    using namespace vek_profile_python;
    m.doc() = "The compiled engine of vek_profile; use the vek_profile package instead.";
    m.attr("__version__") = std::string(vek_profile::kVersion);

    // No constructor is bound, so Python code gets a Store from the load functions or
    // `from_binary`. Equality compares the profile data alone: the same profile loaded under two
    // names is equal.
    py::class_<Store>(m, "Store", "One loaded profile in its compact store.")
        .def_property_readonly("name", [](const Store& s) { return s.name; })
        .def_property_readonly("clock_hz", [](const Store& s) { return s.store.clock_hz(); })
        .def_property_readonly("tile_count", [](const Store& s) { return s.store.tiles().size(); })
        .def_property_readonly("sample_count",
                               [](const Store& s) { return s.store.sample_count(); })
        .def_property_readonly("memory_bytes",
                               [](const Store& s) { return s.store.memory_bytes(); })
        .def("columns", &columns)
        .def("steps", &steps)
        .def("placement", &placement, py::arg("shared_clock"))
        .def("to_binary", &to_binary)
        .def("__eq__", [](const Store& a, const Store& b) { return a.store == b.store; });

    m.def("load_path", &load_path, py::arg("path"), py::arg("progress"));
    m.def("load_text", &load_text, py::arg("data"), py::arg("name"), py::arg("progress"));
    m.def("from_binary", &from_binary, py::arg("data"), py::arg("name"));
    // Offsets, the limit and the sample count arrive as texts and are parsed with the other words
    // by query_from_words, so this binding does no checking of its own. The keyword is `from_`
    // because `from` is reserved in Python.
    m.def(
        "query",
        [](const Store& store, std::string group_by, std::optional<std::string> metadata_key,
           std::optional<std::string> kind, std::optional<std::string> kernel,
           std::optional<std::string> operation_contains, std::vector<std::string> tiles,
           std::vector<std::string> phases, std::vector<std::string> metadata,
           std::optional<std::string> at_offset, std::optional<std::string> from_offset,
           std::optional<std::string> to_offset, bool shared_clock, std::string sort_by,
           std::optional<std::string> limit, std::string samples) {
            // The values are matched to the fields of QueryWords by position. Several neighbours
            // have the same type, so a swapped pair would still compile and quietly change the
            // query.
            const QueryWords words{std::move(group_by),
                                   std::move(metadata_key),
                                   std::move(kind),
                                   std::move(kernel),
                                   std::move(operation_contains),
                                   std::move(tiles),
                                   std::move(phases),
                                   std::move(metadata),
                                   std::move(at_offset),
                                   std::move(from_offset),
                                   std::move(to_offset),
                                   shared_clock,
                                   std::move(sort_by),
                                   std::move(limit),
                                   std::move(samples)};
            return run_query(store, words);
        },
        py::arg("store"), py::arg("group_by"), py::arg("metadata_key"), py::arg("kind"),
        py::arg("kernel"), py::arg("operation_contains"), py::arg("tile"), py::arg("phase"),
        py::arg("metadata"), py::arg("at_offset"), py::arg("from_"), py::arg("to"),
        py::arg("shared_clock"), py::arg("sort_by"), py::arg("limit"), py::arg("samples"));
    m.def(
        "compare",
        [](const Store& before, const Store& after, std::string group_by,
           std::optional<std::string> metadata_key, std::optional<std::string> kind,
           std::optional<std::string> kernel, std::optional<std::string> operation_contains,
           std::vector<std::string> tiles, std::vector<std::string> phases,
           std::vector<std::string> metadata, std::optional<std::string> at_offset,
           std::optional<std::string> from_offset, std::optional<std::string> to_offset,
           bool shared_clock, std::string sort_by, std::optional<std::string> limit) {
            // The same positions as in "query", except that the last value is fixed: a comparison
            // lists no samples, so the function has no `samples` parameter and passes "0".
            const QueryWords words{std::move(group_by),
                                   std::move(metadata_key),
                                   std::move(kind),
                                   std::move(kernel),
                                   std::move(operation_contains),
                                   std::move(tiles),
                                   std::move(phases),
                                   std::move(metadata),
                                   std::move(at_offset),
                                   std::move(from_offset),
                                   std::move(to_offset),
                                   shared_clock,
                                   std::move(sort_by),
                                   std::move(limit),
                                   "0"};
            return run_compare(before, after, words);
        },
        py::arg("before"), py::arg("after"), py::arg("group_by"), py::arg("metadata_key"),
        py::arg("kind"), py::arg("kernel"), py::arg("operation_contains"), py::arg("tile"),
        py::arg("phase"), py::arg("metadata"), py::arg("at_offset"), py::arg("from_"),
        py::arg("to"), py::arg("shared_clock"), py::arg("sort_by"), py::arg("limit"));
    m.def("exchange", &run_exchange, py::arg("store"), py::arg("tile"), py::arg("phase"),
          py::arg("operation_contains"));
    m.def("calibrate", &run_calibrate, py::arg("stores"), py::arg("target"), py::arg("build_id"));
    // The partial functions work in sequence: `store_partial` or `path_partial` makes the bytes
    // for one profile, `merge_partials` joins them, and `finish_partial` makes the database. What
    // passes between the steps is plain Python bytes, so the steps share no state in this module.
    m.def("store_partial", &store_partial, py::arg("store"));
    m.def("path_partial", &path_partial, py::arg("path"));
    m.def("merge_partials", &merge_partial_bytes, py::arg("partials"), py::arg("names"));
    m.def("finish_partial", &finish_partial, py::arg("partial"), py::arg("target"),
          py::arg("build_id"));
}
