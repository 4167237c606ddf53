// The UI loop on Qt's event loop: jobs from any thread run on the UI thread
// in order, timers fire once and can be cancelled, quit ends run(), and a
// closed loop drops what comes later.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <thread>
#include <vector>

#include "support/qt_session.h"
#include "xui/dispatcher.h"

namespace xui::qt {
namespace {

using testing::QtSession;
using namespace std::chrono_literals;

// Posts 100 jobs from a separate thread and joins it before pumping, so every post has returned
// while the UI thread is blocked in join; the jobs can only run later inside RunUntil, on the
// thread that made the session.
TEST(QtUiLoop, JobsFromOtherThreadsRunOnTheUiThreadInOrder) {
    QtSession session;
    auto loop = session->loop();
    std::vector<int> order;
    std::atomic<bool> offThread{false};
    const auto uiThread = std::this_thread::get_id();
    std::thread poster([&] {
        for (int i = 0; i < 100; ++i) {
            // i is captured by value so each job keeps its own index; order and the flags are
            // captured by reference and live until the test has seen all 100 jobs run.
            loop->post([&, i] {
                if (std::this_thread::get_id() != uiThread) offThread = true;
                order.push_back(i);
            });
        }
    });
    poster.join();
    // ASSERT rather than EXPECT: if fewer than 100 jobs ran, the loop below would index past the
    // end of order.
    ASSERT_TRUE(QtSession::RunUntil([&] { return order.size() == 100; }));
    EXPECT_FALSE(offThread);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

// ran still being 0 right after both posts shows post only queues; reaching 2 shows the second job
// still runs after the first throws.
TEST(QtUiLoop, AJobNeverRunsInsideThePostAndAThrowingJobDoesNotStopTheNext) {
    QtSession session;
    auto loop = session->loop();
    int ran = 0;
    loop->post([&] {
        ++ran;
        throw std::runtime_error("job failed");
    });
    loop->post([&] { ++ran; });
    EXPECT_EQ(ran, 0);
    ASSERT_TRUE(QtSession::RunUntil([&] { return ran == 2; }));
}

// Four timers start and two are cancelled before the loop runs, one of them a 0 ms timer that is
// already due, so cancelling must reach due timers too; only "soon" and then "late" may fire.
TEST(QtUiLoop, TimersFireOnceAfterTheirDelayAndCancelledOnesNever) {
    QtSession session;
    auto loop = session->loop();
    const LoopTime start = loop->now();
    std::vector<std::string> fired;
    LoopTime firedAt{};
    loop->startTimer(60ms, [&] {
        fired.push_back("late");
        firedAt = loop->now();
    });
    const LoopTimerId cancelled = loop->startTimer(20ms, [&] { fired.push_back("cancelled"); });
    loop->startTimer(0ms, [&] { fired.push_back("soon"); });
    const LoopTimerId soonCancelled = loop->startTimer(0ms, [&] { fired.push_back("soon-cancelled"); });
    loop->cancelTimer(cancelled);
    loop->cancelTimer(soonCancelled);
    loop->cancelTimer(987654);  // unknown ids are ignored
    ASSERT_TRUE(QtSession::RunUntil([&] { return fired.size() >= 2; }));
    // Another 100 ms of pumping lets any cancelled timer that fires late show up in fired.
    QtSession::RunUntil([] { return false; }, 100ms);
    EXPECT_EQ(fired, (std::vector<std::string>{"soon", "late"}));
    // Measured on the loop's own clock, with count() read as milliseconds against the 60 ms delay.
    EXPECT_GE((firedAt - start).count(), 60);
}

TEST(QtUiLoop, QuitEndsRunAndAQuitBeforeRunReturnsAtOnce) {
    QtSession session;
    auto loop = session->loop();
    loop->quit();
    loop->run();  // returns at once: the quit came first

    int ticks = 0;
    // The timer's job quits the loop itself, so the second run ends after exactly one tick.
    loop->startTimer(10ms, [&] {
        ++ticks;
        loop->quit();
    });
    loop->run();
    EXPECT_EQ(ticks, 1);
}

TEST(QtUiLoop, AClosedLoopDropsLaterJobsAndTimers) {
    QtSession session;
    QtUiLoop& loop = session->qtLoop();
    int ran = 0;
    loop.post([&] { ++ran; });
    loop.startTimer(1ms, [&] { ++ran; });
    // One job and one timer are already pending when close is called; they must be dropped as well
    // as the later ones.
    loop.close();
    loop.post([&] { ++ran; });
    loop.startTimer(1ms, [&] { ++ran; });
    loop.startTimer(0ms, [&] { ++ran; });
    QtSession::RunUntil([] { return false; }, 50ms);
    EXPECT_EQ(ran, 0);
}

// The tick handler stops the timer on its third tick, so ticks reaches 3 at 15 ms intervals, and
// the job enqueued from another thread must also have run.
TEST(QtUiLoop, TheDispatcherQueueRunsOnIt) {
    QtSession session;
    auto queue = DispatcherQueue::GetForCurrentThread();
    ASSERT_TRUE(queue);
    std::atomic<int> ran{0};
    std::thread other([&] { EXPECT_TRUE(queue->TryEnqueue([&] { ++ran; })); });
    other.join();
    auto timer = queue->CreateTimer();
    int ticks = 0;
    timer->Interval(std::chrono::milliseconds(15));
    timer->Tick([&](auto&&, auto&&) {
        if (++ticks == 3) timer->Stop();
    });
    timer->Start();
    ASSERT_TRUE(QtSession::RunUntil([&] { return ran == 1 && ticks == 3; }));
}

}  // namespace
}  // namespace xui::qt
