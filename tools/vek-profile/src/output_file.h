// A file the tool writes a result into (`-o FILE`), piece by piece, that is never seen
// half-written. A regular file (or one that does not exist yet) is written as a temporary file
// beside it, ".NAME.XXXXXX" in the same directory, and renamed over it only once the whole text
// is written and flushed: a run that fails, is interrupted or is killed leaves the file as it was
// (or absent). On SIGINT, SIGTERM, SIGHUP and SIGPIPE the temporary file is removed before the
// process ends; after SIGKILL it stays, under its hidden name. "-" is standard output; other
// files (a pipe, a terminal, /dev/null) are written in place, as they cannot be replaced.
// One OutputFile may be open at a time in a process.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "vek_package/result.h"

namespace vek_profile_cli {

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Opens `path` for writing as described above; fails with Io ("PATH: cannot open for
    // writing: REASON") when it cannot.
    vek_package::Status open(const std::string& path);
    // Appends `piece`; false once anything failed.
    bool write(std::string_view piece);
    // Flushes, closes and puts the text in place; fails with Io when any step failed, or when the
    // file is not open (the temporary file is then removed and `path` left as it was).
    vek_package::Status close();
    // Closes and removes the temporary file without an error (the result is not wanted after
    // all); `path` is left as it was.
    void discard();

    // Bytes handed to `write` so far.
    std::uint64_t bytes_written() const { return bytes_written_; }
    // The name used in messages: the path, or "standard output" for "-".
    const std::string& name() const { return name_; }

  private:
    std::FILE* file_ = nullptr;
    std::string path_;       // the final name
    std::string temporary_;  // the name written to, when the text is renamed into place
    std::string name_;
    std::uint64_t bytes_written_ = 0;
    int error_number_ = 0;  // errno of the first failure
};

}  // namespace vek_profile_cli
