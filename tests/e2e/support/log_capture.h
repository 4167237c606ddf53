#pragma once

// Catches the process's log lines for the duration of a test.

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace e2e {

struct LogLine {
    spdlog::level::level_enum level;
    std::string text;
};

class CaptureSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<LogLine> lines() const {
        std::lock_guard<std::mutex> lock(linesMutex_);
        return lines_;
    }

protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        std::lock_guard<std::mutex> lock(linesMutex_);
        lines_.push_back({message.level, std::string(message.payload.data(), message.payload.size())});
    }
    void flush_() override {}

private:
    mutable std::mutex linesMutex_;
    std::vector<LogLine> lines_;
};

// While it lives, the default logger (the one every log call of the code
// base writes to) keeps every line, at every level.
class LogCapture {
public:
    LogCapture() : previous_(spdlog::default_logger()), sink_(std::make_shared<CaptureSink>()) {
        auto logger = std::make_shared<spdlog::logger>("system_tray", sink_);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(previous_); }

    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<LogLine> lines() const { return sink_->lines(); }

    // How many lines hold `text`.
    std::size_t count(const std::string& text) const {
        std::size_t found = 0;
        for (const LogLine& line : lines())
            if (line.text.find(text) != std::string::npos) ++found;
        return found;
    }
    bool waitFor(const std::string& text, std::size_t times = 1, std::chrono::milliseconds limit = kWait) const {
        return waitUntil([&] { return count(text) >= times; }, limit);
    }

private:
    std::shared_ptr<spdlog::logger> previous_;
    std::shared_ptr<CaptureSink> sink_;
};

}  // namespace e2e
