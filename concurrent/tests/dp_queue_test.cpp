/*
 * Tests DpQueueImpl, a queue that runs callables after a delay on its own named workers, and the
 * process-wide background queue reached through dpStartup, dpGet, dpAsyncAfter and dpShutdown.
 * Each callable receives a cancelled flag, and the tests record every call with its tag, flag,
 * thread name and thread id. From those records they check due-time order, which thread ran the
 * job, cancellation when the queue ends, and the error lines written to stderr. In the refusal
 * test, the third argument of create caps how many jobs may wait at once. The BackgroundQueue
 * tests pair each dpStartup with a dpShutdown, because the queue ends only when its last user
 * shuts down.
 */
#include "quor/concurrent/dp_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using quor::concurrent::DpQueueImpl;
using quor::concurrent::dpAsyncAfter;
using quor::concurrent::dpGet;
using quor::concurrent::dpShutdown;
using quor::concurrent::dpStartup;
using quor::concurrent::testing::countOccurrences;
using quor::concurrent::testing::currentThreadName;
using quor::concurrent::testing::Gate;
using quor::concurrent::testing::kGuard;
using quor::concurrent::testing::mustFinish;
using quor::concurrent::testing::Recorder;
using quor::concurrent::testing::StderrCapture;

// Delays of the tests: short enough to keep the suite quick, apart enough to
// keep the order of due times unambiguous on a loaded machine.
constexpr std::chrono::milliseconds kStep{40};
// An hour is longer than any test runs, so a job given this delay only ever runs with cancelled
// true, when its queue ends.
constexpr std::chrono::milliseconds kNeverDue = std::chrono::hours(1);

// One call of a recorded job. The thread name shows which queue's workers ran it, and the thread
// id shows whether it ran on the test's own thread.
struct JobRun {
    std::string tag;
    bool cancelled;
    std::string thread;
    std::thread::id threadId;
};

// Builds the callable handed to asyncAfter. It captures the recorder by reference, so the recorder
// must outlive the queue, because ending the queue still calls pending jobs.
std::function<void(bool)> recordInto(Recorder<JobRun>& runs, std::string tag) {
    return [&runs, tag](bool cancelled) {
        runs.add({tag, cancelled, currentThreadName(), std::this_thread::get_id()});
    };
}

TEST(DpQueueImpl, DelayedJobsRunInDueOrderOnWorkers) {
    Recorder<JobRun> runs;  // outlives the queue, whose end may still call jobs
    // One worker: jobs that a late firing releases together still run in the
    // order of release, which must be the order of their due times.
    auto queue = DpQueueImpl::create("dq", 1, 100);
    // The jobs are scheduled out of due order on purpose, so the observed order can only come from
    // sorting by due time.
    queue->asyncAfter(3 * kStep, recordInto(runs, "third"), "");
    queue->asyncAfter(1 * kStep, recordInto(runs, "first"), "");
    queue->asyncAfter(2 * kStep, recordInto(runs, "second"), "");
    ASSERT_TRUE(runs.waitFor(3));
    const auto seen = runs.values();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].tag, "first");
    EXPECT_EQ(seen[1].tag, "second");
    EXPECT_EQ(seen[2].tag, "third");
    for (const JobRun& run : seen) {
        EXPECT_FALSE(run.cancelled);
        // rfind with position 0 works as a starts-with check: workers carry the queue's name,
        // "dq", followed by a dash.
        EXPECT_EQ(run.thread.rfind("dq-", 0), 0u) << run.thread;
    }
}

TEST(DpQueueImpl, ZeroAndNegativeDelaysRunAtOnce) {
    Recorder<JobRun> runs;
    auto queue = DpQueueImpl::create("dq", 2, 100);
    // The far-off job stays pending for the whole test, while the zero and negative delays must
    // not wait behind it.
    queue->asyncAfter(kNeverDue, recordInto(runs, "later"), "");
    queue->asyncAfter(0ms, recordInto(runs, "zero"), "");
    queue->asyncAfter(-kStep, recordInto(runs, "negative"), "");
    // The test waits for two runs, not three, and compares sets because two workers may finish the
    // jobs in either order.
    ASSERT_TRUE(runs.waitFor(2));
    std::set<std::string> tags;
    for (const JobRun& run : runs.values()) tags.insert(run.tag);
    EXPECT_EQ(tags, (std::set<std::string>{"zero", "negative"}));
}

