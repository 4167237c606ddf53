#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

#include "quor/concurrent/job.h"

namespace quor::concurrent {

// How far a new queue is brought by its constructor.
enum class StartupState : std::uint8_t {
    Created = 0,
    Activated = 1,
    Started = 2,
};

// Which executor runs the queue's jobs. Default is the thread pool.
enum class ExecutorBackend : std::uint8_t {
    Default = 0,
    Pool = 1,
    Async = 2,
};

// The queue's limits, see JobQueueImpl::setLimit.
enum class LimitType : std::uint8_t {
    EnqueuedJobs = 1,  // jobs that may wait at once (1 .. 2^32-1, default 100000)
    CrashInfos = 2,    // failure records kept until the next report (0 .. 2^32-1, default 100)
    Threads = 3,       // pool threads / tasks run at once (1 .. 100, default 10)
};

namespace impl {

class ExecutorBase;

// A job queue: accepts jobs, enforces its limits and hands the jobs to its
// executor.
//
// Calling order: construct; activate() (jobs may be enqueued from now on but
// only run after start() or during a flush()); start(); enqueue()/flush();
// stop() or destruction. After stop() the queue can be activated again.
// Misuse throws ConcurrentException; a refused enqueue() destroys the job
// without running it.
//
// A job must not call flush(), stop() or destroy its own queue.
class JobQueueImpl {
public:
    using FailureHandler = std::function<void(const CrashInfo&, const std::exception&)>;

    explicit JobQueueImpl(StartupState startupState = StartupState::Created,
                          ExecutorBackend executorBackend = ExecutorBackend::Default);
    virtual ~JobQueueImpl();

    JobQueueImpl(const JobQueueImpl&) = delete;
    JobQueueImpl& operator=(const JobQueueImpl&) = delete;

    void activate();
    void start();
    void enqueue(std::unique_ptr<Job> job);
    // Runs every job waiting at the call (also when not started) and returns
    // when they are done; jobs enqueued meanwhile run afterwards, in order.
    void flush();
    // Back to Created: waits for running jobs, runs every waiting job once
    // with cancelled = true, ends the threads and reports failures.
    void stop();

    void setLimit(LimitType type, std::uint64_t value);
    void setName(const char* name);

    // Counting of delayed jobs that will be enqueued later; they count against
    // the EnqueuedJobs limit meanwhile.
    void reserveDelayedJobSlot();
    void releaseDelayedJobSlot();

    // Installs the handler that receives the failure records when the queue is
    // stopped or destroyed. Without a handler no record is kept; each failing
    // job is still written to the standard error stream.
    void setFailureHandler(FailureHandler handler);

    // Runs one job on an executor thread and destroys it. A job's exception
    // never leaves this function.
    void executeJob(std::unique_ptr<Job>& job, bool cancelled);

    // Whether the calling thread is one of this queue's executor threads,
    // where stopping or destroying the queue would wait for itself.
    bool isOwnThread() const;

private:
    std::uint64_t waitingJobs() const;  // state lock held
    void reportFailures();

    std::atomic<bool> activated_{false};
    std::atomic<bool> started_{false};
    mutable std::mutex stateLock_;
    std::atomic<bool> flushing_{false};
    std::atomic<std::uint64_t> reservedDelayedJobSlots_{0};
    std::deque<std::unique_ptr<Job>> heldJobs_;
    ExecutorBackend backend_;
    std::unique_ptr<ExecutorBase> executor_;
    std::mutex failureLock_;
    std::deque<std::unique_ptr<CrashInfo>> failures_;
    FailureHandler failureHandler_;
    std::atomic<std::uint64_t> enqueuedJobsLimit_{100000};
    std::atomic<std::uint64_t> crashInfosLimit_{100};
    std::atomic<std::uint64_t> threadsLimit_{10};
};

}  // namespace impl
}  // namespace quor::concurrent
