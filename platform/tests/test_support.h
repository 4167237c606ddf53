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
// binary in one of its helper modes, or any program. Killed and reaped by the
// destructor if still running.
class Child {
public:
    // Runs this test binary with "--helper" followed by `args`.
    static std::unique_ptr<Child> Helper(const std::vector<std::string>& args);
    static std::unique_ptr<Child> Program(const std::string& path, const std::vector<std::string>& args);
    ~Child();
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }
    // The next line of output; false when none comes within the limit or the
    // output ended.
    bool ReadLine(std::string& line, std::chrono::milliseconds limit = kGenerous);
    // Reads lines until one equals `expected`; false when it does not come.
    bool WaitForLine(const std::string& expected, std::chrono::milliseconds limit = kGenerous);
    // Every line read so far.
    const std::vector<std::string>& Lines() const { return lines_; }
    // Lines that arrive within `quiet` (each new line restarts nothing: the
    // window is fixed); for checking that nothing more is said.
    std::vector<std::string> DrainFor(std::chrono::milliseconds quiet);
    void CloseInput();
    void Kill(int signal);
    // The raw waitpid status once it ended, or nothing within the limit.
    std::optional<int> Wait(std::chrono::milliseconds limit = kGenerous);

private:
    Child() = default;
    static std::unique_ptr<Child> Spawn(const std::string& path, const std::vector<std::string>& args);

    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
    bool reaped_ = false;
    std::string buffer_;
    std::vector<std::string> lines_;
};

// The exit code and output of a short-lived program (the event tool).
struct RunResult {
    int exitCode = -1;  // -1 when it did not end normally within the limit
    std::vector<std::string> lines;
};
RunResult RunProgram(const std::string& path, const std::vector<std::string>& args,
              std::chrono::milliseconds limit = kGenerous);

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
