#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace e2e {

// Generous: CI has two cores and runs the tests in parallel.
inline constexpr std::chrono::seconds kWait{20};

// Polls `done` every few milliseconds until it holds or `limit` passes; the
// result is the last check.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWait);

// A private folder for one test, and the environment pointed into it, so that
// tests running side by side never meet: the pipe sockets
// (QPYLON_PIPE_DIR = <root>/p), the named events (QPYLON_EVENT_NAMESPACE, a
// fresh prefix) and the Program Files folder (QPYLON_PROGRAM_FILES =
// <root>/programs, with the suite's install folder QPYLON in it). Processes
// started afterwards inherit it. The destructor removes the folder and
// restores the environment.
class Scratch {
public:
    Scratch();
    ~Scratch();

    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& pipeDirectory() const { return pipes_; }
    // $QPYLON_PROGRAM_FILES/QPYLON
    const std::filesystem::path& installDirectory() const { return install_; }
    const std::string& eventNamespace() const { return eventNamespace_; }

    // Writes `content` to `path` (relative paths are under the root) with the
    // given permission bits; returns the full path.
    std::filesystem::path writeFile(const std::filesystem::path& path, const std::string& content,
                                    std::filesystem::perms permissions = std::filesystem::perms::owner_read |
                                                                         std::filesystem::perms::owner_write);

private:
    std::filesystem::path root_;
    std::filesystem::path pipes_;
    std::filesystem::path install_;
    std::string eventNamespace_;
};

}  // namespace e2e
