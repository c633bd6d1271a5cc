// vek-profile-load-query-timing FILE REPEATS: loads the profile file REPEATS times into a store
// and runs the default query over it REPEATS times, printing the seconds of each as one JSON
// object ({"load": [...], "query": [...], "samples": N}). The C++ side of the Python package's
// benchmark (bench/python_bench.py), which runs the same steps in the same process layout.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vek_profile/query.h"
#include "vek_profile_io/profile_reader.h"

namespace {

std::string seconds_list(const std::vector<double>& seconds) {
    std::string out = "[";
    for (std::size_t i = 0; i < seconds.size(); ++i) {
        out += (i == 0 ? "" : ", ") + std::to_string(seconds[i]);
    }
    return out + "]";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vek-profile-load-query-timing FILE REPEATS\n");
        return 2;
    }
    const std::string path = argv[1];
    const int repeats = std::atoi(argv[2]);
    using Clock = std::chrono::steady_clock;
    std::vector<double> load;
    std::vector<double> query;
    std::size_t samples = 0;
    for (int i = 0; i < repeats; ++i) {
        const auto start = Clock::now();
        auto result = vek_profile_io::read_profile_store(path);
        load.push_back(std::chrono::duration<double>(Clock::now() - start).count());
        if (!result.ok()) {
            const vek_package::Error& error = result.error();
            std::fprintf(stderr, "%s\n", vek_profile_io::error_line(error).c_str());
            return 1;
        }
        const auto& store = result.value();
        samples = store.sample_count();
        const auto query_start = Clock::now();
        const vek_profile::QueryReport report = vek_profile::query(store, vek_profile::Query{});
        query.push_back(std::chrono::duration<double>(Clock::now() - query_start).count());
        if (report.sample_count != samples) {
            return 1;
        }
    }
    std::printf("{\"load\": %s, \"query\": %s, \"samples\": %zu}\n", seconds_list(load).c_str(),
                seconds_list(query).c_str(), samples);
    return 0;
}
