// Reads one profile file and prints its kernels, the one with the most phase cycles first: the
// smallest useful program on the installed vek_profile libraries.
#include <cstdio>

#include "vek_profile/query.h"
#include "vek_profile/version.h"
#include "vek_profile_io/profile_reader.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kernels PROFILE\n");
        return 2;
    }
    vek_package::Result<vek_package::ProfileReport> result =
        vek_profile_io::read_profile_file(argv[1]);
    if (!result.ok()) {
        std::fprintf(stderr, "kernels: %s\n", vek_profile_io::error_line(result.error()).c_str());
        return 1;
    }
    const vek_package::ProfileReport& profile = result.value();
    const vek_profile::QueryReport report = vek_profile::query(profile, vek_profile::Query{});
    std::printf("vek_profile %s: %zu samples, %zu matched\n", vek_profile::kVersion,
                report.sample_count, report.matched_sample_count);
    for (const vek_profile::GroupSummary& group : report.groups) {
        std::printf("%s: %llu phase cycles\n", group.name.c_str(),
                    static_cast<unsigned long long>(group.phase_cycles));
    }
    return 0;
}
