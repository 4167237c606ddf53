/*
 * Tests Periodic, SingleShotTimer and Countdown from utils/timer, each of which runs a callback on
 * its own thread named with a kind prefix and the given name. The tests drive start, stop, restart
 * and destruction both from outside and from inside the callback. Ticks are counted in atomics and
 * polled with waitUntil, and calls that could hang are wrapped in mustFinish so a deadlock fails
 * the test instead of stalling it. The trailing bool of a timer's constructor decides whether it
 * starts at once, as the tests show by getting ticks without calling start.
 */
#include "utils/timer.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "utils/threading.h"
#include "wait.h"

namespace {

using namespace std::chrono_literals;
using quor_utils_test::mustFinish;
using quor_utils_test::waitUntil;
using utils::timer::Countdown;
using utils::timer::Periodic;
using utils::timer::SingleShotTimer;

// Reads the name the kernel holds for the calling thread, to compare with the full name the
// timer's thread keeps.
std::string kernelThreadName() {
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

// Counts entries of /proc/self/task, one per thread of this process, skipping dot entries; returns
// 0 if the directory cannot be opened.
int threadsOfThisProcess() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) count += entry->d_name[0] != '.';
        closedir(dir);
    }
    return count;
}

TEST(Timer, PeriodicTicksOnItsNamedThreadUntilStopped) {
    std::atomic<int> ticks{0};
    std::mutex mutex;
    std::string fullName;
    std::string kernelName;
    // The tick writes the names under a mutex because the test reads those strings from its own
    // thread.
    Periodic timer(
        5ms,
        [&] {
            std::lock_guard lock(mutex);
            fullName = utils::threading::currentThreadName();
            kernelName = kernelThreadName();
            ++ticks;
        },
        "System Tray Keep Alive", false);
    EXPECT_FALSE(timer.isRunning());

    timer.start();
    EXPECT_TRUE(timer.isRunning());
    ASSERT_TRUE(waitUntil([&] { return ticks >= 3; }));
    // After stop returns no tick may begin; the 30 ms wait spans several 5 ms intervals.
    timer.stop();
    EXPECT_FALSE(timer.isRunning());
    const int afterStop = ticks;
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(ticks, afterStop) << "ticks after stop";
    {
        std::lock_guard lock(mutex);
        // The full name carries the "(Periodic Timer) " prefix, and the kernel copy keeps only its
        // first 15 bytes.
        EXPECT_EQ(fullName, "(Periodic Timer) System Tray Keep Alive");
        EXPECT_EQ(kernelName, "(Periodic Timer");
    }

    // A stopped timer starts again with its settings.
    timer.start();
    EXPECT_TRUE(waitUntil([&] { return ticks >= afterStop + 2; }));
}

TEST(Timer, SingleShotFiresOncePerStart) {
    std::atomic<int> ticks{0};
    std::string name;
    SingleShotTimer timer(
        2ms,
        [&] {
            name = utils::threading::currentThreadName();
            ++ticks;
        },
        "retry", true);
    // Built with true, the timer starts at once and, after its one tick, reports not running by
    // itself.
    ASSERT_TRUE(waitUntil([&] { return !timer.isRunning(); }));
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(name, "(Single Shot Timer) retry");

    timer.start();
    ASSERT_TRUE(waitUntil([&] { return !timer.isRunning(); }));
    std::this_thread::sleep_for(20ms);
    // The extra 20 ms shows the second start fired exactly once more.
    EXPECT_EQ(ticks, 2);
}

TEST(Timer, ShortSingleShotRunsAlwaysEndAsNotRunning) {
    // A run with interval 0 may end before start() has returned; it must still
    // end as "not running".
    std::atomic<int> ticks{0};
    // A zero interval makes the tick race start()'s return; 100 runs give that race many chances
    // to leave the timer stuck as running.
    SingleShotTimer timer(0ms, [&] { ++ticks; }, "instant", false);
    for (int i = 1; i <= 100; ++i) {
        timer.start();
        ASSERT_TRUE(waitUntil([&] { return ticks == i && !timer.isRunning(); })) << "run " << i;
    }
}

