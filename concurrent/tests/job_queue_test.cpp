/*
 * Tests JobQueueImpl and the Job types it runs. It covers job ids and names, the constructor's
 * argument checks, and the lifecycle rules: a queue must be activated before enqueue, start or
 * flush, and after stop it needs a new activation. It also covers the enqueued-jobs limit, which
 * waiting jobs share with delayed-job slot reservations, and how throwing jobs are written and
 * handed to a failure handler. Refused calls throw ConcurrentException and write its text to
 * stderr. misuseText returns that text so cases can be compared as strings. Parameterised suites
 * run the lifecycle rules on both the Pool and Async backends.
 */
#include "quor/concurrent/job_queue_impl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "quor/concurrent/concurrent_exception.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using quor::concurrent::ConcurrentException;
using quor::concurrent::CrashInfo;
using quor::concurrent::DelayedJob;
using quor::concurrent::ExecutorBackend;
using quor::concurrent::Job;
using quor::concurrent::LimitType;
using quor::concurrent::StartupState;
using quor::concurrent::impl::JobQueueImpl;
using quor::concurrent::impl::LambdaJob;
using quor::concurrent::testing::countOccurrences;
using quor::concurrent::testing::Gate;
using quor::concurrent::testing::Recorder;
using quor::concurrent::testing::StderrCapture;

// How long a test lets a job that must NOT run have its chance to run.
constexpr auto kSettle = 50ms;

// A job that reports each run and its own destruction.
class TracedJob : public Job {
public:
    // The destroyed counter is optional. When given, it lets a test check that the queue freed a
    // job it refused or cancelled.
    TracedJob(std::string name, Recorder<std::string>& runs, std::atomic<int>* destroyed = nullptr)
        : Job(std::move(name)), runs_(runs), destroyed_(destroyed) {}
    ~TracedJob() override {
        if (destroyed_ != nullptr) ++*destroyed_;
    }
    // Records the job name plus ":ran" or ":cancelled", so tests can compare plain string lists.
    void run(bool cancelled) override { runs_.add(name() + (cancelled ? ":cancelled" : ":ran")); }

private:
    // A reference: the recorder must outlive the job, and so also any queue still holding it.
    Recorder<std::string>& runs_;
    std::atomic<int>* destroyed_;
};

std::unique_ptr<Job> traced(std::string name, Recorder<std::string>& runs, std::atomic<int>* destroyed = nullptr) {
    return std::make_unique<TracedJob>(std::move(name), runs, destroyed);
}

std::unique_ptr<Job> lambda(std::function<void(bool)> body, std::string name = {}) {
    return std::make_unique<LambdaJob>(std::move(name), std::move(body));
}

// The text of the ConcurrentException that `action` throws, or "" when it throws none.
std::string misuseText(const std::function<void()>& action) {
    try {
        action();
    } catch (const ConcurrentException& e) {
        return e.what();
    }
    return "";
}

TEST(Job, UnnamedJobsAreNamedFromTheirConsecutiveIds) {
    const LambdaJob first("", [](bool) {});
    const LambdaJob second("", [](bool) {});
    const LambdaJob named("reconnect", [](bool) {});
    // Jobs built one after another on the same thread get consecutive ids.
    EXPECT_EQ(second.id(), first.id() + 1);
    // An unnamed job with id 7, for example, is named "?7?".
    EXPECT_EQ(first.name(), "?" + std::to_string(first.id()) + "?");
    EXPECT_EQ(second.name(), "?" + std::to_string(second.id()) + "?");
    EXPECT_EQ(named.name(), "reconnect");

    const DelayedJob delayed("", 42, [](bool) {});
    // The copy draws no new id; it keeps the original's id and name.
    const DelayedJob copy = delayed;
    EXPECT_EQ(copy.id(), delayed.id());
    EXPECT_EQ(copy.name(), delayed.name());
    EXPECT_EQ(copy.dueTime(), 42);
}

