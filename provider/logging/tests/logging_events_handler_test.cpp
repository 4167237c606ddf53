/*
 * Tests the logging-events handler in two ways. Some tests start this test binary as a tray helper
 * in its own process, signal its named events with an outside tool, then read user-logging status
 * back over the helper's pipe and check the log files and the desktop archive. The others create
 * the controller and the handler in this process. Each test gets its own ScratchEnvironment
 * through the fixture, so event names, temp and home folders belong to that test alone. TearDown
 * destroys the handler before the controller and shuts spdlog down, so the next test starts with
 * no instances and no loggers.
 */
#include "quor/logging/logging_events_handler.h"

#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "quor/logging/config.h"
#include "quor/logging/controller.h"
#include "quor/platform/named_event.h"
#include "support.h"

namespace quor_provider_logging_test {
namespace {

namespace fs = std::filesystem;
using quor::logging::Config;
using quor::logging::Controller;
using quor::logging::LoggingEventsHandler;
using quor::logging::Mode;
using quor::platform::Event;
using quor::platform::ResetMode;

// These must equal "Global\\" + owner + suffix as CreateEvents builds them; otherwise the tests
// signal events that no worker waits on.
constexpr char kOwner[] = "qpylon_system_tray";
constexpr char kEnable[] = "Global\\qpylon_system_tray_enable_logging";
constexpr char kDisable[] = "Global\\qpylon_system_tray_disable_logging";
constexpr char kSaveLogs[] = "Global\\qpylon_system_tray_save_logs";

// The tray's record without a flag file (mode 14).
Config trayConfig() {
    return Config("system_tray", "pylon", Mode::LoggingToFile | Mode::LoggingToConsole | Mode::ForceFlush, "", "", {},
                  2, quor::logging::kDefaultLogPattern);
}

// Signals an event from another process, as any program of the suite would.
int signalFromOutside(const std::string& name) { return RunProgram(QPYLON_EVENT_TOOL, {"set", name}); }

// Returns the position of the first exact match, or -1, so one call serves both a presence check
// (>= 0) and an order check; for {"a","b"} and "b" it gives 1.
std::ptrdiff_t indexOf(const std::vector<std::string>& texts, const std::string& text) {
    const auto at = std::find(texts.begin(), texts.end(), text);
    return at == texts.end() ? -1 : at - texts.begin();
}

// Records "<level>|<text>" of every line while it is the default logger.
class LogCapture {
public:
    // The pattern "%l|%v" drops time and source, so an entry reads e.g. "error|Failed to create
    // save logs event..." and can be compared whole; trace level lets every line through.
    LogCapture() : stream_(std::make_shared<std::ostringstream>()) {
        auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*stream_);
        sink->set_formatter(
            std::make_unique<spdlog::pattern_formatter>("%l|%v", spdlog::pattern_time_type::local, "\n"));
        auto logger = std::make_shared<spdlog::logger>("capture", sink);
        logger->set_level(spdlog::level::trace);
        spdlog::set_default_logger(logger);
    }
    // The pattern ends each entry with "\n", so each logged line becomes one element and an empty
    // capture gives an empty vector.
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::istringstream input(stream_->str());
        for (std::string line; std::getline(input, line);) result.push_back(line);
        return result;
    }

private:
    std::shared_ptr<std::ostringstream> stream_;
};

class HandlerTest : public ::testing::Test {
protected:
    // The handler goes first so its worker is joined while the controller it may call still
    // exists.
    void TearDown() override {
        LoggingEventsHandler::destroyInstance();
        Controller::destroyInstance();
        spdlog::shutdown();
    }

    // Starts the tray helper and waits until its handler listens.
    std::unique_ptr<Child> startTray(const std::vector<std::string>& options = {}) {
        std::vector<std::string> args{"tray"};
        args.insert(args.end(), options.begin(), options.end());
        std::unique_ptr<Child> tray = Child::Helper(args);
        if (!tray) return nullptr;
        std::string line;
        if (!tray->ReadLine(line) || line != "ready") {
            readyLine = line;
            return nullptr;
        }
        return tray;
    }

    // Asks the tray until user logging is in the given state.
    static bool waitForStatus(Child& tray, const std::string& state) {
        // Polls because the helper handles the event on its own worker thread; false when the
        // state is not reached within WaitUntil's limit.
        return WaitUntil([&] { return tray.Ask("status") == state; });
    }