TEST(Timer, StartInsideASingleShotTickGivesExactlyOneMoreTick) {
    std::atomic<int> ticks{0};
    std::unique_ptr<SingleShotTimer> timer;
    std::atomic<bool> runningInside{false};
    timer = std::make_unique<SingleShotTimer>(
        2ms,
        [&] {
            runningInside = timer->isRunning();
            // isRunning is still true inside the tick, and this start arms one more run; ticks
            // reaching 2 within waitUntil shows the run did not wait an hour.
            if (++ticks == 1) timer->start(std::chrono::hours(1));  // the new interval does not apply
        },
        "rearm", false);
    timer->start();
    ASSERT_TRUE(waitUntil([&] { return ticks == 2 && !timer->isRunning(); }));
    EXPECT_TRUE(runningInside);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks, 2);
}

TEST(Timer, StopInsideATickEndsTheTimerWithoutBlocking) {
    std::atomic<int> ticks{0};
    std::atomic<bool> runningAfterStop{true};
    std::unique_ptr<Periodic> timer;
    timer = std::make_unique<Periodic>(
        1ms,
        [&] {
            if (++ticks == 3) {
                // Stop from inside the tick must return at once, as the timer's thread cannot wait
                // for its own tick, and isRunning is already false right after.
                timer->stop();
                runningAfterStop = timer->isRunning();
            }
        },
        "self stop", false);
    timer->start();
    ASSERT_TRUE(waitUntil([&] { return ticks >= 3 && !timer->isRunning(); }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(runningAfterStop);

    // A timer stopped from its own tick can be started again.
    timer->start();
    EXPECT_TRUE(waitUntil([&] { return ticks >= 5; }));
    timer->stop();
}

TEST(Timer, StartWithAnIntervalReplacesItAndZeroKeepsIt) {
    std::atomic<int> ticks{0};
    // Started at construction with a one-hour interval, so nothing ticks during the 20 ms wait.
    Periodic timer(std::chrono::hours(1), [&] { ++ticks; }, "interval", true);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks, 0) << "the first tick comes one full interval after the start";

    // Starting with an interval restarts the timer at 2 ms; the bare start after stop keeps that
    // value.
    timer.start(2ms);
    ASSERT_TRUE(waitUntil([&] { return ticks >= 2; }));
    timer.stop();
    timer.start();  // keeps 2 ms
    const int before = ticks;
    EXPECT_TRUE(waitUntil([&] { return ticks >= before + 2; }));
}

TEST(Timer, DestructorWaitsForTheTickInProgress) {
    std::atomic<bool> entered{false};
    std::atomic<bool> finished{false};
    auto timer = std::make_unique<Periodic>(
        1ms,
        [&] {
            entered = true;
            std::this_thread::sleep_for(30ms);
            finished = true;
        },
        "slow", true);
    // Reset only once the slow tick has begun, so destruction must wait the rest of its 30 ms for
    // finished to be set.
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
    timer.reset();
    EXPECT_TRUE(finished);
}

TEST(Timer, DestructionWhileATickUsesTheTimer) {
    std::atomic<bool> entered{false};
    std::atomic<bool> destroyed{false};
    std::atomic<int> ticksAfterDestruction{0};
    std::atomic<Periodic*> self{nullptr};
    auto timer = std::make_unique<Periodic>(
        1ms,
        [&] {
            // A tick that began after the destructor returned would be counted here; the test
            // expects none.
            if (destroyed) ++ticksAfterDestruction;
            entered = true;
            std::this_thread::sleep_for(20ms);
            // The timer is being destroyed meanwhile: these must neither block
            // nor start anything.
            Periodic* timer = self.load();
            (void)timer->isRunning();
            // These run on the tick's thread while the destructor waits for this tick, so each
            // must return without waiting on it and without launching a run.
            timer->start();
            timer->stop();
        },
        "busy", false);
    self = timer.get();
    timer->start();
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
    // mustFinish turns a deadlock between destructor and tick into a test failure.
    mustFinish("destroying a timer during its tick", [&] { timer.reset(); });
    destroyed = true;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticksAfterDestruction, 0);
}