TEST(DpQueueImpl, ReturnsTheGivenNameOrTheGeneratedOne) {
    auto queue = DpQueueImpl::create("dq", 1, 100);
    // A non-empty name comes back unchanged.
    EXPECT_EQ(queue->asyncAfter(kNeverDue, [](bool) {}, "restart zr"), "restart zr");
    // An empty name gets a generated one: the job id between question marks.
    const std::string generated = queue->asyncAfter(kNeverDue, [](bool) {}, "");
    ASSERT_GE(generated.size(), 3u);
    EXPECT_EQ(generated.front(), '?');
    EXPECT_EQ(generated.back(), '?');
    const std::string digits = generated.substr(1, generated.size() - 2);
    EXPECT_EQ(digits.find_first_not_of("0123456789"), std::string::npos) << generated;
    const std::string next = queue->asyncAfter(kNeverDue, [](bool) {}, "");
    // Worked example: "?41?" gives digits "41", stoull gives 41, and the next call must return
    // "?42?".
    EXPECT_EQ(next, "?" + std::to_string(std::stoull(digits) + 1) + "?") << "ids are not consecutive";
}

TEST(DpQueueImpl, FullQueueRefusesWithAnErrorLineAndAnEmptyName) {
    Recorder<JobRun> runs;
    auto queue = DpQueueImpl::create("dq", 1, 2);
    // With a limit of 2, these two far-off jobs fill the queue.
    EXPECT_FALSE(queue->asyncAfter(kNeverDue, recordInto(runs, "a"), "a").empty());
    EXPECT_FALSE(queue->asyncAfter(kNeverDue, recordInto(runs, "b"), "b").empty());

    // The capture starts only after the accepted jobs, so only the refusal's line is counted.
    StderrCapture capture;
    // A zero delay does not bypass the limit. The refusal shows up as an empty name, not as an
    // exception.
    EXPECT_EQ(queue->asyncAfter(0ms, recordInto(runs, "refused"), "refused"), "");
    const std::string text = capture.text();
    EXPECT_EQ(countOccurrences(text,
                               "ERROR  : DpQueueImpl: asyncAfter function enqueue failed (Number of enqueuedJobs "
                               "exceeded its limit - Failed to reserve a slot for delay job.)\n"),
              1u)
        << text;

    // Destruction calls each stored job once with cancelled true. The refused callable was never
    // stored, so only "a" and "b" appear.
    queue.reset();  // the two pending jobs are cancelled; the refused one never runs
    std::set<std::string> tags;
    for (const JobRun& run : runs.values()) {
        tags.insert(run.tag);
        EXPECT_TRUE(run.cancelled);
    }
    EXPECT_EQ(tags, (std::set<std::string>{"a", "b"}));
}

TEST(DpQueueImpl, FlushReturnsOnlyAfterPendingDelayedJobsHaveRun) {
    Recorder<JobRun> runs;
    auto queue = DpQueueImpl::create("dq", 2, 100);
    queue->asyncAfter(2 * kStep, recordInto(runs, "delayed"), "");
    // flush blocks until the job due two steps later has run, which is why the size is checked
    // without any waiting.
    queue->flush();
    ASSERT_EQ(runs.size(), 1u);
    // The flush waited for the due time and ran the job normally, rather than cancelling it early.
    EXPECT_FALSE(runs.values()[0].cancelled);
}

TEST(DpQueueImpl, DestructionCancelsJobsNotYetDueOnTheDestroyingThreadEarliestFirst) {
    Recorder<JobRun> runs;
    auto queue = DpQueueImpl::create("dq", 2, 100);
    // The jobs are scheduled in reverse, so the cancellation order must come from due times, not
    // call order.
    queue->asyncAfter(kNeverDue + kStep, recordInto(runs, "second"), "");
    queue->asyncAfter(kNeverDue, recordInto(runs, "first"), "");
    queue.reset();
    const auto seen = runs.values();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].tag, "first");
    EXPECT_EQ(seen[1].tag, "second");
    for (const JobRun& run : seen) {
        EXPECT_TRUE(run.cancelled);
        // The cancelled calls happen inside reset, on the test's thread, not on a worker.
        EXPECT_EQ(run.threadId, std::this_thread::get_id());
    }
}