TEST(Job, LambdaJobPassesTheCancelledFlagAndAnEmptyCallableFails) {
    std::vector<bool> seen;
    LambdaJob job("", [&](bool cancelled) { seen.push_back(cancelled); });
    job.run(false);
    job.run(true);
    EXPECT_EQ(seen, (std::vector<bool>{false, true}));
    // A null callable is accepted at construction, and only the run throws bad_function_call.
    LambdaJob empty("", nullptr);
    EXPECT_THROW(empty.run(false), std::bad_function_call);
}

TEST(JobQueueConstruction, BadArgumentsAreRefusedBackendFirst) {
    struct Case {
        int startup;
        int backend;
        const char* expected;
    };
    // Backend 3 is refused whatever the startup value, even 7, so the backend is checked first.
    // Startup 3 is refused with backends 1 and 2.
    const Case cases[] = {
        {0, 3, "JobQueue constructor: Invalid `executorBackend` argument!"},
        {7, 3, "JobQueue constructor: Invalid `executorBackend` argument!"},
        {3, 1, "JobQueue constructor: Invalid `startupState` argument!"},
        {3, 2, "JobQueue constructor: Invalid `startupState` argument!"},
    };
    for (const Case& c : cases) {
        try {
            JobQueueImpl queue(static_cast<StartupState>(c.startup), static_cast<ExecutorBackend>(c.backend));
            // Reached only if construction was accepted.
            ADD_FAILURE() << "accepted " << c.startup << "/" << c.backend;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), c.expected) << c.startup << "/" << c.backend;
        }
    }
}

TEST(JobQueueConstruction, StartedStateRunsJobsWithoutFurtherCalls) {
    // The Default backend is included as well. A queue built Started runs jobs with no activate or
    // start call.
    for (ExecutorBackend backend : {ExecutorBackend::Default, ExecutorBackend::Pool, ExecutorBackend::Async}) {
        Recorder<std::string> runs;
        JobQueueImpl queue(StartupState::Started, backend);
        queue.enqueue(traced("a", runs));
        ASSERT_TRUE(runs.waitFor(1)) << static_cast<int>(backend);
        EXPECT_EQ(runs.values(), std::vector<std::string>{"a:ran"});
    }
}

TEST(JobQueueMisuse, RefusedCallsThrowTheirTextAndLogIt) {
    struct Case {
        const char* what;
        StartupState state;
        std::function<void(JobQueueImpl&)> action;
        const char* expected;
    };
    const Case cases[] = {
        {"enqueue before activate", StartupState::Created,
         [](JobQueueImpl& q) { q.enqueue(lambda([](bool) {})); },
         "Not allowed to `enqueue()` on a JobQueue that is not activated."},
        {"start before activate", StartupState::Created, [](JobQueueImpl& q) { q.start(); },
         "Not allowed to 'start()' a JobQueue that is not activated."},
        {"flush before activate", StartupState::Created, [](JobQueueImpl& q) { q.flush(); },
         "Not allowed to 'flush()' a JobQueue that is not activated."},
        {"activate twice", StartupState::Activated, [](JobQueueImpl& q) { q.activate(); },
         "Not allowed to `activate()` a JobQueue that is already activated."},
        {"start twice", StartupState::Started, [](JobQueueImpl& q) { q.start(); },
         "Not allowed to 'start()' a JobQueue that is already started."},
        {"release without reservation", StartupState::Started, [](JobQueueImpl& q) { q.releaseDelayedJobSlot(); },
         "Attempting to release a delayed job when the count is already zero."},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh queue in the stated state.
        JobQueueImpl queue(c.state);
        StderrCapture capture;
        EXPECT_EQ(misuseText([&] { c.action(queue); }), c.expected) << c.what;
        // The logged form is a "DEBUG  : ConcurrentException: " prefix, the same text, and an
        // empty line.
        EXPECT_EQ(capture.text(), std::string("DEBUG  : ConcurrentException: ") + c.expected + "\n\n") << c.what;
    }
}

TEST(JobQueueMisuse, RefusedEnqueueDestroysTheJobWithoutRunningIt) {
    Recorder<std::string> runs;
    std::atomic<int> destroyed{0};
    JobQueueImpl queue;
    // The queue is created but not activated, so enqueue is refused.
    EXPECT_THROW(queue.enqueue(traced("refused", runs, &destroyed)), ConcurrentException);
    // The refused job was destroyed exactly once, and the recorder stays empty, so it never ran.
    EXPECT_EQ(destroyed, 1);
    queue.activate();
    queue.start();
    queue.enqueue(traced("accepted", runs));
    ASSERT_TRUE(runs.waitFor(1));
    EXPECT_EQ(runs.values(), std::vector<std::string>{"accepted:ran"});
}

