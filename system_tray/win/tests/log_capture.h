#pragma once

// Records the lines written through the project's log macros while it lives,
// by standing in as the default logger (at trace level), and puts the previous
// logger back when it goes. One at a time, on the test's thread.

#include <spdlog/details/os.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace quor::system_tray::testing {

struct LogLine {
    spdlog::level::level_enum level;
    std::string text;

    bool operator==(const LogLine&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const LogLine& line) {
        return out << spdlog::level::to_string_view(line.level).data() << ": \"" << line.text << "\"";
    }
};

inline LogLine info(std::string text) { return {spdlog::level::info, std::move(text)}; }
inline LogLine error(std::string text) { return {spdlog::level::err, std::move(text)}; }

class LogCapture {
public:
    // Which lines are kept: all, or only those of the thread that made the
    // capture (the UI thread of a headless test), so that a background
    // thread's lines (a pipe that reconnects) cannot land among the lines a
    // test compares.
    enum class Threads { All, CallerOnly };

    explicit LogCapture(Threads threads = Threads::All)
        : previous_(spdlog::default_logger()),
          sink_(std::make_shared<Sink>(threads == Threads::CallerOnly ? spdlog::details::os::thread_id() : 0)) {
        auto logger = std::make_shared<spdlog::logger>("capture", sink_);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(std::move(logger));
    }
    ~LogCapture() { spdlog::set_default_logger(previous_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // Every line so far, oldest first.
    std::vector<LogLine> lines() const { return sink_->lines(); }
    // Drops the lines so far.
    void clear() { sink_->clear(); }
    // Whether some line so far has this level and text.
    bool contains(const LogLine& wanted) const {
        const auto all = lines();
        return std::find(all.begin(), all.end(), wanted) != all.end();
    }
    // The lines so far, then drops them.
    std::vector<LogLine> take() {
        auto all = lines();
        clear();
        return all;
    }

private:
    class Sink : public spdlog::sinks::base_sink<std::mutex> {
    public:
        // 0 keeps every thread's lines.
        explicit Sink(std::size_t onlyThread) : onlyThread_(onlyThread) {}
        std::vector<LogLine> lines() {
            std::lock_guard lock(mutex_);
            return lines_;
        }
        void clear() {
            std::lock_guard lock(mutex_);
            lines_.clear();
        }

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            if (onlyThread_ != 0 && msg.thread_id != onlyThread_) return;
            lines_.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
        }
        void flush_() override {}

    private:
        const std::size_t onlyThread_;
        std::vector<LogLine> lines_;
    };

    std::shared_ptr<spdlog::logger> previous_;
    std::shared_ptr<Sink> sink_;
};

}  // namespace quor::system_tray::testing
