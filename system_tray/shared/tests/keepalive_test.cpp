/*
 * Exercises KeepAlive's enabling, arming, attempt counting and teardown, then BackendKeepAlive's
 * agent relaunches under different feature flags. Callbacks stands in for the keep-alive callback:
 * it counts calls, records the calling thread's name, and can hold the first call open until
 * release(), so a test can call disable, start, stop or the destructor while a tick is in
 * progress. waitIdle polls through waitUntil until the keep-alive has disarmed itself. The agent
 * tests combine StubInstall, which records every sibling launch, with FeatureStore, which sets or
 * removes the flag store.
 */
#include "quor/system_tray/shared/keepalive.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "feature_store.h"
#include "support.h"
#include "utils/threading.h"

namespace quor_system_tray_shared_test {
namespace {

using namespace std::chrono_literals;
using quor::system_tray::shared::BackendKeepAlive;
using quor::system_tray::shared::KeepAlive;

// Ticks are 20 ms apart, so a run of three or four attempts ends quickly, and a sleep of 10 *
// kShortInterval (200 ms) leaves ten intervals in which a stray extra tick would show up.
constexpr auto kShortInterval = 20ms;

// Counts the callbacks; with `holdFirst`, the first callback waits inside the
// tick until release() so a test can act while a tick is in progress.
class Callbacks {
public:
    explicit Callbacks(bool holdFirst = false) : holdFirst_(holdFirst) {}

    std::function<void()> function() {
        // The count and thread name are updated under mutex_, and waiters are notified before any
        // hold. finished_ is bumped only after the lock is dropped, so it counts callbacks that
        // ran to their end; the stop and destruction tests compare it with calls_.
        return [this] {
            {
                std::unique_lock lock(mutex_);
                threadName_ = utils::threading::currentThreadName();
                // The hold is decided before the increment, so only the call that sees calls_ == 0
                // can block.
                const bool hold = holdFirst_ && calls_ == 0;
                ++calls_;
                changed_.notify_all();
                // Waiting releases mutex_, so waitForFirstCall, calls() and release() can still
                // run while the tick is held.
                if (hold) changed_.wait(lock, [this] { return released_; });
            }
            std::this_thread::yield();
            finished_.fetch_add(1);
        };
    }