TEST(JobQueueLimits, SetLimitAcceptsOnlyKnownTypesInRange) {
    struct Case {
        int type;
        std::uint64_t value;
        bool accepted;
    };
    // Type 1 accepts 1 to 4294967295, and both 0 and 4294967296 fail. Type 2 also accepts 0. Type
    // 3 accepts 1 to 100. Types 0 and 4 are unknown.
    const Case cases[] = {
        {1, 0, false},          {1, 1, true},         {1, 4294967295ULL, true}, {1, 4294967296ULL, false},
        {2, 0, true},           {2, 4294967295ULL, true}, {2, 4294967296ULL, false},
        {3, 0, false},          {3, 1, true},         {3, 100, true},           {3, 101, false},
        {0, 1, false},          {4, 1, false},
    };
    JobQueueImpl queue(StartupState::Activated);
    for (const Case& c : cases) {
        const std::string text = misuseText([&] { queue.setLimit(static_cast<LimitType>(c.type), c.value); });
        EXPECT_EQ(text, c.accepted ? "" : "Invoked 'setLimit()' with unknown limit type or limit out of range!")
            << "type " << c.type << " value " << c.value;
    }
}

TEST(JobQueueLimits, WaitingJobsAndReservedSlotsShareTheEnqueuedJobsLimit) {
    Recorder<std::string> runs;
    JobQueueImpl queue;
    queue.setLimit(LimitType::EnqueuedJobs, 1);
    queue.activate();  // not started: jobs wait

    queue.enqueue(traced("first", runs));
    // The waiting first job fills the single place.
    EXPECT_EQ(misuseText([&] { queue.enqueue(traced("second", runs)); }),
              "Failed to enqueue job, as enqueuedJobs list exceeded its limit.");
    // A reservation counts against the same limit as waiting jobs.
    EXPECT_EQ(misuseText([&] { queue.reserveDelayedJobSlot(); }),
              "Number of enqueuedJobs exceeded its limit - Failed to reserve a slot for delay job.");

    // The flush runs the waiting job, which frees its place.
    queue.flush();
    EXPECT_EQ(runs.values(), std::vector<std::string>{"first:ran"});

    // The reserved slot now occupies the single place, until it is released.
    queue.reserveDelayedJobSlot();
    EXPECT_EQ(misuseText([&] { queue.enqueue(traced("third", runs)); }),
              "Failed to enqueue job, as enqueuedJobs list exceeded its limit.");
    queue.releaseDelayedJobSlot();
    queue.enqueue(traced("fourth", runs));
    queue.flush();
    EXPECT_EQ(runs.values(), (std::vector<std::string>{"first:ran", "fourth:ran"}));
}

TEST(JobQueueLimits, SlotsCanBeReservedBeforeActivation) {
    JobQueueImpl queue;
    queue.setLimit(LimitType::EnqueuedJobs, 2);
    // Reservations are allowed before activation. With a limit of 2, a third one is refused.
    queue.reserveDelayedJobSlot();
    queue.reserveDelayedJobSlot();
    EXPECT_THROW(queue.reserveDelayedJobSlot(), ConcurrentException);
    queue.releaseDelayedJobSlot();
    queue.releaseDelayedJobSlot();
    // A release below zero reservations is refused.
    EXPECT_THROW(queue.releaseDelayedJobSlot(), ConcurrentException);
}

// The rules of the queue hold for both back-ends.
class JobQueueBackends : public ::testing::TestWithParam<ExecutorBackend> {};

INSTANTIATE_TEST_SUITE_P(Backends, JobQueueBackends,
                         ::testing::Values(ExecutorBackend::Pool, ExecutorBackend::Async),
                         [](const auto& info) { return info.param == ExecutorBackend::Pool ? "Pool" : "Async"; });

