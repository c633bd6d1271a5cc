#include "output_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace vek_profile_cli {
namespace {

bool is_regular_file(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

}  // namespace

OutputFile::~OutputFile() {
    discard();
}

bool OutputFile::open(const std::string& path, std::string& error) {
    path_ = path;
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        error = path + ": cannot open for writing: " + std::strerror(errno);
        return false;
    }
    return true;
}

bool OutputFile::write(std::string_view piece) {
    if (file_ == nullptr || error_number_ != 0) {
        return false;
    }
    if (std::fwrite(piece.data(), 1, piece.size(), file_) != piece.size()) {
        error_number_ = errno != 0 ? errno : EIO;
        return false;
    }
    return true;
}

bool OutputFile::close(std::string& error) {
    if (file_ == nullptr) {
        error = path_ + ": not open";
        return false;
    }
    if (std::fflush(file_) != 0 && error_number_ == 0) {
        error_number_ = errno != 0 ? errno : EIO;
    }
    if (std::fclose(file_) != 0 && error_number_ == 0) {
        error_number_ = errno != 0 ? errno : EIO;
    }
    file_ = nullptr;
    if (error_number_ != 0) {
        error = path_ + ": cannot write: " + std::strerror(error_number_);
        if (is_regular_file(path_)) {
            std::remove(path_.c_str());
        }
        return false;
    }
    return true;
}

void OutputFile::discard() {
    if (file_ == nullptr) {
        return;
    }
    std::fclose(file_);
    file_ = nullptr;
    if (is_regular_file(path_)) {
        std::remove(path_.c_str());
    }
}

}  // namespace vek_profile_cli
