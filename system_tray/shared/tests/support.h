#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quor_system_tray_shared_test {

namespace fs = std::filesystem;

// Runs the stub mode of this binary when it was started under one of the
// suite's executable names; returns the exit code, or nothing when the
// binary was started as the test program.
std::optional<int> runAsStub(int argc, char** argv);

// Polls `condition` until it holds or `limit` has passed.
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

// A fresh folder under the temporary folder, removed with its content.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Sets (or, with nullopt, removes) an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// What one started stub saw of itself.
struct Launch {
    std::string executable;         // the name it was started under
    std::vector<std::string> args;  // argv[1...], exact bytes
    pid_t pid = 0;
    pid_t sessionId = 0;
};

// A scratch install folder: $QPYLON_PROGRAM_FILES points at the scratch
// folder, whose QPYLON folder holds "qpylon.exe", "qpylon_agent.exe" and
// "qpylon_zr.exe" as links to this test binary. A started stub records its
// arguments in the "launches" folder beside them and ends.
class StubInstall {
public:
    StubInstall();

    const fs::path& installFolder() const { return install_; }
    // The recorded launches, oldest first (by the order they were recorded).
    std::vector<Launch> launches() const;
    // Waits until at least `count` launches are recorded.
    bool waitForLaunches(std::size_t count, std::chrono::milliseconds limit = std::chrono::seconds(20)) const;

private:
    ScratchDir scratch_;
    fs::path install_;
    ScopedEnv programFiles_;
};

// Whether the process is gone and reaped (not left as a zombie).
bool processGone(pid_t pid);

}  // namespace quor_system_tray_shared_test
