// The UI thread's job queue, its timers and the controller that shuts a
// queue down, on the headless backend's manual pump and fake clock.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "xui/dispatcher.h"
#include "xui/headless.h"

using namespace std::chrono_literals;

namespace {

// Each test gets its own headless session, which provides the manual pump and the fake clock the
// tests drive.
class DispatcherTest : public ::testing::Test {
protected:
    xui::headless::HeadlessSession session;
};

// Eight producers enqueue 2000 jobs each while the UI thread pumps; jobs from one thread must run
// in that thread's order, and after shutdown every enqueue from any thread is refused.
TEST_F(DispatcherTest, JobsFromEightThreadsKeepEachThreadsOrderAndAreRefusedAfterShutdown) {
    auto controller = xui::DispatcherQueueController::CreateOnCurrentThread();
    auto queue = controller->DispatcherQueue();
    constexpr int kThreads = 8;
    constexpr int kJobs = 2000;

    // Only jobs running on the pump touch seen, so the producers never write it and no lock is
    // needed.
    std::vector<std::vector<int>> seen(kThreads);  // written on the UI thread only
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kJobs; ++i) {
                EXPECT_TRUE(queue->TryEnqueue([&seen, t, i] { seen[t].push_back(i); }));
            }
            finished.fetch_add(1);
        });
    }
    // The UI thread pumps while the threads enqueue.
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (finished.load() < kThreads && std::chrono::steady_clock::now() < deadline) {
        session->runUntilIdle();
        std::this_thread::yield();
    }
    // Jobs enqueued after the last pump in the loop are run by the runUntilIdle that follows the
    // joins.
    for (auto& thread : threads) thread.join();
    session->runUntilIdle();

    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), static_cast<std::size_t>(kJobs)) << "thread " << t;
        // Each thread's list must read exactly 0 to 1999 in order, with no job lost or reordered.
        for (int i = 0; i < kJobs; ++i) ASSERT_EQ(seen[t][i], i) << "thread " << t;
    }

    int completed = 0;
    queue->ShutdownCompleted([&](auto&&, auto&&) { ++completed; });
    // Refusal starts as soon as ShutdownQueueAsync returns, although completion waits for the
    // pump.
    controller->ShutdownQueueAsync();
    std::atomic<int> refusedRan{0};
    std::vector<std::thread> late;
    std::atomic<int> refused{0};
    for (int t = 0; t < kThreads; ++t) {
        late.emplace_back([&] {
            if (!queue->TryEnqueue([&] { refusedRan.fetch_add(1); })) refused.fetch_add(1);
        });
    }
    for (auto& thread : late) thread.join();
    EXPECT_FALSE(queue->TryEnqueue([&] { refusedRan.fetch_add(1); }));
    // The pump runs no refused job; it only completes the shutdown, raising ShutdownCompleted
    // once.
    session->runUntilIdle();
    EXPECT_EQ(refused.load(), kThreads);
    EXPECT_EQ(refusedRan.load(), 0);
    EXPECT_EQ(completed, 1);
}

// Jobs accepted before ShutdownQueueAsync still run, then ShutdownStarting and ShutdownCompleted
// follow on the pump in that order.
TEST_F(DispatcherTest, ShutdownCompletesLaterOnTheUiThreadAfterTheJobsAcceptedBefore) {
    auto controller = xui::DispatcherQueueController::CreateOnCurrentThread();
    auto queue = controller->DispatcherQueue();
    std::vector<std::string> order;
    queue->ShutdownStarting([&](auto&&, auto&&) { order.push_back("starting"); });
    queue->ShutdownCompleted([&](const std::shared_ptr<xui::DispatcherQueue>& sender, auto&&) {
        EXPECT_EQ(sender, queue);
        // ShutdownCompleted is raised on the queue's own thread, with the queue as sender.
        EXPECT_TRUE(sender->HasThreadAccess());
        order.push_back("completed");
    });
    ASSERT_TRUE(queue->TryEnqueue([&] { order.push_back("job 1"); }));
    ASSERT_TRUE(queue->TryEnqueue([&] {
        // Runs after ShutdownQueueAsync was called, so enqueuing from inside job 2 is refused and
        // late job never appears.
        order.push_back("job 2");
        // Refused: the shutdown has begun.
        EXPECT_FALSE(queue->TryEnqueue([&] { order.push_back("late job"); }));
    }));
    controller->ShutdownQueueAsync();
    // The repeat is ignored: each shutdown event still appears once in order.
    controller->ShutdownQueueAsync();  // a second call does nothing
    EXPECT_TRUE(order.empty()) << "nothing runs inside ShutdownQueueAsync";
    session->runUntilIdle();
    EXPECT_EQ(order, (std::vector<std::string>{"job 1", "job 2", "starting", "completed"}));

    // The thread's own queue keeps working.
    bool ran = false;
    // The controller's queue was shut down, but the queue GetForCurrentThread returns still
    // accepts and runs jobs.
    EXPECT_TRUE(xui::DispatcherQueue::GetForCurrentThread()->TryEnqueue([&] { ran = true; }));
    session->runUntilIdle();
    EXPECT_TRUE(ran);
}

