#pragma once

#include <string>
#include <vector>

#include "quor/filesystem/path.h"

namespace quor::logging {

// The operations behind quor::logging::Controller. Texts are UTF-8.
class ControllerImplInterface {
public:
    virtual ~ControllerImplInterface() = default;

    virtual void EnableUserLogging() = 0;
    virtual void DisableUserLogging() = 0;
    virtual void EnableInMemoryLogging() = 0;
    virtual void DisableInMemoryLogging() = 0;
    // Run once, by the controller, right after construction.
    virtual void Initialize() = 0;
    // Archives the log folders and `extraPaths` into `archivePath`, then
    // empties them; refused while user logging is on.
    virtual bool SaveUserLogs(const std::string& archivePath, const std::vector<std::string>& extraPaths) = 0;
    // Writes the in-memory ring buffer to a new file at `filePath`.
    virtual bool SaveInMemoryLogs(const std::string& filePath) = 0;
    virtual bool IsUserLoggingEnabled() const = 0;
    virtual bool IsInMemoryLoggingEnabled() const = 0;
    virtual bool IsLoggingEnabled() const = 0;
    virtual std::vector<quor::filesystem::path> GetLogDirectories() const = 0;

protected:
    // True when a saved user-logging state exists.
    virtual bool _GetSavedState() = 0;
    virtual void _GetSavedStateInner() = 0;
    virtual void _SaveState() = 0;
    virtual void _ActivateUserLogging() = 0;
    virtual void _ShutdownLogging() = 0;
    virtual void _RemoveLogs(const std::vector<std::string>& extraPaths) = 0;
};

}  // namespace quor::logging
