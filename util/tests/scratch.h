/*
 * Helpers shared by the utility tests: a temporary folder removed with its contents, file writing,
 * copying the running test binary, running a child program with a time limit, scoped environment
 * changes, and capture of the default spdlog logger's output. ScratchDir, ScopedEnv and LogCapture
 * undo their change in their destructors, so tests create them on the stack and get cleanup at
 * scope end, even when an assertion returns early.
 */
#pragma once

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "quor/testing/child_process.h"

namespace quor_util_test {

namespace fs = std::filesystem;

// A fresh folder under the temporary folder, removed with its content.
class ScratchDir {
public:
    ScratchDir() {
        // mkdtemp replaces the XXXXXX suffix in place and creates the folder.
        std::string pattern = (fs::temp_directory_path() / "quor_util_test.XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        // canonical resolves symlinks in the temporary path, so paths built from it compare equal
        // to paths the code under test derives, such as the probe's executable folder.
        path_ = fs::canonical(pattern);
    }
    ~ScratchDir() {
        std::error_code ignored;
        // Errors are ignored because a destructor must not throw.
        fs::remove_all(path_, ignored);
    }
    // Copying is deleted because two owners would remove the same folder.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

inline void writeFile(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    // Binary mode writes content such as "\r\n" byte for byte.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    // A failed write throws, so a test never runs against a missing file.
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// Copies this test binary to `target` (folders created), executable.
inline void copySelf(const fs::path& target) {
    fs::create_directories(target.parent_path());
    // /proc/self/exe links to the running binary; this is Linux-specific.
    fs::copy_file(fs::read_symlink("/proc/self/exe"), target, fs::copy_options::overwrite_existing);
    // Adds owner read, write and execute so the copy can be run.
    fs::permissions(target, fs::perms::owner_all, fs::perm_options::add);
}

using ProcessResult = quor::testing::ProgramResult;

// Runs `program` with `args` as a real process, with this process's
// environment, and collects its standard output. A process that has not
// ended after `limit` is killed.
inline ProcessResult runProcess(const std::string& program, const std::vector<std::string>& args,
                                std::chrono::seconds limit = std::chrono::seconds(30)) {
    return quor::testing::runProgram(program, args, limit);
}

// Sets (or, with nullopt, removes) an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        // The old value is saved before the change, so the destructor restores it, or removes the
        // variable if it was unset.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    // Only the pointer is stored, so the name must outlive this object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// Collects the lines written to the default logger while it lives.
class LogCapture {
public:
    struct Line {
        spdlog::level::level_enum level;
        std::string text;
    };

    // saved_ keeps the previous default logger alive, so the destructor can put it back.
    LogCapture() : saved_(spdlog::default_logger()), sink_(std::make_shared<Sink>()) {
        auto logger = std::make_shared<spdlog::logger>("capture", sink_);
        // Trace level lets every message reach the sink.
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    ~LogCapture() { spdlog::set_default_logger(saved_); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<Line> lines() const {
        // Returns a copy taken under the lock, so callers never read the vector while a log call
        // appends to it.
        std::lock_guard lock(sink_->linesMutex);
        return sink_->lines;
    }

private:
    class Sink : public spdlog::sinks::base_sink<std::mutex> {
    public:
        // A mutex separate from base_sink's own, because lines() reads outside the logging path.
        mutable std::mutex linesMutex;
        std::vector<Line> lines;

    protected:
        void sink_it_(const spdlog::details::log_msg& msg) override {
            std::lock_guard lock(linesMutex);
            // The payload is stored as given, before any pattern formatting is applied.
            lines.push_back({msg.level, std::string(msg.payload.data(), msg.payload.size())});
        }
        void flush_() override {}
    };

    std::shared_ptr<spdlog::logger> saved_;
    std::shared_ptr<Sink> sink_;
};

}  // namespace quor_util_test