TEST(DpQueueImpl, ALastReferenceLetGoOnItsOwnWorkerEndsTheQueueOnAnotherThread) {
    Recorder<JobRun> ended;
    Recorder<std::thread::id> holding;
    Recorder<JobRun> marker;
    Gate gate;
    auto queue = DpQueueImpl::create("dq", 2, 100);
    // Probe job: its cancelled call marks the moment the queue ends, and its thread id shows where
    // that happened.
    queue->asyncAfter(kNeverDue, recordInto(ended, "never due"), "");
    // The job holds the queue; once this test has let go, the job's end
    // drops the last reference, on one of the queue's workers.
    queue->asyncAfter(0ms, [&gate, &holding, keep = queue](bool) {
        holding.add(std::this_thread::get_id());
        // Blocking here keeps the holder's callable alive on a worker after the test drops its own
        // reference.
        gate.wait();
    }, "holder");
    ASSERT_TRUE(holding.waitFor(1));
    // Once a later firing has released a job, the firing that released the
    // holder has dropped its own copy of the holder's callable (both take the
    // queue's lock): only the worker's copy is left.
    queue->asyncAfter(0ms, recordInto(marker, "marker"), "");
    ASSERT_TRUE(marker.waitFor(1));
    // From here on, the worker's copy of the holder's callable holds the last reference.
    queue.reset();
    // Once the holder returns and its callable is dropped, the last reference goes away on the
    // worker itself.
    gate.open();
    ASSERT_TRUE(ended.waitFor(1)) << "the queue never ended";
    EXPECT_TRUE(ended.values()[0].cancelled);
    // The probe's thread differs from the holder's worker, so ending the queue was carried out on
    // another thread.
    EXPECT_NE(ended.values()[0].threadId, holding.values()[0]) << "the queue ended on its own worker";
}

TEST(DpQueueImpl, ACancelledJobThatThrowsIsWrittenAndTheOthersStillRun) {
    Recorder<JobRun> runs;
    auto queue = DpQueueImpl::create("dq", 1, 100);
    // This job throws while being cancelled.
    queue->asyncAfter(kNeverDue, [](bool) { throw std::runtime_error("no pipe"); }, "failing");
    queue->asyncAfter(kNeverDue + kStep, recordInto(runs, "after"), "");
    StderrCapture capture;
    // reset cancels both jobs. The first one's exception is written as one line carrying the job's
    // name and its what() text.
    queue.reset();
    EXPECT_EQ(countOccurrences(capture.text(), "ERROR  : DpQueueImpl: cancelled job 'failing' failed: no pipe\n"), 1u);
    // The second job still got its cancelled call, so one throwing job does not stop the
    // cancellation of the rest.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs.values()[0].cancelled);
}

TEST(DpQueueImpl, AThrowingDelayedJobIsWrittenOnceAndTheWorkerGoesOn) {
    Recorder<JobRun> runs;
    auto queue = DpQueueImpl::create("dq", 1, 100);
    // The capture starts before scheduling, because the throw happens on a worker at any moment
    // afterwards.
    StderrCapture capture;
    queue->asyncAfter(0ms, [](bool) { throw std::runtime_error("connect failed"); }, "reconnect");
    queue->asyncAfter(kStep, recordInto(runs, "after"), "");
    // The single worker ran the later job, which shows it survived the throw.
    ASSERT_TRUE(runs.waitFor(1));
    queue.reset();
    const std::string text = capture.text();
    // The line is checked in two pieces because the middle holds the job's id, which this test
    // does not know.
    EXPECT_EQ(countOccurrences(text, "JobQueue: job 'reconnect'"), 1u) << text;
    EXPECT_EQ(countOccurrences(text, "failed: connect failed\n"), 1u) << text;
}

