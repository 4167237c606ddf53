/*
 * Fans each log line out to the sinks this Log owns, in the order they were added; format() first
 * turns printf-style arguments into a string, and log() hands that string to every stored sink.
 */
#include "quor/local_connection/log.h"

#include <cstdarg>

#include "utils/string.h"

namespace quor::local_connection {

Log::Log() = default;

Log::Log(std::unique_ptr<SinkInterface> firstSink) {
    addSink(std::move(firstSink));
}

Log::~Log() = default;
Log::Log(Log&&) noexcept = default;
Log& Log::operator=(Log&&) noexcept = default;

void Log::addSink(std::unique_ptr<SinkInterface> sink) {
    // Null sinks are dropped here, so log() can call every stored sink without checking it.
    if (sink) sinks_.push_back(std::move(sink));
}

std::string Log::format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = utils::string::vformat(format, args);
    va_end(args);
    return text;
}

void Log::log(Level level, std::string message) noexcept {
    for (const auto& sink : sinks_) {
        try {
            sink->log(level, message);
        } catch (...) {
            // A failing sink must neither silence the others nor unwind the
            // connection code that logged.
        }
    }
}

}  // namespace quor::local_connection
