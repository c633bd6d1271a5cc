/*
 * Runs the vek-profile executable as a child process and collects its exit status, standard output
 * and standard error. The three public runners all go through spawn_tool, which sets up the
 * redirections, feeds the input pipe if there is one, waits for the child and then reads what it
 * wrote. Output goes to files, so the child cannot stall on a full output pipe while the parent is
 * still writing its input.
 */
#include "run_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace vek_profile_cli::testing {
namespace {

std::string slurp_and_remove(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    std::remove(path.c_str());
    return text.str();
}

// The file is left in place, because the redirections in spawn_tool open it without O_CREAT.
std::string temporary_file() {
    char name[] = "/tmp/vek-profile-run-XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) {
        throw std::runtime_error("cannot create a temporary file");
    }
    close(fd);
    return name;
}

}  // namespace

namespace {

// `input_fd` serves as a switch: a negative value connects standard input to /dev/null, any other
// makes a new pipe whose read end replaces it.
ToolRun spawn_tool(const std::vector<std::string>& arguments, int input_fd,
                   const std::vector<std::string>& chunks, int pause_ms,
                   const std::string& output_path = {}) {
    const std::string tool = VEK_PROFILE_TOOL;
    const std::string out_path = output_path.empty() ? temporary_file() : output_path;
    const std::string err_path = temporary_file();
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(tool.c_str()));
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int writer = -1;
    if (input_fd < 0) {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    } else {
        int fds[2];
        if (pipe(fds) != 0) {
            throw std::runtime_error("cannot create a pipe");
        }
        posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
        // If the child kept a copy of the write end, it would not see the end of its own input.
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        input_fd = fds[0];
        writer = fds[1];
    }
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_TRUNC, 0);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_TRUNC, 0);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (writer >= 0) {
        close(input_fd);
        // A tool that exits before reading everything would otherwise kill the test process with
        // SIGPIPE; ignored, the write fails and the loop gives up on the chunk. The setting lasts
        // for the rest of the process.
        std::signal(SIGPIPE, SIG_IGN);
        for (std::size_t i = 0; i < chunks.size() && spawned == 0; ++i) {
            if (i > 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(pause_ms));
            }
            const std::string& chunk = chunks[i];
            std::size_t written = 0;
            while (written < chunk.size()) {
                const ssize_t count = write(writer, chunk.data() + written, chunk.size() - written);
                if (count <= 0) {
                    break;
                }
                written += static_cast<std::size_t>(count);
            }
        }
        // This must come before waitpid: a tool reading to the end of its input does not exit
        // until the pipe is closed.
        close(writer);
    }
    ToolRun run;
    if (spawned == 0) {
        int wait_status = 0;
        if (waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status)) {
            run.status = WEXITSTATUS(wait_status);
        }
    }
    // A path given by the caller stays the caller's: it is neither read nor removed.
    if (output_path.empty()) {
        run.out = slurp_and_remove(out_path);
    }
    run.err = slurp_and_remove(err_path);
    return run;
}

}  // namespace

ToolRun run_tool(const std::vector<std::string>& arguments) {
    return spawn_tool(arguments, -1, {}, 0);
}

ToolRun run_tool_with_input(const std::vector<std::string>& arguments,
                            const std::vector<std::string>& chunks, int pause_ms) {
    return spawn_tool(arguments, 0, chunks, pause_ms);
}

ToolRun run_tool_into(const std::vector<std::string>& arguments, const std::string& output_path) {
    return spawn_tool(arguments, -1, {}, 0, output_path);
}

std::string example(const std::string& name) {
    return std::string(VEK_EXAMPLES_DIR) + "/" + name;
}

TemporaryFile::TemporaryFile(const std::string& text) : path_(temporary_file()) {
    // The temporary stream closes at the end of the statement, so the text is on file when the
    // constructor returns.
    std::ofstream(path_, std::ios::binary) << text;
}

TemporaryFile::~TemporaryFile() {
    std::remove(path_.c_str());
}

}  // namespace vek_profile_cli::testing
