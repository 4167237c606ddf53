#pragma once

#include <string>

#include "utils/string.h"

// The one way this code base writes a log line: the text is formatted with
// utils::string::format (so the compiler checks every format against its
// arguments) and handed, with the source file, line and function, to the
// logging library's current default logger. Without a default logger nothing
// is written; writing never fails towards the caller.

namespace utils::log {

enum class Level { trace, debug, info, warn, error, critical };

// Hands one formatted line to the current default logger, if there is one.
void write(Level level, const char* file, int line, const char* function, const std::string& text);

}  // namespace utils::log

#define QUOR_LOG_DETAIL_WRITE(level, ...) \
    (::utils::log::write((level), __FILE__, __LINE__, __func__, ::utils::string::format(__VA_ARGS__)))

#define QUOR_LOG_TRACE(...) QUOR_LOG_DETAIL_WRITE(::utils::log::Level::trace, __VA_ARGS__)
#define QUOR_LOG_DEBUG(...) QUOR_LOG_DETAIL_WRITE(::utils::log::Level::debug, __VA_ARGS__)
#define QUOR_LOG_INFO(...) QUOR_LOG_DETAIL_WRITE(::utils::log::Level::info, __VA_ARGS__)
#define QUOR_LOG_WARN(...) QUOR_LOG_DETAIL_WRITE(::utils::log::Level::warn, __VA_ARGS__)
#define QUOR_LOG_ERROR(...) QUOR_LOG_DETAIL_WRITE(::utils::log::Level::error, __VA_ARGS__)
#define QUOR_LOG_CRITICAL(...) QUOR_LOG_DETAIL_WRITE(::utils::log::Level::critical, __VA_ARGS__)
