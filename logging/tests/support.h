#pragma once

// Helpers of the logging tests: a scratch folder that is also the process's
// temporary folder, a capture of the default logger, file reading, and
// checks run in a forked child without privileges.

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/logger.h>

#include "quor/testing/as_nobody.h"

namespace quor::logging::testing {

// A fresh folder under the real temporary folder, deleted with its content at
// the end; TMPDIR points at its "tmp" subfolder meanwhile, so every log file
// and log folder of the test lands inside it.
class ScratchTemp {
public:
    ScratchTemp();
    ~ScratchTemp();
    ScratchTemp(const ScratchTemp&) = delete;
    ScratchTemp& operator=(const ScratchTemp&) = delete;

    const std::filesystem::path& root() const { return root_; }
    // The folder TMPDIR names.
    std::filesystem::path temp() const { return root_ / "tmp"; }
    std::filesystem::path at(const std::string& relative) const { return root_ / relative; }

    void file(const std::string& relative, const std::string& content) const;

private:
    std::filesystem::path root_;
    std::optional<std::string> oldTmpdir_;
};

// Sets an environment variable for the lifetime of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

// Sets the local time zone (TZ) for the lifetime of the object.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const std::string& zone);
    ~ScopedTimeZone();
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::optional<std::string> old_;
};

// Makes a logger that records "<level>|<text>" lines the default logger while
// it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    // True when some line is exactly `line`.
    bool has(const std::string& line) const;

private:
    std::shared_ptr<std::ostringstream> stream_;
    std::shared_ptr<spdlog::logger> logger_;
};

std::string readFile(const std::filesystem::path& file);
// The file's lines split at "\n" (an empty last line dropped); each keeps a
// "\r" it ends with.
std::vector<std::string> readLines(const std::filesystem::path& file);
// The message texts of a log file's lines (the part after the pattern's
// prefix), after flushing the default logger.
std::vector<std::string> fileTexts(const std::filesystem::path& file);
// Names of the items directly inside `folder`, sorted.
std::vector<std::string> listNames(const std::filesystem::path& folder);

// Runs a shell command; its exit status and standard output.
struct CommandResult {
    int status = -1;
    std::string output;
};
CommandResult runCommand(const std::string& command);
bool haveUnzip();

// Checks run in a forked child that dropped every privilege and runs as
// uid/gid 65534; skipped when this process cannot do that (not root).
using ::quor::testing::ChildOutcome;
using ::quor::testing::kNobody;
using ::quor::testing::runAsNobody;

}  // namespace quor::logging::testing
