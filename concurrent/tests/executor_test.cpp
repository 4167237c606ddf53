/*
 * Tests the two executors that run jobs for JobQueueImpl: ExecutorPool, whose worker threads are
 * named after the queue, and ExecutorAsync, whose threads are named from the queue name, job id
 * and job name. Some tests drive a JobQueueImpl through setName, setLimit, activate, start and
 * stop. Others build an executor directly with a JobQueueImpl as its owner and call setMaxThreads,
 * activate, start, enqueue, flush, stop and deactivate in that order. Jobs held at a Gate prove
 * how many threads run at once. Atomic counters bound how many jobs overlap.
 */
#include "quor/concurrent/executor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "quor/concurrent/job_queue_impl.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using quor::concurrent::ExecutorBackend;
using quor::concurrent::LimitType;
using quor::concurrent::StartupState;
using quor::concurrent::impl::ExecutorAsync;
using quor::concurrent::impl::ExecutorPool;
using quor::concurrent::impl::JobQueueImpl;
using quor::concurrent::impl::LambdaJob;
using quor::concurrent::testing::currentThreadName;
using quor::concurrent::testing::Gate;
using quor::concurrent::testing::mustFinish;
using quor::concurrent::testing::Recorder;

// How long a test gives jobs that must not start, or a blocked call, time to happen.
constexpr auto kSettle = 50ms;

// Wraps a callable as a job. An empty name makes the job generate one from its id.
std::unique_ptr<LambdaJob> lambda(std::function<void(bool)> body, std::string name = {}) {
    return std::make_unique<LambdaJob>(std::move(name), std::move(body));
}

// Enqueues `count` jobs that each record their thread's name and then wait
// at the gate, so that they can only all have started if `count` threads run
// them at once; then opens the gate. Returns the names.
std::set<std::string> namesOfConcurrentJobs(JobQueueImpl& queue, int count, Recorder<std::string>& names,
                                            Gate& gate) {
    for (int i = 0; i < count; ++i) {
        queue.enqueue(lambda([&](bool) {
            names.add(currentThreadName());
            gate.wait();
        }));
    }
    // The wait happens before the gate opens. The gate is then opened in every case, so blocked
    // workers are released even when fewer jobs started.
    const bool allStarted = names.waitFor(static_cast<std::size_t>(count));
    gate.open();
    EXPECT_TRUE(allStarted) << "only " << names.size() << " of " << count << " jobs ran at once";
    const auto values = names.values();
    // Returned as a set, so eight equal names would collapse; matching eight distinct names proves
    // eight distinct threads.
    return {values.begin(), values.end()};
}

TEST(ExecutorPool, WorkersAreNamedFromTheQueueAndNumberedAcrossActivations) {
    Recorder<std::string> firstNames, secondNames;
    Gate firstGate, secondGate;
    JobQueueImpl queue;
    queue.setName("pool");
    queue.setLimit(LimitType::Threads, 8);
    queue.activate();
    // Eight workers start, named pool-0 to pool-7.
    queue.start();
    EXPECT_EQ(namesOfConcurrentJobs(queue, 8, firstNames, firstGate),
              (std::set<std::string>{"pool-0", "pool-1", "pool-2", "pool-3", "pool-4", "pool-5", "pool-6",
                                     "pool-7"}));
    // After stop and a second activation with two threads, numbering continues at pool-8 instead
    // of restarting at 0.
    queue.stop();
    queue.setLimit(LimitType::Threads, 2);
    queue.activate();
    queue.start();
    EXPECT_EQ(namesOfConcurrentJobs(queue, 2, secondNames, secondGate),
              (std::set<std::string>{"pool-8", "pool-9"}));
}

TEST(ExecutorPool, RenamingReachesIdleWorkers) {
    JobQueueImpl queue;
    queue.setLimit(LimitType::Threads, 1);
    queue.setName("first");
    queue.activate();
    queue.start();
    Recorder<std::string> names;
    queue.enqueue(lambda([&](bool) { names.add(currentThreadName()); }));
    ASSERT_TRUE(names.waitFor(1));
    // The rename happens while the single worker is idle, yet the next job must already see the
    // new "second-" prefix.
    queue.setName("second");
    queue.enqueue(lambda([&](bool) { names.add(currentThreadName()); }));
    ASSERT_TRUE(names.waitFor(2));
    const auto seen = names.values();
    EXPECT_EQ(seen[0].rfind("first-", 0), 0u) << seen[0];
    EXPECT_EQ(seen[1].rfind("second-", 0), 0u) << seen[1];
}

