#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include "quor/testing/child_process.h"

namespace quor_platform_test {

// Every wait for another process uses this limit: generous, because CI has
// two cores and runs tests in parallel. Tests never wait this long when all
// is well.
inline constexpr std::chrono::milliseconds kGenerous{20000};

// Polls until the condition holds or the limit passes; returns whether it held.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kGenerous);

// Gives this test its own QPYLON_EVENT_NAMESPACE (inherited by the processes
// it starts), so that parallel and repeated tests never share an event.
// Restores the variable and removes any object left behind under it.
class EventNamespace {
public:
    EventNamespace();
    ~EventNamespace();
    EventNamespace(const EventNamespace&) = delete;
    EventNamespace& operator=(const EventNamespace&) = delete;

    const std::string& value() const { return value_; }
    // Names of the objects in /dev/shm under this namespace.
    std::vector<std::string> Objects() const;

private:
    std::string value_;
    std::optional<std::string> previous_;
};

// Another process with pipes on its standard input and output: this test
// binary in one of its helper modes (Child::Helper), or any program
// (Child::Program). Killed and reaped by the destructor if still running.
using Child = quor::testing::ChildProcess;

// The exit code and output lines of a short-lived program (the event tool);
// its exit code is -1 when it did not end normally within the limit.
using RunResult = quor::testing::ProgramResult;
inline RunResult RunProgram(const std::string& path, const std::vector<std::string>& args,
                            std::chrono::milliseconds limit = kGenerous) {
    return quor::testing::runProgram(path, args, limit);
}

// Children of this process that have ended but were never reaped.
std::vector<pid_t> ZombieChildren();

// Collects the texts of log lines written through the default logger while
// it is installed.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Line {
        spdlog::level::level_enum level;
        std::string text;
    };
    std::vector<Line> Lines() const;
    std::vector<std::string> Texts() const;
    bool Contains(const std::string& text) const;
    std::size_t Count(const std::string& text) const;

private:
    class Sink;
    std::shared_ptr<Sink> sink_;
    std::shared_ptr<spdlog::logger> previous_;
};

// Runs the helper mode named by argv[2] (argv[1] is "--helper"); the value is
// the process's exit code.
int RunHelper(int argc, char** argv);

}  // namespace quor_platform_test
