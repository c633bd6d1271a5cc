// A file the tool writes a result into (`-o FILE`), piece by piece. A file that could not be
// written to the end is removed again when it is a regular file, so a failed run leaves no
// truncated result behind; other files (a pipe, /dev/null) are written as they are.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace vek_profile_cli {

class OutputFile {
  public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile();

    // Opens (creates or truncates) `path`; false with `error` set when it cannot.
    bool open(const std::string& path, std::string& error);
    // Appends `piece`; false once anything failed.
    bool write(std::string_view piece);
    // Flushes and closes; false with `error` set when any write failed (the file is then removed
    // when it is a regular file).
    bool close(std::string& error);
    // Closes and removes a regular file without an error (the result is not wanted after all).
    void discard();

  private:
    std::FILE* file_ = nullptr;
    std::string path_;
    int error_number_ = 0;  // errno of the first failure
};

}  // namespace vek_profile_cli
