// Running checks on the runner's own threads (--force-run-in-process): no isolation, so a check
// that crashes, aborts or exits ends the whole run. What a check writes through std::cout,
// std::cerr and std::clog is captured per thread; what it writes to the descriptors directly
// (printf, write) goes straight through.
#pragma once

#include <mutex>
#include <streambuf>
#include <string>

#include "check_runner/check.h"
#include "judge.h"

namespace check_runner::internal {

// Sends what each thread writes through the standard streams to the string that thread captures
// into, or to the original stream buffer when it captures nothing, for its lifetime. One at a
// time; construct it before the check threads start and destroy it after they end.
class StreamCapture {
  public:
    StreamCapture();
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;
    ~StreamCapture();

  private:
    class ThreadBuffer : public std::streambuf {
      public:
        ThreadBuffer(std::streambuf* original, std::mutex& mutex);

      protected:
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* text, std::streamsize count) override;
        int sync() override;

      private:
        std::streambuf* original_;
        std::mutex& mutex_;
    };

    std::mutex mutex_;  // serialises writes that go through to the original buffers
    ThreadBuffer out_, err_, log_;
    std::streambuf* saved_out_ = nullptr;
    std::streambuf* saved_err_ = nullptr;
    std::streambuf* saved_log_ = nullptr;
};

// Runs the check's entry on the calling thread. With `capture`, what the thread writes through
// the standard streams while a StreamCapture is installed lands in the result's output; without,
// a failure message is written to standard error, as a child process would.
ChildResult run_in_process(const CheckDescriptor& check, bool capture);

}  // namespace check_runner::internal