// A job that throws, even a value that is not an exception class, is caught, and the remaining
// jobs still run in order.
TEST_F(DispatcherTest, AJobThatThrowsIsLoggedAndTheNextOneRuns) {
    auto queue = xui::DispatcherQueue::GetForCurrentThread();
    ASSERT_NE(queue, nullptr);
    std::vector<int> ran;
    queue->TryEnqueue([&] {
        ran.push_back(1);
        throw std::runtime_error("job failed");
    });
    queue->TryEnqueue([&] {
        ran.push_back(2);
        throw 42;  // not even an exception class
    });
    queue->TryEnqueue([&] { ran.push_back(3); });
    session->runUntilIdle();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

// A job enqueued from inside a running job goes to the back, after b, which was queued before it.
TEST_F(DispatcherTest, AJobThatEnqueuesRunsItsFollowerAfterTheJobsAlreadyQueued) {
    auto queue = xui::DispatcherQueue::GetForCurrentThread();
    std::vector<std::string> ran;
    queue->TryEnqueue([&] {
        ran.push_back("a");
        queue->TryEnqueue([&] { ran.push_back("c"); });
    });
    queue->TryEnqueue([&] { ran.push_back("b"); });
    // An empty job is refused rather than queued.
    EXPECT_FALSE(queue->TryEnqueue(nullptr));
    session->runUntilIdle();
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "b", "c"}));
}

// Only the thread with the queue has access; another thread gets no queue of its own and cannot
// create a controller.
TEST_F(DispatcherTest, ThreadAccessIsTheUiThreadsOnly) {
    auto queue = xui::DispatcherQueue::GetForCurrentThread();
    EXPECT_TRUE(queue->HasThreadAccess());
    // Each flag starts at the opposite of its expected value, so the checks fail if the thread
    // body never sets them.
    bool otherAccess = true;
    bool otherHasQueue = true;
    bool controllerRefused = false;
    std::thread([&] {
        otherAccess = queue->HasThreadAccess();
        otherHasQueue = xui::DispatcherQueue::GetForCurrentThread() != nullptr;
        try {
            xui::DispatcherQueueController::CreateOnCurrentThread();
        } catch (const xui::hresult_illegal_method_call&) {
            controllerRefused = true;
        }
    }).join();
    EXPECT_FALSE(otherAccess);
    EXPECT_FALSE(otherHasQueue);
    EXPECT_TRUE(controllerRefused);
}

