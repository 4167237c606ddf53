#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include "quor/logging/config.h"
#include "quor/logging/controller.h"
#include "quor/logging/controller_impl_agent.h"
#include "quor/logging/rotating_file_sink.h"
#include "quor/logging/user_folders.h"
#include "support.h"
#include "utils/log.h"
#include "utils/threading.h"

namespace quor::logging {
namespace {

namespace fs = std::filesystem;
using testing::fileTexts;
using testing::LogCapture;
using testing::ScratchTemp;

// User logging alone decides about the log file.
constexpr int kAgentMode = Mode::LoggingToFile | Mode::ForceFlush;
constexpr std::uint64_t kDay = 86400;
constexpr std::uint64_t kNever = 1000000;  // a save period no test waits for

// Generous: CI has two cores and runs tests in parallel.
constexpr std::chrono::seconds kGenerous{20};

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = kGenerous) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The agent's controller with its counters in view and its saves counted.
class Agent : public ControllerImplAgent {
public:
    using ControllerImplAgent::ControllerImplAgent;
    // The ticks call this class's _SaveState and the owner's callable may call
    // DisableUserLogging: both must be over before this part of the object
    // goes, as for any owner that ticks may reach.
    ~Agent() override { StopTimers(); }

    struct Counters {
        std::uint64_t used;
        std::uint64_t remaining;
    };
    Counters counters() const {
        utils::threading::ReaderLockGuard lock(*this);
        return {usedSeconds, remainingSeconds};
    }
    int saves() const { return saveCount.load(); }
    // Saves made by the save timer's ticks.
    int tickSaves() const { return tickSaveCount.load(); }

protected:
    void _SaveState() override {
        ++saveCount;
        if (utils::threading::currentThreadName() == "(Periodic Timer) SaveStateTimer") ++tickSaveCount;
        ControllerImplAgent::_SaveState();
    }

private:
    std::atomic<int> saveCount{0};
    std::atomic<int> tickSaveCount{0};
};

// Ends the test process when a test does not finish within its limit: a
// deadlocked test would otherwise hang until the test runner gives up.
class Watchdog {
public:
    Watchdog(std::chrono::seconds limit, std::string what)
        : thread_([this, limit, what = std::move(what)] {
              std::unique_lock lock(mutex_);
              if (!done_.wait_for(lock, limit, [this] { return finished_; })) {
                  std::fprintf(stderr, "Watchdog: %s did not finish within %lld s (deadlock?)\n", what.c_str(),
                               static_cast<long long>(limit.count()));
                  std::fflush(stderr);
                  std::_Exit(3);
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_all();
        thread_.join();
    }

private:
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread thread_;
};

class AgentTest : public ::testing::Test {
protected:
    void TearDown() override {
        spdlog::shutdown();
        SetUserFolders(nullptr);
    }

    Config agentConfig(const std::string& statePath, const std::vector<std::string>& additional = {},
                       int mode = kAgentMode) const {
        return Config("agent", "pylon", mode, "", statePath, additional, 2, kDefaultLogPattern);
    }
    std::string statePath() const { return scratch.at("state/user_logs.json").string(); }

    ScratchTemp scratch;
    std::atomic<int> periodEnds{0};
    std::function<void()> countPeriodEnd = [this] { ++periodEnds; };
};

// ---- Resuming from the state file ------------------------------------------

struct StateCase {
    const char* label;
    std::optional<std::string> content;  // none: no state file
    bool on;
    std::uint64_t used;
    std::uint64_t remaining;
    std::string logged;  // the error line of the start, if any ("level|text")
};

void PrintTo(const StateCase& c, std::ostream* out) { *out << c.label; }

class StateFileTest : public AgentTest, public ::testing::WithParamInterface<StateCase> {};

TEST_P(StateFileTest, UserLoggingResumesWithTheRestOfThePeriod) {
    const StateCase& c = GetParam();
    if (c.content) scratch.file("state/user_logs.json", *c.content);
    LogCapture capture;
    Agent agent(agentConfig(statePath()), kDay, kNever, countPeriodEnd);
    agent.Initialize();

    EXPECT_EQ(agent.IsUserLoggingEnabled(), c.on);
    const Agent::Counters counters = agent.counters();
    EXPECT_EQ(counters.used, c.used);
    EXPECT_EQ(counters.remaining, c.remaining);
    std::vector<std::string> errors;
    for (const std::string& line : capture.lines()) {
        if (line.starts_with("error|")) errors.push_back(line);
    }
    if (c.logged.empty()) {
        EXPECT_EQ(errors, std::vector<std::string>{});
    } else {
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_TRUE(errors[0].starts_with(c.logged)) << errors[0];
    }
    if (c.on && c.remaining == 0) {
        EXPECT_TRUE(waitUntil([&] { return periodEnds.load() == 1; })) << "the period ends at once";
    } else {
        EXPECT_EQ(periodEnds.load(), 0);
    }
    // Resumed user logging writes the log file at once.
    EXPECT_EQ(fs::exists(agent.GetLogDirectories().front().string()), c.on);
}

constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

INSTANTIATE_TEST_SUITE_P(
    Cases, StateFileTest,
    ::testing::Values(
        StateCase{"no_file", std::nullopt, false, 0, kDay, ""},
        StateCase{"an_hour_used", R"({"elapsedTime": 3600})", true, 3600, kDay - 3600, ""},
        StateCase{"fraction_dropped", R"({"elapsedTime": 12.7})", true, 12, kDay - 12, ""},
        StateCase{"other_members_ignored", R"({"x": [1, 2], "elapsedTime": 7, "y": null})", true, 7, kDay - 7, ""},
        StateCase{"period_used_up", R"({"elapsedTime": 86400})", true, kDay, 0, ""},
        StateCase{"beyond_the_period", R"({"elapsedTime": 90000})", true, 90000, 0, ""},
        StateCase{"negative_counts_as_none", R"({"elapsedTime": -5})", true, 0, kDay, ""},
        StateCase{"huge_float_is_not_converted_blindly", R"({"elapsedTime": 1e300})", true, kMax, 0, ""},
        StateCase{"member_missing", R"({"time": 5})", true, 0, kDay,
                  "error|Error getting saved state: Could not find elapsed time in user logs."},
        StateCase{"not_an_object", R"([3600])", true, 0, kDay,
                  "error|Error getting saved state: Could not find elapsed time in user logs."},
        StateCase{"not_a_number", R"({"elapsedTime": "3600"})", true, 0, kDay,
                  "error|Error getting saved state: Elapsed time in user logs is not a number."},
        StateCase{"not_json", "elapsedTime=3600", false, 0, kDay, "error|Error message: '"},
        StateCase{"empty_file", "", false, 0, kDay, "error|Error message: '"}),
    [](const ::testing::TestParamInfo<StateCase>& info) { return std::string(info.param.label); });

TEST_F(AgentTest, AStateFileThatCannotBeOpenedStillStartsUserLogging) {
    fs::create_directories(statePath());  // a folder where the file belongs
    LogCapture capture;
    Agent agent(agentConfig(statePath()), kDay, kNever, countPeriodEnd);
    agent.Initialize();
    EXPECT_TRUE(agent.IsUserLoggingEnabled());
    EXPECT_EQ(agent.counters().remaining, kDay);
    EXPECT_TRUE(capture.has("error|Error getting saved state: Could not open user logs."));
}

// ---- Saving the state ------------------------------------------------------

TEST_F(AgentTest, EachSaveAddsTheTimeCountedSinceTheLastOne) {
    scratch.file("state/user_logs.json", R"({"elapsedTime": 3600})");
    const Config config = agentConfig(statePath());
    Agent agent(config, kDay, 1, countPeriodEnd);
    agent.Initialize();

    const std::regex format("\\{\n  \"elapsedTime\": (\\d+)\n\\}");
    std::smatch match;
    std::string saved;
    ASSERT_TRUE(waitUntil([&] {
        saved = testing::readFile(statePath());
        return std::regex_match(saved, match, format);
    })) << saved;
    const std::uint64_t used = std::stoull(match[1].str());
    EXPECT_GE(used, 3601u);
    EXPECT_LT(used, 3600u + kGenerous.count());

    const std::regex line(R"(User logs enabled for (\d+) seconds; (\d+) seconds left; total duration is 86400 seconds)");
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reported;
    for (const std::string& text : fileTexts(config.GetLogFilePath())) {
        if (std::regex_match(text, match, line)) reported.emplace_back(std::stoull(match[1]), std::stoull(match[2]));
    }
    ASSERT_FALSE(reported.empty());
    EXPECT_GE(reported.front().first, 3601u);
    for (const auto& [usedSoFar, left] : reported) EXPECT_EQ(usedSoFar + left, kDay);
}

TEST_F(AgentTest, EnablingSavesAtOnceAndDisablingForgetsTheState) {
    const Config config = agentConfig(statePath());
    {
        Agent agent(config, kDay, kNever, countPeriodEnd);
        agent.Initialize();
        EXPECT_FALSE(agent.IsUserLoggingEnabled());
        agent.EnableUserLogging();
        EXPECT_EQ(testing::readFile(statePath()), "{\n  \"elapsedTime\": 0\n}");
        const auto texts = fileTexts(config.GetLogFilePath());
        EXPECT_TRUE(contains(texts, "User logs enabled for 0 seconds; 86400 seconds left; total duration is 86400 seconds"));
        EXPECT_EQ(texts.back(), "Logging enabled by user");
    }
    {
        // The next start resumes user logging from the file.
        Agent agent(config, kDay, kNever, countPeriodEnd);
        agent.Initialize();
        EXPECT_TRUE(agent.IsUserLoggingEnabled());
        agent.DisableUserLogging();
        EXPECT_FALSE(agent.IsUserLoggingEnabled());
        EXPECT_FALSE(fs::exists(statePath()));
        EXPECT_EQ(agent.counters().remaining, kDay);
        EXPECT_EQ(fileTexts(config.GetLogFilePath()).back(), "Logging disabled by user");
        EXPECT_EQ(spdlog::default_logger()->sinks().size(), 0u) << "the user's file sink is gone";
    }
    {
        Agent agent(config, kDay, kNever, countPeriodEnd);
        agent.Initialize();
        EXPECT_FALSE(agent.IsUserLoggingEnabled());
    }
}

// With logging on by configuration but no log file of its own, the file that
// user logging added must go as soon as user logging stops.
TEST_F(AgentTest, StoppingUserLoggingRemovesItsFileSinkInEveryMode) {
    const Config config = agentConfig(statePath(), {}, static_cast<int>(Mode::LoggingEnabled));
    Agent agent(config, kDay, kNever, countPeriodEnd);
    agent.Initialize();
    const auto hasFileSink = [] {
        const auto& sinks = spdlog::default_logger()->sinks();
        return std::any_of(sinks.begin(), sinks.end(), [](const auto& sink) {
            return std::dynamic_pointer_cast<RotatingFileSink>(sink) != nullptr;
        });
    };
    EXPECT_FALSE(hasFileSink());
    agent.EnableUserLogging();
    EXPECT_TRUE(hasFileSink());
    agent.DisableUserLogging();
    EXPECT_FALSE(hasFileSink());
    QUOR_LOG_INFO("after user logging stopped");
    EXPECT_FALSE(contains(fileTexts(config.GetLogFilePath()), "after user logging stopped"));
}

TEST_F(AgentTest, WithoutAStatePathUserLoggingNeverResumes) {
    const Config config = agentConfig("");
    {
        Agent agent(config, kDay, kNever, countPeriodEnd);
        agent.Initialize();
        agent.EnableUserLogging();
        EXPECT_TRUE(contains(fileTexts(config.GetLogFilePath()), "User logs path is empty."));
    }
    Agent agent(config, kDay, kNever, countPeriodEnd);
    agent.Initialize();
    EXPECT_FALSE(agent.IsUserLoggingEnabled());
}

TEST_F(AgentTest, AStatePathWhoseFolderCannotBeMadeIsReported) {
    scratch.file("blocker", "a file where a folder is needed");
    const Config config = agentConfig(scratch.at("blocker/sub/state.json").string());
    Agent agent(config, kDay, kNever, countPeriodEnd);
    agent.Initialize();
    agent.EnableUserLogging();
    EXPECT_TRUE(agent.IsUserLoggingEnabled());
    const auto texts = fileTexts(config.GetLogFilePath());
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const std::string& text) { return text.starts_with("Error creating log directory: "); }))
        << "no report of the failed save";
}

