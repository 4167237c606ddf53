/*
 * Tests FastUserSwitchingPlatformImpl and its owner FastUserSwitching with a scripted session
 * event source in place of the login monitor. A shared Script holds the events still to hand out
 * and counters of sources made, running, finished and destroyed, all guarded by one mutex and
 * condition variable. ScriptedSource pops these events on the impl's thread and counts each one in
 * `handed` only after deliver returns, so waitHanded(n) tells the test that n deliveries are
 * complete. Calls records every callback call in order as text, and each test compares those calls
 * and the captured log lines with what a given sequence of events should produce.
 */
#include "quor/platform/fast_user_switching.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "session_test_support.h"

namespace quor::platform {
namespace {

using testing::LogCapture;
using testing::mustFinish;
using testing::waitUntil;

// The log texts expected per notice. The cases below expect kDisconnectText for both
// ConsoleDisconnect and Logoff, and kEndText followed by kQueryEndText for each EndSession.
const std::string kConnectText = "WM_WTSSESSION_CHANGE/WTS_CONSOLE_CONNECT event";
const std::string kDisconnectText = "WM_WTSSESSION_CHANGE/WTS_CONSOLE_DISCONNECT|WTS_SESSION_LOGOFF event";
const std::string kLockText = "WTS_SESSION_LOCK event";
const std::string kUnlockText = "WTS_SESSION_UNLOCK event";
const std::string kEndText = "WM_ENDSESSION event";
const std::string kQueryEndText = "WM_QUERYENDSESSION event";

// What the test feeds to the sources it makes, and what they did. Shared, so
// the test can look at it after a source is gone.
struct Script {
    std::mutex mutex;
    std::condition_variable_any changed;
    std::deque<SessionEvent> pending;
    int handed = 0;     // notices whose delivery has returned
    int made = 0;       // sources made
    int running = 0;    // runs in progress
    int finished = 0;   // runs that returned
    int destroyed = 0;  // sources destroyed

    void push(std::initializer_list<SessionEvent> events) {
        std::lock_guard<std::mutex> guard(mutex);
        pending.insert(pending.end(), events);
        changed.notify_all();
    }
    // Waits at most 10 s and returns false on timeout, so a missing notice fails the test instead
    // of hanging it.
    bool waitFor(const std::function<bool()>& condition) {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), condition);
    }
    bool waitHanded(int count) {
        return waitFor([&] { return handed >= count; });
    }
    // Reads a counter under the mutex; `field` must be a member of this same Script.
    int get(const int& field) {
        std::lock_guard<std::mutex> guard(mutex);
        return field;
    }
};

class ScriptedSource final : public SessionEventSource {
public:
    explicit ScriptedSource(std::shared_ptr<Script> script) : _script(std::move(script)) {}
    ~ScriptedSource() override {
        std::lock_guard<std::mutex> guard(_script->mutex);
        ++_script->destroyed;
        _script->changed.notify_all();
    }

    // wait with a stop token returns once events are pending or stop is requested, and gives the
    // predicate's value. The loop therefore ends only when stop is requested with nothing pending;
    // events still queued at stop are delivered first.
    void run(std::stop_token stop, const Deliver& deliver) override {
        std::unique_lock<std::mutex> lock(_script->mutex);
        ++_script->running;
        _script->changed.notify_all();
        while (_script->changed.wait(lock, stop, [&] { return !_script->pending.empty(); })) {
            const SessionEvent event = _script->pending.front();
            _script->pending.pop_front();
            // The mutex is released during deliver so that the test, push and the destructor can
            // take it, since deliver may block, as it does in
            // SetCallbacksWaitsForARunningCallback.
            lock.unlock();
            deliver(event);
            lock.lock();
            ++_script->handed;
            _script->changed.notify_all();
        }
        // Both counters change under the lock before run returns, so finished == 1 means the run
        // is fully over.
        --_script->running;
        ++_script->finished;
        _script->changed.notify_all();
    }

private:
    std::shared_ptr<Script> _script;
};

// Each call of the factory is counted in `made` before the source is built, which lets the tests
// tell how many times Start made a source.
SessionEventSourceFactory scripted(const std::shared_ptr<Script>& script) {
    return [script]() -> std::unique_ptr<SessionEventSource> {
        {
            std::lock_guard<std::mutex> guard(script->mutex);
            ++script->made;
        }
        return std::make_unique<ScriptedSource>(script);
    };
}

