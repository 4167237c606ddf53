/*
 * Runs jobs on a set of worker threads that take them from pending_ in order. The pool grows one
 * thread at a time: each worker spawns the next until liveThreads_ reaches targetThreads_, and a
 * worker exits when liveThreads_ exceeds targetThreads_, so setting the target to 0 drains them.
 * Every counter is guarded by lock_, and every change notifies wakeUp_, the one condition all
 * callers and workers wait on.
 */
#include <string>
#include <system_error>
#include <utility>

#include "quor/concurrent/executor.h"
#include "quor/concurrent/job_queue_impl.h"
#include "quor/concurrent/logger.h"

namespace quor::concurrent::impl {

PoolJobContext::PoolJobContext(JobQueueImpl* owner, std::unique_ptr<Job> ownedJob)
    : queue(owner), job(std::move(ownedJob)) {}

ExecutorPool::ExecutorPool(JobQueueImpl* queue) : ExecutorBase(queue) {}

ExecutorPool::~ExecutorPool() {
    // The queue has normally deactivated the pool already; an executor that
    // is destroyed while active ends its threads first, or the joins below
    // would never return.
    stop();
    deactivate();
    for (std::thread& worker : workers_) {
        if (worker.joinable()) {
            worker.join();
        } else {
            logMessage(LogLevel::Error, "PoolJobContext: workerThread is not joinable. \n");
        }
    }
}

// Needs lock_ held. It adds at most one thread, counted before the thread exists; with a target of
// 4, activate() spawns one and each new worker spawns the next. If spawning fails, the count is
// rolled back and the error rethrown.
void ExecutorPool::_spawnWorker() {
    if (liveThreads_ >= targetThreads_) {
        return;
    }
    liveThreads_ += 1;
    wakeUp_.notify_all();
    try {
        workers_.emplace_back([this] { _runWorker(); });
    } catch (...) {
        liveThreads_ -= 1;
        wakeUp_.notify_all();
        throw;
    }
}

void ExecutorPool::_runWorker() {
    setExecutorQueueOfThisThread(queue_);
    std::unique_lock lk(lock_);
    // Numbers are handed out in start order and go into the name, such as "pool-3".
    const std::uint64_t number = nextWorkerNumber_.fetch_add(1);
    // liveThreads_ already counts this worker; if the target was lowered before it ran, it backs
    // out at once.
    if (liveThreads_ > targetThreads_) {
        liveThreads_ -= 1;
        wakeUp_.notify_all();
        return;
    }
    std::uint64_t seenGeneration = 0;  // generations start at 1: the first pass names the thread
    auto rename = [&] {
        if (nameGeneration_ != seenGeneration) {
            seenGeneration = nameGeneration_;
            if (name_) {
                setThreadName((*name_ + "-" + std::to_string(number)).c_str());
            }
        }
    };

    for (;;) {
        if (liveThreads_ < targetThreads_) {
            try {
                _spawnWorker();
            } catch (const std::exception& e) {
                // No caller to report to: the pool stays at the size it has.
                logMessage(LogLevel::Error, "ExecutorPool: failed to start a worker thread (%s)", e.what());
                // Lowering the target to the live count stops other workers retrying and lets
                // activate()'s wait return.
                targetThreads_ = liveThreads_;
                wakeUp_.notify_all();
            }
        }
        rename();
        // Wakes to shut down, to grow the pool, to take a job, or to rename.
        wakeUp_.wait(lk, [&] {
            return targetThreads_ == 0 || liveThreads_ < targetThreads_ || _mayTakeJob() ||
                   nameGeneration_ != seenGeneration;
        });
        // A rename and a job can arrive together: the job runs under the new name.
        rename();
        if (_mayTakeJob()) {
            std::unique_ptr<PoolJobContext> context = std::move(pending_.front());
            pending_.pop_front();
            busy_ += 1;
            // The job runs without lock_ so other workers and callers can proceed; busy_ lets
            // stop() and flush() wait for it.
            lk.unlock();
            if (context->job) {
                context->queue->executeJob(context->job, context->cancelled);
            } else {
                logMessage(LogLevel::Error, "PoolJobContext: execute job failed due to missing job. \n");
            }
            lk.lock();
            busy_ -= 1;
            wakeUp_.notify_all();
            context.reset();
        }
        // Shrinking a target from 4 to 2 with 4 live: each worker that sees live > target leaves
        // and lowers live, so exactly two exit.
        if (liveThreads_ > targetThreads_) {
            break;
        }
    }
    liveThreads_ -= 1;
    wakeUp_.notify_all();
}

// Acts only from a target of 0, using configuredThreads_, and returns once every worker is up or a
// spawn failure has lowered the target.
void ExecutorPool::activate() {
    std::unique_lock lk(lock_);
    if (targetThreads_ != 0) {
        return;
    }
    targetThreads_ = configuredThreads_;
    try {
        _spawnWorker();
    } catch (...) {
        targetThreads_ = 0;
        throw;
    }
    wakeUp_.wait(lk, [&] { return liveThreads_ >= targetThreads_; });
}

void ExecutorPool::start() {
    std::lock_guard guard(lock_);
    started_ = true;
    wakeUp_.notify_all();
}

// Returns once nothing is pending or running, or once no worker is left, so a flush on an inactive
// pool runs nothing.
void ExecutorPool::flush(bool cancel) {
    std::unique_lock lk(lock_);
    if (cancel) {
        for (auto& context : pending_) {
            context->cancelled = true;
        }
    }
    // Counting flushes instead of switching `started` on and back off keeps a
    // start() or stop() made meanwhile from being undone.
    flushes_ += 1;
    wakeUp_.notify_all();
    wakeUp_.wait(lk, [&] { return (pending_.empty() && busy_ == 0) || liveThreads_ == 0; });
    flushes_ -= 1;
    wakeUp_.notify_all();
}

// Jobs stay pending and the threads stay alive; this only waits for running jobs to finish.
void ExecutorPool::stop() {
    std::unique_lock lk(lock_);
    started_ = false;
    wakeUp_.notify_all();
    wakeUp_.wait(lk, [&] { return busy_ == 0; });
}

// Waits until every worker has exited; pending jobs are left in place.
void ExecutorPool::deactivate() {
    std::unique_lock lk(lock_);
    targetThreads_ = 0;
    started_ = false;
    wakeUp_.notify_all();
    wakeUp_.wait(lk, [&] { return liveThreads_ == 0; });
}

void ExecutorPool::enqueue(std::unique_ptr<Job> job) {
    auto context = std::make_unique<PoolJobContext>(queue_, std::move(job));
    std::lock_guard guard(lock_);
    pending_.push_back(std::move(context));
    wakeUp_.notify_all();
}

std::uint64_t ExecutorPool::pendingJobs() {
    std::lock_guard guard(lock_);
    return pending_.size();
}

std::uint64_t ExecutorPool::runningJobs() {
    return busy_;
}

// While the pool is inactive only configuredThreads_ changes. While it is active, one worker is
// spawned and the rest follow in chain; a lower value lets excess workers exit after the notify. A
// spawn failure propagates to the caller.
void ExecutorPool::setMaxThreads(std::uint64_t count) {
    if (count == 0) {
        return;
    }
    std::lock_guard guard(lock_);
    configuredThreads_ = count;
    if (targetThreads_ != 0) {
        targetThreads_ = count;
        wakeUp_.notify_all();
        _spawnWorker();
    }
}

void ExecutorPool::setName(const char* name) {
    ExecutorBase::setName(name);
    std::lock_guard guard(lock_);
    wakeUp_.notify_all();
}

}  // namespace quor::concurrent::impl