TEST(Timer, DestroyedFromItsOwnTick) {
    std::atomic<bool> done{false};
    std::atomic<int> ticks{0};
    std::unique_ptr<Periodic> timer;
    timer = std::make_unique<Periodic>(
        1ms,
        [&] {
            ++ticks;
            // The destructor runs on the timer's own thread here, so it cannot wait for that
            // thread, and no further tick may follow.
            timer.reset();
            done = true;
        },
        "self destroy", false);
    timer->start();
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks, 1);
}

TEST(Timer, DestructorWaitsForATickThatStoppedItsTimer) {
    // The tick stops its own timer and goes on working; whoever destroys the
    // timer meanwhile must wait for it, or the tick would outlive its owner.
    std::atomic<bool> stopped{false};
    std::atomic<bool> finished{false};
    std::unique_ptr<Periodic> timer;
    timer = std::make_unique<Periodic>(
        1ms,
        [&] {
            // Later ticks, if any, return at once so only the first tick's work matters.
            if (stopped) return;
            timer->stop();
            stopped = true;
            std::this_thread::sleep_for(30ms);
            finished = true;
        },
        "stop then work", false);
    timer->start();
    ASSERT_TRUE(waitUntil([&] { return stopped.load(); }));
    // Reset after the tick stopped the timer but while it still sleeps; finished must already be
    // true when reset returns.
    timer.reset();
    EXPECT_TRUE(finished);
}

TEST(Timer, RestartFromAnotherThreadWhileTheTickUsesTheTimer) {
    std::atomic<bool> entered{false};
    std::atomic<bool> restarting{false};
    std::atomic<int> ticks{0};
    std::unique_ptr<Periodic> timer;
    timer = std::make_unique<Periodic>(
        1ms,
        [&] {
            ++ticks;
            // Only the first tick holds on: it waits for the restart to begin, then queries the
            // timer while that restart waits on it.
            if (entered.exchange(true)) return;
            waitUntil([&] { return restarting.load(); });
            std::this_thread::sleep_for(20ms);  // the restart is now waiting for this tick
            (void)timer->isRunning();
        },
        "restart", true);
    ASSERT_TRUE(waitUntil([&] { return entered.load(); }));
    restarting = true;
    // The restart must wait for the tick yet let its isRunning call answer; afterwards the timer
    // runs and ticks again.
    mustFinish("restarting a timer whose tick asks for its state", [&] { timer->start(); });
    EXPECT_TRUE(timer->isRunning());
    const int before = ticks;
    EXPECT_TRUE(waitUntil([&] { return ticks >= before + 2; }));
}

TEST(Timer, StopWinsOverARestartThatWaitsForTheTickInProgress) {
    std::atomic<int> ticks{0};
    std::atomic<bool> release{false};
    std::atomic<bool> tickEnded{false};
    SingleShotTimer timer(
        1ms,
        [&] {
            // Only the first tick blocks, until the releaser sets release about 100 ms later.
            if (++ticks != 1) return;
            waitUntil([&] { return release.load(); });
            tickEnded = true;
        },
        "stop wins", true);
    ASSERT_TRUE(waitUntil([&] { return ticks == 1; }));

    // The restart swaps in a record it has not launched yet (so the timer no
    // longer reports running) and waits, without the timer's lock, for the
    // tick. Its interval is far too long to tick within the test.
    std::thread restarter([&] { timer.start(std::chrono::hours(1)); });
    // isRunning turning false shows the restart has swapped in its record; the stop comes only
    // after that.
    ASSERT_TRUE(waitUntil([&] { return !timer.isRunning(); }));
    // Lets the tick end a little later, so that the stop below finds it still
    // running (a slow machine merely makes the test less searching).
    std::thread releaser([&] {
        std::this_thread::sleep_for(100ms);
        release = true;
    });
    bool tickEndedFirst = false;
    mustFinish("stopping a timer whose restart waits for a tick", [&] {
        // stop must wait for the blocked tick, and tickEnded read right after proves it did.
        timer.stop();
        tickEndedFirst = tickEnded;
    });
    releaser.join();
    restarter.join();
    EXPECT_TRUE(tickEndedFirst) << "stop returned while a tick was still in progress";
    EXPECT_FALSE(timer.isRunning()) << "the restart went ahead after the stop";
    // ticks stays at 1: the restart neither fired nor went ahead after the stop.
    EXPECT_EQ(ticks, 1);
}