TEST(ExecutorPool, OneWorkerRunsJobsInEnqueueOrder) {
    JobQueueImpl queue;
    queue.setLimit(LimitType::Threads, 1);
    queue.activate();
    Recorder<int> order;
    // All fifty jobs are queued before start, so a single worker must take them strictly in
    // enqueue order.
    for (int i = 0; i < 50; ++i) queue.enqueue(lambda([&order, i](bool) { order.add(i); }));
    queue.start();
    ASSERT_TRUE(order.waitFor(50));
    const auto seen = order.values();
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
}

TEST(ExecutorPool, RaisingTheThreadCountStartsWorkersAtOnceAndZeroChangesNothing) {
    JobQueueImpl owner;
    // The pool is built directly. Its owner queue is only passed in and is never activated or
    // started here.
    ExecutorPool pool(&owner);
    pool.setMaxThreads(2);
    pool.activate();
    pool.start();

    Recorder<int> started;
    Gate gate;
    auto blocking = [&](int i) {
        return lambda([&started, &gate, i](bool) {
            started.add(i);
            gate.wait();
        });
    };
    // A maximum of 0 is ignored: the two workers stay, and both blocking jobs start.
    pool.setMaxThreads(0);
    for (int i = 0; i < 2; ++i) pool.enqueue(blocking(i));
    ASSERT_TRUE(started.waitFor(2));

    // Both workers are held at the gate, so these two jobs must wait.
    pool.enqueue(blocking(2));
    pool.enqueue(blocking(3));
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(started.size(), 2u);
    EXPECT_EQ(pool.pendingJobs(), 2u);
    EXPECT_EQ(pool.runningJobs(), 2u);

    // Raising the maximum to 4 must start two workers at once, while the first two are still
    // blocked.
    pool.setMaxThreads(4);
    EXPECT_TRUE(started.waitFor(4)) << "the pool did not grow";
    gate.open();
    // flush(false) waits for every job to finish without cancelling any.
    pool.flush(false);
    EXPECT_EQ(pool.pendingJobs(), 0u);
    EXPECT_EQ(pool.runningJobs(), 0u);
    pool.stop();
    pool.deactivate();
}

// Executors used on their own, with a queue that only runs the jobs.
class Executors : public ::testing::TestWithParam<ExecutorBackend> {
protected:
    // Builds the executor under test with owner_ as its owner. owner_ is a fixture member, so it
    // outlives the executor made in each test body.
    std::unique_ptr<quor::concurrent::impl::ExecutorBase> make() {
        if (GetParam() == ExecutorBackend::Pool) return std::make_unique<ExecutorPool>(&owner_);
        return std::make_unique<ExecutorAsync>(&owner_);
    }
    JobQueueImpl owner_;
};

INSTANTIATE_TEST_SUITE_P(Backends, Executors, ::testing::Values(ExecutorBackend::Pool, ExecutorBackend::Async),
                         [](const auto& info) { return info.param == ExecutorBackend::Pool ? "Pool" : "Async"; });

TEST_P(Executors, FlushWithCancelMarksOnlyTheJobsPendingAtTheCall) {
    auto executor = make();
    executor->setMaxThreads(1);
    executor->activate();
    Recorder<std::string> runs;
    Gate gate;
    // The executor is activated but never started. The first job blocks at the gate inside the
    // flush that runs it.
    executor->enqueue(lambda([&](bool cancelled) {
        runs.add(cancelled ? "first:cancelled" : "first:ran");
        gate.wait();
    }));
    executor->enqueue(lambda([&](bool cancelled) { runs.add(cancelled ? "second:cancelled" : "second:ran"); }));

    // The cancelling flush blocks until the first job returns, so it runs on its own thread.
    std::thread flusher([&] { executor->flush(true); });
    ASSERT_TRUE(runs.waitFor(1));
    // Enqueued while the cancelling flush runs: not marked, and not awaited.
    executor->enqueue(lambda([&](bool cancelled) { runs.add(cancelled ? "late:cancelled" : "late:ran"); }));
    gate.open();
    flusher.join();

    // A plain flush then runs the late job normally.
    executor->flush(false);
    EXPECT_EQ(runs.values(), (std::vector<std::string>{"first:cancelled", "second:cancelled", "late:ran"}));
    executor->stop();
    executor->deactivate();
}