TEST_F(DispatcherTest, ARepeatingTimerTicksEveryIntervalOfTheFakeClock) {
    auto timer = xui::DispatcherQueue::GetForCurrentThread()->CreateTimer();
    // A new timer repeats by default.
    EXPECT_TRUE(timer->IsRepeating());
    timer->Interval(500ms);
    std::vector<long long> ticks;
    timer->Tick([&](const std::shared_ptr<xui::DispatcherQueueTimer>& sender, auto&&) {
        EXPECT_EQ(sender, timer);
        ticks.push_back(session->now().count());
    });
    auto start = session->now().count();
    timer->Start();
    EXPECT_TRUE(timer->IsRunning());
    session->advance(499ms);
    EXPECT_TRUE(ticks.empty());
    // 499 + 1101 = 1600 ms, so ticks fall at 500, 1000 and 1500 after the start, each read from
    // the fake clock.
    session->advance(1101ms);  // to 1600
    EXPECT_EQ(ticks, (std::vector<long long>{start + 500, start + 1000, start + 1500}));

    timer->Stop();
    EXPECT_FALSE(timer->IsRunning());
    // A stopped timer does not tick however far the clock moves.
    session->advance(2000ms);
    EXPECT_EQ(ticks.size(), 3u);

    // A restart counts the interval from the restart.
    timer->Start();
    session->advance(300ms);
    // The second Start, 300 ms after the first, restarts the interval: at 600 ms since the first
    // start only 300 have passed since the restart, and the tick comes at 800.
    timer->Start();
    session->advance(300ms);
    EXPECT_EQ(ticks.size(), 3u);
    session->advance(200ms);
    EXPECT_EQ(ticks.size(), 4u);
}

TEST_F(DispatcherTest, TimerHandlersThatStopOrThrowAndOneShotTimers) {
    auto queue = xui::DispatcherQueue::GetForCurrentThread();
    auto stopping = queue->CreateTimer();
    stopping->Interval(100ms);
    int stoppingTicks = 0;
    stopping->Tick([&](const std::shared_ptr<xui::DispatcherQueueTimer>& sender, auto&&) {
        ++stoppingTicks;
        // The handler stops its own timer, so it ticks once only.
        sender->Stop();
    });
    auto throwing = queue->CreateTimer();
    throwing->Interval(100ms);
    int throwingTicks = 0;
    throwing->Tick([&](auto&&, auto&&) {
        ++throwingTicks;
        throw std::runtime_error("tick failed");
    });
    auto once = queue->CreateTimer();
    once->Interval(150ms);
    once->IsRepeating(false);
    int onceTicks = 0;
    once->Tick([&](auto&&, auto&&) { ++onceTicks; });

    stopping->Start();
    throwing->Start();
    once->Start();
    // In 1000 ms at 100 ms the throwing timer ticks 10 times, and the one-shot timer ticks once at
    // 150 ms and then stops running.
    session->advance(1000ms);
    EXPECT_EQ(stoppingTicks, 1);
    EXPECT_EQ(throwingTicks, 10) << "a throwing handler does not stop its timer";
    EXPECT_EQ(onceTicks, 1);
    EXPECT_FALSE(once->IsRunning());
}

TEST_F(DispatcherTest, TimersOfAQueueThatShutDownNeverTick) {
    auto controller = xui::DispatcherQueueController::CreateOnCurrentThread();
    auto queue = controller->DispatcherQueue();
    auto running = queue->CreateTimer();
    running->Interval(100ms);
    int runningTicks = 0;
    running->Tick([&](auto&&, auto&&) { ++runningTicks; });
    running->Start();
    session->advance(250ms);
    // 250 ms at 100 ms gives ticks at 100 and 200.
    EXPECT_EQ(runningTicks, 2);

    // After the shutdown is pumped, the timer that was running gets no more ticks.
    controller->ShutdownQueueAsync();
    session->runUntilIdle();
    session->advance(1000ms);
    EXPECT_EQ(runningTicks, 2);

    auto late = queue->CreateTimer();
    late->Interval(100ms);
    int lateTicks = 0;
    late->Tick([&](auto&&, auto&&) { ++lateTicks; });
    late->Start();
    // A timer created on a queue already shut down does not start: IsRunning stays false after
    // Start.
    EXPECT_FALSE(late->IsRunning());
    session->advance(1000ms);
    EXPECT_EQ(lateTicks, 0);
}

// The only reference to the timer is dropped at the end of the block; the loop then keeps no
// pending entry for it and it never ticks.
TEST_F(DispatcherTest, ATimerThatIsLetGoOfNeverTicks) {
    int ticks = 0;
    {
        auto timer = xui::DispatcherQueue::GetForCurrentThread()->CreateTimer();
        timer->Interval(100ms);
        timer->Tick([&](auto&&, auto&&) { ++ticks; });
        timer->Start();
    }
    session->advance(1000ms);
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(session->headlessLoop().pendingTimers(), 0u);
}

}  // namespace
