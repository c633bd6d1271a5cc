/*
 * Writes a result through a stdio stream and moves it into place at the end. The expected order is
 * open, some writes, then close to keep the text or discard to drop it; the destructor discards
 * whatever is still open. A non-empty temporary_ marks the rename route, while standard output and
 * files written in place leave it empty. The first failure is kept in error_number_, stops later
 * writes and makes close report an error instead of renaming. The temporary name is also copied
 * into process-wide state, which lets the signal handler remove the file.
 */
#include "output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace vek_profile_cli {
namespace {

// The temporary file of the open OutputFile, for the signal handler: a fixed buffer, as the
// handler may only make async-signal-safe calls.
char g_temporary[PATH_MAX + 1] = {};
// Tells the handler whether g_temporary names a file to remove. This type can be read and written
// safely around a signal.
volatile std::sig_atomic_t g_temporary_armed = 0;

constexpr int kCleanedSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

extern "C" void remove_temporary_and_reraise(int signal_number) {
    if (g_temporary_armed != 0) {
        ::unlink(g_temporary);
    }
    // With the default action restored, the raised signal ends the process as if it had never been
    // caught, so the parent sees the true cause of death. It is blocked while the handler runs and
    // takes effect on return.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Installs the handler for the signals whose default action ends the process; a signal the
// process was told to ignore stays ignored.
void install_cleanup_handlers() {
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    for (const int signal_number : kCleanedSignals) {
        struct sigaction previous {};
        // A handler that the process had already set for the signal is left alone too.
        if (::sigaction(signal_number, nullptr, &previous) != 0 || previous.sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = remove_temporary_and_reraise;
        sigemptyset(&action.sa_mask);
        ::sigaction(signal_number, &action, nullptr);
    }
}

void arm(const std::string& temporary) {
    // The name must be complete before the flag is set, as a signal may arrive between the two. It
    // fits with its terminator because open refuses names longer than PATH_MAX.
    std::memcpy(g_temporary, temporary.c_str(), temporary.size() + 1);
    g_temporary_armed = 1;
}

void disarm() {
    g_temporary_armed = 0;
}

// The mode a new file gets from fopen: 0666 less the umask.
mode_t new_file_mode() {
    // The umask can only be read by setting it, so it is put back at once. A umask of 022 gives
    // mode 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

std::string directory_of(const std::string& path) {
    // "out.json" gives ".", "/out.json" gives "/" and "a/b/out.json" gives "a/b". The temporary
    // file must share the directory because rename cannot cross file systems.
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

OutputFile::~OutputFile() {
    discard();
}

vek_package::Status OutputFile::open(const std::string& path) {
    path_ = path;
    name_ = path == "-" ? "standard output" : path;
    temporary_.clear();
    bytes_written_ = 0;
    error_number_ = 0;
    if (path == "-") {
        file_ = stdout;
        return {};
    }
    const auto cannot_open = [&](int error_number) -> vek_package::Status {
        return vek_package::make_error(
            vek_package::ErrorCode::Io,
            path + ": cannot open for writing: " + std::strerror(error_number));
    };
    // A link is followed, so that the file it names is replaced, not the link.
    struct stat link_status {};
    if (::lstat(path.c_str(), &link_status) == 0 && S_ISLNK(link_status.st_mode)) {
        char resolved[PATH_MAX];
        if (::realpath(path.c_str(), resolved) != nullptr) {
            path_ = resolved;
        }
    }
    struct stat status {};
    const bool exists = ::stat(path_.c_str(), &status) == 0;
    // A missing file is fine, as it will be created; any other failure to examine the path ends
    // the attempt.
    if (!exists && errno != ENOENT) {
        return cannot_open(errno);
    }
    if (exists && !S_ISREG(status.st_mode)) {
        file_ = std::fopen(path_.c_str(), "wb");
        return file_ != nullptr ? vek_package::Status{} : cannot_open(errno);
    }
    std::string temporary = directory_of(path_) + "/." + base_of(path_) + ".XXXXXX";
    if (temporary.size() > PATH_MAX) {
        return cannot_open(ENAMETOOLONG);
    }
    install_cleanup_handlers();
    // Replaces the XXXXXX in temporary with the name it created, so the string is armed and stored
    // only after this call.
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        return cannot_open(errno);
    }
    arm(temporary);
    temporary_ = temporary;
    // mkstemp creates the file readable by its owner alone. An existing file's permission bits are
    // carried over, so replacing a 0640 file leaves it 0640.
    const mode_t mode = exists ? (status.st_mode & 07777) : new_file_mode();
    if (::fchmod(descriptor, mode) != 0 || (file_ = ::fdopen(descriptor, "wb")) == nullptr) {
        // Saved first, since close and unlink may overwrite errno.
        const int error_number = errno;
        ::close(descriptor);
        ::unlink(temporary_.c_str());
        disarm();
        temporary_.clear();
        return cannot_open(error_number);
    }
    return {};
}

bool OutputFile::write(std::string_view piece) {
    if (file_ == nullptr || error_number_ != 0) {
        return false;
    }
    if (std::fwrite(piece.data(), 1, piece.size(), file_) != piece.size()) {
        // EIO stands in when errno is unset, because zero means no failure in this class.
        error_number_ = errno != 0 ? errno : EIO;
        return false;
    }
    bytes_written_ += piece.size();
    return true;
}

vek_package::Status OutputFile::close() {
    if (file_ == nullptr) {
        return vek_package::make_error(vek_package::ErrorCode::Io, name_ + ": not open");
    }
    const auto note = [&] {
        if (error_number_ == 0) {
            error_number_ = errno != 0 ? errno : EIO;
        }
    };
    // Buffered text may meet a full disk only now, so the results of both the flush and the close
    // decide whether the rename happens. Standard output is flushed but stays open for the
    // process.
    if (std::fflush(file_) != 0) {
        note();
    }
    if (file_ != stdout && std::fclose(file_) != 0) {
        note();
    }
    file_ = nullptr;
    vek_package::Status status;
    if (error_number_ == 0 && !temporary_.empty() &&
        std::rename(temporary_.c_str(), path_.c_str()) != 0) {
        // Recording the rename's failure also makes the cleanup below remove the temporary file.
        error_number_ = errno;
        status = vek_package::make_error(
            vek_package::ErrorCode::Io,
            name_ + ": cannot put the written file in place: " + std::strerror(error_number_));
    } else if (error_number_ != 0) {
        status = vek_package::make_error(vek_package::ErrorCode::Io,
                                         name_ + ": cannot write: " + std::strerror(error_number_));
    }
    if (!temporary_.empty()) {
        if (error_number_ != 0) {
            ::unlink(temporary_.c_str());
        }
        disarm();
        temporary_.clear();
    }
    return status;
}

void OutputFile::discard() {
    if (file_ == nullptr) {
        return;
    }
    // Text already sent to standard output or to a file written in place is not taken back.
    if (file_ != stdout) {
        std::fclose(file_);
    }
    file_ = nullptr;
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        disarm();
        temporary_.clear();
    }
}

}  // namespace vek_profile_cli
