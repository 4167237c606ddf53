#include "quor/logging/controller.h"

#include <stdexcept>

#include "quor/logging/controller_impl.h"
#include "quor/logging/controller_impl_agent.h"

namespace quor::logging {
namespace {

// The console level the in-process controller gives its error console
// (error) when logging is not switched on by configuration.
constexpr int kConsoleLevel = 2;

}  // namespace

Controller::Controller(const int& loggingType, const Config& config, std::function<void()> onUserLoggingPeriodEnd,
                       std::shared_ptr<LoggerHandler> handler) {
    switch (loggingType) {
        case 0:
            impl = std::make_unique<ControllerImplAgent>(config, kUserLoggingPeriodSeconds, kSaveStatePeriodSeconds,
                                                         std::move(onUserLoggingPeriodEnd));
            break;
        case 1:
            impl = std::make_unique<ControllerImpl>(config, kConsoleLevel);
            break;
        default:
            throw std::runtime_error("Unknown logging type.");
    }
    impl->Initialize();
    this->handler = handler ? std::move(handler) : std::make_shared<DefaultLoggerHandler>();
}

Controller::~Controller() {
    // The agent's end-of-period callable runs on a timer thread and may call
    // this controller; `impl` is null while it is being destroyed, so such a
    // call must be over before the reset begins.
    if (auto* agent = dynamic_cast<ControllerImplAgent*>(impl.get())) agent->StopTimers();
    // The implementation shuts the library down before the handler is let go.
    impl.reset();
    handler.reset();
}

void Controller::EnableUserLogging() { impl->EnableUserLogging(); }

void Controller::DisableUserLogging() { impl->DisableUserLogging(); }

bool Controller::IsUserLoggingEnabled() { return impl->IsUserLoggingEnabled(); }

bool Controller::SaveUserLogs(const std::string& archivePath, const std::vector<std::string>& extraPaths) {
    return impl->SaveUserLogs(archivePath, extraPaths);
}

}  // namespace quor::logging
