#pragma once

// Helpers of the session tests: the log lines a test produced, bounded waits,
// and a scratch folder.

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sessions_login.h"

namespace quor::platform::testing {

struct LogLine {
    spdlog::level::level_enum level;
    std::string text;

    friend bool operator==(const LogLine&, const LogLine&) = default;
};

// Makes a capturing logger the default one for its lifetime.
class LogCapture {
public:
    LogCapture() : _sink(std::make_shared<Sink>()), _saved(spdlog::default_logger()) {
        auto logger = std::make_shared<spdlog::logger>("capture", _sink);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(_saved); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const {
        std::lock_guard<std::mutex> guard(_sink->linesMutex);
        return _sink->lines;
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> result;
        for (const LogLine& line : lines()) result.push_back(line.text);
        return result;
    }
    void clear() {
        std::lock_guard<std::mutex> guard(_sink->linesMutex);
        _sink->lines.clear();
    }

private:
    struct Sink : spdlog::sinks::base_sink<std::mutex> {
        mutable std::mutex linesMutex;
        std::vector<LogLine> lines;

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard<std::mutex> guard(linesMutex);
            lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
        }
        void flush_() override {}
    };

    std::shared_ptr<Sink> _sink;
    std::shared_ptr<spdlog::logger> _saved;
};

// Polls until the condition holds or a generous limit passes (CI machines are
// small and busy); returns whether it held.
inline bool waitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Runs an action that must not hang. A hang cannot be undone from inside the
// process, so it ends the test binary with a message instead of waiting for
// the test runner's timeout.
inline void mustFinish(const char* what, const std::function<void()>& action,
                       std::chrono::seconds limit = std::chrono::seconds(20)) {
    std::packaged_task<void()> task(action);
    auto done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "HANG: %s did not finish\n", what);
        std::abort();
    }
    runner.join();
    done.get();
}

// Made-up login sessions. By default the process belongs to no session and
// there is no session at all.
struct FakeLoginFacts : detail::LoginFacts {
    int processResult = -ENODATA;
    std::string processSessionId;
    int sessionsResult = 0;
    std::vector<std::string> all;
    std::map<std::string, std::string> activeOfSeat;
    std::map<std::string, uid_t> users;
    int userFailure = -ENXIO;
    std::map<std::string, detail::SessionState> states;

    int processSession(std::string& session) const override {
        session = processResult < 0 ? "" : processSessionId;
        return processResult;
    }
    int sessions(std::vector<std::string>& sessions) const override {
        sessions = sessionsResult < 0 ? std::vector<std::string>{} : all;
        return sessionsResult < 0 ? sessionsResult : static_cast<int>(all.size());
    }
    int activeSession(const std::string& seat, std::string& session) const override {
        const auto found = activeOfSeat.find(seat);
        if (found == activeOfSeat.end()) return -ENXIO;
        session = found->second;
        return 0;
    }
    int sessionUser(const std::string& session, uid_t& uid) const override {
        const auto found = users.find(session);
        if (found == users.end()) return userFailure;
        uid = found->second;
        return 0;
    }
    int sessionState(const std::string& session, detail::SessionState& state) const override {
        const auto found = states.find(session);
        state = found == states.end() ? detail::SessionState{false, false, false} : found->second;
        return 0;
    }
};

}  // namespace quor::platform::testing
