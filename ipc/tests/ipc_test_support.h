#pragma once

// Helpers of the ipc tests: bounded waits, a scratch pipe folder, a raw
// socket server in this process, pipe and ipc frame bytes, an observer that
// records every event, and a capture of the process log.

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "quor/ipc/observer.h"
#include "quor/local_connection/pipe_path.h"

namespace ipctest {

using Bytes = std::vector<std::uint8_t>;
using Level = quor::local_connection::Log::Level;

// Generous: CI has two cores and runs the tests in parallel.
inline constexpr std::chrono::seconds kWait{20};

inline bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWait) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return done();
}

// A private pipe folder that QPYLON_PIPE_DIR points at for the test.
class ScratchPipeDir {
public:
    ScratchPipeDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "qpylon-ipc-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        ::setenv(std::string(quor::local_connection::kPipeDirectoryVariable).c_str(), path_.c_str(), 1);
    }
    ~ScratchPipeDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
        ::unsetenv(std::string(quor::local_connection::kPipeDirectoryVariable).c_str());
    }

private:
    std::string path_;
};

inline Bytes lengthField(std::uint32_t length) {
    return {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
            static_cast<std::uint8_t>(length >> 16), static_cast<std::uint8_t>(length >> 24)};
}

// A pipe frame: the payload's length, then the payload.
inline Bytes pipeFrame(const Bytes& payload) {
    Bytes bytes(4 + payload.size());
    const Bytes length = lengthField(static_cast<std::uint32_t>(payload.size()));
    std::copy(length.begin(), length.end(), bytes.begin());
    std::copy(payload.begin(), payload.end(), bytes.begin() + 4);
    return bytes;
}

inline Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

inline Bytes join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

inline bool writeAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

inline bool readExact(int fd, std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        pollfd ready{fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kWait).count()));
        if (polled < 0 && errno == EINTR) continue;
        if (polled <= 0) return false;
        const ssize_t n = ::read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// One pipe frame's payload, or nothing on error, end of stream or time-out.
inline std::optional<Bytes> readPipeFrame(int fd) {
    std::uint8_t header[4];
    if (!readExact(fd, header, 4)) return std::nullopt;
    const std::uint32_t length = header[0] | header[1] << 8 | header[2] << 16 |
                                 static_cast<std::uint32_t>(header[3]) << 24;
    Bytes payload(length);
    if (length > 0 && !readExact(fd, payload.data(), payload.size())) return std::nullopt;
    return payload;
}

// Reads and discards until the peer closes; true when it did within the wait.
inline bool waitForEndOfStream(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    std::uint8_t scratch[65536];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 100) <= 0) continue;
        const ssize_t n = ::read(fd, scratch, sizeof scratch);
        if (n == 0) return true;
        if (n < 0 && errno != EINTR && errno != EAGAIN) return true;
    }
    return false;
}

// A listening Unix socket at a pipe's path; closes and unlinks when it goes.
class PipeServer {
public:
    explicit PipeServer(const std::string& pipeName) : path_(quor::local_connection::makePipePath(pipeName)) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path_.size() >= sizeof(address.sun_path)) throw std::runtime_error("socket path too long");
        std::memcpy(address.sun_path, path_.data(), path_.size());
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(fd_, 16) != 0) {
            throw std::runtime_error("cannot listen at " + path_ + ": " + std::strerror(errno));
        }
    }
    ~PipeServer() {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // The next connection, or -1 when none arrived within the wait.
    int accept() {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, static_cast<int>(std::chrono::milliseconds(kWait).count())) <= 0) return -1;
        return ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    std::string path_;
    int fd_ = -1;
};

// A descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_;
};

// One observed event.
struct Event {
    enum class Kind { Open, Received, Sent, Close, Log };
    Kind kind;
    std::string name;
    Bytes bytes;        // Received
    Level level{};      // Log
    std::string text;   // Log
};

// Records every event from any thread; optional hooks run inside the calls.
class Recorder : public quor::ipc::Observer {
public:
    void OnOpen(std::string_view name) override { add({Event::Kind::Open, std::string(name), {}, {}, {}}); }
    void OnMessageReceived(std::string_view name, const Bytes& bytes) override {
        add({Event::Kind::Received, std::string(name), bytes, {}, {}});
        if (onReceived) onReceived(name, bytes);
    }
    void OnMessageSent(std::string_view name) override { add({Event::Kind::Sent, std::string(name), {}, {}, {}}); }
    void OnClose(std::string_view name) override { add({Event::Kind::Close, std::string(name), {}, {}, {}}); }
    void OnLog(std::string_view name, Level level, const std::string& message) override {
        add({Event::Kind::Log, std::string(name), {}, level, message});
    }

    std::vector<Event> events() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    std::vector<Event> of(Event::Kind kind) const {
        std::vector<Event> found;
        for (const Event& e : events())
            if (e.kind == kind) found.push_back(e);
        return found;
    }
    std::size_t count(Event::Kind kind) const { return of(kind).size(); }
    bool waitFor(Event::Kind kind, std::size_t n) const {
        return waitUntil([&] { return count(kind) >= n; });
    }
    // The index of the first log line with this text, or -1.
    long logIndex(const std::string& text) const {
        const std::vector<Event> all = events();
        for (std::size_t i = 0; i < all.size(); ++i)
            if (all[i].kind == Event::Kind::Log && all[i].text == text) return static_cast<long>(i);
        return -1;
    }

    std::function<void(std::string_view, const Bytes&)> onReceived;

private:
    void add(Event event) {
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back(std::move(event));
    }
    mutable std::mutex mutex_;
    std::vector<Event> events_;
};

// Captures what the code writes to the process log (spdlog's default logger)
// for the duration of a test, and puts the previous default logger back.
class LogCapture {
public:
    LogCapture() : previous_(spdlog::default_logger()), sink_(std::make_shared<Sink>()) {
        auto logger = std::make_shared<spdlog::logger>("capture", sink_);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(previous_); }

    std::vector<std::string> lines() const { return sink_->lines(); }
    bool contains(const std::string& part) const {
        for (const std::string& line : lines())
            if (line.find(part) != std::string::npos) return true;
        return false;
    }

private:
    class Sink : public spdlog::sinks::base_sink<std::mutex> {
    public:
        std::vector<std::string> lines() {
            std::lock_guard<std::mutex> lock(mutex_);
            return lines_;
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            lines_.emplace_back(msg.payload.data(), msg.payload.size());
        }
        void flush_() override {}

    private:
        std::vector<std::string> lines_;
    };

    std::shared_ptr<spdlog::logger> previous_;
    std::shared_ptr<Sink> sink_;
};

}  // namespace ipctest
