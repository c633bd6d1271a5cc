// Replays saved fuzz inputs through a target without libFuzzer, so that ordinary builds check the
// committed corpus and every regression input on each test run. Arguments are files or
// directories (every regular file directly inside, in name order). Fails when nothing was replayed:
// an empty or missing corpus would otherwise pass without checking anything.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::filesystem::path> inputs_of(const std::filesystem::path& argument) {
    std::vector<std::filesystem::path> inputs;
    if (std::filesystem::is_directory(argument)) {
        for (const auto& entry : std::filesystem::directory_iterator(argument)) {
            if (entry.is_regular_file()) {
                inputs.push_back(entry.path());
            }
        }
        std::sort(inputs.begin(), inputs.end());
    } else if (std::filesystem::is_regular_file(argument)) {
        inputs.push_back(argument);
    }
    return inputs;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t replayed = 0;
    for (int i = 1; i < argc; ++i) {
        const auto inputs = inputs_of(argv[i]);
        if (inputs.empty()) {
            std::cerr << "no inputs in " << argv[i] << "\n";
            return 1;
        }
        for (const auto& path : inputs) {
            std::ifstream file(path, std::ios::binary);
            const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)),
                                                  std::istreambuf_iterator<char>());
            if (!file.good() && !file.eof()) {
                std::cerr << "cannot read " << path << "\n";
                return 1;
            }
            std::cerr << "replaying " << path.filename().string() << " (" << bytes.size()
                      << " bytes)\n";
            // In a block of exactly its size, as the fuzzer hands it over: a read past the
            // input's end then meets the address sanitizer rather than a vector's spare room.
            const auto exact = std::make_unique_for_overwrite<std::uint8_t[]>(bytes.size());
            std::copy(bytes.begin(), bytes.end(), exact.get());
            LLVMFuzzerTestOneInput(exact.get(), bytes.size());
            ++replayed;
        }
    }
    if (replayed == 0) {
        std::cerr << "usage: " << argv[0] << " INPUT_FILE_OR_DIRECTORY...\n";
        return 1;
    }
    std::cerr << "replayed " << replayed << " inputs, every property held\n";
    return 0;
}
