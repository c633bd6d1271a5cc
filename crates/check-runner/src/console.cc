/*
 * Loops over write until the whole text is out, dropping the part already written after each short
 * write.
 */
#include "console.h"

#include <cerrno>

namespace check_runner::internal {

int write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

}  // namespace check_runner::internal