    // Waits until the one log file in `folder` has a line `text`; its path.
    static fs::path waitForLogLine(const fs::path& folder, const std::string& text) {
        // Every .log file is scanned because the file's name is not known beforehand; an empty
        // path means none got the line in time, which callers assert against.
        fs::path found;
        WaitUntil([&] {
            for (const fs::path& file : LogFiles(folder)) {
                if (indexOf(LogTexts(file), text) >= 0) {
                    found = file;
                    return true;
                }
            }
            return false;
        });
        return found;
    }

    // An ASSERT here only leaves this helper, not the calling test; the exit status must show a
    // normal exit with code 0.
    static void quit(Child& tray) {
        EXPECT_EQ(tray.Ask("quit"), "bye");
        const std::optional<int> status = tray.Wait();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << "status " << *status;
    }

    ScratchEnvironment env;
    std::string readyLine;
};

// ---- From another process --------------------------------------------------------

TEST_F(HandlerTest, AnotherProcessSwitchesUserLoggingOnAndOff) {
    const std::unique_ptr<Child> tray = startTray();
    ASSERT_TRUE(tray) << readyLine;
    const fs::path folder = env.logFolder("system_tray");
    EXPECT_EQ(tray->Ask("status"), "off");
    // No log file exists yet: with user logging off the tray writes no file.
    EXPECT_TRUE(LogFiles(folder).empty());

    ASSERT_EQ(signalFromOutside(kEnable), 0);
    // The file is created by the enable request itself, so the line is awaited rather than checked
    // right after the signal.
    const fs::path file = waitForLogLine(folder, "Logging enabled by user");
    ASSERT_FALSE(file.empty()) << "no log file with the line";
    EXPECT_EQ(tray->Ask("status"), "on");
    std::vector<std::string> texts = LogTexts(file);
    ASSERT_GE(texts.size(), 2u);
    // The file opens with the controller's "Logging to:" line, so the enable line lands at index
    // 1.
    EXPECT_EQ(texts[0], "Logging to: " + file.string());
    EXPECT_EQ(texts[1], "Logging enabled by user");
    EXPECT_EQ(indexOf(texts, "Control function sees enable logging event..."), -1)
        << "written before user logging raised the level";

    // Unlike the enable line, the handler's own "sees disable" line is written while user logging
    // is still on, so it must follow the first two lines (index >= 2) and precede the last one.
    ASSERT_EQ(signalFromOutside(kDisable), 0);
    ASSERT_TRUE(waitForStatus(*tray, "off"));
    ASSERT_TRUE(WaitUntil([&] {
        texts = LogTexts(file);
        return !texts.empty() && texts.back() == "Logging disabled by user";
    })) << (texts.empty() ? "" : texts.back());
    EXPECT_GE(indexOf(texts, "Control function sees disable logging event..."), 2);
    quit(*tray);
}

TEST_F(HandlerTest, TheSaveEventArchivesTheLogsToTheDesktopAndEmptiesTheFolders) {
    // Paths are relative to the scratch root, whose tmp folder is TMPDIR; the frontend file sits
    // in a subfolder to check that relative paths survive in the archive as ui/frontend.log.
    env.file("tmp/com.quor.pylon.agent.logs/agent.log", "agent\r\n");
    env.file("tmp/com.quor.pylon.frontend.logs/ui/frontend.log", "frontend\r\n");
    const fs::path agentFolder = env.logFolder("agent");
    const fs::path frontendFolder = env.logFolder("frontend");
    const std::unique_ptr<Child> tray = startTray();
    ASSERT_TRUE(tray) << readyLine;

    ASSERT_EQ(signalFromOutside(kSaveLogs), 0);
    // The folders are emptied only once the archive is written in full.
    ASSERT_TRUE(WaitUntil([&] { return ListNames(agentFolder).empty() && ListNames(frontendFolder).empty(); }));
    const std::vector<std::string> onDesktop = ListNames(env.desktop());
    ASSERT_EQ(onDesktop.size(), 1u);
    // Expects one archive named "PYLON-" + 14 digits + "-logs.zip.log", opening with the zip
    // local-header signature.
    EXPECT_TRUE(std::regex_match(onDesktop[0], std::regex(R"(PYLON-\d{14}-logs\.zip\.log)"))) << onDesktop[0];
    const fs::path archive = env.desktop() / onDesktop[0];
    EXPECT_EQ(ReadFile(archive).substr(0, 4), std::string("PK\x03\x04", 4));
    // The listing and content checks run only where the unzip tool exists.
    if (RunCommand("command -v unzip >/dev/null 2>&1").status == 0) {
        EXPECT_EQ(RunCommand("unzip -Z1 '" + archive.string() + "' | sort").output, "agent.log\nui/frontend.log\n");
        EXPECT_EQ(RunCommand("unzip -p '" + archive.string() + "' agent.log").output, "agent\r\n");
    }
    EXPECT_TRUE(fs::is_directory(agentFolder)) << "emptied, not removed";

    // While user logging is on the controller refuses: nothing is archived
    // and nothing removed.
    ASSERT_EQ(signalFromOutside(kEnable), 0);
    ASSERT_TRUE(waitForStatus(*tray, "on"));
    // A fresh agent log shows whether the refused save removed anything.
    env.file("tmp/com.quor.pylon.agent.logs/agent.log", "agent again\r\n");
    ASSERT_EQ(signalFromOutside(kSaveLogs), 0);
    // This line proves the save request was taken; it is logged now only because user logging is
    // on.
    const fs::path file = waitForLogLine(env.logFolder("system_tray"), "Control function sees save logs event...");
    ASSERT_FALSE(file.empty());
    // The worker handles one request after the other: once the disable
    // request is through, so is the save request.
    ASSERT_EQ(signalFromOutside(kDisable), 0);
    ASSERT_TRUE(waitForStatus(*tray, "off"));
    EXPECT_EQ(ListNames(env.desktop()), onDesktop);
    EXPECT_EQ(ListNames(agentFolder), std::vector<std::string>{"agent.log"});
    quit(*tray);
}