    bool waitForFirstCall() {
        std::unique_lock lock(mutex_);
        // Gives up after 20 s and returns false, so an ASSERT fails instead of hanging the suite.
        return changed_.wait_for(lock, 20s, [this] { return calls_ > 0; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    int finished() const { return finished_.load(); }
    std::string threadName() const {
        std::lock_guard lock(mutex_);
        return threadName_;
    }

private:
    const bool holdFirst_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    bool released_ = false;
    std::string threadName_;
    std::atomic<int> finished_{0};
};

bool waitIdle(const KeepAlive& keepAlive) {
    return waitUntil([&] { return !keepAlive.isArmed(); });
}

TEST(KeepAliveArming, AnArmedEnabledKeepAliveCallsBackMaximumTimesOnItsTimerThreadThenStopsItself) {
    Callbacks callbacks;
    KeepAlive keepAlive(callbacks.function(), kShortInterval, 3);
    // As these checks show, enable reports the earlier state: false the first time, true once
    // already enabled.
    EXPECT_FALSE(keepAlive.enable());
    EXPECT_TRUE(keepAlive.enable());
    EXPECT_FALSE(keepAlive.isArmed()) << "created stopped";

    keepAlive.start();
    EXPECT_TRUE(keepAlive.isArmed());
    ASSERT_TRUE(waitIdle(keepAlive));

    // A maximum of 3 gives exactly three callbacks before the keep-alive disarms itself.
    EXPECT_EQ(callbacks.calls(), 3);
    EXPECT_EQ(keepAlive.attempts(), 3);
    EXPECT_TRUE(keepAlive.maxAttemptsReached());
    // The name shows the callback runs on the keep-alive's timer thread, not on the test thread.
    EXPECT_EQ(callbacks.threadName(), "(Periodic Timer) System Tray Keep Alive");

    // Armed afresh after it stopped itself: the count starts at 0 again.
    keepAlive.start();
    EXPECT_EQ(keepAlive.attempts(), 0);
    EXPECT_FALSE(keepAlive.maxAttemptsReached());
    ASSERT_TRUE(waitIdle(keepAlive));
    // Three calls from the first arming plus three from the second give 6.
    EXPECT_EQ(callbacks.calls(), 6);
}

TEST(KeepAliveArming, AKeepAliveThatIsNotEnabledStopsAtItsFirstTickWithoutCallingBack) {
    Callbacks callbacks;
    KeepAlive keepAlive(callbacks.function(), kShortInterval, 4);
    keepAlive.start();
    ASSERT_TRUE(waitIdle(keepAlive));
    // A keep-alive that is never enabled disarms at its first tick, with no callback and no
    // counted attempt.
    EXPECT_EQ(callbacks.calls(), 0);
    EXPECT_EQ(keepAlive.attempts(), 0);
    EXPECT_FALSE(keepAlive.maxAttemptsReached());
}

TEST(KeepAliveArming, DisablingAnArmedKeepAliveEndsItAtTheNextTickAndEnablingDoesNotRestartIt) {
    Callbacks callbacks(/*holdFirst=*/true);
    KeepAlive keepAlive(callbacks.function(), kShortInterval, 4);
    keepAlive.enable();
    keepAlive.start();
    ASSERT_TRUE(callbacks.waitForFirstCall());
    // disable runs while tick 1 is held and returns true because the keep-alive was enabled; after
    // release, the next tick sees it disabled and disarms, so the count stays at 1.
    EXPECT_TRUE(keepAlive.disable());
    callbacks.release();

    ASSERT_TRUE(waitIdle(keepAlive));
    EXPECT_EQ(callbacks.calls(), 1);
    EXPECT_EQ(keepAlive.attempts(), 1);

    // enable now returns false (it was disabled) and does not re-arm, which the 200 ms sleep and
    // the unchanged count confirm.
    EXPECT_FALSE(keepAlive.enable());
    std::this_thread::sleep_for(10 * kShortInterval);
    EXPECT_FALSE(keepAlive.isArmed());
    EXPECT_EQ(callbacks.calls(), 1);
}

TEST(KeepAliveArming, StartWhileArmedKeepsTheCountAndStopThenStartResetsIt) {
    Callbacks callbacks(/*holdFirst=*/true);
    KeepAlive keepAlive(callbacks.function(), kShortInterval, 3);
    keepAlive.enable();
    keepAlive.start();
    ASSERT_TRUE(callbacks.waitForFirstCall());

    // Arming again while a tick is in progress changes nothing.
    keepAlive.start();
    EXPECT_TRUE(keepAlive.isArmed());
    callbacks.release();
    ASSERT_TRUE(waitIdle(keepAlive));
    // With a maximum of 3 and no reset from the second start, exactly three calls happen.
    EXPECT_EQ(callbacks.calls(), 3) << "a second start must not grant further attempts";

    // A fresh arming, disarmed after its first callback: stop keeps the count,
    // the next start resets it.
    Callbacks second(/*holdFirst=*/true);
    KeepAlive other(second.function(), kShortInterval, 3);
    other.enable();
    other.start();
    ASSERT_TRUE(second.waitForFirstCall());
    // stop runs on its own thread because it blocks until the held tick ends; release() lets that
    // tick finish so the join can return.
    std::thread stopper([&] { other.stop(); });
    second.release();
    stopper.join();
    EXPECT_FALSE(other.isArmed());
    EXPECT_EQ(second.finished(), 1) << "stop returns only after the tick in progress";
    EXPECT_EQ(other.attempts(), 1);

    other.start();
    EXPECT_EQ(other.attempts(), 0);
    ASSERT_TRUE(waitIdle(other));
    // One call before the stop plus three after the fresh start give 4.
    EXPECT_EQ(second.calls(), 4);
}

TEST(KeepAliveArming, DestructionWaitsForATickInProgress) {
    Callbacks callbacks(/*holdFirst=*/true);
    auto keepAlive = std::make_unique<KeepAlive>(callbacks.function(), kShortInterval, 4);
    keepAlive->enable();
    keepAlive->start();
    ASSERT_TRUE(callbacks.waitForFirstCall());
    std::atomic<bool> destroyed{false};
    std::thread destroyer([&] {
        keepAlive.reset();
        destroyed.store(true);
    });
    // During the 100 ms sleep the tick is still held, so the reset on the other thread must still
    // be blocked.
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(destroyed.load());
    callbacks.release();
    destroyer.join();
    EXPECT_EQ(callbacks.finished(), 1);
    std::this_thread::sleep_for(10 * kShortInterval);
    // No tick fires after destruction: the count stays at the single held call.
    EXPECT_EQ(callbacks.calls(), 1);
}

// launchesPerArming is 4 when restart is allowed and 0 when the flag disables it; storeExists
// false runs the test with no flag store at all.
struct AgentCase {
    const char* name;
    bool storeExists;
    FeatureStore::Flags flags;
    std::size_t launchesPerArming;
};

// Only backend_restart_disabled set to true stops the launches; a missing flag or a missing store
// behaves like false.
const AgentCase kAgentCases[] = {
    {"FlagUnset", true, {}, 4},
    {"RestartAllowed", true, {{"backend_restart_disabled", false}}, 4},
    {"RestartDisabled", true, {{"backend_restart_disabled", true}}, 0},
    {"NoFlagStore", false, {}, 4},
};

// Prints only the case name, so gtest does not dump the struct's bytes in failure messages.
void PrintTo(const AgentCase& c, std::ostream* os) { *os << c.name; }

class AgentKeepAlive : public ::testing::TestWithParam<AgentCase> {};

TEST_P(AgentKeepAlive, RelaunchesTheAgentUpToFourTimesPerArmingUnlessRestartIsDisabled) {
    const AgentCase& c = GetParam();
    StubInstall install;
    FeatureStore store(c.flags, c.storeExists);
    BackendKeepAlive keepAlive(kShortInterval);
    keepAlive.enable();

    // Launch records accumulate across armings, so the expected total is launchesPerArming *
    // arming, e.g. 4 then 8; with 0 the wait succeeds at once.
    for (int arming = 1; arming <= 2; ++arming) {
        SCOPED_TRACE(arming);
        keepAlive.start();
        ASSERT_TRUE(waitIdle(keepAlive));
        EXPECT_EQ(keepAlive.attempts(), 4) << "every attempt counts, launched or not";
        ASSERT_TRUE(install.waitForLaunches(c.launchesPerArming * arming));
    }
    // Late records of extra launches would show up by now.
    std::this_thread::sleep_for(300ms);
    const std::vector<Launch> launches = install.launches();
    // After the sleep, the exact count shows no arming launched more than its share.
    ASSERT_EQ(launches.size(), 2 * c.launchesPerArming);
    for (const Launch& launch : launches) {
        EXPECT_EQ(launch.executable, "qpylon_agent.exe");
        EXPECT_TRUE(launch.args.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Flags, AgentKeepAlive, ::testing::ValuesIn(kAgentCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quor_system_tray_shared_test
