#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quor/logging/config.h"
#include "quor/logging/controller_impl_interface.h"
#include "quor/logging/logger_handler.h"
#include "utils/non_copyable.h"
#include "utils/shared_singleton.h"

namespace quor::logging {

// The process-wide front of the logging package. Creating it sets up the
// default logger and its sinks; destroying it shuts the logging library down.
class Controller : public utils::object_oriented::SharedSingleton<Controller>,
                   public utils::object_oriented::NonCopyable {
public:
    // Logging type 1: the in-process controller; type 0: the agent's
    // controller (ControllerImplAgent), whose user logging ends after one day
    // by calling `onUserLoggingPeriodEnd` (may be empty otherwise). Any other
    // type throws std::runtime_error("Unknown logging type."). Without a
    // `handler` a DefaultLoggerHandler is kept.
    Controller(const int& loggingType, const Config& config, std::function<void()> onUserLoggingPeriodEnd = {},
               std::shared_ptr<LoggerHandler> handler = {});
    // Waits for a call of `onUserLoggingPeriodEnd` in progress (unless it is
    // the caller), which may still use this controller, before it lets go of
    // the implementation.
    ~Controller() override;

    void EnableUserLogging();
    void DisableUserLogging();
    bool IsUserLoggingEnabled();
    bool SaveUserLogs(const std::string& archivePath, const std::vector<std::string>& extraPaths);

private:
    std::unique_ptr<ControllerImplInterface> impl;
    std::shared_ptr<LoggerHandler> handler;
};

}  // namespace quor::logging
