#pragma once

// Helpers of the logging-events tests: a scratch environment per test (event
// namespace, temporary folder, home and desktop), the other processes (this
// binary in a helper mode, the event tool) and the log files they write.

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "quor/testing/child_process.h"

namespace quor_provider_logging_test {

// Every wait for another process or thread uses this limit: generous,
// because CI has two cores and runs tests in parallel. Tests never wait this
// long when all is well.
inline constexpr std::chrono::milliseconds kGenerous{20000};

// Polls until the condition holds or the limit passes; returns whether it held.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kGenerous);

// Gives the test its own world, inherited by the processes it starts: a
// QPYLON_EVENT_NAMESPACE of its own (so parallel and repeated tests never
// share an event), and a scratch folder holding the temporary folder (TMPDIR)
// and the home folder (HOME, XDG_CONFIG_HOME, XDG_DATA_HOME) with its
// Desktop. Everything is restored and removed at the end, the event objects
// left under the namespace included.
class ScratchEnvironment {
public:
    ScratchEnvironment();
    ~ScratchEnvironment();
    ScratchEnvironment(const ScratchEnvironment&) = delete;
    ScratchEnvironment& operator=(const ScratchEnvironment&) = delete;

    std::filesystem::path at(const std::string& relative) const { return root_ / relative; }
    // The temporary folder, as the process sees it (canonical).
    std::filesystem::path temp() const;
    std::filesystem::path desktop() const { return root_ / "home" / "Desktop"; }
    // "com.quor.pylon.<component>.logs" in the temporary folder.
    std::filesystem::path logFolder(const std::string& component) const;
    void file(const std::string& relative, const std::string& content) const;
    // Lets an unprivileged process (uid 65534) work in the scratch folders.
    void openToEveryone() const;

private:
    std::filesystem::path root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
    std::string namespace_;
};

// Another process with pipes on its standard input and output
// (Child::Helper runs this test binary in a helper mode). Killed and reaped
// by the destructor if still running.
using Child = quor::testing::ChildProcess;

// Runs a program to its end; its exit code, or -1 when it did not end
// normally within the limit. Throws when it cannot be started.
int RunProgram(const std::string& path, const std::vector<std::string>& args);

// The message texts of a log file's lines (the part after the pattern's
// prefix); empty when the file cannot be read.
std::vector<std::string> LogTexts(const std::filesystem::path& file);
// The log files (*.log) directly inside `folder`.
std::vector<std::filesystem::path> LogFiles(const std::filesystem::path& folder);
// Names of the items directly inside `folder`, sorted.
std::vector<std::string> ListNames(const std::filesystem::path& folder);
std::string ReadFile(const std::filesystem::path& file);

// A shell command's exit status and standard output.
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult RunCommand(const std::string& command);

// Runs the helper mode named by argv[2] (argv[1] is "--helper"); the value is
// the process's exit code.
int RunHelper(int argc, char** argv);

}  // namespace quor_provider_logging_test