TEST_P(Executors, StopKeepsPendingJobsForALaterStart) {
    auto executor = make();
    executor->setMaxThreads(1);
    executor->activate();
    executor->start();
    Recorder<std::string> runs;
    Gate gate;
    executor->enqueue(lambda([&](bool) {
        runs.add("running");
        gate.wait();
    }));
    ASSERT_TRUE(runs.waitFor(1));
    // This job waits behind the running one on the single thread.
    executor->enqueue(lambda([&](bool) { runs.add("pending"); }));

    // The gate opens only after kSettle, so stop is already waiting on the running job by then.
    std::thread opener([&] {
        std::this_thread::sleep_for(kSettle);
        gate.open();
    });
    executor->stop();  // returns once the running job is done
    opener.join();
    // The pending job was neither run nor cancelled; stop kept it and its count.
    EXPECT_EQ(runs.values(), std::vector<std::string>{"running"});
    EXPECT_EQ(executor->pendingJobs(), 1u);
    EXPECT_EQ(executor->runningJobs(), 0u);

    // A new start runs the kept job.
    executor->start();
    ASSERT_TRUE(runs.waitFor(2));
    EXPECT_EQ(runs.values().back(), "pending");
    executor->stop();
    executor->deactivate();
}

TEST(ExecutorAsync, OneAtATimeInOrderOnThreadsNamedAfterTheJob) {
    // The queue is constructed activated with the Async backend, and is started only after all six
    // jobs are queued.
    JobQueueImpl queue(StartupState::Activated, ExecutorBackend::Async);
    queue.setName("a");
    queue.setLimit(LimitType::Threads, 1);
    std::atomic<int> inFlight{0};
    std::atomic<int> mostAtOnce{0};
    Recorder<std::string> seen;
    std::vector<std::string> expected;
    for (int i = 0; i < 6; ++i) {
        auto job = lambda(
            [&, i](bool) {
                const int now = ++inFlight;
                mostAtOnce = std::max(mostAtOnce.load(), now);
                std::this_thread::sleep_for(2ms);
                seen.add(std::to_string(i) + "@" + currentThreadName());
                --inFlight;
            },
            "j" + std::to_string(i));
        // The expected thread name is queue name, job id and job name joined by dashes; for
        // example, job id 17 named "j3" in queue "a" gives "a-17-j3".
        expected.push_back(std::to_string(i) + "@a-" + std::to_string(job->id()) + "-j" + std::to_string(i));
        queue.enqueue(std::move(job));
    }
    queue.start();
    ASSERT_TRUE(seen.waitFor(6));
    EXPECT_EQ(seen.values(), expected);
    // With a thread limit of 1, no two jobs overlapped.
    EXPECT_EQ(mostAtOnce, 1);
}

TEST(ExecutorAsync, FlushOfAStartedQueueReturnsWhileThePumpReapsTasks) {
    // The pump reaps finished tasks as well, so a flush may find the last of
    // its tasks already gone; it must not wait for a finish that was taken.
    JobQueueImpl queue(StartupState::Started, ExecutorBackend::Async);
    queue.setLimit(LimitType::Threads, 2);
    std::atomic<int> ran{0};
    // mustFinish turns a flush that never returns into a failure instead of a hang.
    mustFinish("200 rounds of enqueue and flush", [&] {
        for (int round = 0; round < 200; ++round) {
            for (int i = 0; i < 3; ++i) queue.enqueue(lambda([&](bool) { ++ran; }));
            queue.flush();
            // Each flush returns only after its own three jobs have run, so round r sees 3 × (r +
            // 1) runs.
            ASSERT_EQ(ran, 3 * (round + 1)) << "round " << round;
        }
    });
    // The pump still takes jobs after all those flushes.
    Recorder<int> later;
    // A job enqueued after all the flushes still runs, which shows the pump kept working.
    queue.enqueue(lambda([&](bool) { later.add(1); }));
    EXPECT_TRUE(later.waitFor(1));
}

TEST(ExecutorAsync, RunsAtMostTheMaximumAtOnce) {
    JobQueueImpl queue(StartupState::Started, ExecutorBackend::Async);
    queue.setLimit(LimitType::Threads, 3);
    std::atomic<int> inFlight{0};
    std::atomic<int> mostAtOnce{0};
    Recorder<int> done;
    for (int i = 0; i < 12; ++i) {
        queue.enqueue(lambda([&, i](bool) {
            const int now = ++inFlight;
            int seen = mostAtOnce.load();
            // Raises mostAtOnce to now unless another thread stored a larger value. A failed
            // exchange reloads seen, and the loop checks again.
            while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
            }
            std::this_thread::sleep_for(5ms);
            --inFlight;
            done.add(i);
        }));
    }
    ASSERT_TRUE(done.waitFor(12));
    // Never more than the limit of 3 ran at once.
    EXPECT_LE(mostAtOnce, 3);
    EXPECT_GE(mostAtOnce, 1);
}

}  // namespace