// Many threads schedule jobs whose due times keep undercutting each other,
// so the timer is re-armed over and over, also while firings wait for the
// queue's lock. Every job must run exactly once, uncancelled.
TEST(DpQueueImpl, RearmingFromManyThreadsWhileJobsFireNeitherDeadlocksNorLosesJobs) {
    constexpr int kThreads = 8;
    constexpr int kJobsPerThread = 400;
    constexpr int kTotal = kThreads * kJobsPerThread;
    // The limit of 100000 is far above the 3200 jobs, so any refusal counts as a failure.
    auto queue = DpQueueImpl::create("stress", 8, 100000);

    std::atomic<int> ran{0};
    std::atomic<int> cancelled{0};
    std::atomic<int> refused{0};
    std::atomic<int> schedulersDone{0};
    std::vector<std::thread> schedulers;
    for (int t = 0; t < kThreads; ++t) {
        schedulers.emplace_back([&, t] {
            // Each thread is seeded by its index, so it draws the same delay sequence on every
            // run; only the interleaving varies.
            std::mt19937 random(static_cast<unsigned>(t));
            std::uniform_int_distribution<int> delay(-1, 3);
            for (int i = 0; i < kJobsPerThread; ++i) {
                // Mostly -1..3 ms; every 16th job further out, so that later
                // ones undercut an armed timer and force re-arms.
                const auto due = (i % 16 == 0) ? kStep : std::chrono::milliseconds(delay(random));
                const std::string name = queue->asyncAfter(
                    due,
                    [&](bool wasCancelled) {
                        if (wasCancelled) ++cancelled;
                        ++ran;
                    },
                    "");
                if (name.empty()) ++refused;
                // A short sleep every 32 jobs lets firings interleave with scheduling.
                if (i % 32 == 0) std::this_thread::sleep_for(1ms);
            }
            ++schedulersDone;
        });
    }

    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    // The loop polls until every scheduler is done and every job has run, or until the guard time
    // runs out.
    while ((schedulersDone < kThreads || ran < kTotal) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(5ms);
    }
    if (schedulersDone < kThreads || ran < kTotal) {
        // Deadlocked: the threads can be neither joined nor the queue destroyed.
        for (auto& scheduler : schedulers) scheduler.detach();
        // This heap copy is never deleted, so the queue's last reference is never dropped. The
        // test can then fail instead of hanging.
        new std::shared_ptr<DpQueueImpl>(queue);
        FAIL() << schedulersDone << " of " << kThreads << " schedulers finished, " << ran << " of " << kTotal
               << " jobs ran within the guard time";
    }
    // This is reached only when every scheduler has finished, so the joins return at once.
    for (auto& scheduler : schedulers) scheduler.join();
    EXPECT_EQ(refused, 0);
    // Every job has already run by now, so the reset should find nothing to cancel, which
    // cancelled == 0 confirms.
    queue->flush();
    queue.reset();
    EXPECT_EQ(ran, kTotal);
    EXPECT_EQ(cancelled, 0);
}

// The process-wide queue. Every test leaves it as it found it: absent.
class BackgroundQueue : public ::testing::Test {
protected:
    // Checking in SetUp stops a test before it runs if an earlier test left the process-wide queue
    // alive.
    void SetUp() override { ASSERT_EQ(dpGet(), nullptr) << "a previous test left the background queue running"; }
};

TEST_F(BackgroundQueue, StartupTwiceGivesOneQueueWithEightNamedWorkers) {
    dpStartup();
    // A second startup adds a user of the same queue instead of creating another one.
    dpStartup();
    const auto first = dpGet();
    const auto second = dpGet();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, second);

    Recorder<std::string> names;
    Gate gate;
    // Each of the eight jobs blocks at the gate, so all eight names appear only if eight workers
    // run at once.
    for (int i = 0; i < 8; ++i) {
        first->asyncAfter(0ms, [&](bool) {
            names.add(currentThreadName());
            gate.wait();
        }, "");
    }
    // The result is taken before the gate opens, so the gate is opened even on a timeout and the
    // workers can finish before shutdown.
    const bool allStarted = names.waitFor(8);
    gate.open();
    EXPECT_TRUE(allStarted) << "only " << names.size() << " jobs ran at once";
    const auto values = names.values();
    EXPECT_EQ(std::set<std::string>(values.begin(), values.end()),
              (std::set<std::string>{"background-0", "background-1", "background-2", "background-3",
                                     "background-4", "background-5", "background-6", "background-7"}));
    // Two shutdowns match the two startups. The second one ends the queue, leaving it absent for
    // the next test.
    dpShutdown(true);
    dpShutdown(true);
}

TEST_F(BackgroundQueue, TheLastUserEndsTheQueueNotTheFirst) {
    dpStartup();  // the main window
    dpStartup();  // the ZR keep-alive
    dpShutdown(true);  // the keep-alive goes away first

    Recorder<JobRun> runs;
    // One user remains, so the queue still accepts the job and runs it uncancelled on a background
    // worker.
    EXPECT_FALSE(dpAsyncAfter(kStep, recordInto(runs, "reconnect"), "").empty());
    ASSERT_TRUE(runs.waitFor(1));
    EXPECT_FALSE(runs.values()[0].cancelled);
    EXPECT_EQ(runs.values()[0].thread.rfind("background-", 0), 0u);

    dpShutdown(true);  // the main window: the queue ends now
    EXPECT_EQ(dpGet(), nullptr);
    // Once the queue has ended, dpAsyncAfter refuses with an empty name instead of throwing.
    EXPECT_EQ(dpAsyncAfter(0ms, recordInto(runs, "too late"), ""), "");

    StderrCapture capture;
    // A shutdown beyond the number of startups only writes an error line.
    dpShutdown(true);
    EXPECT_EQ(capture.text(), "ERROR  : dpShutdown : No background queue to reset.\n");
    EXPECT_EQ(runs.size(), 1u);
}

