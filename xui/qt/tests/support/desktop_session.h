#pragma once

// A private desktop for the tests that need a real X server and a session
// bus: an Xvfb server on a display of its own, a dbus-daemon of its own and
// the test desktop services (dbus_fixture) on that bus. The environment of
// this process is pointed at them (DISPLAY, DBUS_SESSION_BUS_ADDRESS,
// QT_QPA_PLATFORM=xcb) before any Qt object exists. Everything is ended when
// the session goes.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quor/testing/child_process.h"

namespace xui::qt::testing {

// The full path of a program found on PATH (or in the usual folders); empty
// when there is none.
inline std::string findProgram(const std::string& name) {
    std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    path += ":/usr/bin:/bin:/usr/local/bin";
    std::size_t at = 0;
    while (at <= path.size()) {
        const std::size_t end = std::min(path.find(':', at), path.size());
        const std::string folder = path.substr(at, end - at);
        if (!folder.empty()) {
            const std::string candidate = folder + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        at = end + 1;
    }
    return {};
}

// Reads lines of `child` until one satisfies `match`, running this
// process's Qt events meanwhile (the other side often waits for a D-Bus
// message that this process sends from its event loop). The matching line,
// or empty when none came within the limit.
inline std::string waitForLine(quor::testing::ChildProcess& child, const std::function<bool(const std::string&)>& match,
                               std::chrono::milliseconds limit = quor::testing::kChildWait) {
    QElapsedTimer clock;
    clock.start();
    std::string line;
    while (clock.elapsed() < limit.count()) {
        if (QCoreApplication::instance() != nullptr) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (child.ReadLine(line, std::chrono::milliseconds(10)) && match(line)) return line;
    }
    return {};
}

// Runs Qt events for `period` and returns the lines `child` said meanwhile.
inline std::vector<std::string> collectLines(quor::testing::ChildProcess& child, std::chrono::milliseconds period) {
    QElapsedTimer clock;
    clock.start();
    std::vector<std::string> lines;
    std::string line;
    while (clock.elapsed() < period.count()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        while (child.ReadLine(line, std::chrono::milliseconds(5))) lines.push_back(line);
    }
    return lines;
}

inline std::function<bool(const std::string&)> startsWith(const std::string& prefix) {
    return [prefix](const std::string& line) { return line.rfind(prefix, 0) == 0; };
}

// Runs Qt events until `done` is true or the limit passes; the last value of
// `done`.
inline bool pumpUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds limit = quor::testing::kChildWait) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() >= limit.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

class DesktopSession {
public:
    // Starts the X server, the bus and the fixture with `fixtureArgs`
    // (--watcher, --notifications, --portal, --scheme N); `error` says what
    // failed when something did.
    bool Start(const std::vector<std::string>& fixtureArgs, std::string& error) {
        const std::string dbus = findProgram("dbus-daemon");
        const std::string xvfb = findProgram("Xvfb");
        if (dbus.empty() || xvfb.empty()) {
            error = "dbus-daemon and Xvfb are needed (scripts/install-deps installs them)";
            return false;
        }
        bus_ = quor::testing::ChildProcess::Program(
            dbus, {"--session", "--nofork", "--nopidfile", "--nosyslog", "--print-address=1"}, &error);
        std::string address;
        if (!bus_ || !bus_->ReadLine(address) || address.empty()) {
            error = "dbus-daemon gave no address " + error;
            return false;
        }
        // -displayfd lets the server pick a free display and say which.
        x_ = quor::testing::ChildProcess::Program(
            xvfb, {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"}, &error);
        std::string display;
        if (!x_ || !x_->ReadLine(display) || display.empty()) {
            error = "Xvfb did not start " + error;
            return false;
        }
        display_ = ":" + display;
        ::setenv("DISPLAY", display_.c_str(), 1);
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        // Keep the desktop's own settings out of the tests.
        ::unsetenv("XDG_CURRENT_DESKTOP");
        ::unsetenv("DESKTOP_SESSION");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORMTHEME");
        fixture_ = quor::testing::ChildProcess::Program(QUOR_XUI_QT_FIXTURE, fixtureArgs, &error);
        std::string ready;
        if (!fixture_ || !fixture_->WaitForLine("ready")) {
            error = "the desktop services did not start " + error;
            return false;
        }
        return true;
    }

    ~DesktopSession() {
        if (fixture_) {
            fixture_->Send("quit");
            fixture_->CloseInput();
            if (!fixture_->Wait(std::chrono::milliseconds(3000))) fixture_->Kill(SIGKILL);
        }
        if (x_) x_->Kill(SIGTERM);
        if (bus_) bus_->Kill(SIGTERM);
    }

    quor::testing::ChildProcess& fixture() { return *fixture_; }
    const std::string& display() const { return display_; }

private:
    std::unique_ptr<quor::testing::ChildProcess> bus_;
    std::unique_ptr<quor::testing::ChildProcess> x_;
    std::unique_ptr<quor::testing::ChildProcess> fixture_;
    std::string display_;
};

}  // namespace xui::qt::testing