// A controller call that throws on the worker's thread must not end the
// process: here no thread can be started while the switch rebuilds the
// loggers, so switching user logging on fails with std::system_error.
TEST_F(HandlerTest, AFailingRequestDoesNotEndTheWorker) {
    // Makes the scratch folders reachable for uid 65534, which the helper becomes with
    // --as-nobody.
    env.openToEveryone();
    const std::unique_ptr<Child> tray = startTray({"--as-nobody"});
    if (!tray && readyLine.starts_with("cannot drop privileges")) GTEST_SKIP() << readyLine;
    ASSERT_TRUE(tray) << readyLine;
    // With RLIMIT_NPROC at 0 no thread can start, so the controller's rebuild throws
    // std::system_error on the worker thread.
    const std::string limited = tray->Ask("limit-threads");
    if (limited == "ineffective") GTEST_SKIP() << "this process may start threads beyond the process limit";
    ASSERT_EQ(limited, "limited");

    ASSERT_EQ(signalFromOutside(kEnable), 0);
    ASSERT_TRUE(waitForStatus(*tray, "on")) << "the switch was made before the rebuild failed";
    ASSERT_EQ(tray->Ask("unlimit-threads"), "unlimited");
    // The process lives on because Guarded caught the exception inside the worker.
    EXPECT_TRUE(tray->Running());

    // The worker still serves requests.
    ASSERT_EQ(signalFromOutside(kDisable), 0);
    ASSERT_TRUE(waitForStatus(*tray, "off"));
    ASSERT_EQ(signalFromOutside(kEnable), 0);
    EXPECT_FALSE(waitForLogLine(env.logFolder("system_tray"), "Logging enabled by user").empty());
    quit(*tray);
}

// ---- In this process ---------------------------------------------------------------

TEST_F(HandlerTest, RequestsWaitingTogetherAreHandledInTheirOrderAndOnceEach) {
    // The events are made before the handler exists, so all signals are pending when its worker
    // first waits.
    bool existed = false;
    std::error_code error;
    const std::unique_ptr<Event> enable(Event::CreateOrOpen(kEnable, ResetMode::Automatic, false, existed, error));
    const std::unique_ptr<Event> disable(Event::CreateOrOpen(kDisable, ResetMode::Automatic, false, existed, error));
    ASSERT_TRUE(enable && disable) << error.message();
    // Disable signalled first: the order of the wait decides, not the order
    // of the signals.
    disable->Set();
    // Automatic reset makes the two enable signals one pending signal, which the count of 1 below
    // checks.
    enable->Set();
    enable->Set();

    const Config config = trayConfig();
    Controller::createInstance(1, config);
    LoggingEventsHandler::createInstance(kOwner)->Initialize();

    // The wait order takes enable before disable, so the enabled line precedes the "sees disable"
    // line, which precedes the disabled line.
    std::vector<std::string> texts;
    ASSERT_TRUE(WaitUntil([&] {
        texts = LogTexts(config.GetLogFilePath());
        return indexOf(texts, "Logging disabled by user") >= 0;
    }));
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Logging enabled by user"), 1);
    const auto enabled = indexOf(texts, "Logging enabled by user");
    const auto seen = indexOf(texts, "Control function sees disable logging event...");
    EXPECT_LT(enabled, seen);
    EXPECT_LT(seen, indexOf(texts, "Logging disabled by user"));
    EXPECT_FALSE(Controller::instance()->IsUserLoggingEnabled());
}

