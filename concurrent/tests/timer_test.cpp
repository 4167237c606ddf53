#include "quor/concurrent/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using quor::concurrent::Timer;
using quor::concurrent::testing::Gate;
using quor::concurrent::testing::Recorder;

constexpr auto kShortDelay = 10ms;
constexpr auto kNeverDue = std::chrono::milliseconds(std::chrono::hours(1));

TEST(Timer, FiresOncePerStartOnItsOwnThreadAndMustBeStoppedBeforeRestarting) {
    Timer timer;
    Recorder<std::thread::id> fired;
    timer.setCallback([&] { fired.add(std::this_thread::get_id()); });

    timer.start(kShortDelay);
    ASSERT_TRUE(fired.waitFor(1));
    EXPECT_NE(fired.values()[0], std::this_thread::get_id());

    try {
        timer.start(kShortDelay);
        ADD_FAILURE() << "a fired timer was started again without a stop";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Timer already started");
    }

    timer.stop();
    timer.start(0ms);
    ASSERT_TRUE(fired.waitFor(2));
    timer.stop();
    EXPECT_EQ(fired.size(), 2u);
}

TEST(Timer, StartingAnArmedTimerThrows) {
    Timer timer;
    timer.setCallback([] {});
    timer.start(kNeverDue);
    EXPECT_THROW(timer.start(kNeverDue), std::runtime_error);
}

TEST(Timer, StopBeforeTheDeadlineCancelsTheCallbackAndReturnsAtOnce) {
    std::atomic<int> calls{0};
    {
        Timer timer;
        timer.setCallback([&] { ++calls; });
        timer.start(kNeverDue);
        timer.stop();  // would hang for an hour if it waited for the deadline
        timer.start(std::chrono::milliseconds::max());  // the deadline saturates instead of overflowing
    }  // the destructor stops it as well
    EXPECT_EQ(calls, 0);
}

TEST(Timer, StopFromInsideTheCallbackDoesNotWaitForItself) {
    Timer timer;
    Recorder<int> fired;
    timer.setCallback([&] {
        timer.stop();
        fired.add(1);
    });
    timer.start(0ms);
    ASSERT_TRUE(fired.waitFor(1)) << "the callback's stop waited for its own thread";
    timer.start(0ms);  // stopped from the inside: can be started again
    ASSERT_TRUE(fired.waitFor(2));
}

TEST(Timer, StopWithoutWaitingLeavesARunningCallbackToFinishOnItsOwn) {
    Timer timer;
    Gate inside;
    Gate release;
    Recorder<int> finished;
    timer.setCallback([&] {
        inside.open();
        release.wait();
        finished.add(1);
    });
    timer.start(0ms);
    ASSERT_TRUE(inside.wait());

    timer.stopWithoutWaiting();  // must not wait for the blocked callback
    timer.reap();                // nor may this: the callback has not finished
    timer.setCallback([&] { finished.add(2); });
    timer.start(0ms);  // the timer is free again at once
    ASSERT_TRUE(finished.waitFor(1));
    EXPECT_EQ(finished.values()[0], 2);

    release.open();
    ASSERT_TRUE(finished.waitFor(2));
    timer.stop();  // joins the set-aside thread as well
}

}  // namespace
