#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quor::logging {

// Bits of the logging mode word. The word itself is a plain int; these
// operators let the bits be combined into one.
enum class Mode : int {
    // Logging switched on by configuration: file sinks (with LoggingToFile)
    // and console sinks (with LoggingToConsole) without user logging.
    LoggingEnabled = 1,
    LoggingToFile = 2,
    // Console and debugger-output sinks while LoggingEnabled or user logging is on.
    LoggingToConsole = 4,
    // Every logger is flushed once a second; errors are flushed at once.
    ForceFlush = 8,
    // Carried for the owner; the logging package does not read it.
    DebugCrashing = 16,
    // The log folders are kept after their logs were archived.
    KeepLogsAfterSave = 32,
    // The in-memory ring buffer is always on.
    InMemoryAlwaysOn = 64,
};

constexpr int operator|(Mode a, Mode b) noexcept { return static_cast<int>(a) | static_cast<int>(b); }
constexpr int operator|(int a, Mode b) noexcept { return a | static_cast<int>(b); }
constexpr int operator|(Mode a, int b) noexcept { return static_cast<int>(a) | b; }
constexpr int& operator|=(int& a, Mode b) noexcept { return a = a | b; }
constexpr bool HasMode(int mode, Mode bit) noexcept { return (mode & static_cast<int>(bit)) != 0; }

// The line pattern every sink uses: date, time with milliseconds, logger name
// and thread id, level, source file and line, milliseconds since the previous
// line, text.
inline constexpr char kDefaultLogPattern[] = "[%Y-%m-%d] [%T.%e] [%n:%t] [%l] [%s:%#] [%o ms] %v";

// Number of messages the in-memory ring buffer keeps.
inline constexpr std::uint64_t kRingBufferCapacity = 10000;

// A text filter for the log file: it may rewrite the text in place, or empty
// it to drop the message.
using LogFilter = std::function<void(std::string&)>;

// The logging configuration of one component. Built once by the owner; the
// controller keeps its own copy. Nothing changes after construction.
class Config {
public:
    // An empty `logFilePath` is replaced by the component's default log file in
    // the temporary folder (see makeLogFileName); when the temporary folder
    // cannot be resolved the path stays empty and no log file is written.
    Config(const std::string& name, const std::string& product, const int& mode, const std::string& logFilePath,
           const std::string& stateFilePath, const std::vector<std::string>& additionalLogPaths, int extraSetting,
           const std::string& pattern);

    int GetMode() const { return mode; }
    const std::string& GetName() const { return name; }
    const std::string& GetProduct() const { return product; }
    // UTF-8; empty when no log file can be written.
    const std::string& GetLogFilePath() const { return logFilePath; }
    const std::vector<std::string>& GetAdditionalLogPaths() const { return additionalLogPaths; }
    const std::string& GetStateFilePath() const { return stateFilePath; }
    int GetExtraSetting() const { return extraSetting; }
    const std::string& GetPattern() const { return pattern; }
    // 1 = warning, 2 = error, any other value = info.
    std::optional<int> GetFlushLevel() const { return flushLevel; }
    const std::vector<LogFilter>& GetLogFilters() const { return logFilters; }
    std::uint64_t GetRingBufferCapacity() const { return ringBufferCapacity; }

private:
    // <temp>/com.quor.<product>.<name>.logs/<makeLogFileName(name)>.
    void makeLogFilePath();

    int mode;
    std::string name;
    std::string product;
    std::string logFilePath;
    std::vector<std::string> additionalLogPaths;
    std::string stateFilePath;
    int extraSetting;
    std::string pattern;
    std::optional<int> flushLevel;
    std::vector<LogFilter> logFilters;
    std::uint64_t ringBufferCapacity = kRingBufferCapacity;
};

// "<UTC yyyymmddThhmmss>-<name>-<pid>.log", e.g. 20240307T141502-system_tray-4312.log.
std::string makeLogFileName(const std::string& name);

// "com.quor.<product>.<component>.logs": the log folder of a component.
std::string makeLogFolderName(const std::string& product, const std::string& component);

// The tray's mode word from its feature flags: debug_crashing_enabled (16),
// logging_force_flush_enabled (8), logging_to_console_enabled (4),
// logging_to_file_enabled (2), logging_enabled (1); bit 2 is also set whenever
// logging_enabled is off. 14 without a flag file.
int BuildLoggingOptions();

}  // namespace quor::logging