TEST_F(HandlerTest, AnEventWithoutAControllerIsDroppedSilently) {
    // Installed before the handler so that any line it wrote would be caught; with no controller,
    // QUOR_HANDLER_LOG writes nothing.
    LogCapture capture;
    LoggingEventsHandler::createInstance(kOwner)->Initialize();
    std::error_code error;
    const std::unique_ptr<Event> enable(Event::Open(kEnable, error));
    ASSERT_TRUE(enable) << error.message();
    enable->Set();
    // An automatic-reset event turns unsignalled once the worker's wait consumes it, which shows
    // the request was taken.
    ASSERT_TRUE(WaitUntil([&] { return !enable->IsSignalled(); })) << "the worker takes the request";
    // Gives the worker time to write a line if it were going to.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{}) << "no line without a controller";

    // Creating the controller later must not replay the earlier request: only the next signal
    // switches logging on.
    const auto controller = Controller::createInstance(1, trayConfig());
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(controller->IsUserLoggingEnabled()) << "the request was dropped, not kept";
    enable->Set();
    EXPECT_TRUE(WaitUntil([&] { return controller->IsUserLoggingEnabled(); })) << "the worker still listens";
}

TEST_F(HandlerTest, DestroyingTheHandlerEndsTheWorkerAndClosesTheEvents) {
    Controller::createInstance(1, trayConfig());
    LoggingEventsHandler::createInstance(kOwner)->Initialize();
    std::error_code error;
    // While the handler holds its events, opening one by name succeeds.
    ASSERT_TRUE(Event::Open(kEnable, error)) << "the handler holds its events";

    // Destroying on another thread turns a worker that never ends into a timeout instead of a hung
    // test binary.
    auto destroyed = std::async(std::launch::async, [] { LoggingEventsHandler::destroyInstance(); });
    ASSERT_EQ(destroyed.wait_for(kGenerous), std::future_status::ready) << "the worker did not end";
    EXPECT_EQ(LoggingEventsHandler::instance(), nullptr);
    for (const char* name : {kEnable, kDisable, kSaveLogs}) {
        // Once the last handle is gone, the test expects each name to be unknown, with
        // no_such_file_or_directory.
        EXPECT_FALSE(Event::Open(name, error)) << name;
        EXPECT_EQ(error, std::errc::no_such_file_or_directory) << name;
    }
}

TEST_F(HandlerTest, EventsThatCannotBeCreatedAreReported) {
    // The longest owner name whose enable event can still be named: its
    // disable event's name (one letter longer) is too long.
    std::string fits;
    while (!quor::platform::EventObjectName("Global\\" + fits + "x_enable_logging").empty()) fits += "x";
    ASSERT_FALSE(fits.empty());
    ASSERT_TRUE(quor::platform::EventObjectName("Global\\" + fits + "_disable_logging").empty());

    struct Case {
        std::string owner;
        std::string failure;
    };
    // With fits + "xx" even the enable event fails; with fits the enable event is made and the
    // disable event fails.
    for (const Case& c : {Case{fits + "xx", "error|Failed to create enable logging event..."},
                          Case{fits, "error|Failed to create disable logging event..."}}) {
        SCOPED_TRACE(c.failure);
        // The controller must exist or QUOR_HANDLER_LOG drops the lines; the capture is installed
        // after it, so it is the default logger when Initialize runs.
        Controller::createInstance(1, trayConfig());
        LogCapture capture;
        LoggingEventsHandler::createInstance(c.owner)->Initialize();
        // CreateEvents stops at the first failure, so exactly that line and Initialize's summary
        // appear, and nothing for later events.
        EXPECT_EQ(capture.lines(), (std::vector<std::string>{c.failure, "error|Failed to initialize logging_events_handler."}));
        LoggingEventsHandler::destroyInstance();
        Controller::destroyInstance();
    }
}

}  // namespace
}  // namespace quor_provider_logging_test
