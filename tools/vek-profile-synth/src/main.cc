// vek-profile-synth: writes a synthetic profile file of any size from the seeded generator that
// the benchmarks use, one tile at a time, so memory stays small whatever the size. The same
// options give the same file, byte for byte. Exit status: 0 success, 1 the output could not be
// written, 2 bad command line.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "vek_bench/synthetic_profile.h"
#include "vek_profile_io/profile_writer.h"

namespace {

bool write_all(std::FILE* stream, const std::string& text) {
    return std::fwrite(text.data(), 1, text.size(), stream) == text.size();
}

int run(int argc, char** argv) {
    CLI::App app{"Write a synthetic profile file from the seeded generator.", "vek-profile-synth"};
    std::uint64_t samples = 0;
    std::uint32_t tiles = vek_bench::SyntheticProfileShape{}.tiles;
    std::uint64_t seed = 1;
    std::string output = "-";
    app.add_option("--samples", samples,
                   "Samples in all (rounded up to a multiple of the tile count)")
        ->required()
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{1} << 40));
    app.add_option("--tiles", tiles, "Tiles (default 1250)")
        ->check(CLI::Range(std::uint32_t{1}, std::uint32_t{1} << 24));
    app.add_option("--seed", seed, "Seed of the generator (default 1)");
    app.add_option("-o,--output", output, "Output file (default -, standard output)")
        ->type_name("FILE");
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::fputs(app.help().c_str(), stdout);
        return 0;
    } catch (const CLI::ParseError& error) {
        std::fprintf(stderr, "vek-profile-synth: %s (see vek-profile-synth --help)\n",
                     error.what());
        return 2;
    }

    vek_bench::SyntheticProfileShape shape;
    shape.tiles = tiles;
    shape.seed = seed;
    shape = vek_bench::shape_for_samples(samples, shape);

    std::FILE* out = stdout;
    if (output != "-") {
        out = std::fopen(output.c_str(), "wb");
        if (out == nullptr) {
            std::fprintf(stderr, "vek-profile-synth: %s: cannot open: %s\n", output.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }
    // Every tile runs the pool from its first step, so the steps in use, in order of first use,
    // are the first ones of the pool.
    std::vector<vek_package::ProfileStep> steps = vek_bench::synthetic_steps(shape);
    if (steps.size() > shape.samples_per_tile) {
        steps.resize(shape.samples_per_tile);
    }
    bool written = write_all(out, vek_profile_io::profile_json_head(shape.clock_hz, steps));
    std::string text;
    vek_bench::for_each_synthetic_tile(
        shape, [&](std::uint32_t tile, std::span<const vek_bench::SyntheticSample> drawn) {
            text.clear();
            vek_profile_io::append_profile_json_tile_start(text, tile == 0, tile);
            bool first = true;
            for (const vek_bench::SyntheticSample& sample : drawn) {
                vek_profile_io::append_profile_json_sample(text, first, sample.step,
                                                           sample.start_cycle, sample.end_cycle);
                first = false;
            }
            vek_profile_io::append_profile_json_tile_end(text, !drawn.empty());
            written = written && write_all(out, text);
        });
    written = written && write_all(out, vek_profile_io::profile_json_tail(shape.tiles > 0));
    written = std::fflush(out) == 0 && written;
    if (output != "-") {
        written = std::fclose(out) == 0 && written;
    }
    if (!written) {
        std::fprintf(stderr, "vek-profile-synth: %s: cannot write: %s\n",
                     output == "-" ? "standard output" : output.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "vek-profile-synth: %s\n", error.what());
        return 1;
    }
}
