#pragma once

namespace quor::logging {

// Ties the logging library's lifetime to its owners: the controller keeps a
// shared handler, and whatever the handler does on destruction happens when
// the last owner lets go.
class LoggerHandler {
public:
    virtual ~LoggerHandler() = default;
};

// Shuts the logging library down when destroyed: stops the periodic flusher,
// drops every registered logger and forgets the default logger. Harmless when
// the library was already shut down.
class DefaultLoggerHandler : public LoggerHandler {
public:
    DefaultLoggerHandler() = default;
    ~DefaultLoggerHandler() override;
};

}  // namespace quor::logging
