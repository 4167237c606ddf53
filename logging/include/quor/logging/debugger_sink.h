#pragma once

#include <chrono>
#include <mutex>
#include <string_view>

#include <spdlog/sinks/base_sink.h>

namespace quor::logging {

// Debugger output: writes each line to standard error, but only while a
// debugger (a tracer) is attached to the process. It always counts as a sink,
// attached or not.
class DebuggerSink : public spdlog::sinks::base_sink<std::mutex> {
public:
    DebuggerSink() = default;

    // True when the text of /proc/<pid>/status names a tracer ("TracerPid:"
    // with a value other than 0).
    static bool TracerAttached(std::string_view statusText);
    // TracerAttached for this process; false when the status cannot be read.
    static bool IsDebuggerAttached();

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    // Asking the kernel costs a file read, so the answer is reused for a while.
    bool Attached();

    std::chrono::steady_clock::time_point lastCheck_{};
    bool checked_ = false;
    bool attached_ = false;
};

}  // namespace quor::logging