// The callbacks' calls, in order, as "connect(false)" and the like.
class Calls {
public:
    FastUserSwitchingImpl::Callback callback(const std::string& name) {
        // Captures `this`, so a Calls must outlive every use of its callbacks; the tests declare
        // it before the impl, so it is destroyed after the impl.
        return [this, name](bool value) {
            std::lock_guard<std::mutex> guard(_mutex);
            _calls.push_back(name + (value ? "(true)" : "(false)"));
        };
    }
    std::vector<std::string> get() {
        std::lock_guard<std::mutex> guard(_mutex);
        return _calls;
    }

private:
    std::mutex _mutex;
    std::vector<std::string> _calls;
};

// One table row: the events pushed, whether a lock callback is set, and the exact callback calls
// and log texts expected.
struct PairingCase {
    const char* name;
    bool lockCallback;
    std::vector<SessionEvent> events;
    std::vector<std::string> calls;
    std::vector<std::string> logs;
};

// The table shows the pairing rule. disconnect fires only while connected and connect only while
// disconnected; Logoff disconnects with true; EndSession calls disconnect(true) without changing
// the pairing; lock notices call only the lock callback and leave the pairing alone.
TEST(FastUserSwitchingNotices, CallTheCallbacksPairedByTheConnectedState) {
    using E = SessionEvent;
    const std::vector<PairingCase> cases = {
        {"switch away and back", false, {E::ConsoleDisconnect, E::ConsoleConnect},
         {"disconnect(false)", "connect(false)"}, {kDisconnectText, kConnectText}},
        {"a connect while connected calls nothing", false, {E::ConsoleConnect}, {}, {kConnectText}},
        {"log-off", false, {E::Logoff}, {"disconnect(true)"}, {kDisconnectText}},
        {"repeated disconnects call once", false, {E::ConsoleDisconnect, E::ConsoleDisconnect, E::Logoff},
         {"disconnect(false)"}, {kDisconnectText, kDisconnectText, kDisconnectText}},
        {"log-off then back calls connect", false, {E::Logoff, E::ConsoleConnect, E::ConsoleConnect},
         {"disconnect(true)", "connect(false)"}, {kDisconnectText, kConnectText, kConnectText}},
        {"end of session after log-off", false, {E::Logoff, E::EndSession},
         {"disconnect(true)", "disconnect(true)"}, {kDisconnectText, kEndText, kQueryEndText}},
        {"end of session leaves the pairing as it was", false,
         {E::EndSession, E::ConsoleDisconnect, E::ConsoleConnect},
         {"disconnect(true)", "disconnect(false)", "connect(false)"},
         {kEndText, kQueryEndText, kDisconnectText, kConnectText}},
        {"lock and unlock", true, {E::Lock, E::Unlock}, {"lock(true)", "lock(false)"}, {kLockText, kUnlockText}},
        {"lock and unlock without a lock callback only log", false, {E::Lock, E::Unlock}, {},
         {kLockText, kUnlockText}},
        {"locking does not touch the pairing", true, {E::Lock, E::ConsoleConnect, E::ConsoleDisconnect},
         {"lock(true)", "disconnect(false)"}, {kLockText, kConnectText, kDisconnectText}},
    };
    for (const PairingCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto script = std::make_shared<Script>();
        Calls calls;
        FastUserSwitchingPlatformImpl impl(scripted(script));
        impl.SetCallbacks(calls.callback("connect"), calls.callback("disconnect"));
        if (c.lockCallback) impl.SetLockCallback(calls.callback("lock"));
        ASSERT_TRUE(impl.Start());
        // Pushed one at a time; the deque keeps them in order.
        for (SessionEvent event : c.events) script->push({event});
        // Waiting for every delivery before Stop ensures no notice is dropped by the stop.
        ASSERT_TRUE(script->waitHanded(static_cast<int>(c.events.size())));
        impl.Stop();

        EXPECT_EQ(calls.get(), c.calls);
        EXPECT_EQ(log.texts(), c.logs);
        // Every notice in these cases is logged at debug level only.
        for (const auto& line : log.lines()) EXPECT_EQ(line.level, spdlog::level::debug) << line.text;
    }
}

