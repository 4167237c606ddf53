#pragma once

// What the tests of the application object, the main window and the
// dispatch share: a private world for one test (headless window backend,
// scratch pipes, events and install folder, temporary folder), stub sibling
// executables that record how they were launched, a session-notification
// component the test drives by hand, and bounded waits that keep the UI
// thread's queue running.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "quor/platform/fast_user_switching.h"
#include "quor/system_tray/configuration.h"
#include "quor/util/feature_flags.h"
#include "support/scratch.h"
#include "xui/headless.h"
#include "xui/media.h"

namespace quor::system_tray::testing {

namespace fs = std::filesystem;

// One launch of a stub sibling: its name and its arguments.
struct Launch {
    std::string executable;
    std::vector<std::string> args;

    bool operator==(const Launch&) const = default;
    bool operator<(const Launch& other) const {
        return std::tie(executable, args) < std::tie(other.executable, other.args);
    }
    friend std::ostream& operator<<(std::ostream& out, const Launch& launch) {
        out << launch.executable;
        for (const auto& a : launch.args) out << " [" << a << "]";
        return out;
    }
};

// Sets (or, with nullopt, removes) an environment variable for its lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// "qpylon.exe", "qpylon_agent.exe" and "qpylon_zr.exe" in the scratch
// install folder, each a script that appends one line per launch to a record
// file (one write, so that launches at the same moment never mix).
class StubSiblings {
public:
    explicit StubSiblings(const e2e::Scratch& scratch) : record_(scratch.root() / "launches") {
        for (const char* name : {"qpylon.exe", "qpylon_agent.exe", "qpylon_zr.exe"}) {
            const fs::path script = scratch.installDirectory() / name;
            std::ofstream out(script);
            out << "#!/bin/sh\n"
                << "line='" << name << "'\n"
                << "for a in \"$@\"; do line=\"$line\t$a\"; done\n"
                << "printf '%s\\n' \"$line\" >> '" << record_.string() << "'\n";
            out.close();
            fs::permissions(script, fs::perms::owner_all);
        }
    }

    // Forgets the launches recorded so far.
    void clear() {
        std::error_code ignored;
        fs::remove(record_, ignored);
    }

    std::vector<Launch> launches() const {
        std::vector<Launch> all;
        std::ifstream in(record_);
        std::string line;
        while (std::getline(in, line)) {
            Launch launch;
            std::stringstream fields(line);
            std::string field;
            std::getline(fields, launch.executable, '\t');
            while (std::getline(fields, field, '\t')) launch.args.push_back(field);
            all.push_back(launch);
        }
        return all;
    }

    // Waits until `count` launches are recorded, then for a quiet while in
    // which no further one comes; the launches, sorted (processes started
    // one after the other may record in any order).
    std::vector<Launch> settle(std::size_t count, std::chrono::milliseconds quiet = std::chrono::milliseconds(400)) const {
        e2e::waitUntil([&] { return launches().size() >= count; });
        std::this_thread::sleep_for(quiet);
        auto all = launches();
        std::sort(all.begin(), all.end());
        return all;
    }

private:
    fs::path record_;
};

inline std::vector<Launch> Sorted(std::vector<Launch> launches) {
    std::sort(launches.begin(), launches.end());
    return launches;
}

// Whether `wanted` appears in `all` in this order (other items may come
// between).
inline bool InOrder(const std::vector<std::string>& all, const std::vector<std::string>& wanted) {
    auto at = all.begin();
    for (const auto& w : wanted) {
        at = std::find(at, all.end(), w);
        if (at == all.end()) return false;
        ++at;
    }
    return true;
}

// A session-notification component whose events the test raises.
class FakeSessions {
public:
    using Callback = platform::FastUserSwitchingImpl::Callback;

    // What MainWindowOptions::fastUserSwitching takes.
    std::function<std::unique_ptr<platform::FastUserSwitching>()> factory() {
        return [state = state_] {
            return std::make_unique<platform::FastUserSwitching>(std::make_unique<Impl>(state));
        };
    }
    void failStart() { state_->startResult = false; }
    bool started() const { return state_->started; }
    bool hasCallbacks() const {
        std::lock_guard lock(state_->mutex);
        return state_->connect && state_->disconnect;
    }
    // Raised on a thread of its own, as the component does.
    void connect() { raise(true, false); }
    void disconnect(bool sessionEnding) { raise(false, sessionEnding); }

private:
    struct State {
        mutable std::mutex mutex;
        Callback connect;
        Callback disconnect;
        bool startResult = true;
        bool started = false;
    };
    class Impl : public platform::FastUserSwitchingImpl {
    public:
        explicit Impl(std::shared_ptr<State> state) : state_(std::move(state)) {}
        bool Start() override {
            state_->started = true;
            return state_->startResult;
        }
        void Stop() override {}
        void SetCallbacks(Callback connect, Callback disconnect) override {
            std::lock_guard lock(state_->mutex);
            state_->connect = std::move(connect);
            state_->disconnect = std::move(disconnect);
        }
        void SetLockCallback(Callback) override {}

    private:
        std::shared_ptr<State> state_;
    };

    void raise(bool connect, bool flag) {
        Callback callback;
        {
            std::lock_guard lock(state_->mutex);
            callback = connect ? state_->connect : state_->disconnect;
        }
        ASSERT_TRUE(callback);
        std::thread([&] { callback(flag); }).join();
    }

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The feature-flag store for one test.
class FeatureFlags {
public:
    using Store = util::feature_flags::features;
    explicit FeatureFlags(const std::vector<std::pair<std::string, bool>>& flags = {}) {
        Store* store = Store::create_instance();
        for (const auto& [name, value] : flags) store->set_enabled(name, value);
    }
    ~FeatureFlags() { Store::destroy_instance(); }
    FeatureFlags(const FeatureFlags&) = delete;
    FeatureFlags& operator=(const FeatureFlags&) = delete;
};

// The configuration for one test.
class Configuration {
public:
    Configuration() { util::singleton<configuration>::create_instance(); }
    ~Configuration() { util::singleton<configuration>::destroy_instance(); }
    configuration* operator->() const { return util::singleton<configuration>::instance(); }
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;
};

// The headless backend on this thread (the UI thread), the program's folder
// for "ms-appx:///", and scratch pipes, events, install folder and
// temporary folder, so that tests never meet.
class World {
public:
    World() : tmp_("TMPDIR", (scratch.root() / "tmp").string()), stubs(scratch) {
        fs::create_directories(scratch.root() / "tmp");
        previousFolder_ = xui::AppFolder();
        xui::SetAppFolder(QUOR_TRAY_APP_DIR);
    }
    ~World() { xui::SetAppFolder(previousFolder_); }

    // Runs the UI thread's jobs until `done` holds or `limit` passes; the
    // result is the last check.
    bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            session->runUntilIdle();
            if (done()) return true;
            if (std::chrono::steady_clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    // Runs the UI thread's jobs for a while (for what must not happen).
    void pumpFor(std::chrono::milliseconds span) {
        pumpUntil([] { return false; }, span);
    }

    e2e::Scratch scratch;
    xui::headless::HeadlessSession session;

private:
    ScopedEnv tmp_;

public:
    StubSiblings stubs;

private:
    std::string previousFolder_;
};

}  // namespace quor::system_tray::testing
