/*
 * Tests the tray process's logging controller, both through the Controller front (type 1) and
 * through ControllerImpl directly. The areas covered are construction, which sinks the main and
 * companion loggers get for each mode and switch, the log file's place, format and permissions,
 * refusal of linked or foreign log folders, the in-memory ring buffer and its saving, and zipping
 * the user logs. The helpers read the sinks from spdlog's registry, so every check depends on the
 * controller having rebuilt the default logger there. TearDown shuts spdlog down and clears the
 * folder override, so each test starts with no registered loggers.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "quor/logging/config.h"
#include "quor/logging/controller.h"
#include "quor/logging/controller_impl.h"
#include "quor/logging/debugger_sink.h"
#include "quor/logging/filtered_log_sink.h"
#include "quor/logging/rotating_file_sink.h"
#include "quor/logging/suite_names.h"
#include "quor/logging/user_folders.h"
#include "support.h"
#include "utils/log.h"

namespace quor::logging {
namespace {

namespace fs = std::filesystem;
using testing::fileTexts;
using testing::LogCapture;
using testing::ScratchTemp;

constexpr int kTrayDefault = Mode::LoggingToFile | Mode::LoggingToConsole | Mode::ForceFlush;  // 14

// The empty log-file argument lets Config derive the path; tests read it back through
// GetLogFilePath, which places it in the temp folder under a per-component folder name.
Config trayConfig(int mode) { return Config("system_tray", "pylon", mode, "", "", {}, 2, kDefaultLogPattern); }

// "kind:level" of each sink, in order.
std::string describeSinks(const spdlog::logger& logger) {
    // Builds a comma-joined text so that a whole sink list compares against one table string; a
    // logger with no sinks yields "", which the table uses for "nothing is written".
    std::string text;
    for (const auto& sink : logger.sinks()) {
        std::string kind = "other";
        // Each sink is tested against the known types in turn, and anything unmatched stays
        // "other". The level names come from spdlog, for example "warning" rather than "warn".
        if (std::dynamic_pointer_cast<RotatingFileSink>(sink)) kind = "file";
        else if (std::dynamic_pointer_cast<FilteredLogSink>(sink)) kind = "filtered";
        else if (std::dynamic_pointer_cast<spdlog::sinks::stderr_color_sink_mt>(sink)) kind = "stderr";
        else if (std::dynamic_pointer_cast<spdlog::sinks::stdout_color_sink_mt>(sink)) kind = "stdout";
        else if (std::dynamic_pointer_cast<DebuggerSink>(sink)) kind = "debugger";
        else if (std::dynamic_pointer_cast<spdlog::sinks::ringbuffer_sink_mt>(sink)) kind = "ring";
        if (!text.empty()) text += ",";
        text += kind + ":" + std::string(spdlog::level::to_string_view(sink->level()).data());
    }
    return text;
}

// Returns null both when there is no default logger (after shutdown or the singleton's release)
// and when the logger has no ring buffer sink.
std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> currentRing() {
    const auto logger = spdlog::default_logger();
    if (!logger) return nullptr;
    for (const auto& sink : logger->sinks()) {
        if (auto ring = std::dynamic_pointer_cast<spdlog::sinks::ringbuffer_sink_mt>(sink)) return ring;
    }
    return nullptr;
}

// The texts the in-memory ring buffer holds, oldest first.
std::vector<std::string> ringTexts() {
    std::vector<std::string> texts;
    if (const auto ring = currentRing()) {
        // The payload is a view that is not null-terminated, so it is copied by pointer and size.
        for (const auto& message : ring->last_raw()) texts.emplace_back(message.payload.data(), message.payload.size());
    }
    return texts;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// lstat reports a link's own bits, not its target's. The mask drops the file-type bits, so a
// private folder compares as 0700. Any failure returns 0, which never matches an expected mode.
mode_t permissions(const fs::path& item) {
    struct stat info {};
    return ::lstat(item.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

class ControllerTest : public ::testing::Test {
protected:
    // Dropping every registered logger, including the companions, keeps one test's sinks from
    // leaking into the next. Resetting the folders undoes the override that
    // WithTheSuitesDefaultPaths installs.
    void TearDown() override {
        spdlog::shutdown();
        SetUserFolders(nullptr);
    }

    ScratchTemp scratch;
};

// ---- Construction --------------------------------------------------------

TEST_F(ControllerTest, UnknownLoggingTypesAreRefused) {
    const Config config = trayConfig(kTrayDefault);
    // Each refused type must throw from the constructor, so reaching ADD_FAILURE means the type
    // was taken. Type 1 is then shown to construct with user logging off.
    for (const int type : {2, -1, 7}) {
        try {
            Controller controller(type, config);
            ADD_FAILURE() << "type " << type << " was accepted";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Unknown logging type.");
        }
    }
    Controller controller(1, config);
    EXPECT_FALSE(controller.IsUserLoggingEnabled());
}

TEST_F(ControllerTest, IsAProcessWideSingletonThatShutsLoggingDownWhenReleased) {
    using Holder = utils::object_oriented::SharedSingleton<Controller>;
    // Creating the controller sets up the default logger. Releasing it through destroyInstance
    // leaves none, and logging afterwards must simply do nothing.
    Holder::createInstance(1, trayConfig(kTrayDefault));
    EXPECT_NE(spdlog::default_logger(), nullptr);
    try {
        Holder::createInstance(1, trayConfig(kTrayDefault));
        ADD_FAILURE() << "a second controller was created";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "SharedSingleton instance already created.");
    }
    Holder::destroyInstance();
    EXPECT_EQ(Holder::instance(), nullptr);
    EXPECT_EQ(spdlog::default_logger(), nullptr);
    QUOR_LOG_ERROR("%s", "nothing to write to; nothing happens");
}

// ---- Which sinks exist ---------------------------------------------------

struct SinkCase {
    // Each row applies the user and in-memory switches after Initialize. It then compares the
    // default logger against main and both companions against companions, with level expected on
    // all three loggers.
    const char* label;
    int mode;
    bool user;
    bool inMemory;
    const char* main;
    const char* companions;
    spdlog::level::level_enum level;
};

void PrintTo(const SinkCase& c, std::ostream* out) { *out << c.label; }

class SinkDecisionTest : public ControllerTest, public ::testing::WithParamInterface<SinkCase> {};

TEST_P(SinkDecisionTest, SinksFollowTheSwitchesAndTheModeBits) {
    const SinkCase& c = GetParam();
    // Initialize must run before the switches, which rebuild the loggers it first set up.
    ControllerImpl impl(trayConfig(c.mode), 2);
    impl.Initialize();
    if (c.user) impl.EnableUserLogging();
    if (c.inMemory) impl.EnableInMemoryLogging();

    const auto logger = spdlog::default_logger();
    ASSERT_TRUE(logger);
    EXPECT_EQ(logger->name(), "ControllerImplLogger");
    EXPECT_EQ(describeSinks(*logger), c.main);
    // The companions must exist even when they have no sinks, because other components look them
    // up by name.
    for (const char* name : {"router", "provider_applications"}) {
        const auto companion = spdlog::get(name);
        ASSERT_TRUE(companion) << name;
        EXPECT_EQ(describeSinks(*companion), c.companions) << name;
        EXPECT_EQ(companion->level(), c.level) << name;
    }
    EXPECT_EQ(logger->level(), c.level);
    // The same file sink object serves every logger.
    if (!logger->sinks().empty() && std::string(c.main).rfind("file", 0) == 0) {
        EXPECT_EQ(logger->sinks().front(), spdlog::get("router")->sinks().front());
    }
}

constexpr auto kOff = spdlog::level::off;
constexpr auto kTrace = spdlog::level::trace;

// A worked case: TrayDefaultUser gives the main logger file at trace, stderr at error and debugger
// at debug, while the companions get stdout at warning instead of stderr. Enabling in-memory
// logging appends ring at debug to the main logger only. With no switch and no enabling bit, the
// level stays off.
INSTANTIATE_TEST_SUITE_P(
    Table, SinkDecisionTest,
    ::testing::Values(
        SinkCase{"TrayDefault", 14, false, false, "", "", kOff},
        SinkCase{"TrayDefaultUser", 14, true, false, "file:trace,stderr:error,debugger:debug",
                 "file:trace,stdout:warning,debugger:debug", kTrace},
        SinkCase{"TrayDefaultInMemory", 14, false, true, "ring:debug", "", kTrace},
        SinkCase{"TrayDefaultBoth", 14, true, true, "file:trace,stderr:error,debugger:debug,ring:debug",
                 "file:trace,stdout:warning,debugger:debug", kTrace},
        SinkCase{"ConsoleByConfiguration", 13, false, false, "stderr:debug,debugger:debug",
                 "stdout:warning,debugger:debug", kTrace},
        SinkCase{"FileAndConsoleByConfiguration", 15, false, false, "file:trace,stderr:debug,debugger:debug",
                 "file:trace,stdout:warning,debugger:debug", kTrace},
        SinkCase{"FileOnlyByConfiguration", 3, false, false, "file:trace", "file:trace", kTrace},
        SinkCase{"LoggingEnabledWithoutSinks", 1, false, false, "", "", kTrace},
        SinkCase{"NoConsoleUser", 10, true, false, "file:trace", "file:trace", kTrace},
        SinkCase{"FileBitAloneDoesNothing", 2, false, false, "", "", kOff},
        SinkCase{"RingAlwaysOn", 14 | 64, false, false, "ring:debug", "", kTrace}),
    [](const ::testing::TestParamInfo<SinkCase>& info) { return std::string(info.param.label); });

// ---- The log file --------------------------------------------------------

TEST_F(ControllerTest, UserLoggingWritesTheLogFileWithThePattern) {
    const Config config = trayConfig(kTrayDefault);
    const fs::path file(config.GetLogFilePath());
    Controller controller(1, config);
    // The folder is made only when user logging first needs the file.
    EXPECT_FALSE(fs::exists(file.parent_path())) << "no folder before user logging";

    controller.EnableUserLogging();
    QUOR_LOG_INFO("from the test %d", 42);
    // Captures the line of the log call above, checked later against the source-location field.
    const int line = __LINE__ - 1;
    // Reading the file right after logging needs an explicit flush rather than waiting for the
    // timer.
    spdlog::default_logger()->flush();

    EXPECT_EQ(file.parent_path(), fs::canonical(scratch.temp()) / "com.quor.pylon.system_tray.logs");
    // The expected name is an eight-digit date, T, six digits of time, the component name, then
    // this process's id.
    EXPECT_TRUE(std::regex_match(file.filename().string(),
                                 std::regex(R"(\d{8}T\d{6}-system_tray-)" + std::to_string(::getpid()) + R"(\.log)")));
    // The folder is private to its owner and the file is readable and writable only by the owner.
    EXPECT_EQ(permissions(file.parent_path()), 0700u);
    EXPECT_EQ(permissions(file), 0600u);
    const auto fileSink = std::dynamic_pointer_cast<RotatingFileSink>(spdlog::default_logger()->sinks().front());
    ASSERT_TRUE(fileSink);
    EXPECT_EQ(fileSink->FileName(), file.string());
    // Rotation is expected at 10 MiB (10 × 1024 × 1024 bytes) with three files kept.
    EXPECT_EQ(fileSink->MaxSize(), 10485760u);
    EXPECT_EQ(fileSink->MaxFiles(), 3u);

    const std::vector<std::string> lines = testing::readLines(file);
    // The controller writes two lines of its own before the test's line, in the order listed
    // below.
    ASSERT_EQ(lines.size(), 3u);
    // Lines have a date, time in milliseconds, logger name with thread id, level, source file and
    // line, elapsed milliseconds and the text. They end in CR before the LF that readLines strips.
    const std::regex pattern(
        R"(\[\d{4}-\d{2}-\d{2}\] \[\d{2}:\d{2}:\d{2}\.\d{3}\] \[ControllerImplLogger:(\d+)\] \[info\] )"
        R"(\[([^:\]]+):(\d+)\] \[\d+ ms\] (.*)\r)");
    struct Expected {
        std::string source;
        std::string text;
    };
    const std::vector<Expected> expected = {{"controller_impl.cpp", "Logging to: " + file.string()},
                                            {"controller_impl.cpp", "Logging enabled by user"},
                                            {"controller_test.cpp", "from the test 42"}};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(lines[i], match, pattern)) << lines[i];
        // All three lines were logged on this thread, so each carries the test thread's id.
        EXPECT_EQ(match[1].str(), std::to_string(::gettid()));
        EXPECT_EQ(match[2].str(), expected[i].source);
        EXPECT_EQ(match[4].str(), expected[i].text);
    }
    std::smatch match;
    std::regex_match(lines[2], match, pattern);
    EXPECT_EQ(match[3].str(), std::to_string(line));

    // After disabling, the logger's level is off and the file sink is gone. The last line in the
    // file is the controller's own farewell, and nothing logged later reaches the file.
    controller.DisableUserLogging();
    QUOR_LOG_ERROR("after user logging stopped");
    EXPECT_EQ(spdlog::default_logger()->level(), spdlog::level::off);
    const auto texts = fileTexts(file);
    EXPECT_EQ(texts.back(), "Logging disabled by user");
    EXPECT_FALSE(contains(texts, "after user logging stopped"));
}

TEST_F(ControllerTest, SwitchingToTheSameStateDoesNotRebuild) {
    const Config config = trayConfig(kTrayDefault);
    Controller controller(1, config);
    const auto initial = spdlog::default_logger();
    // Disabling when already off must keep the same default logger object.
    controller.DisableUserLogging();
    EXPECT_EQ(spdlog::default_logger(), initial);

    controller.EnableUserLogging();
    const auto enabled = spdlog::default_logger();
    // A repeated enable keeps the logger and writes "Logging enabled by user" a second time.
    // "Logging to:" appears once, showing that the file sink was opened only once.
    controller.EnableUserLogging();
    EXPECT_EQ(spdlog::default_logger(), enabled);
    const auto texts = fileTexts(config.GetLogFilePath());
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Logging enabled by user"), 2);
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(), [](const std::string& t) { return t.rfind("Logging to: ", 0) == 0; }),
              1);
}

TEST_F(ControllerTest, CompanionLoggersWriteUnderTheirOwnNames) {
    const Config config = trayConfig(kTrayDefault);
    Controller controller(1, config);
    controller.EnableUserLogging();
    // Debug from a companion still reaches the file, because the companions' level is trace while
    // user logging is on.
    spdlog::get("router")->info("routed");
    spdlog::get("provider_applications")->debug("provided");
    spdlog::default_logger()->flush();
    spdlog::get("router")->flush();
    const std::string content = testing::readFile(config.GetLogFilePath());
    EXPECT_TRUE(std::regex_search(content, std::regex(R"(\[router:\d+\] \[info\] .*\] routed\r\n)"))) << content;
    EXPECT_TRUE(std::regex_search(content, std::regex(R"(\[provider_applications:\d+\] \[debug\] .*\] provided\r\n)")))
        << content;
}

// Switching user logging off takes the file sink away at once, also when
// logging is switched on by configuration without a file.
TEST_F(ControllerTest, SwitchingUserLoggingOffRemovesTheFileSinkAtOnce) {
    // Logging is enabled but has no file bit, so the only file sink is the one that user logging
    // adds.
    const int mode = Mode::LoggingEnabled | Mode::ForceFlush;
    const Config config = trayConfig(mode);
    ControllerImpl impl(config, 2);
    impl.Initialize();
    impl.EnableUserLogging();
    EXPECT_EQ(describeSinks(*spdlog::default_logger()), "file:trace");
    QUOR_LOG_INFO("while user logging is on");

    impl.DisableUserLogging();
    EXPECT_FALSE(impl.IsUserLoggingEnabled());
    EXPECT_EQ(describeSinks(*spdlog::default_logger()), "");
    EXPECT_EQ(describeSinks(*spdlog::get("router")), "");
    // Both the default logger and a companion log after the switch; neither line may appear in the
    // file.
    QUOR_LOG_INFO("after user logging is off");
    spdlog::get("router")->warn("router after user logging is off");

    const auto texts = fileTexts(config.GetLogFilePath());
    EXPECT_TRUE(contains(texts, "while user logging is on"));
    EXPECT_FALSE(contains(texts, "after user logging is off"));
    EXPECT_FALSE(contains(texts, "router after user logging is off"));
}

TEST_F(ControllerTest, LinesReachTheDiskWithinTheFlushInterval) {
    const Config config = trayConfig(Mode::LoggingEnabled | Mode::LoggingToFile | Mode::ForceFlush);
    Controller controller(1, config);
    // No explicit flush here: the line can reach the disk only through the controller's periodic
    // flusher, which the loop polls for up to 20 seconds.
    QUOR_LOG_INFO("flushed by the timer");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string content;
    while (std::chrono::steady_clock::now() < deadline) {
        content = testing::readFile(config.GetLogFilePath());
        if (content.find("flushed by the timer") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_NE(content.find("flushed by the timer"), std::string::npos);
}

// A sink whose flush fails does not stop the once-a-second flusher.
TEST_F(ControllerTest, TheFlusherSurvivesAFailingSink) {
    // Counts every flush attempt and throws on each, so a second count proves the flusher kept
    // calling after the first failure.
    class FailingFlush : public spdlog::sinks::base_sink<std::mutex> {
    public:
        std::atomic<int> flushes{0};

    protected:
        void sink_it_(const spdlog::details::log_msg&) override {}
        void flush_() override {
            ++flushes;
            throw std::runtime_error("flush failed");
        }
    };
    const Config config = trayConfig(Mode::LoggingEnabled | Mode::LoggingToFile | Mode::ForceFlush);
    Controller controller(1, config);
    auto failing = std::make_shared<FailingFlush>();
    auto unreliable = std::make_shared<spdlog::logger>("unreliable", failing);
    // Swallows the error spdlog reports for the failed flush, keeping the test output quiet.
    unreliable->set_error_handler([](const std::string&) {});
    // Registration makes the logger one of those the registry-wide flusher visits.
    spdlog::register_logger(unreliable);

    QUOR_LOG_INFO("written after the failures");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool written = false;
    // Waits for both conditions: two failed flushes, and the main logger's line on disk despite
    // them.
    while (std::chrono::steady_clock::now() < deadline && !(failing->flushes >= 2 && written)) {
        written = testing::readFile(config.GetLogFilePath()).find("written after the failures") != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_GE(failing->flushes.load(), 2);
    EXPECT_TRUE(written);
}

// ---- The log folder in a shared temporary folder -------------------------

TEST_F(ControllerTest, AnOpenLogFolderOfOursIsClosedToOthers) {
    const Config config = trayConfig(kTrayDefault);
    const fs::path folder = fs::path(config.GetLogFilePath()).parent_path();
    fs::create_directories(folder);
    // The folder is made open to everybody beforehand; the controller must tighten it to 0700 and
    // still use it.
    fs::permissions(folder, fs::perms::all);
    Controller controller(1, config);
    controller.EnableUserLogging();
    EXPECT_EQ(permissions(folder), 0700u);
    EXPECT_TRUE(fs::exists(config.GetLogFilePath()));
}

TEST_F(ControllerTest, ALinkInPlaceOfTheLogFolderOrFileIsReplaced) {
    const Config config = trayConfig(kTrayDefault);
    const fs::path file(config.GetLogFilePath());
    const fs::path folder = file.parent_path();
    fs::create_directories(scratch.at("elsewhere"));
    // The link stands where the log folder belongs; enabling must put a real folder there and
    // leave the link's target empty.
    fs::create_directory_symlink(scratch.at("elsewhere"), folder);

    Controller controller(1, config);
    controller.EnableUserLogging();
    EXPECT_FALSE(fs::is_symlink(folder));
    EXPECT_TRUE(fs::is_regular_file(file));
    EXPECT_TRUE(fs::is_empty(scratch.at("elsewhere")));

    // A link at the file's name, planted while no file sink is open.
    controller.DisableUserLogging();
    // The file is removed while no sink holds it open, so a link can take its name; the next
    // enable must replace the link rather than write through it.
    fs::remove(file);
    scratch.file("target.txt", "untouched");
    fs::create_symlink(scratch.at("target.txt"), file);
    controller.EnableUserLogging();
    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(testing::readFile(scratch.at("target.txt")), "untouched");
    EXPECT_TRUE(contains(fileTexts(file), "Logging enabled by user"));
}

// The log folder is someone else's (here root's, open to everybody): no log
// file is written into it.
TEST_F(ControllerTest, ALogFolderOfAnotherUserIsNotUsed) {
    // The folder is made by the test's user with all permissions, and the child then runs as
    // nobody. failures gathers the checks made inside the callable, which returns it to the
    // parent.
    const Config probe = trayConfig(kTrayDefault);
    const fs::path folder = fs::path(probe.GetLogFilePath()).parent_path();
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::all);

    QUOR_EXPECT_CHILD(testing::runAsNobody([&] {
        std::string failures;
        const LogCapture capture;
        {
            Controller controller(1, trayConfig(Mode::LoggingEnabled | Mode::LoggingToFile));
            // The refused folder leaves the main logger without sinks, so the error log below
            // reaches no file.
            QUOR_CHILD_CHECK(failures, spdlog::default_logger()->sinks().empty());
            QUOR_LOG_ERROR("not for the foreign folder");
        }
        QUOR_CHILD_CHECK(failures, capture.has("error|Error creating log directory: " + folder.string()));
        QUOR_CHILD_CHECK(failures, fs::is_empty(folder));
        return failures;
    }));
}

// Even a process that could write anywhere does not write into a folder that
// another user prepared.
TEST_F(ControllerTest, ALogFolderOfAnotherUserIsNotUsedEvenWithPrivileges) {
    // Only root can give a folder to another user with chown, so the test is skipped otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
    const Config config = trayConfig(Mode::LoggingEnabled | Mode::LoggingToFile);
    const fs::path folder = fs::path(config.GetLogFilePath()).parent_path();
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all);
    ASSERT_EQ(::chown(folder.c_str(), testing::kNobody, testing::kNobody), 0);

    const LogCapture capture;
    {
        Controller controller(1, config);
        EXPECT_TRUE(spdlog::default_logger()->sinks().empty());
    }
    EXPECT_TRUE(capture.has("error|Error creating log directory: " + folder.string()));
    EXPECT_TRUE(fs::is_empty(folder));
    // The foreign folder is left as found, 0700 and empty, rather than taken over.
    EXPECT_EQ(permissions(folder), 0700u);
}

// Another user's link where the log folder belongs cannot be removed and is
// not followed.
TEST_F(ControllerTest, ALinkOfAnotherUserIsNotFollowed) {
    // The link points at a folder open to everybody; the child must neither write through it nor
    // replace it.
    const Config probe = trayConfig(kTrayDefault);
    const fs::path folder = fs::path(probe.GetLogFilePath()).parent_path();
    fs::create_directories(scratch.at("elsewhere"));
    fs::permissions(scratch.at("elsewhere"), fs::perms::all);
    fs::create_directory_symlink(scratch.at("elsewhere"), folder);

    QUOR_EXPECT_CHILD(testing::runAsNobody([&] {
        std::string failures;
        const LogCapture capture;
        {
            Controller controller(1, trayConfig(Mode::LoggingEnabled | Mode::LoggingToFile));
            QUOR_CHILD_CHECK(failures, spdlog::default_logger()->sinks().empty());
        }
        QUOR_CHILD_CHECK(failures, capture.has("error|Error creating log directory: " + folder.string()));
        QUOR_CHILD_CHECK(failures, fs::is_empty(scratch.at("elsewhere")));
        return failures;
    }));
}

// ---- In-memory logging ---------------------------------------------------

TEST_F(ControllerTest, TheInMemoryHistorySurvivesEveryRebuild) {
    ControllerImpl impl(trayConfig(kTrayDefault), 2);
    impl.Initialize();
    impl.EnableInMemoryLogging();
    EXPECT_TRUE(impl.IsInMemoryLoggingEnabled());
    // The ring keeps debug and above, so this trace line must be missing.
    QUOR_LOG_TRACE("trace is not kept");
    QUOR_LOG_DEBUG("debug before the rebuilds");
    impl.EnableUserLogging();
    impl.DisableUserLogging();
    QUOR_LOG_WARN("after the rebuilds");

    const auto texts = ringTexts();
    EXPECT_FALSE(contains(texts, "trace is not kept"));
    const auto before = std::find(texts.begin(), texts.end(), "debug before the rebuilds");
    const auto enabled = std::find(texts.begin(), texts.end(), "Logging enabled by user");
    const auto disabled = std::find(texts.begin(), texts.end(), "Logging disabled by user");
    const auto after = std::find(texts.begin(), texts.end(), "after the rebuilds");
    ASSERT_NE(after, texts.end());
    // The history keeps its order across the two rebuilds from the user switch: the earlier line,
    // both switch messages and then the later line.
    EXPECT_TRUE(before < enabled && enabled < disabled && disabled < after);
}

// Lines that other threads log while the loggers are rebuilt come after the
// history the new ring buffer takes over, never before or inside it.
TEST_F(ControllerTest, TheInMemoryHistoryKeepsItsOrderAgainstLinesLoggedDuringARebuild) {
    // With the ring always on, the writer's numbers must rise strictly in the ring after every
    // rebuild. A repeat or a step back means lines logged during the rebuild were placed before or
    // among the copied history.
    ControllerImpl impl(trayConfig(static_cast<int>(Mode::InMemoryAlwaysOn)), 2);
    impl.Initialize();
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (long i = 0; !stop.load(); ++i) QUOR_LOG_INFO("line %ld", i);
    });
    std::string disorder;
    // Stops at the first disorder found, or after 40 rounds.
    for (int round = 0; round < 40 && disorder.empty(); ++round) {
        impl.EnableInMemoryLogging();  // a rebuild that keeps the ring buffer
        impl.DisableInMemoryLogging();  // always on: no rebuild
        long last = -1;
        for (const std::string& text : ringTexts()) {
            if (!text.starts_with("line ")) continue;
            const long number = std::stol(text.substr(5));
            if (number <= last) {
                disorder = "round " + std::to_string(round) + ": " + text + " after line " + std::to_string(last);
                break;
            }
            last = number;
        }
    }
    stop = true;
    writer.join();
    EXPECT_EQ(disorder, "");
}

// Other libraries of the suite create the companion loggers by name too; one
// that registers a name between the controller's look-up and its own creation
// is taken over, not an error. Each round starts without the companions and
// lets another thread register them at the moment the controller rebuilds.
TEST_F(ControllerTest, ACompanionLoggerRegisteredDuringARebuildIsTakenOver) {
    // A config with no bits, so the rebuilds touch only the registry and the companions.
    ControllerImpl impl(trayConfig(0), 2);
    impl.Initialize();
    constexpr int kRounds = 2000;
    std::atomic<int> started{0};
    std::atomic<int> finished{0};
    // The two threads step in lockstep: started releases the other thread for a round, and
    // finished tells the main thread it is done. When the controller registered a name first,
    // stdout_color_mt throws spdlog_ex, which is expected.
    std::thread other([&] {
        for (int round = 1; round <= kRounds; ++round) {
            while (started.load() < round) std::this_thread::yield();
            for (const char* name : {"router", "provider_applications"}) {
                try {
                    spdlog::stdout_color_mt(name);
                } catch (const spdlog::spdlog_ex&) {
                    // The controller was first this time.
                }
            }
            finished = round;
        }
    });
    std::string failure;
    for (int round = 1; round <= kRounds; ++round) {
        // Dropping both companions first gives the rebuild and the other thread a free name to
        // race for.
        spdlog::drop("router");
        spdlog::drop("provider_applications");
        started = round;
        try {
            // Alternating enable and disable makes each round a real rebuild. Only the first
            // exception is kept, with its round.
            if (round % 2 == 1) {
                impl.EnableInMemoryLogging();
            } else {
                impl.DisableInMemoryLogging();
            }
        } catch (const std::exception& error) {
            if (failure.empty()) failure = "round " + std::to_string(round) + ": " + error.what();
        }
        while (finished.load() < round) std::this_thread::yield();
        // Whoever won, both companions are registered.
        for (const char* name : {"router", "provider_applications"}) {
            if (failure.empty() && !spdlog::get(name)) failure = "round " + std::to_string(round) + ": no " + name;
        }
    }
    other.join();
    EXPECT_EQ(failure, "");
}

TEST_F(ControllerTest, InMemorySwitchesAreLogged) {
    for (const bool alwaysOn : {false, true}) {
        SCOPED_TRACE(alwaysOn ? "always on" : "switched");
        // In the second pass the extra bit keeps the ring on regardless of the switches.
        const Config config = trayConfig(kTrayDefault | (alwaysOn ? 64 : 0));
        {
            ControllerImpl impl(config, 2);
            impl.Initialize();
            // User logging is on so that the switch messages land in the file checked below.
            impl.EnableUserLogging();
            impl.EnableInMemoryLogging();
            impl.DisableInMemoryLogging();
            // With the ring always on, disabling leaves it in place and logs "remains on" instead
            // of "turned off".
            EXPECT_EQ(impl.IsInMemoryLoggingEnabled(), alwaysOn);
            EXPECT_EQ(currentRing() != nullptr, alwaysOn);
            impl.DisableInMemoryLogging();  // already off: nothing
            const auto texts = fileTexts(config.GetLogFilePath());
            EXPECT_TRUE(contains(texts, "In-memory logging has been turned on"));
            EXPECT_EQ(contains(texts, "In-memory logging has been turned off"), !alwaysOn);
            EXPECT_EQ(contains(texts, "In-memory logging remains on due to configuration setting"), alwaysOn);
        }
        // The file name is stamped to the second and the process id, so two passes could share one
        // file; removing the folder keeps the first pass's lines out of the second's checks.
        fs::remove_all(fs::path(config.GetLogFilePath()).parent_path());
    }
}

TEST_F(ControllerTest, SavingTheInMemoryLogsWritesTheFormattedLines) {
    ControllerImpl impl(trayConfig(kTrayDefault), 2);
    impl.Initialize();
    impl.EnableInMemoryLogging();
    QUOR_LOG_INFO("kept in memory");
    const auto target = scratch.at("saved/memory.log");
    fs::create_directories(target.parent_path());
    ASSERT_TRUE(impl.SaveInMemoryLogs(target.string()));

    std::string expected;
    // The saved file must equal the ring's formatted lines joined as they are, each ending in
    // CRLF.
    for (const std::string& line : currentRing()->last_formatted()) expected += line;
    EXPECT_EQ(testing::readFile(target), expected);
    EXPECT_NE(expected.find("] kept in memory\r\n"), std::string::npos);
    EXPECT_TRUE(contains(ringTexts(), "kept in memory"));  // not cleared
}

// The target is created exclusively: nothing that stands at the path is
// overwritten or followed.
TEST_F(ControllerTest, SavingTheInMemoryLogsRefusesAndReports) {
    // The extra bit turns the ring on, so every refusal below is read back as the ring's newest
    // line.
    ControllerImpl impl(trayConfig(kTrayDefault | 64), 2);
    impl.Initialize();
    scratch.file("existing.log", "old content");
    scratch.file("target.txt", "untouched");
    fs::create_symlink(scratch.at("target.txt"), scratch.at("link.log"));
    fs::create_symlink(scratch.at("absent.txt"), scratch.at("dangling.log"));

    struct Case {
        std::string path;
        std::string message;
    };
    const auto existing = [&](const std::string& name) {
        const std::string path = scratch.at(name).string();
        return Case{path, "Controller::SaveInMemoryLogs(): file already exists at '" + path + "'"};
    };
    const std::string missing = scratch.at("no/such/folder/x.log").string();
    // An empty path, a regular file, a link to a file, a dangling link and a folder all count as
    // "already exists". A missing folder gives the system error text.
    const std::vector<Case> cases = {
        {"", "Controller::SaveInMemoryLogs(): failed to save logs - empty file path provided"},
        existing("existing.log"),
        existing("link.log"),
        existing("dangling.log"),
        existing("tmp"),
        {missing, "Controller::SaveInMemoryLogs(): failed to save logs to '" + missing +
                      "'. Error: 'No such file or directory'"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(impl.SaveInMemoryLogs(c.path)) << c.path;
        EXPECT_EQ(ringTexts().back(), c.message);
    }
    EXPECT_EQ(testing::readFile(scratch.at("existing.log")), "old content");
    EXPECT_EQ(testing::readFile(scratch.at("target.txt")), "untouched");
    // The dangling link was not followed, so its target was never created.
    EXPECT_FALSE(fs::exists(scratch.at("absent.txt")));
}

TEST_F(ControllerTest, SavingTheInMemoryLogsNeedsInMemoryLogging) {
    const Config config = trayConfig(kTrayDefault);
    ControllerImpl impl(config, 2);
    impl.Initialize();
    impl.EnableUserLogging();
    EXPECT_FALSE(impl.SaveInMemoryLogs(scratch.at("memory.log").string()));
    EXPECT_FALSE(fs::exists(scratch.at("memory.log")));
    // With no ring, the refusal goes to the log file as its last line.
    EXPECT_EQ(fileTexts(config.GetLogFilePath()).back(),
              "Controller::SaveInMemoryLogs(): failed to save logs - in-memory logging is not enabled");
}

// ---- Saving user logs ----------------------------------------------------

class SaveUserLogsTest : public ControllerTest {
protected:
    void SetUp() override {
        // The archives are checked with the unzip command, so without it the whole suite is
        // skipped.
        if (!testing::haveUnzip()) GTEST_SKIP() << "unzip is not installed";
    }
    std::vector<std::string> zipNames(const fs::path& archive) {
        // -Z1 lists one entry name per line; the names are sorted so that the order in the archive
        // does not matter, and errors are discarded.
        const auto listing = testing::runCommand("unzip -Z1 " + archive.string() + " 2>/dev/null");
        std::vector<std::string> names;
        std::istringstream input(listing.output);
        for (std::string name; std::getline(input, name);) names.push_back(name);
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(SaveUserLogsTest, ArchivesTheLogFoldersAndEmptiesThem) {
    const Config config = trayConfig(kTrayDefault);
    const fs::path file(config.GetLogFilePath());
    scratch.file("agent_logs/agent.log", "agent\r\n");
    scratch.file("agent_logs/old/agent.1.log", "older agent\r\n");
    scratch.file("frontend_logs/frontend.log", "frontend\r\n");
    const std::vector<std::string> extra = {scratch.at("agent_logs").string(), scratch.at("frontend_logs").string()};
    const fs::path archive = scratch.at("Desktop/PYLON-logs.zip.log");

    Controller controller(1, config);
    controller.EnableUserLogging();
    QUOR_LOG_INFO("a line for the archive");
    // Saving is refused while user logging is on and leaves no archive behind; an empty path is
    // refused as well.
    EXPECT_FALSE(controller.SaveUserLogs(archive.string(), extra)) << "refused while user logging is on";
    EXPECT_FALSE(fs::exists(archive));
    controller.DisableUserLogging();
    EXPECT_FALSE(controller.SaveUserLogs("", extra));

    ASSERT_TRUE(controller.SaveUserLogs(archive.string(), extra));
    // unzip -t exits with 0 only when every entry tests intact.
    const auto test = testing::runCommand("unzip -t " + archive.string() + " 2>&1");
    EXPECT_EQ(test.status, 0) << test.output;
    // Entries are named relative to the folder they came from, so the nested file keeps its
    // subfolder while the folder names themselves do not appear.
    std::vector<std::string> expected = {"agent.log", file.filename().string(), "frontend.log", "old/agent.1.log"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(zipNames(archive), expected);
    const std::string tray = testing::runCommand("unzip -p " + archive.string() + " " + file.filename().string()).output;
    EXPECT_NE(tray.find("a line for the archive"), std::string::npos);

    // Every folder survives the save but is emptied, including the tray's own log folder.
    for (const fs::path& folder : {file.parent_path(), scratch.at("agent_logs"), scratch.at("frontend_logs")}) {
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
        EXPECT_TRUE(fs::is_empty(folder)) << folder;
    }
}

TEST_F(SaveUserLogsTest, KeepsTheFoldersWhenConfiguredTo) {
    // With the keep bit, the save leaves the log file in place.
    const Config config = trayConfig(kTrayDefault | Mode::KeepLogsAfterSave);
    Controller controller(1, config);
    controller.EnableUserLogging();
    controller.DisableUserLogging();
    ASSERT_TRUE(controller.SaveUserLogs(scratch.at("out.zip").string(), {}));
    EXPECT_TRUE(fs::exists(config.GetLogFilePath()));
}

// With the log file written by configuration, the file this process writes
// survives the emptying of its folder, so the lines after the save are not
// lost.
TEST_F(SaveUserLogsTest, LoggingGoesOnAfterTheSave) {
    const Config config = trayConfig(Mode::LoggingEnabled | Mode::LoggingToFile | Mode::ForceFlush);
    const fs::path file(config.GetLogFilePath());
    Controller controller(1, config);
    QUOR_LOG_INFO("before the save");
    spdlog::default_logger()->flush();
    // An older file in the same log folder is put there to be archived and then removed.
    scratch.file("tmp/com.quor.pylon.system_tray.logs/older-run.log", "an older run\r\n");
    const fs::path archive = scratch.at("out.zip");

    ASSERT_TRUE(controller.SaveUserLogs(archive.string(), {}));
    QUOR_LOG_INFO("after the save");

    // Only the file this process still writes remains, and the line logged after the save is in
    // it.
    EXPECT_EQ(testing::listNames(file.parent_path()), (std::vector<std::string>{file.filename().string()}));
    EXPECT_TRUE(contains(fileTexts(file), "after the save"));
    const std::string archived =
        testing::runCommand("unzip -p " + archive.string() + " " + file.filename().string()).output;
    EXPECT_NE(archived.find("before the save"), std::string::npos);
    EXPECT_EQ(testing::runCommand("unzip -p " + archive.string() + " older-run.log").output, "an older run\r\n");
}

// The way the logging-events handler asks for it: the default archive path on
// the user's desktop and the three components' log folders.
TEST_F(SaveUserLogsTest, WithTheSuitesDefaultPaths) {
    class ScratchFolders : public UserFolders {
    public:
        // Points both the temp and desktop folders into the scratch area. The temp path is made
        // canonical so that paths built from it match the controller's.
        explicit ScratchFolders(const ScratchTemp& scratch) : scratch_(scratch) {}
        std::string LoggedInUserTempPath() const override { return fs::canonical(scratch_.temp()).string(); }
        std::string LoggedInUserDesktopPath() const override { return scratch_.at("Desktop").string(); }

    private:
        const ScratchTemp& scratch_;
    };
    SetUserFolders(std::make_shared<ScratchFolders>(scratch));
    scratch.file("tmp/com.quor.pylon.agent.logs/agent.log", "agent\r\n");

    const Config config = trayConfig(kTrayDefault);
    Controller controller(1, config);
    controller.EnableUserLogging();
    controller.DisableUserLogging();
    // The archive path and folder list come from the suite's helpers, which consult the folders
    // set above. Only the agent's file and the tray's own file are expected in the archive.
    const std::string archive = quor::system_tray::shared::getLogArchivePath();
    ASSERT_TRUE(controller.SaveUserLogs(archive, quor::system_tray::shared::getLogFolderPaths()));
    std::vector<std::string> expected = {"agent.log", fs::path(config.GetLogFilePath()).filename().string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(zipNames(archive), expected);
    EXPECT_TRUE(fs::is_empty(scratch.at("tmp/com.quor.pylon.agent.logs")));
}

TEST_F(ControllerTest, LogDirectories) {
    struct Case {
        const char* name;
        std::string logFile;
        std::vector<std::string> expected;
    };
    // A folder is reported only when the name is set and the log file path has a parent; an empty
    // name, or a bare file name, yields none.
    for (const Case& c : {Case{"system_tray", "/l/x/y.log", {"/l/x"}}, Case{"", "/l/x/y.log", {}},
                          Case{"system_tray", "y.log", {}}}) {
        const ControllerImpl impl(Config(c.name, "pylon", 14, c.logFile, "", {}, 2, kDefaultLogPattern), 2);
        std::vector<std::string> folders;
        for (const auto& folder : impl.GetLogDirectories()) folders.push_back(folder.string());
        EXPECT_EQ(folders, c.expected) << c.name << " " << c.logFile;
    }
}

}  // namespace
}  // namespace quor::logging