// The pairing moves only when a callback heard the notice. An unheard disconnect leaves it
// connected, so the later ConsoleConnect calls nothing and ConsoleDisconnect calls
// disconnect(false).
TEST(FastUserSwitchingNotices, WithoutCallbacksThePairingStaysConnected) {
    auto script = std::make_shared<Script>();
    Calls calls;
    FastUserSwitchingPlatformImpl impl(scripted(script));
    ASSERT_TRUE(impl.Start());
    script->push({SessionEvent::ConsoleDisconnect, SessionEvent::EndSession});
    ASSERT_TRUE(script->waitHanded(2));

    // Nobody heard the disconnect, so the session still counts as connected.
    impl.SetCallbacks(calls.callback("connect"), calls.callback("disconnect"));
    script->push({SessionEvent::ConsoleConnect, SessionEvent::ConsoleDisconnect});
    ASSERT_TRUE(script->waitHanded(4));
    EXPECT_EQ(calls.get(), std::vector<std::string>{"disconnect(false)"});
}

// The throwing disconnect callback is logged at err level, and connect(false) still fires
// afterwards, so the pairing counted the disconnect even though its callback failed.
TEST(FastUserSwitchingNotices, ACallbackThatThrowsIsLoggedAndLaterNoticesStillArrive) {
    LogCapture log;
    auto script = std::make_shared<Script>();
    Calls calls;
    FastUserSwitchingPlatformImpl impl(scripted(script));
    impl.SetCallbacks(calls.callback("connect"), [](bool) { throw std::runtime_error("pipe gone"); });
    ASSERT_TRUE(impl.Start());
    script->push({SessionEvent::ConsoleDisconnect, SessionEvent::ConsoleConnect});
    ASSERT_TRUE(script->waitHanded(2));
    impl.Stop();

    EXPECT_EQ(calls.get(), std::vector<std::string>{"connect(false)"});
    bool logged = false;
    for (const auto& line : log.lines()) {
        if (line.text == "FastUserSwitching: a session callback failed: pipe gone") {
            logged = true;
            EXPECT_EQ(line.level, spdlog::level::err);
        }
    }
    EXPECT_TRUE(logged);
}

