// vek-profile-synth driven by its command line: the file it writes is the generator's profile as
// the profile writer spells it, and reads back into that profile.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "vek_bench/synthetic_profile.h"
#include "vek_profile_io/profile_reader.h"
#include "vek_profile_io/profile_writer.h"

namespace {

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
        vek_bench::SyntheticProfileShape shape;
        shape.tiles = c.tiles;
        shape.seed = c.seed;
        const vek_package::ProfileReport expected =
            vek_bench::synthetic_profile(vek_bench::shape_for_samples(c.samples, shape));
        EXPECT_EQ(text, vek_profile_io::write_profile_json(expected)) << c.name;
        const auto read = vek_profile_io::read_profile_file(path);
        ASSERT_TRUE(std::holds_alternative<vek_package::ProfileReport>(read)) << c.name;
        EXPECT_EQ(std::get<vek_package::ProfileReport>(read), expected) << c.name;
    }
    std::remove(path.c_str());
    rmdir(directory);
    EXPECT_EQ(run_synth({"--tiles", "3"}), 2);
}

}  // namespace
