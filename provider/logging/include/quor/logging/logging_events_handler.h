#pragma once

#include <memory>
#include <string>

#include "utils/shared_singleton.h"
#include "utils/threading.h"

namespace quor::logging {

// Lets other processes of the suite, of any user, switch this process's user
// logging on and off and have its logs archived, without any message: it
// creates three machine-wide named events,
//   "Global\" + owner name + "_enable_logging"
//   "Global\" + owner name + "_disable_logging"
//   "Global\" + owner name + "_save_logs"
// (automatic reset, so several signals before the worker wakes count as one)
// and runs a worker thread that waits on them and calls the logging
// controller's shared instance. The save request archives the log folders of
// the agent, the tray and the front end to the logged-in user's desktop and
// empties them. An event that arrives while no controller exists is ignored,
// and the handler writes a log line only while one exists.
//
// Made as a shared singleton with the owner name ("qpylon_system_tray" for the
// tray), then Initialize is called once.
class LoggingEventsHandler : public utils::object_oriented::SharedSingleton<LoggingEventsHandler>,
                             public utils::threading::RWLock {
public:
    // Creates the worker's stop event; no named event and no thread yet.
    explicit LoggingEventsHandler(const std::string& ownerName);
    // Stops the worker (a request being handled finishes first) and closes
    // the events.
    ~LoggingEventsHandler() override;

    // Creates (or opens) the three events and starts the worker. When an
    // event cannot be created it logs the failure and runs without a worker.
    // Throws std::system_error when the thread cannot be started.
    void Initialize();

    class impl;

private:
    std::unique_ptr<impl> _impl;
};

}  // namespace quor::logging