TEST_P(JobQueueBackends, JobsWaitUntilAFlushOrStartAndAFlushDoesNotStartTheQueue) {
    Recorder<std::string> runs;
    JobQueueImpl queue(StartupState::Activated, GetParam());
    queue.enqueue(traced("a", runs));
    queue.enqueue(traced("b", runs));
    // The queue is activated but not started, so the jobs wait.
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(runs.size(), 0u);

    queue.flush();
    EXPECT_EQ(runs.size(), 2u);  // flush returns when they are done

    queue.enqueue(traced("c", runs));
    std::this_thread::sleep_for(kSettle);
    EXPECT_EQ(runs.size(), 2u) << "the flush left the queue started";

    queue.start();
    ASSERT_TRUE(runs.waitFor(3));
    auto seen = runs.values();
    // Only the first two are sorted, since they may run in either order. c is enqueued after the
    // flush and runs last.
    std::sort(seen.begin(), seen.begin() + 2);
    EXPECT_EQ(seen, (std::vector<std::string>{"a:ran", "b:ran", "c:ran"}));
}

TEST_P(JobQueueBackends, StopRunsWaitingJobsCancelledAndNeedsANewActivation) {
    Recorder<std::string> runs;
    std::atomic<int> destroyed{0};
    JobQueueImpl queue(StartupState::Created, GetParam());
    queue.setLimit(LimitType::Threads, 1);  // before activation: the pool shrinks only lazily
    queue.activate();
    for (const char* name : {"a", "b", "c"}) queue.enqueue(traced(name, runs, &destroyed));

    // stop on a queue that was never started runs each waiting job with cancelled true, in enqueue
    // order, and then destroys it.
    queue.stop();
    EXPECT_EQ(runs.values(), (std::vector<std::string>{"a:cancelled", "b:cancelled", "c:cancelled"}));
    EXPECT_EQ(destroyed, 3);
    // After stop, enqueue is refused as if the queue had never been activated.
    EXPECT_EQ(misuseText([&] { queue.enqueue(lambda([](bool) {})); }),
              "Not allowed to `enqueue()` on a JobQueue that is not activated.");

    queue.activate();
    queue.start();
    queue.enqueue(traced("d", runs));
    ASSERT_TRUE(runs.waitFor(4));
    EXPECT_EQ(runs.values().back(), "d:ran");
}

TEST_P(JobQueueBackends, StopWaitsForARunningJob) {
    Gate release;
    Recorder<std::string> runs;
    JobQueueImpl queue(StartupState::Started, GetParam());
    queue.enqueue(lambda([&](bool cancelled) {
        runs.add("started");
        release.wait();
        runs.add(cancelled ? "cancelled" : "finished");
    }));
    ASSERT_TRUE(runs.waitFor(1));
    // The gate opens only after kSettle, so stop is called while the job is still running.
    std::thread opener([&] {
        std::this_thread::sleep_for(kSettle);
        release.open();
    });
    queue.stop();
    // The running job finished uncancelled: stop waited for it instead of cancelling it.
    EXPECT_EQ(runs.values(), (std::vector<std::string>{"started", "finished"}));
    opener.join();
}

TEST_P(JobQueueBackends, AThrowingJobIsWrittenOnceAndItsThreadGoesOn) {
    Recorder<std::string> runs;
    JobQueueImpl queue(StartupState::Created, GetParam());
    queue.setLimit(LimitType::Threads, 1);  // before activation: the pool shrinks only lazily
    queue.activate();
    auto failing = lambda([](bool) { throw std::runtime_error("pipe vanished"); }, "reconnect");
    // The id is read before the job is moved into the queue, which leaves the pointer empty.
    const std::uint64_t failingId = failing->id();
    // Throws an int, which is not a std::exception.
    auto odd = lambda([](bool) { throw 42; }, "odd");
    const std::uint64_t oddId = odd->id();
    queue.enqueue(std::move(failing));
    queue.enqueue(std::move(odd));
    queue.enqueue(traced("after", runs));

    // The capture starts before start, because the failures are written from the queue's thread.
    StderrCapture capture;
    queue.start();
    // "after" ran on the same single thread, which shows it survived both throws.
    ASSERT_TRUE(runs.waitFor(1));
    queue.stop();
    const std::string text = capture.text();

    EXPECT_EQ(runs.values(), std::vector<std::string>{"after:ran"});
    const std::string line =
        "ERROR  : JobQueue: job 'reconnect' (id " + std::to_string(failingId) + ") failed: pipe vanished\n";
    // Each failure is written once, with the job's name, id and what() text. The int gets the
    // unknown-type line instead.
    EXPECT_EQ(countOccurrences(text, line), 1u) << text;
    const std::string oddLine = "ERROR  : JobQueue: job 'odd' (id " + std::to_string(oddId) +
                                ") failed with an exception of unknown type\n";
    EXPECT_EQ(countOccurrences(text, oddLine), 1u) << text;
}

