#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "quor/logging/config.h"

namespace quor::logging {

// Sits in front of another sink and passes each message through text
// filters first. A filter may rewrite the text; a filter that empties it drops
// the message (no later filter runs). What survives reaches the wrapped sink
// with its time, level, logger name, thread and source location unchanged.
//
// Never throws towards the logger: a failing filter or wrapped sink loses that
// one message and the sink keeps working.
class FilteredLogSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Sets `pattern` (local time, "\r\n" line ending) on the wrapped sink,
    // which formats the output; this sink's own formatter is not used for it.
    FilteredLogSink(std::shared_ptr<spdlog::sinks::sink> wrappedSink, const std::vector<LogFilter>& filters,
                    const std::string& pattern);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    std::shared_ptr<spdlog::sinks::sink> wrappedSink;
    std::vector<LogFilter> filters;
};

}  // namespace quor::logging
