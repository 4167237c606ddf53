#include "quor/concurrent/logger.h"

#include <cstdarg>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <vector>

#include "quor/concurrent/concurrent_exception.h"

namespace quor::concurrent {
namespace impl {

void LoggerDefaultSink::log(const std::string& line) {
    std::cerr << line << std::endl;
}

// The sink and the reference to it are made once and never freed: queue
// threads may still log while the process tears its statics down, and no
// destructor order among statics would keep a freed sink from being used.
std::weak_ptr<LoggerSink> defaultLoggerSink() {
    static const std::shared_ptr<LoggerSink>* const sink =
        new std::shared_ptr<LoggerSink>(std::make_shared<LoggerDefaultSink>());
    return *sink;
}

namespace {

// The package's current sink. It is only read after its initialisation, so
// concurrent lock() calls need no lock of their own.
const std::weak_ptr<LoggerSink>& currentSink() {
    static const std::weak_ptr<LoggerSink>* const sink = new std::weak_ptr<LoggerSink>(defaultLoggerSink());
    return *sink;
}

// Touch the sink during static initialisation, as early as this file's
// statics run, so that it exists before any worker thread logs.
[[maybe_unused]] const bool sinkReady = (currentSink(), true);

const char* prefixOf(LogLevel level) {
    switch (level) {
    case LogLevel::Info: return "INFO   : ";
    case LogLevel::Debug: return "DEBUG  : ";
    case LogLevel::Warning: return "WARNING: ";
    case LogLevel::Error: return "ERROR  : ";
    case LogLevel::Fatal: return "FATAL  : ";
    }
    throw std::runtime_error("Invalid Log Level");
}

}  // namespace

void logMessage(LogLevel level, const char* format, ...) {
    const std::shared_ptr<LoggerSink> sink = currentSink().lock();
    if (!sink || format == nullptr) {
        return;
    }

    va_list args;
    va_start(args, format);
    va_list measure;
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        va_end(args);
        return;
    }
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    const int written = std::vsnprintf(buffer.data(), buffer.size(), format, args);
    va_end(args);
    if (written < 0) {
        return;
    }

    std::string line = prefixOf(level);
    line.append(buffer.data(), static_cast<std::size_t>(length));
    sink->log(line);
}

}  // namespace impl

ConcurrentException::ConcurrentException(std::string message) : message_(std::move(message)) {
    impl::logMessage(LogLevel::Debug, "ConcurrentException: %s\n", message_.c_str());
}

const char* ConcurrentException::what() const noexcept {
    return message_.c_str();
}

}  // namespace quor::concurrent
