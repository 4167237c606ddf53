// The qpylon_system_tray program itself, without a display (Qt's offscreen
// platform), against the test agent on a scratch pipe, with stub siblings in
// a scratch install folder and its own events: it subscribes in the exact
// start order, applies the agent's description, and ends with 0 when its
// shutdown event is set, closing its connection.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "quor/testing/child_process.h"
#include "support/agent_process.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const std::vector<std::string> kStartSequence = {
    "SUBSCRIBE /updates/frontend_restart_incoming",
    "SUBSCRIBE /system_tray/notification",
    "SUBSCRIBE /system_tray/list",
    "SUBSCRIBE /system_tray/list/partial",
    "GET /system_tray/list",
    "SUBSCRIBE /logging/pylon_system_tray/changed",
    "GET /logging/pylon_system_tray/status",
};

// Sets an environment variable for its lifetime (children inherit it).
class Env {
public:
    Env(const char* name, const std::string& value) : name_(name) { ::setenv(name, value.c_str(), 1); }
    ~Env() { ::unsetenv(name_); }
    Env(const Env&) = delete;
    Env& operator=(const Env&) = delete;

private:
    const char* name_;
};

class ProgramTest : public ::testing::Test {
protected:
    ProgramTest()
        : tmp_("TMPDIR", (scratch.root() / "tmp").string()),
          platform_("QT_QPA_PLATFORM", "offscreen"),
          runtime_("XDG_RUNTIME_DIR", (scratch.root() / "run").string()) {
        fs::create_directories(scratch.root() / "tmp");
        fs::create_directories(scratch.root() / "run");
        fs::permissions(scratch.root() / "run", fs::perms::owner_all);
        // The siblings: each launch appends "<name> <arguments>" to a record.
        for (const char* name : {"qpylon.exe", "qpylon_agent.exe", "qpylon_zr.exe"}) {
            scratch.writeFile(scratch.installDirectory() / name,
                              std::string("#!/bin/sh\nline='") + name +
                                  "'\nfor a in \"$@\"; do line=\"$line $a\"; done\nprintf '%s\\n' \"$line\" >> '" +
                                  (scratch.root() / "launches").string() + "'\n",
                              fs::perms::owner_all);
        }
    }

    std::vector<std::string> launches() const {
        std::vector<std::string> all;
        std::ifstream in(scratch.root() / "launches");
        for (std::string line; std::getline(in, line);) all.push_back(line);
        return all;
    }

    // The text of every log file the program wrote.
    std::string logs() const {
        std::string all;
        const fs::path folder = scratch.root() / "tmp" / "com.quor.pylon.system_tray.logs";
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(folder, error)) {
            std::ifstream in(entry.path());
            std::stringstream text;
            text << in.rdbuf();
            all += text.str();
        }
        return all;
    }

    // Sets a named event with the suite's tool.
    static void setEvent(const std::string& name) {
        const auto result = quor::testing::runProgram(QPYLON_EVENT_TOOL, {"set", name});
        ASSERT_EQ(result.exitCode, 0) << result.out;
    }

    e2e::Scratch scratch;

private:
    Env tmp_;
    Env platform_;
    Env runtime_;
};

TEST_F(ProgramTest, SubscribesInOrderAppliesTheDescriptionAndEndsWithZeroOnItsShutdownEvent) {
    e2e::AgentProcess agent;
    ASSERT_TRUE(agent.ready());

    std::string why;
    auto tray = quor::testing::ChildProcess::Program(QPYLON_SYSTEM_TRAY, {"--minimized"}, &why);
    ASSERT_TRUE(tray) << why;
    tray->CloseInput();

    ASSERT_TRUE(agent.waitFor("CONNECTED 1"));
    std::vector<std::string> routes;
    for (const auto& received : agent.waitReceived(kStartSequence.size(), 1)) routes.push_back(received.route());
    EXPECT_THAT(routes, ElementsAreArray(kStartSequence));
    EXPECT_TRUE(e2e::waitUntil([&] { return launches().size() >= 1; }));
    EXPECT_THAT(launches(), ElementsAre("qpylon_agent.exe")) << "--minimized opens no main application";

    // User logging on, so that the program's lines reach a file.
    setEvent("Global\\qpylon_system_tray_enable_logging");
    ASSERT_TRUE(e2e::waitUntil([&] { return logs().find("Logging enabled by user") != std::string::npos; }))
        << logs();

    // A description that turns the ZR companion on: applied on the UI
    // thread, it launches the companion, passing on that user logging is on.
    const auto description = scratch.writeFile(
        "tray.txt", "title: 'Program Test' language: 'en' zr_enabled: true devices { device_id: 'one' }");
    agent.commandOk("reply-list " + description.string());
    EXPECT_TRUE(e2e::waitUntil([&] { return launches().size() >= 2; }));
    EXPECT_THAT(launches(), ElementsAre("qpylon_agent.exe", "qpylon_zr.exe --logging_enabled"));
    EXPECT_TRUE(e2e::waitUntil([&] { return logs().find("Creating main view.") != std::string::npos; })) << logs();
    EXPECT_NE(logs().find("Received SystemTray protobuf"), std::string::npos);

    setEvent("Local\\qpylon_system_tray_shutdown");
    const auto status = tray->Wait(30s);
    ASSERT_TRUE(status) << "the program did not end";
    ASSERT_TRUE(WIFEXITED(*status)) << "status " << *status;
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(agent.waitFor("DISCONNECTED 1"));
    const std::string text = logs();
    EXPECT_NE(text.find("Received shutdown request..."), std::string::npos) << text;
    EXPECT_NE(text.find("MainWindow::shutdown"), std::string::npos) << text;
    EXPECT_NE(text.find("Cleaning up singletons"), std::string::npos) << text;
    // A shutdown without kill-all stops nothing.
    EXPECT_THAT(launches(), ElementsAre("qpylon_agent.exe", "qpylon_zr.exe --logging_enabled"));
}

TEST_F(ProgramTest, KillAllStopsTheRunningProgramAndTheSiblingsAndExitsWithZero) {
    std::string why;
    auto tray = quor::testing::ChildProcess::Program(QPYLON_SYSTEM_TRAY, {"--minimized"}, &why);
    ASSERT_TRUE(tray) << why;
    tray->CloseInput();
    ASSERT_TRUE(e2e::waitUntil([&] { return launches().size() >= 1; }));

    const auto killer = quor::testing::runProgram(QPYLON_SYSTEM_TRAY, {"--killall"}, 30s);
    EXPECT_EQ(killer.exitCode, 0);
    const auto status = tray->Wait(30s);
    ASSERT_TRUE(status) << "the running program did not end";
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_TRUE(e2e::waitUntil([&] { return launches().size() >= 3; }));
    auto all = launches();
    std::sort(all.begin(), all.end());
    EXPECT_THAT(all, ElementsAre("qpylon.exe --killall", "qpylon_agent.exe", "qpylon_agent.exe --killall"));
}

}  // namespace
