// The runner's own writes: straight to a descriptor, so that nothing sits in a buffer while a
// check writes to the same terminal.
#pragma once

#include <unistd.h>

#include <string_view>

namespace check_runner::internal {

// Writes all of `text` to `fd`, going on after interruptions. Returns 0, or the errno of the
// first failed write.
int write_all(int fd, std::string_view text);

// Standard output for the report. The first write error is kept, and later writes do nothing.
struct Console {
    int fd = STDOUT_FILENO;
    int error = 0;

    void write(std::string_view text) {
        if (error == 0) {
            error = write_all(fd, text);
        }
    }
};

}  // namespace check_runner::internal
