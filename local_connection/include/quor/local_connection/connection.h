#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "quor/local_connection/log.h"

namespace quor::local_connection {

// Completion code of one frame read or write. Values other than the named ones
// are system error numbers (errno) passed on unchanged.
enum class ErrorCode : std::int32_t {
    Success = 0,
    WriteIncomplete = 1,  // a payload write moved fewer bytes than the frame's length field
    BufferTooLarge = 2,   // an incoming length field is above the maximum buffer size
    Disconnected = 3,     // the peer is gone (end of stream, broken pipe, reset)
};

// The completion code of a finished socket read or write. Codes are told apart
// by category: the end of stream (asio's misc category), a broken pipe and a
// reset connection are Disconnected; other system errors pass on their number;
// an error of any other category becomes EIO, so that its bare number can
// never be mistaken for one of the named codes.
ErrorCode toErrorCode(const std::error_code& error) noexcept;

// What is known about the process at the other end of a pipe.
struct PeerInfo {
    std::optional<std::uint64_t> processId;
    // Creation time of that process in 100-nanosecond ticks since 1970-01-01 UTC.
    std::optional<std::int64_t> startTime;
    // Full path of its executable; present but empty when it could not be read.
    std::optional<std::filesystem::path> imagePath;
    bool isSigned = false;
    std::string description;
};

// One open pipe connection: reads and writes length-prefixed frames (a 32-bit
// little-endian byte count, then the payload). Always held as a shared_ptr.
class Connection {
public:
    using ReadCallback = std::function<void(ErrorCode, const std::vector<std::uint8_t>&)>;
    using WriteCallback = std::function<void(ErrorCode)>;

    // Attach sinks before reading and writing: the log is not locked.
    virtual void addLogSink(std::unique_ptr<Log::SinkInterface> sink) = 0;
    // Reads one frame; `onRead` is called exactly once. The bytes handed to it
    // are valid during the call only. Keep at most one read pending.
    virtual void asyncRead(const ReadCallback& onRead) = 0;
    // Queues one frame; `onWritten` is called exactly once, on the io thread.
    // Throws std::runtime_error("Cannot write buffers larger than configured
    // maximum size") when the payload is above the maximum.
    virtual void asyncWrite(const std::vector<std::uint8_t>& bytes, const WriteCallback& onWritten) = 0;
    // Closes the pipe once, whatever the number of calls and threads.
    virtual void close() = 0;
    virtual std::string peerDescription() = 0;
    virtual PeerInfo peerInfo() = 0;
    virtual ~Connection();
};

}  // namespace quor::local_connection
