#include "utils/log.h"

#include <spdlog/spdlog.h>

namespace utils::log {
namespace {

spdlog::level::level_enum toSpdlog(Level level) {
    switch (level) {
        case Level::trace: return spdlog::level::trace;
        case Level::debug: return spdlog::level::debug;
        case Level::info: return spdlog::level::info;
        case Level::warn: return spdlog::level::warn;
        case Level::error: return spdlog::level::err;
        case Level::critical: return spdlog::level::critical;
    }
    return spdlog::level::info;
}

}  // namespace

void write(Level level, const char* file, int line, const char* function, const std::string& text) {
    try {
        // Asked for on every call: the logging controller replaces the default
        // logger while the process runs.
        const std::shared_ptr<spdlog::logger> logger = spdlog::default_logger();
        if (!logger) return;
        // The text is already formatted; it must not be read as a format again.
        logger->log(spdlog::source_loc{file, line, function}, toSpdlog(level),
                    spdlog::string_view_t(text.data(), text.size()));
    } catch (...) {
        // Writing a log line never fails towards the caller.
    }
}

}  // namespace utils::log
