// vek-profile-synth: writes a synthetic profile file of any size from the seeded generator that
// the benchmarks use, one tile at a time, so memory stays small whatever the size. The same
// options give the same file, byte for byte. A file is written under a temporary name beside it
// and renamed into place once complete, so a failed or interrupted run leaves no partial file.
// Exit status: 0 success, 1 the output could not be written, 2 bad command line.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <CLI/CLI.hpp>

#include "option_values.h"
#include "output_file.h"
#include "vek_profile_io/profile_writer.h"
#include "vek_synth/synthetic_profile.h"

namespace {

constexpr int kBadCommandLine = 2;

// Sets `out` to the value of a numeric option from `minimum` to `maximum`; fails with
// InvalidArgument otherwise.
template <class T>
vek_package::Status take_number(std::string_view option, const std::string& word,
                                std::uint64_t minimum, std::uint64_t maximum, T& out) {
    const vek_package::Result<std::uint64_t> value =
        vek_profile_cli::parse_unsigned(option, word, maximum);
    if (!value) {
        return value.error();
    }
    if (*value < minimum) {
        return vek_package::make_error(vek_package::ErrorCode::InvalidArgument,
                                       std::string(option) + ": expected a whole number from " +
                                           std::to_string(minimum) + " to " +
                                           std::to_string(maximum) + ", got " + word);
    }
    out = static_cast<T>(*value);
    return {};
}

int run(int argc, char** argv) {
    CLI::App app{"Write a synthetic profile file from the seeded generator.", "vek-profile-synth"};
    std::string samples_word;
    std::string tiles_word;
    std::string seed_word;
    std::string output = "-";
    app.add_option("--samples", samples_word,
                   "Samples in all, 1 to 2^40 (rounded up to a multiple of the tile count)")
        ->type_name("N")
        ->required();
    app.add_option("--tiles", tiles_word, "Tiles, 1 to 2^24 (default 1250)")->type_name("T");
    app.add_option("--seed", seed_word, "Seed of the generator (default 1)")->type_name("S");
    app.add_option("-o,--output", output, "Output file (default -, standard output)")
        ->type_name("FILE");
    const auto usage_error = [](const std::string& message) {
        std::fprintf(stderr, "vek-profile-synth: %s (see vek-profile-synth --help)\n",
                     message.c_str());
        return kBadCommandLine;
    };
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        if (std::fputs(app.help().c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "vek-profile-synth: cannot write the help: %s\n",
                         std::strerror(errno));
            return 1;
        }
        return 0;
    } catch (const CLI::RequiredError& error) {
        return usage_error(error.what());
    } catch (const CLI::ExtrasError& error) {
        const std::string text = error.what();
        return usage_error("unexpected argument " + text.substr(text.find(": ") + 2));
    } catch (const CLI::ParseError& error) {
        return usage_error(error.what());
    }

    vek_synth::SyntheticProfileShape shape;
    std::uint64_t samples = 0;
    vek_package::Status status =
        take_number("--samples", samples_word, 1, std::uint64_t{1} << 40, samples);
    if (status && !tiles_word.empty()) {
        status = take_number("--tiles", tiles_word, 1, std::uint64_t{1} << 24, shape.tiles);
    }
    if (status && !seed_word.empty()) {
        status = take_number("--seed", seed_word, 0, std::numeric_limits<std::uint64_t>::max(),
                             shape.seed);
    }
    if (!status) {
        return usage_error(status.error().message);
    }
    shape = vek_synth::shape_for_samples(samples, shape);

    vek_profile_cli::OutputFile out;
    if (const vek_package::Status opened = out.open(output); !opened) {
        std::fprintf(stderr, "vek-profile-synth: %s\n", opened.error().message.c_str());
        return 1;
    }
    const auto write_all = [&out](const std::string& text) { return out.write(text); };
    // Every tile runs the pool from its first step, so the steps in use, in order of first use,
    // are the first ones of the pool.
    std::vector<vek_package::ProfileStep> steps = vek_synth::synthetic_steps(shape);
    if (steps.size() > shape.samples_per_tile) {
        steps.resize(shape.samples_per_tile);
    }
    bool written = write_all(vek_profile_io::profile_json_head(shape.clock_hz, steps));
    std::string text;
    vek_synth::for_each_synthetic_tile(
        shape, [&](std::uint32_t tile, std::span<const vek_synth::SyntheticSample> drawn) {
            text.clear();
            vek_profile_io::append_profile_json_tile_start(text, tile == 0, tile);
            bool first = true;
            for (const vek_synth::SyntheticSample& sample : drawn) {
                vek_profile_io::append_profile_json_sample(text, first, sample.step,
                                                           sample.start_cycle, sample.end_cycle);
                first = false;
            }
            vek_profile_io::append_profile_json_tile_end(text, !drawn.empty());
            written = written && write_all(text);
        });
    written = written && write_all(vek_profile_io::profile_json_tail(shape.tiles > 0));
    // A failed write shows in close, which then leaves no file behind.
    if (const vek_package::Status closed = out.close(); !closed) {
        std::fprintf(stderr, "vek-profile-synth: %s\n", closed.error().message.c_str());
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
