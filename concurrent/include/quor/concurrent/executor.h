#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>

#include "quor/concurrent/job.h"

namespace quor::concurrent::impl {

class JobQueueImpl;

// Names the calling thread (UTF-8).
void setThreadName(const char* name);

// The queue whose executor runs the calling thread (a pool worker or an
// asynchronous task); nullptr on every other thread. Set by the executors.
const JobQueueImpl* executorQueueOfThisThread();
void setExecutorQueueOfThisThread(const JobQueueImpl* queue);

// The back-end of a job queue: keeps the jobs the queue hands over and runs
// each through the queue's executeJob, outside the executor's lock. One lock
// guards the whole executor; every state change a waiter looks for is followed
// by a wake-all. The executor never calls into the queue while it holds its
// lock.
class ExecutorBase {
public:
    explicit ExecutorBase(JobQueueImpl* queue);
    virtual ~ExecutorBase() = default;

    ExecutorBase(const ExecutorBase&) = delete;
    ExecutorBase& operator=(const ExecutorBase&) = delete;

    virtual void activate() = 0;
    virtual void start() = 0;
    // Runs every pending job (each with cancelled = true when `cancel`) and
    // returns when the executor is idle; also when it is not started.
    virtual void flush(bool cancel) = 0;
    // Stops taking jobs and waits for the running ones; pending jobs stay.
    virtual void stop() = 0;
    virtual void deactivate() = 0;
    virtual void enqueue(std::unique_ptr<Job> job) = 0;
    virtual std::uint64_t pendingJobs() = 0;
    virtual std::uint64_t runningJobs() = 0;
    virtual void setMaxThreads(std::uint64_t count) = 0;
    // Threads rename themselves from this name when they next wake.
    virtual void setName(const char* name);

protected:
    JobQueueImpl* queue_;
    std::mutex lock_;
    std::optional<std::string> name_;
    std::atomic<std::uint64_t> nameGeneration_{1};
};

class PoolJobContext {
public:
    PoolJobContext(JobQueueImpl* queue, std::unique_ptr<Job> job);
    virtual ~PoolJobContext() = default;

    JobQueueImpl* queue;
    std::unique_ptr<Job> job;
    std::atomic<bool> cancelled{false};
};

// A pool of worker threads named <name>-<worker number>. Threads are created
// at activate() one after another and reused; worker numbers keep counting
// across re-activations. Lowering the thread count takes effect lazily: a
// surplus thread leaves after its next job.
class ExecutorPool : public virtual ExecutorBase {
public:
    explicit ExecutorPool(JobQueueImpl* queue);
    ~ExecutorPool() override;

    void activate() override;
    void start() override;
    void flush(bool cancel) override;
    void stop() override;
    void deactivate() override;
    void enqueue(std::unique_ptr<Job> job) override;
    std::uint64_t pendingJobs() override;
    std::uint64_t runningJobs() override;
    void setMaxThreads(std::uint64_t count) override;
    void setName(const char* name) override;

private:
    void _spawnWorker();  // lock held
    void _runWorker();
    bool _mayTakeJob() const { return (started_ || flushes_ > 0) && !pending_.empty(); }

    std::atomic<bool> started_{false};
    std::deque<std::unique_ptr<PoolJobContext>> pending_;
    std::atomic<std::uint64_t> busy_{0};
    std::uint64_t configuredThreads_ = 1;
    std::uint64_t targetThreads_ = 0;
    std::atomic<std::uint64_t> liveThreads_{0};
    // Flushes under way: workers take jobs while one runs, started or not.
    std::uint64_t flushes_ = 0;
    std::condition_variable wakeUp_;
    std::deque<std::thread> workers_;
    std::atomic<std::uint64_t> nextWorkerNumber_{0};
};

class ExecutorAsync;

class AsyncJobContext {
public:
    AsyncJobContext(ExecutorAsync* executor, JobQueueImpl* queue, std::unique_ptr<Job> job);
    virtual ~AsyncJobContext() = default;

    // Runs the job on the task's thread, then reports the task finished.
    void execute();

    ExecutorAsync* executor;
    JobQueueImpl* queue;
    std::unique_ptr<Job> job;
    std::uint64_t jobId;
    std::string jobName;
    std::atomic<bool> cancelled{false};
    // Key of the task in the executor's table. Job ids are not used for this:
    // copies of a job share an id.
    std::uint64_t taskNumber = 0;
};

// Starts each job as its own task (a thread per task), at most `maximum` at
// once, from a pump thread named <name>-pump; a task's thread is named
// <name>-<job id>-<job name>.
class ExecutorAsync : public virtual ExecutorBase {
public:
    explicit ExecutorAsync(JobQueueImpl* queue);
    ~ExecutorAsync() override;

    void activate() override;
    void start() override;
    void flush(bool cancel) override;
    void stop() override;
    void deactivate() override;
    void enqueue(std::unique_ptr<Job> job) override;
    std::uint64_t pendingJobs() override;
    std::uint64_t runningJobs() override;
    void setMaxThreads(std::uint64_t count) override;
    void setName(const char* name) override;

private:
    friend class AsyncJobContext;

    bool _tryToRunJob();   // lock held
    void _reapFinished();  // lock held
    // Waits (lock held through `lk`) until every started task has ended and
    // been reaped, by this thread or by the pump.
    void _waitForRunningTasks(std::unique_lock<std::mutex>& lk);
    void _pump();

    std::deque<std::unique_ptr<AsyncJobContext>> pending_;
    std::atomic<std::uint64_t> running_{0};
    std::uint64_t maximum_ = 1;
    std::unordered_map<std::uint64_t, std::future<void>> runningTasks_;  // by task number
    std::uint64_t nextTaskNumber_ = 0;
    std::deque<std::uint64_t> finished_;  // task numbers
    std::thread pump_;
    std::atomic<bool> started_{false};
    std::atomic<bool> pumping_{false};
    std::condition_variable wakeUp_;
};

}  // namespace quor::concurrent::impl
