#pragma once

#include <cstdint>
#include <memory>
#include <string>

// The job-queue package reports on its own, without the logging package: one
// line per event, a 9-character level prefix followed by the text, written to
// the standard error stream.

namespace quor::concurrent {

enum class LogLevel : std::int32_t {
    Info = 0,
    Debug = 1,
    Warning = 2,
    Error = 3,
    Fatal = 4,
};

// Receives finished lines (prefix and text).
class LoggerSink {
public:
    virtual ~LoggerSink() = default;
    virtual void log(const std::string& line) = 0;
};

namespace impl {

// Writes each line to std::cerr followed by std::endl.
class LoggerDefaultSink : public LoggerSink {
public:
    void log(const std::string& line) override;
};

// The process-wide default sink, created on the first call and never
// destroyed, so that a thread still running while the process tears its
// statics down can go on logging.
std::weak_ptr<LoggerSink> defaultLoggerSink();

// Formats printf-style and hands prefix + text to the current sink. Nothing is
// written when the sink is gone or the format fails; a level outside Info..Fatal
// throws std::runtime_error("Invalid Log Level").
void logMessage(LogLevel level, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace impl
}  // namespace quor::concurrent
