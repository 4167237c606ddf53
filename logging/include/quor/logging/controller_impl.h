#pragma once

#include <memory>
#include <string>
#include <vector>

#include "quor/logging/config.h"
#include "quor/logging/controller_impl_interface.h"
#include "utils/threading.h"

namespace spdlog {
class logger;
}

namespace quor::logging {

class RotatingFileSink;

// Fixed names and sizes of the logger set.
inline constexpr char kMainLoggerName[] = "ControllerImplLogger";
// Loggers that other libraries of the suite log to by name; they get the same
// file sink and console output as the main logger.
inline constexpr const char* kCompanionLoggerNames[] = {"router", "provider_applications"};
inline constexpr std::size_t kLogFileMaxSize = 10485760;  // 10 MiB
inline constexpr std::size_t kLogFileMaxRotatedFiles = 3;

// The in-process logging controller. It builds the logging library's loggers
// and sinks from its configuration and rebuilds the whole set whenever a
// switch changes; no sink is edited in place.
//
// Sinks, by user logging (user), in-memory logging (memory) and the mode bits:
//   rotating log file   user, or bits 1 and 2      main logger and companions
//   console, debugger   (user or bit 1) and bit 4  main logger: error console and
//                                                   debugger; companions: standard
//                                                   output console and debugger
//   ring buffer         memory, or bit 64          main logger only
//
// The switches take the reader/writer lock as writers, the saves and queries
// as readers. Log calls need no lock of this class. Neither copyable nor
// movable (through the lock).
class ControllerImpl : public ControllerImplInterface, public utils::threading::RWLock {
public:
    // `consoleLevel` picks the error console's level without bit 1:
    // 1 warning, 2 error, anything else info.
    ControllerImpl(const Config& config, int consoleLevel);
    // Shuts the logging library down.
    ~ControllerImpl() override;

    void EnableUserLogging() override;
    void DisableUserLogging() override;
    void EnableInMemoryLogging() override;
    void DisableInMemoryLogging() override;
    void Initialize() override;
    bool SaveUserLogs(const std::string& archivePath, const std::vector<std::string>& extraPaths) override;
    bool SaveInMemoryLogs(const std::string& filePath) override;
    bool IsUserLoggingEnabled() const override;
    bool IsInMemoryLoggingEnabled() const override;
    bool IsLoggingEnabled() const override;
    // The parent folder of the log file; none when the component has no name
    // or no log file.
    std::vector<quor::filesystem::path> GetLogDirectories() const override;

protected:
    bool _GetSavedState() override;
    void _GetSavedStateInner() override;
    void _SaveState() override;
    void _ActivateUserLogging() override;
    void _ShutdownLogging() override;
    // Empties the log folders and `extraPaths`; the log file this process has
    // open stays, so that later lines are not lost.
    void _RemoveLogs(const std::vector<std::string>& extraPaths) override;

    // Builds a new logger set and makes it the default. The caller holds the
    // writer lock.
    void _SetupLogging();

    bool HasModeBit(Mode bit) const { return HasMode(config.GetMode(), bit); }
    // GetLogDirectories for a caller that holds the lock.
    std::vector<quor::filesystem::path> LogDirectories() const;

    const Config config;
    bool userLoggingEnabled = false;
    bool inMemoryLoggingEnabled = false;
    const int consoleLevel;

private:
    void _CreateLogFileSinks(spdlog::logger& mainLogger, const std::vector<std::shared_ptr<spdlog::logger>>& companions);
    // _RemoveLogs without taking the lock.
    void _RemoveLogsLocked(const std::vector<std::string>& extraPaths);
    void _ShutdownLibrary();

    // The log file sink of the current logger set; null when there is none.
    std::shared_ptr<RotatingFileSink> fileSink;
};

}  // namespace quor::logging