TEST_F(BackgroundQueue, ShutdownWithDrainWaitsForTheDelayedJobs) {
    dpStartup();
    Recorder<JobRun> runs;
    dpAsyncAfter(2 * kStep, recordInto(runs, "pending"), "");
    // For the only user, a draining shutdown waits out the pending delay, so the job has already
    // run uncancelled when the call returns.
    dpShutdown(true);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_FALSE(runs.values()[0].cancelled);
}

TEST_F(BackgroundQueue, OnlyTheLastUsersShutdownDrains) {
    Recorder<JobRun> runs;
    {
        // Another user remains: a draining shutdown gives up this user's
        // share and returns, without waiting for a job due in an hour.
        dpStartup();
        dpStartup();
        ASSERT_FALSE(dpAsyncAfter(kNeverDue, recordInto(runs, "far off"), "").empty());
        // mustFinish guards the call, so waiting on the hour-long job fails the test instead of
        // hanging it.
        mustFinish("a draining shutdown while another user remains", [] { dpShutdown(true); });
        EXPECT_NE(dpGet(), nullptr);
        EXPECT_EQ(runs.size(), 0u);
        // A non-draining shutdown by the last user cancels the far-off job synchronously.
        dpShutdown(false);
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_TRUE(runs.values()[0].cancelled);
    }
    {
        // The last user's draining shutdown still runs what is scheduled.
        dpStartup();
        dpStartup();
        ASSERT_FALSE(dpAsyncAfter(2 * kStep, recordInto(runs, "soon"), "").empty());
        dpShutdown(true);
        dpShutdown(true);
        EXPECT_EQ(dpGet(), nullptr);
        // The recorder now holds the cancelled "far off" from the first block, followed by "soon".
        ASSERT_EQ(runs.size(), 2u);
        EXPECT_EQ(runs.values()[1].tag, "soon");
        EXPECT_FALSE(runs.values()[1].cancelled);
    }
}

TEST_F(BackgroundQueue, ShutdownWithoutDrainCancelsOnTheCallingThread) {
    dpStartup();
    Recorder<JobRun> runs;
    dpAsyncAfter(kNeverDue, recordInto(runs, "pending"), "");
    dpShutdown(false);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(runs.values()[0].cancelled);
    // The cancelled call runs on the thread that called dpShutdown.
    EXPECT_EQ(runs.values()[0].threadId, std::this_thread::get_id());
}

TEST_F(BackgroundQueue, AHolderOfTheQueueKeepsItAliveAfterTheLastShutdown) {
    dpStartup();
    // This extra reference keeps the queue serving jobs after the last shutdown, even though dpGet
    // then returns null.
    auto held = dpGet();
    dpShutdown(false);
    EXPECT_EQ(dpGet(), nullptr);

    Recorder<JobRun> runs;
    EXPECT_FALSE(held->asyncAfter(0ms, recordInto(runs, "still served"), "").empty());
    ASSERT_TRUE(runs.waitFor(1));
    EXPECT_FALSE(runs.values()[0].cancelled);

    held->asyncAfter(kNeverDue, recordInto(runs, "cancelled"), "");
    // Dropping the last holder ends the queue and cancels the pending job synchronously.
    held.reset();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_TRUE(runs.values()[1].cancelled);
}

TEST_F(BackgroundQueue, CallersSeeItAsAJobQueue) {
    dpStartup();
    // The returned pointer converts to the JobQueue interface, and asyncAfter works through that
    // interface.
    std::shared_ptr<quor::concurrent::JobQueue> queue = dpGet();
    Recorder<JobRun> runs;
    EXPECT_EQ(queue->asyncAfter(0ms, recordInto(runs, "job"), "named"), "named");
    ASSERT_TRUE(runs.waitFor(1));
    // The reference is released before the draining shutdown, so the test holds none when the
    // queue ends.
    queue.reset();
    dpShutdown(true);
}

}  // namespace
