/*
 * Runs a check's entry on the calling thread and collects what it writes through the standard
 * streams. run_in_process() points a thread-local pointer at its result's string, and the buffers
 * that StreamCapture installs look at that pointer on each write. Capture therefore needs both:
 * the installed buffers and the pointer set on the writing thread.
 */
#include "in_process.h"

#include <unistd.h>

#include <iostream>

#include "check_entry.h"
#include "console.h"

namespace check_runner::internal {
namespace {

// Where the calling thread's stream output goes; null to pass it through.
thread_local std::string* t_captured = nullptr;

}  // namespace

StreamCapture::ThreadBuffer::ThreadBuffer(std::streambuf* original, std::mutex& mutex)
    : original_(original), mutex_(mutex) {}

StreamCapture::ThreadBuffer::int_type StreamCapture::ThreadBuffer::overflow(int_type c) {
    // An eof argument carries no character to write; the answer must differ from eof, since eof
    // would report failure.
    if (traits_type::eq_int_type(c, traits_type::eof())) {
        return traits_type::not_eof(c);
    }
    const char ch = traits_type::to_char_type(c);
    return xsputn(&ch, 1) == 1 ? c : traits_type::eof();
}

std::streamsize StreamCapture::ThreadBuffer::xsputn(const char* text, std::streamsize count) {
    if (t_captured != nullptr) {
        t_captured->append(text, static_cast<std::size_t>(count));
        return count;
    }
    // Only writes to the shared original buffer need the lock; captured text goes to the thread's
    // own string.
    std::lock_guard lock(mutex_);
    return original_->sputn(text, count);
}

int StreamCapture::ThreadBuffer::sync() {
    if (t_captured != nullptr) {
        return 0;
    }
    std::lock_guard lock(mutex_);
    return original_->pubsync();
}

StreamCapture::StreamCapture()
    : out_(std::cout.rdbuf(), mutex_),
      err_(std::cerr.rdbuf(), mutex_),
      log_(std::clog.rdbuf(), mutex_) {
    std::cout.flush();
    saved_out_ = std::cout.rdbuf(&out_);
    saved_err_ = std::cerr.rdbuf(&err_);
    saved_log_ = std::clog.rdbuf(&log_);
}

StreamCapture::~StreamCapture() {
    // The streams outlive this object, so they must stop pointing at its buffers before those are
    // destroyed.
    std::cout.rdbuf(saved_out_);
    std::cerr.rdbuf(saved_err_);
    std::clog.rdbuf(saved_log_);
}

ChildResult run_in_process(const CheckDescriptor& check, bool capture) {
    ChildResult run;
    if (capture) {
        t_captured = &run.output;
    }
    run.entry = run_entry(check);
    // The pointer refers to a string in `run`, so it must not stay set after this call.
    t_captured = nullptr;
    run.finished = true;
    if (!run.entry) {
        if (!capture) {
            write_all(STDERR_FILENO, run.entry.error().message + "\n");
        }
    }
    return run;
}

}  // namespace check_runner::internal
