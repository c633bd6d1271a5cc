// Runs the vek-profile executable as a user would and captures what it did.
#pragma once

#include <string>
#include <vector>

namespace vek_profile_cli::testing {

struct ToolRun {
    int status = -1;  // exit status; -1 when the process did not exit normally
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs the tool with `arguments` (without the program name) and no standard input.
ToolRun run_tool(const std::vector<std::string>& arguments);

// Runs the tool with `arguments` and standard input from a pipe, into which `chunks` are written
// in order with `pause_ms` milliseconds before each chunk after the first.
ToolRun run_tool_with_input(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& chunks, int pause_ms = 0);

// Runs the tool with `arguments`, no standard input and standard output into the existing file
// `output_path` (such as /dev/full); `out` stays empty.
ToolRun run_tool_into(const std::vector<std::string>& arguments, const std::string& output_path);

// The path of an example profile.
std::string example(const std::string& name);

// A file holding `text` for the life of the object.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::string& text);
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

}  // namespace vek_profile_cli::testing
