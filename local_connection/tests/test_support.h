#pragma once

// Helpers shared by the pipe connection tests: a scratch pipe folder per test,
// a small pipe server on raw sockets, frame helpers, bounded waits and a log
// sink that records lines from any thread.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "quor/local_connection/log.h"
#include "quor/local_connection/server_identity.h"

namespace testsupport {

using Bytes = std::vector<std::uint8_t>;

// Generous: CI has two cores and runs the tests in parallel.
inline constexpr std::chrono::seconds kWait{20};

// Polls `done` until it holds or `limit` passes; the result is the last check.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWait);

// The largest single allocation through operator new since the last reset
// (the test binary replaces the global operator new to record it).
void resetLargestAllocation();
std::size_t largestAllocation();

// The path of this test binary (for the helper mode of cross-process cases).
std::string selfExecutable();

// Makes a private pipe folder and points QPYLON_PIPE_DIR at it for the test.
class ScratchPipeDir {
public:
    ScratchPipeDir();
    ~ScratchPipeDir();
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Frame bytes: 32-bit little-endian length, then the payload.
Bytes frame(const Bytes& payload);
Bytes lengthField(std::uint32_t length);
Bytes patternBytes(std::size_t size, std::uint8_t seed);

// Blocking helpers on raw descriptors; false on error or end of stream.
bool writeAll(int fd, const void* data, std::size_t size);
bool writeAll(int fd, const Bytes& bytes);
bool readExact(int fd, void* data, std::size_t size);
std::optional<Bytes> readFrame(int fd);
// Reads until the peer closes; true when that happened within the wait.
bool waitForEndOfStream(int fd);

// A listening Unix socket at a path; closes and unlinks on destruction.
class Listener {
public:
    explicit Listener(const std::string& path, int backlog = 16);
    ~Listener();
    int fd() const { return fd_; }
    // The next connection, or -1 when none arrived within the wait.
    int accept(std::chrono::milliseconds limit = kWait);

private:
    std::string path_;
    int fd_ = -1;
};

// A pair of connected Unix stream sockets.
struct SocketPair {
    SocketPair();
    ~SocketPair();
    int release(int which);  // hands one end over (it is no longer closed here)
    int ends[2] = {-1, -1};
};

// An io_context run on its own thread for as long as the object lives.
class IoThread {
public:
    IoThread();
    ~IoThread();
    asio::io_context& io() { return io_; }

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::thread thread_;
};

// Records every line from any thread; the journal outlives the sink.
struct LogJournal {
    struct Line {
        quor::local_connection::Log::Level level;
        std::string text;
    };
    std::vector<Line> lines() const;
    std::vector<std::string> texts() const;
    bool contains(const std::string& text) const;
    void add(quor::local_connection::Log::Level level, const std::string& text);

private:
    mutable std::mutex mutex_;
    std::vector<Line> lines_;
};

class JournalSink : public quor::local_connection::Log::SinkInterface {
public:
    explicit JournalSink(std::shared_ptr<LogJournal> journal) : journal_(std::move(journal)) {}
    void log(quor::local_connection::Log::Level level, const std::string& message) override {
        journal_->add(level, message);
    }

private:
    std::shared_ptr<LogJournal> journal_;
};

// A value that one thread sets and another waits for.
template <typename T>
class Slot {
public:
    void set(T value) {
        std::lock_guard<std::mutex> lock(mutex_);
        values_.push_back(std::move(value));
        changed_.notify_all();
    }
    // The n-th value set (0-based), if it arrives within the wait.
    std::optional<T> get(std::size_t n = 0, std::chrono::milliseconds limit = kWait) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!changed_.wait_for(lock, limit, [&] { return values_.size() > n; })) return std::nullopt;
        return values_[n];
    }
    std::size_t count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return values_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> values_;
};

// A signer lookup that names one signer for every executable (or none) and
// remembers what it was asked.
class FakeSigner : public quor::local_connection::SignerLookup {
public:
    explicit FakeSigner(std::optional<std::u16string> signer) : signer_(std::move(signer)) {}
    std::optional<std::u16string> signerName(const std::filesystem::path& executable) const override {
        std::lock_guard<std::mutex> lock(mutex_);
        asked_.push_back(executable);
        return signer_;
    }
    std::vector<std::filesystem::path> asked() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return asked_;
    }

private:
    std::optional<std::u16string> signer_;
    mutable std::mutex mutex_;
    mutable std::vector<std::filesystem::path> asked_;
};

// Entry of the helper mode: a pipe server in a separate process.
inline constexpr char kServerHelperFlag[] = "--pipe-server-helper";
int runServerHelper(const std::string& pipeName);

}  // namespace testsupport