TEST(Timer, TicksNeverOverlapAcrossRestarts) {
    std::atomic<int> inTick{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> ticks{0};
    Periodic timer(
        1ms,
        [&] {
            // A nonzero result from fetch_add means another tick was already inside, an overlap.
            if (inTick.fetch_add(1) != 0) overlapped = true;
            std::this_thread::sleep_for(3ms);
            inTick.fetch_sub(1);
            ++ticks;
        },
        "overlap", true);
    for (int i = 0; i < 20; ++i) {
        // Each start is issued while a tick is in progress, so it must let that tick finish before
        // its own run begins.
        ASSERT_TRUE(waitUntil([&] { return inTick > 0; }));
        timer.start();
    }
    timer.stop();
    EXPECT_FALSE(overlapped);
}

TEST(Timer, StoppingAndStartingFromTheTickDoesNotPileUpThreads) {
    std::atomic<int> ticks{0};
    std::atomic<Periodic*> self{nullptr};
    auto timer = std::make_unique<Periodic>(
        1ms,
        [&] {
            ++ticks;
            // Stop and start from inside every tick; after 100 cycles fewer than 20 extra threads
            // are allowed, so runs must not leave threads behind.
            self.load()->stop();
            self.load()->start();
        },
        "cycle", false);
    self = timer.get();
    const int threadsBefore = threadsOfThisProcess();
    timer->start();
    ASSERT_TRUE(waitUntil([&] { return ticks >= 100; }));
    EXPECT_LT(threadsOfThisProcess(), threadsBefore + 20);
    mustFinish("destroying a self-restarting timer", [&] { timer.reset(); });
}

TEST(Countdown, StartsOnceRestartsFromTheFullDurationAndMeasures) {
    std::atomic<int> ticks{0};
    // Countdown takes its duration in whole seconds, and elapsedSeconds reads 0 whenever it is not
    // running.
    Countdown countdown([&] { ++ticks; }, "UserLogTimer");
    EXPECT_EQ(countdown.elapsedSeconds(), 0u);

    countdown.start(1);
    countdown.start(100);  // running: left alone, so the tick still comes after 1 s
    EXPECT_EQ(countdown.elapsedSeconds(), 0u);
    ASSERT_TRUE(waitUntil([&] { return ticks == 1; }));
    // Once the tick has come the countdown has ended, so elapsed falls back to 0.
    ASSERT_TRUE(waitUntil([&] { return countdown.elapsedSeconds() == 0; }));

    countdown.start(100);
    std::this_thread::sleep_for(1100ms);
    // After 1.1 s of a 100 s countdown at least one whole second has passed; restart then resets
    // elapsed to 0 with the new duration.
    EXPECT_GE(countdown.elapsedSeconds(), 1u);
    countdown.restart(1);
    EXPECT_EQ(countdown.elapsedSeconds(), 0u) << "restart begins from the full duration";
    ASSERT_TRUE(waitUntil([&] { return ticks == 2; }));

    countdown.start(100);
    // Stop cancels the countdown: elapsed is 0 and no third tick follows.
    countdown.stop();
    EXPECT_EQ(countdown.elapsedSeconds(), 0u);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks, 2);
}

TEST(Countdown, DurationsBeyondTheClockWaitInsteadOfFiring) {
    std::atomic<int> ticks{0};
    Countdown countdown([&] { ++ticks; }, "huge");
    // The maximum count of seconds lies beyond what the clock can add; the countdown must wait
    // instead of firing at once, and stop must still return.
    countdown.start(std::numeric_limits<std::uint64_t>::max());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(ticks, 0);
    mustFinish("stopping an endless countdown", [&] { countdown.stop(); });
    EXPECT_EQ(countdown.elapsedSeconds(), 0u);
}

}  // namespace
