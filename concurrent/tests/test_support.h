#pragma once

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "utils/threading.h"

namespace quor::concurrent::testing {

// Generous bound for anything a test waits for; never a speed expectation.
inline constexpr std::chrono::seconds kGuard{30};

// Redirects the process's standard error (file descriptor 2, which std::cerr
// writes through) into a temporary file until text() or destruction.
class StderrCapture {
public:
    StderrCapture() {
        std::cerr.flush();
        std::fflush(stderr);
        file_ = std::tmpfile();
        if (file_ == nullptr) throw std::runtime_error("tmpfile failed");
        saved_ = ::dup(2);
        ::dup2(::fileno(file_), 2);
    }
    ~StderrCapture() { restore(); if (file_ != nullptr) std::fclose(file_); }

    // Everything written since the capture began; ends the capture.
    std::string text() {
        restore();
        std::rewind(file_);
        std::string out;
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) out.append(buffer, n);
        return out;
    }

private:
    void restore() {
        if (saved_ < 0) return;
        std::cerr.flush();
        std::fflush(stderr);
        ::dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }

    std::FILE* file_ = nullptr;
    int saved_ = -1;
};

// Runs an action that must not hang. A hang cannot be undone from inside the
// process, so it ends the test binary with a message instead of blocking the
// test run until the runner's own timeout.
inline void mustFinish(const char* what, const std::function<void()>& action) {
    std::packaged_task<void()> task(action);
    auto done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(kGuard) != std::future_status::ready) {
        std::fprintf(stderr, "HANG: %s did not finish\n", what);
        std::abort();
    }
    runner.join();
    done.get();
}

inline std::size_t countOccurrences(const std::string& text, const std::string& needle) {
    std::size_t count = 0;
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++count;
    return count;
}

inline std::string currentThreadName() {
    return utils::threading::currentThreadName();
}

// A one-shot gate that jobs wait on.
class Gate {
public:
    void open() {
        std::lock_guard guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until opened; false when the guard time ran out.
    bool wait() {
        std::unique_lock lk(lock_);
        return changed_.wait_for(lk, kGuard, [&] { return open_; });
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = false;
};

// Collects values from several threads; waits until a count is reached.
template <typename T>
class Recorder {
public:
    void add(T value) {
        std::lock_guard guard(lock_);
        values_.push_back(std::move(value));
        changed_.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lk(lock_);
        return changed_.wait_for(lk, kGuard, [&] { return values_.size() >= count; });
    }
    std::vector<T> values() {
        std::lock_guard guard(lock_);
        return values_;
    }
    std::size_t size() {
        std::lock_guard guard(lock_);
        return values_.size();
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<T> values_;
};

}  // namespace quor::concurrent::testing