// The disconnect callback blocks until released, and SetCallbacks on another thread must not
// return while it runs. The 50 ms sleep gives a wrong early return time to show up.
TEST(FastUserSwitchingNotices, SetCallbacksWaitsForARunningCallback) {
    auto script = std::make_shared<Script>();
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> callbackDone{false};
    FastUserSwitchingPlatformImpl impl(scripted(script));
    impl.SetCallbacks(nullptr, [&](bool) {
        entered.set_value();
        released.wait();
        callbackDone = true;
    });
    ASSERT_TRUE(impl.Start());
    script->push({SessionEvent::ConsoleDisconnect});
    // Makes sure the callback is running before the replacement starts.
    entered.get_future().wait();

    std::atomic<bool> replaced{false};
    std::thread replacer([&] {
        impl.SetCallbacks(nullptr, nullptr);
        // The old callback must have finished before the new ones are in.
        EXPECT_TRUE(callbackDone.load());
        replaced = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(replaced.load());
    release.set_value();
    replacer.join();
    EXPECT_TRUE(replaced.load());
}

// Start returns true once and then false while running. Stop before any Start makes no source,
// Stop ends the run and destroys the source, and a second Stop changes nothing.
TEST(FastUserSwitchingLifecycle, StartTwiceRunsOneThreadAndStopTwiceIsHarmless) {
    auto script = std::make_shared<Script>();
    FastUserSwitchingPlatformImpl impl(scripted(script));
    mustFinish("stop before start", [&] { impl.Stop(); });
    EXPECT_EQ(script->get(script->made), 0);

    EXPECT_TRUE(impl.Start());
    EXPECT_FALSE(impl.Start());
    ASSERT_TRUE(script->waitFor([&] { return script->running == 1; }));
    EXPECT_EQ(script->get(script->made), 1);

    // Stop while the source waits for notices.
    mustFinish("stop while waiting", [&] { impl.Stop(); });
    EXPECT_EQ(script->get(script->finished), 1);
    EXPECT_EQ(script->get(script->destroyed), 1);
    mustFinish("second stop", [&] { impl.Stop(); });
    EXPECT_EQ(script->get(script->made), 1);
}

// Each Start makes a new source, but the pairing survives the stop: the disconnect heard in the
// first run makes the connect in the second run fire.
TEST(FastUserSwitchingLifecycle, StartAfterStopRunsANewSourceAndKeepsThePairing) {
    auto script = std::make_shared<Script>();
    Calls calls;
    FastUserSwitchingPlatformImpl impl(scripted(script));
    impl.SetCallbacks(calls.callback("connect"), calls.callback("disconnect"));
    ASSERT_TRUE(impl.Start());
    script->push({SessionEvent::ConsoleDisconnect});
    ASSERT_TRUE(script->waitHanded(1));
    impl.Stop();

    ASSERT_TRUE(impl.Start());
    script->push({SessionEvent::ConsoleConnect});
    ASSERT_TRUE(script->waitHanded(2));
    impl.Stop();
    EXPECT_EQ(script->get(script->made), 2);
    EXPECT_EQ(calls.get(), (std::vector<std::string>{"disconnect(false)", "connect(false)"}));
}

// LateSource's predicate is never true, so it returns only on stop and then delivers two notices;
// the impl must drop both.
TEST(FastUserSwitchingLifecycle, NoticesAfterStopReachNoCallback) {
    // A source that still hands over a notice after it was told to stop.
    struct LateSource final : SessionEventSource {
        void run(std::stop_token stop, const Deliver& deliver) override {
            std::mutex mutex;
            std::condition_variable_any wake;
            std::unique_lock<std::mutex> lock(mutex);
            wake.wait(lock, stop, [] { return false; });
            deliver(SessionEvent::ConsoleDisconnect);
            deliver(SessionEvent::EndSession);
        }
    };
    Calls calls;
    FastUserSwitchingPlatformImpl impl([] { return std::make_unique<LateSource>(); });
    impl.SetCallbacks(calls.callback("connect"), calls.callback("disconnect"));
    ASSERT_TRUE(impl.Start());
    mustFinish("stop", [&] { impl.Stop(); });
    EXPECT_TRUE(calls.get().empty());
}

// A use_count of 3 is the test's token plus the copy captured by each of the two callbacks the
// impl holds. It drops back to 1 once the impl is destroyed, showing that the callbacks were
// released.
TEST(FastUserSwitchingLifecycle, DestructionEndsTheThreadAndReleasesTheCallbacks) {
    auto script = std::make_shared<Script>();
    auto token = std::make_shared<int>(0);
    {
        FastUserSwitchingPlatformImpl impl(scripted(script));
        impl.SetCallbacks([token](bool) {}, [token](bool) {});
        ASSERT_TRUE(impl.Start());
        ASSERT_TRUE(script->waitFor([&] { return script->running == 1; }));
        EXPECT_EQ(token.use_count(), 3);
    }
    EXPECT_EQ(script->get(script->finished), 1);
    EXPECT_EQ(script->get(script->destroyed), 1);
    EXPECT_EQ(token.use_count(), 1);
}

// A factory that returns null or throws is logged once at err level. Start still reports success
// and then false until Stop, after which Start succeeds again. The test waits for the log line
// because it may come after Start returns.
TEST(FastUserSwitchingLifecycle, ASourceThatCannotBeMadeIsLoggedAndStillCountsAsStarted) {
    struct Case {
        const char* name;
        SessionEventSourceFactory factory;
        std::string log;
    };
    const std::vector<Case> cases = {
        {"no source", [] { return std::unique_ptr<SessionEventSource>(); },
         "FastUserSwitching failed to create the session event source"},
        {"factory throws",
         []() -> std::unique_ptr<SessionEventSource> { throw std::runtime_error("no monitor"); },
         "FastUserSwitching failed to create the session event source: no monitor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        FastUserSwitchingPlatformImpl impl(c.factory);
        EXPECT_TRUE(impl.Start());
        ASSERT_TRUE(waitUntil([&] { return !log.lines().empty(); }));
        EXPECT_EQ(log.lines(), (std::vector<testing::LogLine>{{spdlog::level::err, c.log}}));
        EXPECT_FALSE(impl.Start());
        mustFinish("stop", [&] { impl.Stop(); });
        EXPECT_TRUE(impl.Start());
    }
}

// The owner takes the impl, starts it only once, and passes the callbacks through. Leaving the
// scope ends the run: one source made and one finished.
TEST(FastUserSwitchingOwner, StartsOnceAndForwardsTheCallbacks) {
    auto script = std::make_shared<Script>();
    Calls calls;
    {
        FastUserSwitching component(std::make_unique<FastUserSwitchingPlatformImpl>(scripted(script)));
        component.SetCallbacks(calls.callback("connect"), calls.callback("disconnect"));
        EXPECT_TRUE(component.Start());
        EXPECT_FALSE(component.Start());
        script->push({SessionEvent::Logoff, SessionEvent::ConsoleConnect});
        ASSERT_TRUE(script->waitHanded(2));
    }
    EXPECT_EQ(script->get(script->made), 1);
    EXPECT_EQ(script->get(script->finished), 1);
    EXPECT_EQ(calls.get(), (std::vector<std::string>{"disconnect(true)", "connect(false)"}));
}

}  // namespace
}  // namespace quor::platform
