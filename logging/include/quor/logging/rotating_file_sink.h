#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <spdlog/sinks/base_sink.h>

namespace quor::logging {

// A log file that is rotated by size: when the next line would take the file
// past `maxSize` bytes, log.ext becomes log.1.ext, log.1.ext becomes
// log.2.ext and so on up to log.<maxFiles>.ext (the oldest is dropped), and a
// new empty log.ext is started.
//
// The files live in folders that other users may be able to reach, so a file
// is opened without following a link at its name, created with mode 0600,
// and used only when it is a regular file owned by this process's user.
//
// Never throws while logging: a line that cannot be written is lost and the
// sink tries again with the next one.
class RotatingFileSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Opens (or creates) `baseFileName` for appending. Throws
    // spdlog::spdlog_ex when it cannot be opened or is not a file of ours.
    RotatingFileSink(std::string baseFileName, std::size_t maxSize, std::size_t maxFiles, bool rotateOnOpen);
    ~RotatingFileSink() override;

    // The name of the file with `index`: "dir/log.ext" with index 3 gives
    // "dir/log.3.ext"; index 0 gives the name itself.
    static std::string CalcFileName(const std::string& fileName, std::size_t index);

    const std::string& FileName() const { return baseFileName_; }
    std::size_t MaxSize() const { return maxSize_; }
    std::size_t MaxFiles() const { return maxFiles_; }

    // Device and inode of the file being written; none when no file is open.
    std::optional<std::pair<dev_t, ino_t>> CurrentFileId();

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    // Opens the base file; false with errno set on failure.
    bool OpenFile(bool truncate);
    void CloseFile();
    void Rotate();
    std::size_t FileSize() const;

    const std::string baseFileName_;
    const std::size_t maxSize_;
    const std::size_t maxFiles_;
    std::size_t currentSize_ = 0;
    std::FILE* file_ = nullptr;
};

}  // namespace quor::logging
