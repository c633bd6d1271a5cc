// The files that `-o` names are never seen half-written: a run killed while it writes, or whose
// write fails, leaves the file that was there before (or none) and no temporary file; `-o -`
// writes standard output.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "run_tool.h"
#include "vek_package/profile.h"
#include "vek_profile_io/profile_writer.h"

namespace vek_profile_cli::testing {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// A directory of its own for each test, so that a temporary file left behind is seen.
class Directory {
  public:
    Directory() {
        char name[] = "/tmp/vek-profile-output-XXXXXX";
        EXPECT_NE(mkdtemp(name), nullptr);
        path_ = name;
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;
    ~Directory() {
        for (const std::string& name : entries()) {
            std::remove((path_ + "/" + name).c_str());
        }
        rmdir(path_.c_str());
    }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

    // The names in the directory, "." and ".." left out.
    std::vector<std::string> entries() const {
        std::vector<std::string> names;
        if (DIR* directory = opendir(path_.c_str())) {
            while (const dirent* entry = readdir(directory)) {
                const std::string name = entry->d_name;
                if (name != "." && name != "..") {
                    names.push_back(name);
                }
            }
            closedir(directory);
        }
        return names;
    }

  private:
    std::string path_;
};

// Starts the tool with standard input and output on /dev/null and standard error into
// `err_path`. With `file_size_limit` (bytes; 0 for none) the child may write no file past that
// size, and with SIGXFSZ ignored a write past it fails with EFBIG.
pid_t start_tool(const std::vector<std::string>& arguments, const std::string& err_path,
                 rlim_t file_size_limit = 0) {
    const pid_t pid = fork();
    if (pid != 0) {
        return pid;
    }
    const int null_fd = open("/dev/null", O_RDWR);
    const int err_fd = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null_fd, 0);
    dup2(null_fd, 1);
    dup2(err_fd, 2);
    if (file_size_limit > 0) {
        const rlimit limit{file_size_limit, file_size_limit};
        setrlimit(RLIMIT_FSIZE, &limit);
        signal(SIGXFSZ, SIG_IGN);
    }
    std::vector<char*> argv{const_cast<char*>(VEK_PROFILE_TOOL)};
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    execv(VEK_PROFILE_TOOL, argv.data());
    _exit(127);
}

// The exit status, or 128 + the signal that ended the process.
int wait_tool(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A profile whose trace is tens of megabytes: long enough to write that a run can be stopped
// in the middle.
std::string large_profile_text() {
    vek_package::ProfileReport profile;
    profile.clock_hz = 1'000'000'000;
    for (std::uint32_t tile = 0; tile < 4; ++tile) {
        vek_package::TileProfile samples{tile, {}};
        for (std::uint32_t i = 0; i < 25'000; ++i) {
            vek_package::CycleSample sample;
            sample.step.operation = "operation " + std::to_string(i % 50);
            sample.step.kernel = "kernel " + std::to_string(i % 7);
            sample.start_cycle = i * 10;
            sample.end_cycle = i * 10 + 9;
            samples.samples.push_back(sample);
        }
        profile.tiles.push_back(samples);
    }
    return vek_profile_io::write_profile_json(profile);
}

// The size of the hidden temporary file beside `target` in `directory`, or -1 while there is
// none.
long long temporary_size(const Directory& directory, const std::string& target) {
    for (const std::string& name : directory.entries()) {
        if (name.rfind("." + target + ".", 0) == 0) {
            struct stat status {};
            if (stat(directory.file(name).c_str(), &status) == 0) {
                return status.st_size;
            }
        }
    }
    return -1;
}

TEST(OutputFile, AnInterruptedTraceLeavesTheOldFile) {
    const Directory directory;
    const std::string profile = directory.file("large.json");
    write_file(profile, large_profile_text());
    const std::string target = directory.file("trace.json");
    struct Case {
        const char* name;
        int signal_number;
        bool temporary_left;  // only a killed process cannot remove it
    } cases[] = {
        {"killed", SIGKILL, true},
        {"terminated", SIGTERM, false},
        {"interrupted", SIGINT, false},
    };
    for (const Case& c : cases) {
        write_file(target, "the previous trace");
        const pid_t pid = start_tool({"trace", profile, "-o", target}, directory.file("err"));
        // Stop it once the text has started to reach the disk.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (temporary_size(directory, "trace.json") <= 0 &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        ASSERT_GT(temporary_size(directory, "trace.json"), 0) << c.name;
        kill(pid, c.signal_number);
        EXPECT_EQ(wait_tool(pid), 128 + c.signal_number) << c.name;
        EXPECT_EQ(read_file(target), "the previous trace") << c.name;
        EXPECT_EQ(temporary_size(directory, "trace.json") >= 0, c.temporary_left) << c.name;
        for (const std::string& name : directory.entries()) {
            if (name.rfind(".trace.json.", 0) == 0) {
                std::remove(directory.file(name).c_str());
            }
        }
    }
    // Left alone, the same run replaces the file with the whole trace.
    ASSERT_EQ(wait_tool(start_tool({"trace", profile, "-o", target}, directory.file("err"))), 0);
    const std::string trace = read_file(target);
    EXPECT_GT(trace.size(), 10'000'000u);
    EXPECT_EQ(trace.back(), '\n');
    EXPECT_EQ(temporary_size(directory, "trace.json"), -1);
}

TEST(OutputFile, AFailedWriteLeavesTheOldFileOrNone) {
    const std::string tour = example("format_tour.json");
    struct Case {
        const char* name;
        const char* subcommand;
        bool existed;  // a file of that name was there before
    } cases[] = {
        {"trace over a file", "trace", true},
        {"trace of a new file", "trace", false},
        {"report over a file", "report", true},
        {"report of a new file", "report", false},
    };
    for (const Case& c : cases) {
        const Directory directory;
        const std::string target = directory.file("out");
        if (c.existed) {
            write_file(target, "the previous result");
        }
        // Far below the size of either text: the write fails part of the way.
        const pid_t pid =
            start_tool({c.subcommand, tour, "-o", target}, directory.file("err"), 1000);
        EXPECT_EQ(wait_tool(pid), 1) << c.name;
        const std::string err = read_file(directory.file("err"));
        EXPECT_EQ(err.rfind("vek-profile: " + target + ": cannot write: File too large", 0), 0u)
            << c.name << ": " << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << c.name;
        std::remove(directory.file("err").c_str());
        EXPECT_EQ(directory.entries(),
                  c.existed ? std::vector<std::string>{"out"} : std::vector<std::string>{})
            << c.name;
        if (c.existed) {
            EXPECT_EQ(read_file(target), "the previous result") << c.name;
        }
    }
}

TEST(OutputFile, ReplacesTheFileKeepingItsMode) {
    const Directory directory;
    const std::string target = directory.file("report.html");
    write_file(target, "old");
    ASSERT_EQ(chmod(target.c_str(), 0640), 0);
    const ToolRun run = run_tool({"report", example("format_tour.json"), "-o", target});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_file(target).rfind("<!DOCTYPE html>", 0), 0u);
    struct stat status {};
    ASSERT_EQ(stat(target.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(directory.entries(), std::vector<std::string>{"report.html"});

    // Through a symbolic link, the file it names is replaced and the link stays.
    const std::string link = directory.file("link.html");
    ASSERT_EQ(symlink("report.html", link.c_str()), 0);
    write_file(target, "old");
    ASSERT_EQ(run_tool({"report", example("format_tour.json"), "-o", link}).status, 0);
    EXPECT_EQ(read_file(target).rfind("<!DOCTYPE html>", 0), 0u);
    ASSERT_EQ(lstat(link.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    std::vector<std::string> names = directory.entries();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"link.html", "report.html"}));
}

TEST(OutputFile, DashWritesStandardOutput) {
    const std::string tour = example("format_tour.json");
    const Directory directory;
    for (const char* subcommand : {"trace", "report"}) {
        const std::string file = directory.file(std::string(subcommand) + ".out");
        ASSERT_EQ(run_tool({subcommand, tour, "-o", file}).status, 0) << subcommand;
        const ToolRun run = run_tool({subcommand, tour, "-o", "-"});
        EXPECT_EQ(run.status, 0) << subcommand << ": " << run.err;
        EXPECT_EQ(run.err, "") << subcommand;
        EXPECT_EQ(run.out, read_file(file)) << subcommand;
    }
    const ToolRun full = run_tool_into({"trace", tour, "-o", "-"}, "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err.rfind("vek-profile: standard output: cannot write:", 0), 0u) << full.err;
}

}  // namespace
}  // namespace vek_profile_cli::testing
