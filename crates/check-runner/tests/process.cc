/*
 * Starts a program with its own argument list and environment, reads both of its output streams
 * through pipes until they close, and only then collects its exit status. The child's descriptors
 * are set up by spawn actions, so no code of this process runs in a forked copy. Setup failures
 * are thrown as std::runtime_error, while a program that starts and then fails is reported through
 * the status. The text helpers work on the collected output: one replaces run times, which differ
 * between runs, with fixed text, the other cuts the output into lines.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace check_runner::testing {

ProcessRun run_process(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment) {
    std::vector<std::string> words = {program};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // Pointers are taken only once `words` is complete, since adding to it could move the strings.
    // The vector must outlive the spawn call.
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string variable = *entry;
        bool replaced = false;
        for (const std::string& added : environment) {
            // The name keeps its "=", so "PATH=" matches "PATH=/bin" but not "PATHS=x".
            const std::string name = added.substr(0, added.find('=') + 1);
            replaced = replaced || variable.rfind(name, 0) == 0;
        }
        if (!replaced) {
            variables.push_back(variable);
        }
    }
    for (const std::string& added : environment) {
        // An entry ending in "=" only removes the variable, which the loop above has already done.
        if (added.back() != '=') {
            variables.push_back(added);
        }
    }
    std::vector<char*> envp;
    for (std::string& variable : variables) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);

    int out_pipe[2];
    int err_pipe[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copies made as descriptors
    // 1 and 2 stay open. The parent closes its write ends after the spawn, or it would never see
    // end of file.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    ::posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    pid_t pid = 0;
    const int error =
        ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    // posix_spawn returns the error number itself, so errno is not consulted.
    if (error != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        throw std::runtime_error("cannot start " + program + ": " + std::strerror(error));
    }

    ProcessRun run;
    // Both pipes are watched together. Reading one to its end first could hang: the child would
    // block on the other once that pipe was full.
    pollfd watched[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    int open_count = 2;
    char buffer[65536];
    while (open_count > 0) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (watched[i].fd < 0 || watched[i].revents == 0) {
                continue;
            }
            const ssize_t got = ::read(watched[i].fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            // Zero is end of file. The descriptor becomes -1, which poll ignores, and the loop
            // ends when both are closed.
            if (got <= 0) {
                ::close(watched[i].fd);
                watched[i].fd = -1;
                --open_count;
            } else {
                sinks[i]->append(buffer, static_cast<std::size_t>(got));
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by signal 11 gives 139, as in a shell.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

namespace {

// Replaces every "<prefix>DIGITS.DDDs<suffix>" (with `decimals` digits after the point) by
// `replacement`.
std::string mask_numbers(const std::string& text, const std::string& prefix, int decimals,
                         const std::string& suffix, const std::string& replacement) {
    const auto digit = [&](std::size_t i) {
        return i < text.size() && text[i] >= '0' && text[i] <= '9';
    };
    std::string out;
    std::size_t at = 0;
    while (true) {
        const std::size_t found = text.find(prefix, at);
        if (found == std::string::npos) {
            out.append(text, at, std::string::npos);
            return out;
        }
        std::size_t i = found + prefix.size();
        const std::size_t integer_start = i;
        while (digit(i)) {
            ++i;
        }
        // At least one digit must stand before the point, so a bare "<" in ordinary text is left
        // alone.
        bool matched = i > integer_start && i < text.size() && text[i] == '.';
        if (matched) {
            ++i;
            for (int d = 0; d < decimals && matched; ++d, ++i) {
                matched = digit(i);
            }
            matched = matched && text.compare(i, suffix.size(), suffix) == 0;
        }
        if (matched) {
            out.append(text, at, found - at);
            out += replacement;
            at = i + suffix.size();
        } else {
            // No match: copy up to and including the prefix and search on behind it, so nothing is
            // lost.
            out.append(text, at, found + prefix.size() - at);
            at = found + prefix.size();
        }
    }
}

}  // namespace

std::string mask_times(const std::string& text) {
    // For "finished in 1.23s" the inner call needs exactly two decimals and then "s"; the outer
    // one needs three and "s>".
    return mask_numbers(mask_numbers(text, "finished in ", 2, "s", "finished in T.TTs"), "<", 3,
                        "s>", "<T.TTTs>");
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        // Empty lines in the middle are kept, but a final line end adds none: "a\n\nb\n" gives
        // "a", "" and "b".
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

}  // namespace check_runner::testing
