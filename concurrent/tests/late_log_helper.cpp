// A process whose last act, after every ordinary static is gone, is to log a
// line through the job-queue package, as a queue thread still running at exit
// might. Run by the logger tests, which read its standard error.

#include <cstddef>
#include <cstring>

#include "quor/concurrent/logger.h"

namespace {

using quor::concurrent::LogLevel;
using quor::concurrent::impl::logMessage;

struct LogsAtTheVeryEnd {
    ~LogsAtTheVeryEnd() {
        // Take back the small blocks the teardown freed and overwrite them, so
        // that a logger still using freed statics fails here rather than
        // passing by luck. The blocks are never freed: the process is ending.
        for (std::size_t size = 8; size <= 96; size += 8) {
            for (int i = 0; i < 8; ++i) std::memset(new char[size], 0xA5, size);
        }
        logMessage(LogLevel::Error, "logged after the statics were torn down");
    }
};

// Made before the statics of default priority, the logger's among them, and
// so destroyed after them.
LogsAtTheVeryEnd logsAtTheVeryEnd __attribute__((init_priority(101)));

}  // namespace

int main() {
    logMessage(LogLevel::Info, "helper started");
    return 0;
}
