#include "quor/logging/config.h"
#include "quor/util/feature_flags.h"

namespace quor::logging {
namespace {

// A flag's value from the store; the default when there is no store.
bool flag(const char* name, bool defaultValue) {
    const auto* store = quor::util::singleton<quor::util::feature_flags::features>::instance();
    return store != nullptr ? store->is_enabled(name, defaultValue) : defaultValue;
}

}  // namespace

int BuildLoggingOptions() {
    int mode = 0;
    if (flag("debug_crashing_enabled", false)) mode |= Mode::DebugCrashing;
    if (flag("logging_force_flush_enabled", true)) mode |= Mode::ForceFlush;
    if (flag("logging_to_console_enabled", true)) mode |= Mode::LoggingToConsole;
    if (flag("logging_to_file_enabled", false)) mode |= Mode::LoggingToFile;
    if (flag("logging_enabled", false)) mode |= Mode::LoggingEnabled;
    // Without logging switched on by configuration, user logging is what
    // writes the file.
    if (!flag("logging_enabled", false)) mode |= Mode::LoggingToFile;
    return mode;
}

}  // namespace quor::logging
