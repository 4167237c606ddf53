/*
 * Tests the login-session event source. detail::sessionChange maps a before and after SessionState
 * to an optional notice. The real source behaves differently when this process has no login
 * session, so the no-session checks run only when processHasNoSession holds. FakeLoginFacts
 * supplies a made-up session for the real monitor to watch. Every run that could block goes
 * through mustFinish, which aborts the binary on a hang.
 */
#include <gtest/gtest.h>
#include <systemd/sd-login.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "quor/platform/fast_user_switching.h"
#include "quor/platform/session.h"
#include "session_test_support.h"
#include "sessions_login.h"

namespace quor::platform {
namespace {

using detail::SessionState;
using testing::LogCapture;
using testing::mustFinish;

const std::string kNoSessionText =
    "FastUserSwitching: this process belongs to no login session, no session notifications will come";

bool processHasNoSession() {
    char* session = nullptr;
    // pid 0 asks about the calling process, and -ENODATA means it belongs to no session.
    const int r = sd_pid_get_session(0, &session);
    std::free(session);
    return r == -ENODATA;
}

TEST(LoginSessionChanges, StandForTheNoticesOfTheWatchedSession) {
    // States are built by position; `gone` has every field false.
    const SessionState active{true, true, false};
    const SessionState online{true, false, false};
    const SessionState closing{true, false, true};
    const SessionState closingActive{true, true, true};
    const SessionState gone{false, false, false};
    struct Case {
        const char* name;
        SessionState before;
        SessionState after;
        std::optional<SessionEvent> notice;
    };
    const std::vector<Case> cases = {
        {"another session takes the seat", active, online, SessionEvent::ConsoleDisconnect},
        {"the session gets the seat back", online, active, SessionEvent::ConsoleConnect},
        {"no change", active, active, std::nullopt},
        {"no change while away", online, online, std::nullopt},
        // Logging off also takes the seat away; the owner must hear that the
        // user logs off, not that the session was switched away.
        {"log-off from the seat", active, closing, SessionEvent::Logoff},
        {"log-off while still in front", active, closingActive, SessionEvent::Logoff},
        {"log-off while away", online, closing, SessionEvent::Logoff},
        {"a closing session leaving the seat", closingActive, closing, std::nullopt},
        {"still closing", closing, closing, std::nullopt},
        {"a closing session ends", closing, gone, SessionEvent::EndSession},
        {"a session ends at once", active, gone, SessionEvent::EndSession},
        {"nothing follows the end", gone, gone, std::nullopt},
        {"a gone session never comes back", gone, active, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detail::sessionChange(c.before, c.after), c.notice);
    }
}

TEST(LoginSessionSource, RunsUntilStoppedOrSaysOnceThatThereIsNoSession) {
    LogCapture log;
    std::vector<SessionEvent> delivered;
    std::stop_source stop;
    auto source = makeLoginSessionEventSource();
    // Stop is requested after 100 ms. Without a session the source returns on its own after
    // logging one info line, and stop then has nothing left to end.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        stop.request_stop();
    });
    mustFinish("the login session source", [&] {
        source->run(stop.get_token(), [&](SessionEvent event) { delivered.push_back(event); });
    });
    stopper.join();

    if (processHasNoSession()) {
        EXPECT_TRUE(delivered.empty());
        EXPECT_EQ(log.lines(), (std::vector<testing::LogLine>{{spdlog::level::info, kNoSessionText}}));
    }
}

TEST(LoginSessionSource, WatchingASessionEndsPromptlyOnStop) {
    // A made-up session, watched through the system's real session monitor:
    // the wait must end as soon as stop is asked for, even though nothing
    // about the session ever changes.
    testing::FakeLoginFacts facts;
    facts.processResult = 0;
    facts.processSessionId = "7";
    facts.states["7"] = SessionState{true, true, false};
    LogCapture log;
    std::vector<SessionEvent> delivered;
    // A delay of 0 asks for stop before or as the watch begins; 100 ms asks for it while the watch
    // is waiting.
    for (const int delayMs : {0, 100}) {
        SCOPED_TRACE(delayMs);
        std::stop_source stop;
        auto source = detail::makeLoginSessionEventSource(facts);
        std::thread stopper([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
            stop.request_stop();
        });
        mustFinish("watching a session", [&] {
            source->run(stop.get_token(), [&](SessionEvent event) { delivered.push_back(event); });
        });
        stopper.join();
    }
    EXPECT_TRUE(delivered.empty());
    for (const std::string& text : log.texts()) {
        // A machine without a session monitor logs this failure, and the test is skipped instead
        // of failing.
        if (text.rfind("FastUserSwitching failed to create the login session monitor", 0) == 0) {
            GTEST_SKIP() << "this machine has no login session monitor: " << text;
        }
    }
    // Otherwise a clean watch that is stopped logs nothing.
    EXPECT_EQ(log.texts(), std::vector<std::string>{});
}

TEST(LoginSessionSource, TheComponentStartsAndStopsCleanlyOverIt) {
    LogCapture log;
    int calls = 0;
    std::mutex mutex;
    FastUserSwitchingPlatformImpl impl;
    impl.SetCallbacks(
        [&](bool) {
            std::lock_guard<std::mutex> guard(mutex);
            ++calls;
        },
        [&](bool) {
            std::lock_guard<std::mutex> guard(mutex);
            ++calls;
        });
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_TRUE(impl.Start());
        // A second Start while the component is running returns false.
        EXPECT_FALSE(impl.Start());
        if (processHasNoSession()) {
            // Without a session, each round adds its one log line once the notification thread has
            // run.
            ASSERT_TRUE(testing::waitUntil([&] { return log.lines().size() == static_cast<std::size_t>(round + 1); }));
        }
        mustFinish("stop", [&] { impl.Stop(); });
        // A second Stop must return without hanging.
        mustFinish("second stop", [&] { impl.Stop(); });
    }
    if (processHasNoSession()) {
        // Once per run of the notification thread, nothing else.
        EXPECT_EQ(log.texts(), (std::vector<std::string>{kNoSessionText, kNoSessionText}));
        std::lock_guard<std::mutex> guard(mutex);
        EXPECT_EQ(calls, 0);
    }
    // Destroying a running component must end its thread without a Stop call.
    mustFinish("destruction while running", [&] {
        FastUserSwitching component;
        EXPECT_TRUE(component.Start());
    });
}

}  // namespace
}  // namespace quor::platform
