/*
 * Runs each job as its own std::async task, with a pump thread that launches pending jobs up to
 * maximum_ and reaps tasks that have ended. Jobs wait in pending_ as AsyncJobContext objects.
 * _tryToRunJob numbers the front one and stores its future in runningTasks_ under that number.
 * When a task ends it pushes its number onto finished_ and notifies wakeUp_; _reapFinished then
 * waits on that future, erases it and lowers running_. All this state is guarded by lock_. flush()
 * pauses the pump and launches jobs from the calling thread, and stop() waits for every running
 * task before joining the pump.
 */
#include <future>
#include <string>
#include <utility>

#include "quor/concurrent/executor.h"
#include "quor/concurrent/job_queue_impl.h"
#include "quor/concurrent/logger.h"

namespace quor::concurrent::impl {

// The id and name are copied here because executeJob resets the job once it has run. A null job
// gives id 0 and an empty name, and execute() then only logs.
AsyncJobContext::AsyncJobContext(ExecutorAsync* owner, JobQueueImpl* jobQueue, std::unique_ptr<Job> ownedJob)
    : executor(owner),
      queue(jobQueue),
      job(std::move(ownedJob)),
      jobId(job ? job->id() : 0),
      jobName(job ? job->name() : std::string()) {}

void AsyncJobContext::execute() {
    // Tags the task's thread with its queue, so isOwnThread() on that queue is true for code the
    // job runs.
    setExecutorQueueOfThisThread(queue);
    {
        // name_ is read under the executor's lock because setName writes it under the same lock; a
        // name "net" with job 7 named "load" gives "net-7-load".
        std::lock_guard guard(executor->lock_);
        if (executor->name_) {
            setThreadName((*executor->name_ + "-" + std::to_string(jobId) + "-" + jobName).c_str());
        }
    }
    if (job) {
        // executeJob takes the job by reference and resets it; the atomic cancelled flag is read
        // once and passed on as a plain bool.
        queue->executeJob(job, cancelled);
    } else {
        logMessage(LogLevel::Error, "AsyncJobContext: execute job failed due to missing job. \n");
    }
    // The finished report is made under lock_, so the reaper sees taskNumber only once the launch
    // that stored its future has released the lock.
    std::lock_guard guard(executor->lock_);
    executor->finished_.push_back(taskNumber);
    executor->wakeUp_.notify_all();
}

ExecutorAsync::ExecutorAsync(JobQueueImpl* queue) : ExecutorBase(queue) {}

ExecutorAsync::~ExecutorAsync() {
    // The queue stops the executor before destroying it; a pump that is still
    // there would otherwise end the process when its thread object goes.
    stop();
}

// Needs lock_ held. With maximum_ 2 and running_ 2 it returns false. The shared_ptr keeps the
// context reachable here after the lambda has taken its copy, which the catch block needs.
bool ExecutorAsync::_tryToRunJob() {
    if (pending_.empty() || running_ >= maximum_) {
        return false;
    }
    std::shared_ptr<AsyncJobContext> context(std::move(pending_.front()));
    pending_.pop_front();
    // The number is set before the launch so the task reports the key its future is stored under.
    context->taskNumber = nextTaskNumber_++;
    running_ += 1;
    try {
        runningTasks_.emplace(context->taskNumber,
                              std::async(std::launch::async, [context] { context->execute(); }));
    } catch (...) {
        // The task never started: put the job back for a later attempt.
        running_ -= 1;
        // The job goes back to the front in a new context, ahead of later jobs, with its cancel
        // flag carried over; the rethrow lets the pump log it and lets flush() pass it on.
        pending_.push_front(std::make_unique<AsyncJobContext>(this, context->queue, std::move(context->job)));
        pending_.front()->cancelled = context->cancelled.load();
        throw;
    }
    // Wakes both the pump and a flush that waits for capacity.
    wakeUp_.notify_all();
    return true;
}

// Needs lock_ held. Waiting under lock_ cannot deadlock, because the task pushed its number while
// holding lock_ and afterwards only releases it. Waiting before erasing means the std::async
// future's destructor has nothing left to block on.
void ExecutorAsync::_reapFinished() {
    while (!finished_.empty()) {
        const std::uint64_t number = finished_.front();
        finished_.pop_front();
        running_ -= 1;
        auto task = runningTasks_.find(number);
        if (task != runningTasks_.end()) {
            // The task has done its work and only returns: this wait is short.
            task->second.wait();
            runningTasks_.erase(task);
        }
    }
}

void ExecutorAsync::_pump() {
    std::unique_lock lk(lock_);
    // Starting one generation behind (0 wraps to the maximum) makes the first pass name the pump
    // if a name is set.
    std::uint64_t seenGeneration = nameGeneration_ - 1;
    for (;;) {
        if (!started_) {
            return;
        }
        _reapFinished();
        // pumping_ is false while a flush launches jobs itself; the pump then only reaps.
        if (pumping_) {
            bool launched = false;
            try {
                launched = _tryToRunJob();
            } catch (const std::exception& e) {
                logMessage(LogLevel::Error, "ExecutorAsync: failed to start a task (%s)", e.what());
            }
            if (launched) {
                continue;
            }
        }
        if (nameGeneration_ != seenGeneration) {
            seenGeneration = nameGeneration_;
            if (name_) {
                setThreadName((*name_ + "-pump").c_str());
            }
        }
        // There is no predicate here: every change that matters notifies, and each wake-up,
        // spurious or not, reruns the whole loop.
        wakeUp_.wait(lk);
    }
}

// The pump starts in start() and ends in stop(), so these have nothing to do.
void ExecutorAsync::activate() {}

void ExecutorAsync::deactivate() {}

void ExecutorAsync::start() {
    std::lock_guard guard(lock_);
    if (started_) {
        return;
    }
    started_ = true;
    pumping_ = true;
    // stop() moves pump_ out, so a start() after a stop() creates a fresh pump thread.
    if (!pump_.joinable()) {
        pump_ = std::thread([this] { _pump(); });
    }
}

// cancel marks jobs that are already pending. The loop drains pending_ from this thread, waiting
// for a free slot at maximum_, and then waits for every task still running; it also works when the
// executor was never started.
void ExecutorAsync::flush(bool cancel) {
    std::unique_lock lk(lock_);
    if (cancel) {
        for (auto& context : pending_) {
            context->cancelled = true;
        }
    }
    // The pump pauses while this thread runs the jobs, and goes on afterwards
    // even when starting a task throws.
    struct PumpPause {
        ExecutorAsync& executor;
        bool paused;
        ~PumpPause() {
            if (paused && executor.started_) {
                executor.pumping_ = true;
                executor.wakeUp_.notify_all();
            }
        }
    } pause{*this, started_};
    if (started_) {
        pumping_ = false;
        wakeUp_.notify_all();
    }
    while (!pending_.empty()) {
        if (_tryToRunJob()) {
            continue;
        }
        _reapFinished();
        // Wakes when a slot is free, when a finished task waits to be reaped, or when pending_ is
        // empty.
        wakeUp_.wait(lk, [&] { return pending_.empty() || running_ < maximum_ || !finished_.empty(); });
        _reapFinished();
    }
    _waitForRunningTasks(lk);
}

void ExecutorAsync::_waitForRunningTasks(std::unique_lock<std::mutex>& lk) {
    // A running pump reaps finished tasks too, so the last one may already be
    // gone when this thread wakes up.
    _reapFinished();
    while (!runningTasks_.empty()) {
        wakeUp_.wait(lk, [&] { return !finished_.empty() || runningTasks_.empty(); });
        _reapFinished();
    }
}

// Jobs still pending stay in pending_. pump_ is moved out under the lock, and lock_ is released
// before the join because the pump needs it to see started_ false and return.
void ExecutorAsync::stop() {
    std::unique_lock lk(lock_);
    started_ = false;
    pumping_ = false;
    wakeUp_.notify_all();
    std::thread pump = std::move(pump_);
    _waitForRunningTasks(lk);
    lk.unlock();
    if (pump.joinable()) {
        pump.join();
    }
}

// The context is built before lock_ is taken. When the executor is not pumping, the job waits for
// start() or flush().
void ExecutorAsync::enqueue(std::unique_ptr<Job> job) {
    auto context = std::make_unique<AsyncJobContext>(this, queue_, std::move(job));
    std::lock_guard guard(lock_);
    pending_.push_back(std::move(context));
    if (pumping_) {
        wakeUp_.notify_all();
    }
}

std::uint64_t ExecutorAsync::pendingJobs() {
    std::lock_guard guard(lock_);
    return pending_.size();
}

std::uint64_t ExecutorAsync::runningJobs() {
    return running_;
}

// Lowering the maximum does not stop running tasks; only later launches are checked against it.
void ExecutorAsync::setMaxThreads(std::uint64_t count) {
    // 0 would leave every job waiting for ever (and a flush with it).
    if (count == 0) {
        return;
    }
    std::lock_guard guard(lock_);
    maximum_ = count;
    if (pumping_) {
        wakeUp_.notify_all();
    }
}

// Bumping the generation and notifying makes the pump rename itself; tasks already running keep
// their names.
void ExecutorAsync::setName(const char* name) {
    ExecutorBase::setName(name);
    std::lock_guard guard(lock_);
    wakeUp_.notify_all();
}

}  // namespace quor::concurrent::impl