// With less than one save period left, the save timer stops after its tick
// and the countdown sees the period out.
TEST_F(AgentTest, TheLastSaveOfAPeriodStopsTheSaveTimer) {
    scratch.file("state/user_logs.json", R"({"elapsedTime": 99})");
    Agent agent(agentConfig(statePath()), 100, 2, countPeriodEnd);
    agent.Initialize();
    ASSERT_EQ(agent.counters().remaining, 1u);
    EXPECT_TRUE(waitUntil([&] { return periodEnds.load() >= 1; })) << "the countdown runs out after a second";
    ASSERT_TRUE(waitUntil([&] { return agent.saves() == 1; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    EXPECT_EQ(agent.saves(), 1) << "no tick after the one that found less than a save period left";
}

TEST_F(AgentTest, ThePeriodEndCallsTheOwnerWhoMayEndUserLogging) {
    std::atomic<ControllerImplAgent*> self{nullptr};
    std::atomic<int> ends{0};
    Agent agent(agentConfig(statePath()), 1, kNever, [&] {
        self.load()->DisableUserLogging();
        ++ends;
    });
    self = &agent;
    agent.Initialize();
    agent.EnableUserLogging();
    ASSERT_TRUE(waitUntil([&] { return ends.load() == 1; }));
    EXPECT_FALSE(agent.IsUserLoggingEnabled());
    EXPECT_FALSE(fs::exists(statePath()));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(ends.load(), 1) << "a stopped countdown never calls again";
}

// The callable runs on the countdown's own thread: what it throws must not
// end the process.
TEST_F(AgentTest, AFailingPeriodEndIsReportedNotFatal) {
    const Config config = agentConfig(statePath());
    std::atomic<int> calls{0};
    Agent agent(config, 0, kNever, [&] {
        ++calls;
        throw std::runtime_error("owner failed");
    });
    agent.Initialize();
    agent.EnableUserLogging();
    ASSERT_TRUE(waitUntil([&] { return calls.load() == 1; }));
    ASSERT_TRUE(waitUntil([&] {
        return contains(fileTexts(config.GetLogFilePath()), "User logging period end failed. Error: 'owner failed'");
    }));
    agent.DisableUserLogging();
    EXPECT_FALSE(agent.IsUserLoggingEnabled());
}

// ---- Gathering other components' logs ----------------------------------------

TEST_F(AgentTest, StoppingUserLoggingGathersTheOtherLogs) {
    scratch.file("other/service.log", "service\r\n");
    scratch.file("otherdir/a.log", "a\r\n");
    scratch.file("otherdir/b.txt", "b\r\n");
    scratch.file("otherdir/deeper/c.log", "c\r\n");
    const std::vector<std::string> additional = {scratch.at("other/service.log").string(),
                                                 scratch.at("otherdir").string(), scratch.at("missing.log").string(),
                                                 ""};

    struct Case {
        const char* label;
        int mode;
        bool enableFirst;
        bool gathered;
    };
    for (const Case& c : {Case{"after user logging", kAgentMode, true, true},
                          Case{"user logging was off", kAgentMode, false, false},
                          Case{"off, logging on by configuration", Mode::LoggingEnabled | Mode::LoggingToFile, false,
                               true}}) {
        SCOPED_TRACE(c.label);
        const Config config = agentConfig(statePath(), additional, c.mode);
        const fs::path folder = fs::path(config.GetLogFilePath()).parent_path();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
        {
            Agent agent(config, kDay, kNever, countPeriodEnd);
            agent.Initialize();
            if (c.enableFirst) agent.EnableUserLogging();
            agent.DisableUserLogging();
        }
        std::vector<std::string> names = testing::listNames(folder);
        names.erase(std::remove_if(names.begin(), names.end(),
                                   [](const std::string& name) { return name.ends_with("-agent-" + std::to_string(::getpid()) + ".log"); }),
                    names.end());
        if (c.gathered) {
            EXPECT_EQ(names, (std::vector<std::string>{"a.log", "b.txt", "service.log"}));
            EXPECT_EQ(testing::readFile(folder / "service.log"), "service\r\n");
            EXPECT_EQ(testing::readFile(folder / "a.log"), "a\r\n");
        } else {
            EXPECT_EQ(names, std::vector<std::string>{});
        }
    }
}

TEST_F(AgentTest, ALogFolderThatIsALinkReceivesNothing) {
    scratch.file("other/service.log", "service\r\n");
    scratch.file("elsewhere/keep", "");
    const Config config = agentConfig(statePath(), {scratch.at("other/service.log").string()},
                                      static_cast<int>(Mode::LoggingEnabled));  // no log file: nothing replaces the link
    const fs::path folder = fs::path(config.GetLogFilePath()).parent_path();
    fs::create_directory_symlink(scratch.at("elsewhere"), folder);

    Agent agent(config, kDay, kNever, countPeriodEnd);
    agent.Initialize();
    agent.DisableUserLogging();
    EXPECT_EQ(testing::listNames(scratch.at("elsewhere")), std::vector<std::string>{"keep"});
}

// ---- The controller front ----------------------------------------------------

TEST_F(AgentTest, TheControllerMakesTheAgentsControllerForType0) {
    scratch.file("state/user_logs.json", R"({"elapsedTime": 60})");
    const Config config = agentConfig(statePath());
    {
        Controller controller(0, config, countPeriodEnd);
        EXPECT_TRUE(controller.IsUserLoggingEnabled()) << "resumed from the state file";
        controller.DisableUserLogging();
        EXPECT_FALSE(fs::exists(statePath()));
    }
    Controller controller(0, config, countPeriodEnd);
    EXPECT_FALSE(controller.IsUserLoggingEnabled());
    controller.EnableUserLogging();
    EXPECT_TRUE(contains(fileTexts(config.GetLogFilePath()),
                         "User logs enabled for 0 seconds; 86400 seconds left; total duration is 86400 seconds"));
}

// The end-of-period callable runs on the countdown's thread and may reach the
// controller while the owner destroys it: the destruction must wait for that
// call with the controller still whole.
TEST_F(AgentTest, DestroyingTheControllerWaitsForAPeriodEndThatCallsIt) {
    Watchdog watchdog(std::chrono::seconds(90), "the controller's destruction against its period end");
    scratch.file("state/user_logs.json", R"({"elapsedTime": 86400})");  // the period ends at once
    std::atomic<Controller*> owner{nullptr};
    std::atomic<bool> entered{false};
    std::atomic<bool> destroying{false};
    std::atomic<int> ends{0};
    auto controller = std::make_unique<Controller>(0, agentConfig(statePath()), [&] {
        entered = true;
        waitUntil([&] { return destroying.load(); });
        // Gives the destruction time to get under way before the call.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        owner.load()->DisableUserLogging();
        ++ends;
    });
    owner = controller.get();
    ASSERT_TRUE(waitUntil([&] { return entered.load(); })) << "the period did not end";
    destroying = true;
    controller.reset();
    EXPECT_EQ(ends.load(), 1) << "the destruction did not wait for the period end";
    EXPECT_FALSE(fs::exists(statePath())) << "the period end's call did not reach the controller";
}

// ---- Switches against timer ticks ----------------------------------------------

// The switches stop and restart the timers while they hold the writer lock,
// and the ticks take that lock themselves: with both periods at zero a save
// tick waits for the lock almost all the time and the countdown runs out (and
// calls DisableUserLogging from its own thread) at every start. Stopping a
// timer by waiting for its tick under the lock would deadlock here at once.
TEST_F(AgentTest, SwitchesRaceTheTimerTicksWithoutDeadlock) {
    Watchdog watchdog(std::chrono::seconds(90), "the switches against the timer ticks");
    const Config config = agentConfig(statePath());
    std::atomic<ControllerImplAgent*> self{nullptr};
    std::atomic<int> ends{0};
    auto agent = std::make_unique<Agent>(config, 0, 0, [&] {
        self.load()->DisableUserLogging();
        ++ends;
    });
    self = agent.get();
    agent->Initialize();

    // At least kRounds rounds each, and on until the countdown has run out
    // and the save timer has ticked amid the switches (within a generous
    // limit): how many rounds that takes depends on how fast the machine is.
    // The later rounds pause a little so that the timers' threads get to run.
    constexpr int kRounds = 150;
    const auto deadline = std::chrono::steady_clock::now() + kGenerous;
    const auto bothSeen = [&] { return ends.load() > 0 && agent->tickSaves() > 0; };
    std::vector<std::thread> switchers;
    for (int t = 0; t < 2; ++t) {
        switchers.emplace_back([&, t] {
            for (int i = 0; i < kRounds || (!bothSeen() && std::chrono::steady_clock::now() < deadline); ++i) {
                agent->EnableUserLogging();
                if (i >= kRounds) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if ((i + t) % 3 != 0) agent->DisableUserLogging();
            }
        });
    }
    for (std::thread& switcher : switchers) switcher.join();
    EXPECT_GT(ends.load(), 0) << "the countdown ran out at least once";
    EXPECT_GT(agent->tickSaves(), 0) << "the save timer ticked";

    // A save tick that was waiting for the lock when user logging stopped
    // must not write the state file again afterwards.
    agent->DisableUserLogging();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(agent->IsUserLoggingEnabled());
    EXPECT_FALSE(fs::exists(statePath())) << "a stopped save tick saved the state after all";

    // Destroyed while its timers tick.
    agent->EnableUserLogging();
    agent.reset();
}

}  // namespace
}  // namespace quor::logging
