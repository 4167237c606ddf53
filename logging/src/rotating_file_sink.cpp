#include "quor/logging/rotating_file_sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include <spdlog/common.h>

namespace quor::logging {
namespace {

bool present(const std::string& name) {
    struct stat info {};
    return ::lstat(name.c_str(), &info) == 0;
}

// Replaces `target` (when it exists) by `source`.
bool renameFile(const std::string& source, const std::string& target) {
    ::unlink(target.c_str());
    return ::rename(source.c_str(), target.c_str()) == 0;
}

}  // namespace

RotatingFileSink::RotatingFileSink(std::string baseFileName, std::size_t maxSize, std::size_t maxFiles,
                                   bool rotateOnOpen)
    : baseFileName_(std::move(baseFileName)), maxSize_(maxSize), maxFiles_(maxFiles) {
    if (maxSize_ == 0) spdlog::throw_spdlog_ex("rotating sink constructor: max_size arg cannot be zero");
    if (!OpenFile(false)) spdlog::throw_spdlog_ex("Failed opening file " + baseFileName_ + " for writing", errno);
    currentSize_ = FileSize();
    if (rotateOnOpen && currentSize_ > 0) {
        Rotate();
        currentSize_ = 0;
    }
}

RotatingFileSink::~RotatingFileSink() { CloseFile(); }

std::string RotatingFileSink::CalcFileName(const std::string& fileName, std::size_t index) {
    if (index == 0) return fileName;
    const std::size_t dot = fileName.rfind('.');
    const std::size_t slash = fileName.rfind('/');
    // No extension: no dot, a dot first or last, or a dot that only starts
    // the last element (".hidden") or sits in a folder name.
    const bool noExtension = dot == std::string::npos || dot == 0 || dot == fileName.size() - 1 ||
                             (slash != std::string::npos && slash + 1 >= dot);
    if (noExtension) return fileName + "." + std::to_string(index);
    return fileName.substr(0, dot) + "." + std::to_string(index) + fileName.substr(dot);
}

std::optional<std::pair<dev_t, ino_t>> RotatingFileSink::CurrentFileId() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_ == nullptr) return std::nullopt;
    struct stat info {};
    if (::fstat(::fileno(file_), &info) != 0) return std::nullopt;
    return std::make_pair(info.st_dev, info.st_ino);
}

bool RotatingFileSink::OpenFile(bool truncate) {
    CloseFile();
    // Non-blocking only so that a FIFO planted at the name cannot hang the open.
    const int fd = ::open(baseFileName_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
        ::close(fd);
        errno = EPERM;
        return false;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (truncate && ::ftruncate(fd, 0) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    file_ = ::fdopen(fd, "a");
    if (file_ == nullptr) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    return true;
}

void RotatingFileSink::CloseFile() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

std::size_t RotatingFileSink::FileSize() const {
    if (file_ == nullptr) return 0;
    struct stat info {};
    if (::fstat(::fileno(file_), &info) != 0) return 0;
    return static_cast<std::size_t>(info.st_size);
}

// log.ext -> log.1.ext, log.1.ext -> log.2.ext, ..., the oldest is replaced.
void RotatingFileSink::Rotate() {
    CloseFile();
    for (std::size_t i = maxFiles_; i > 0; --i) {
        const std::string source = CalcFileName(baseFileName_, i - 1);
        if (!present(source)) continue;
        const std::string target = CalcFileName(baseFileName_, i);
        if (!renameFile(source, target)) {
            // A second chance for a rename that raced with something else.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            if (!renameFile(source, target)) break;
        }
    }
    // Truncated even when a rename failed, so that the file never grows past
    // its limit.
    OpenFile(true);
}

void RotatingFileSink::sink_it_(const spdlog::details::log_msg& msg) {
    try {
        spdlog::memory_buf_t formatted;
        formatter_->format(msg, formatted);
        std::size_t newSize = currentSize_ + formatted.size();
        if (newSize > maxSize_ && file_ != nullptr) {
            std::fflush(file_);
            if (FileSize() > 0) {
                Rotate();
                newSize = formatted.size();
            }
        }
        if (file_ == nullptr) {
            // The file was lost (a failed rotation); start a fresh one.
            if (!OpenFile(false)) return;
            newSize = FileSize() + formatted.size();
        }
        std::fwrite(formatted.data(), 1, formatted.size(), file_);
        currentSize_ = newSize;
    } catch (...) {
        // The line is lost; the next one tries again.
    }
}

void RotatingFileSink::flush_() {
    if (file_ != nullptr) std::fflush(file_);
}

}  // namespace quor::logging