TEST_P(JobQueueBackends, JobsEnqueuedDuringAFlushAreHeldAndRunAfterItInOrder) {
    Gate release;
    Recorder<std::string> runs;
    JobQueueImpl queue(StartupState::Created, GetParam());
    queue.setLimit(LimitType::Threads, 1);  // before activation: the pool shrinks only lazily
    queue.activate();
    queue.enqueue(lambda([&](bool) {
        runs.add("blocker");
        release.wait();
    }));

    // The flush runs on its own thread because it blocks while the blocker runs.
    std::thread flusher([&] { queue.flush(); });
    ASSERT_TRUE(runs.waitFor(1));  // the flush is under way
    // Jobs enqueued during the flush are held rather than run by it.
    queue.enqueue(traced("b", runs));
    queue.enqueue(traced("c", runs));
    // A second flush during a running flush is refused.
    EXPECT_EQ(misuseText([&] { queue.flush(); }), "Not allowed to 'flush()' a JobQueue that is being flushed.");
    release.open();
    flusher.join();

    std::this_thread::sleep_for(kSettle);
    // The held jobs still wait, because the flush did not start the queue.
    EXPECT_EQ(runs.size(), 1u) << "held jobs ran although the queue is not started";
    queue.start();
    ASSERT_TRUE(runs.waitFor(3));
    // start runs the held jobs in enqueue order.
    EXPECT_EQ(runs.values(), (std::vector<std::string>{"blocker", "b:ran", "c:ran"}));
}

TEST(JobQueueFailures, AnInstalledHandlerGetsTheKeptRecordsAtStopOldestFirst) {
    struct Reported {
        std::string name;
        std::uint64_t id;
        std::string text;
        bool hasJob;
    };
    std::vector<Reported> reported;
    JobQueueImpl queue;
    queue.setLimit(LimitType::Threads, 1);
    queue.activate();
    // Keeps at most two failure records, so of the three failures below only the two oldest are
    // kept.
    queue.setLimit(LimitType::CrashInfos, 2);
    // The handler receives each kept record together with its exception.
    queue.setFailureHandler([&](const CrashInfo& info, const std::exception& e) {
        reported.push_back({info.jobName, info.jobId, e.what(), info.job != nullptr});
    });
    std::vector<std::uint64_t> ids;
    for (const char* name : {"one", "two", "three"}) {
        auto job = lambda([name](bool) { throw std::runtime_error(std::string("failed ") + name); }, name);
        ids.push_back(job->id());
        queue.enqueue(std::move(job));
    }
    StderrCapture capture;  // the failures are also written; not checked here
    // The flush runs all three jobs and each one throws, yet the handler is not called yet.
    queue.flush();
    EXPECT_TRUE(reported.empty()) << "reported before the stop";
    // stop hands over the kept records, oldest first.
    queue.stop();
    capture.text();

    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[0].name, "one");
    EXPECT_EQ(reported[0].id, ids[0]);
    EXPECT_EQ(reported[0].text, "failed one");
    // The record still holds the job that failed.
    EXPECT_TRUE(reported[0].hasJob);
    EXPECT_EQ(reported[1].name, "two");
    EXPECT_EQ(reported[1].text, "failed two");

    reported.clear();
    queue.activate();
    // Activating and stopping again, with no new failures, reports nothing: records are cleared
    // once handed over.
    queue.stop();
    EXPECT_TRUE(reported.empty()) << "records are handed over only once";
}

}  // namespace
