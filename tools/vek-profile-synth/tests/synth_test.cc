// vek-profile-synth driven by its command line: the file it writes is the generator's profile as
// the profile writer spells it, and reads back into that profile.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vek_profile_io/profile_reader.h"
#include "vek_profile_io/profile_writer.h"
#include "vek_synth/synthetic_profile.h"

namespace {

// Returns the tool's exit status, or -1 when it could not be started or was ended by a signal, so
// -1 can't be mistaken for a status of its own. The arguments are taken by value because argv
// needs writable char pointers, and these strings stay alive until the child has been waited for.
int run_synth(std::vector<std::string> arguments) {
    std::string tool = VEK_PROFILE_SYNTH;
    std::vector<char*> argv{tool.data()};
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The sample count is rounded up to a multiple of the tiles: 300 over 7 tiles gives 43 each, 301
// in all, while 4000 over 5 gives exactly 800 each.
TEST(Synth, WritesTheGeneratorsProfileAsTheWriterDoes) {
    struct Case {
        const char* name;
        std::uint64_t samples;
        std::uint32_t tiles;
        std::uint64_t seed;
    } cases[] = {
        {"fewer samples per tile than distinct steps", 300, 7, 3},
        {"the pool repeated", 4000, 5, 1},
        {"one tile", 10, 1, 9},
    };
    // mkdtemp overwrites the X's in place, so this has to be a writable array and not a pointer to
    // a literal.
    char directory[] = "/tmp/vek-profile-synth-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string path = std::string(directory) + "/synthetic.json";
    for (const Case& c : cases) {
        ASSERT_EQ(
            run_synth({"--samples", std::to_string(c.samples), "--tiles", std::to_string(c.tiles),
                       "--seed", std::to_string(c.seed), "-o", path}),
            0)
            << c.name;
        std::ifstream in(path, std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in),
                               std::istreambuf_iterator<char>()};
        vek_synth::SyntheticProfileShape shape;
        shape.tiles = c.tiles;
        shape.seed = c.seed;
        // Goes through the same shape_for_samples call as the tool, so both sides round the sample
        // count alike.
        const vek_package::ProfileReport expected =
            vek_synth::synthetic_profile(vek_synth::shape_for_samples(c.samples, shape));
        // The tool assembles its text tile by tile, while this writes the whole report at once;
        // comparing the bytes keeps the two paths in step.
        EXPECT_EQ(text, vek_profile_io::write_profile_json(expected)) << c.name;
        const auto read = vek_profile_io::read_profile_file(path);
        ASSERT_TRUE(read.ok()) << c.name;
        EXPECT_EQ(read.value(), expected) << c.name;
    }
    std::remove(path.c_str());
    rmdir(directory);
    // --samples is required, so parsing fails with status 2 before any output is opened.
    EXPECT_EQ(run_synth({"--tiles", "3"}), 2);
}

// A file that can't be opened reads as an empty string, the same as an empty file.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs the tool with standard output into `out_path` and standard error into `err_path`; with
// `file_size_limit` (bytes; 0 for none) no file it writes may grow past that size, and the
// write that would fails.
int run_synth_limited(const std::vector<std::string>& arguments, const std::string& out_path,
                      const std::string& err_path, rlim_t file_size_limit) {
    // fork rather than posix_spawn, because the size limit and signal setting must apply to the
    // child alone; both carry over through execv.
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
        dup2(open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
        if (file_size_limit > 0) {
            const rlimit limit{file_size_limit, file_size_limit};
            setrlimit(RLIMIT_FSIZE, &limit);
            // Going past the limit raises SIGXFSZ, which by default kills the process. Ignored, it
            // lets the write fail with EFBIG, so the tool can report the error and exit with 1.
            signal(SIGXFSZ, SIG_IGN);
        }
        std::vector<char*> argv{const_cast<char*>(VEK_PROFILE_SYNTH)};
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        execv(VEK_PROFILE_SYNTH, argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied
        // from the test process, and 127 differs from the tool's own 0, 1 and 2.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Names starting with a dot are kept, so a hidden temporary file would show up too. Sorting is
// needed because readdir promises no order.
std::vector<std::string> entries(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* listing = opendir(directory.c_str())) {
        while (const dirent* entry = readdir(listing)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                names.push_back(name);
            }
        }
        closedir(listing);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// A write that fails part of the way leaves the file that was there (or none), and no
// temporary file; "-" writes standard output; a bad number is named in the tool's words.
TEST(Synth, NeverLeavesAPartialFile) {
    char directory[] = "/tmp/vek-profile-synth-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string dir = directory;
    const std::string target = dir + "/profile.json";
    const std::string out = dir + "/out";
    const std::string err = dir + "/err";
    const std::vector<std::string> options = {"--samples", "4000", "--tiles", "5", "-o", target};

    EXPECT_EQ(run_synth_limited(options, out, err, 1000), 1);
    EXPECT_EQ(read_file(err), "vek-profile-synth: " + target + ": cannot write: File too large\n");
    // The redirections create err and out themselves; any other name would be a leftover of the
    // failed run.
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"err", "out"}));

    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the tool runs.
    std::ofstream(target) << "the previous profile";
    EXPECT_EQ(run_synth_limited(options, out, err, 1000), 1);
    EXPECT_EQ(read_file(target), "the previous profile");
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"err", "out", "profile.json"}));

    EXPECT_EQ(run_synth_limited(options, out, err, 0), 0);
    const std::string written = read_file(target);
    // Shows that the limit of 1000 bytes used above really does cut this profile short.
    EXPECT_GT(written.size(), 1000u);
    EXPECT_EQ(run_synth_limited({"--samples", "4000", "--tiles", "5", "-o", "-"}, out, err, 0), 0);
    EXPECT_EQ(read_file(out), written);

    // A value below the minimum is refused by take_number in its own words, while one above the
    // maximum, such as 16777217 (2^24 + 1), or one that is no number gets the message of
    // parse_unsigned, which quotes the word.
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    } cases[] = {
        {{"--samples", "0"}, "--samples: expected a whole number from 1 to 1099511627776, got 0"},
        {{"--samples", "10", "--tiles", "16777217"},
         "--tiles: expected an unsigned integer no larger than 16777216, got \"16777217\""},
        {{"--samples", "x"},
         "--samples: expected an unsigned integer no larger than "
         "1099511627776, got \"x\""},
        {{"--samples", "10", "extra"}, "unexpected argument extra"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run_synth_limited(c.arguments, out, err, 0), 2) << c.error;
        EXPECT_EQ(read_file(err), std::string("vek-profile-synth: ") + c.error +
                                      " (see vek-profile-synth --help)\n");
    }
    // rmdir removes only an empty directory, so whatever is left in it goes first.
    for (const std::string& name : entries(dir)) {
        std::remove((dir + "/" + name).c_str());
    }
    rmdir(directory);
}

}  // namespace
