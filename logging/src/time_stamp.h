#pragma once

#include <ctime>
#include <string>

namespace quor::logging {

// The current time in whole seconds, as UTC calendar time formatted with the
// strftime `format`.
inline std::string utcStamp(const char* format) __attribute__((format(strftime, 1, 0)));

inline std::string utcStamp(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char text[64];
    // Callers' formats are checked through the attribute above.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    const std::size_t length = std::strftime(text, sizeof text, format, &utc);
#pragma GCC diagnostic pop
    return std::string(text, length);
}

}  // namespace quor::logging
