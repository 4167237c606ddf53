/*
 * Fronts one executor, pool or async. It checks the lifecycle flags (activated, started, flushing)
 * under stateLock_, enforces the limits and forwards calls to the executor. Jobs enqueued during a
 * flush are held aside and handed over when it ends. Executor threads call back into executeJob.
 * Failures become CrashInfo records under failureLock_, and these are delivered to the failure
 * handler when the queue stops.
 */
#include "quor/concurrent/job_queue_impl.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "quor/concurrent/concurrent_exception.h"
#include "quor/concurrent/executor.h"
#include "quor/concurrent/logger.h"

namespace quor::concurrent::impl {

namespace {

constexpr std::uint64_t kMaxLimit = 4294967295ULL;
constexpr std::uint64_t kMaxThreads = 100;

}  // namespace

// Default is stored as Pool, so backend_ names the executor actually built; Started activates and
// then starts.
JobQueueImpl::JobQueueImpl(StartupState startupState, ExecutorBackend executorBackend)
    : backend_(executorBackend) {
    switch (executorBackend) {
    case ExecutorBackend::Default:
    case ExecutorBackend::Pool:
        backend_ = ExecutorBackend::Pool;
        executor_ = std::make_unique<ExecutorPool>(this);
        break;
    case ExecutorBackend::Async:
        executor_ = std::make_unique<ExecutorAsync>(this);
        break;
    default:
        throw std::invalid_argument("JobQueue constructor: Invalid `executorBackend` argument!");
    }

    switch (startupState) {
    case StartupState::Created:
        break;
    case StartupState::Activated:
        activate();
        break;
    case StartupState::Started:
        activate();
        start();
        break;
    default:
        throw std::invalid_argument("JobQueue constructor: Invalid `startupState` argument!");
    }
}

// stop() drains the executor and reports failures while the executor still exists.
JobQueueImpl::~JobQueueImpl() {
    stop();
    executor_.reset();
}

void JobQueueImpl::activate() {
    std::lock_guard guard(stateLock_);
    if (activated_) {
        throw ConcurrentException("Not allowed to `activate()` a JobQueue that is already activated.");
    }
    // The thread limit is applied before activation so the pool spawns the configured count.
    executor_->setMaxThreads(threadsLimit_);
    executor_->activate();
    activated_ = true;
}

void JobQueueImpl::start() {
    std::lock_guard guard(stateLock_);
    if (!activated_) {
        throw ConcurrentException("Not allowed to 'start()' a JobQueue that is not activated.");
    }
    if (started_) {
        throw ConcurrentException("Not allowed to 'start()' a JobQueue that is already started.");
    }
    started_ = true;
    executor_->start();
}

// Counts pending, held and reserved jobs but not running ones. With a limit of 10 and 6 pending, 2
// held and 2 reserved this gives 10, and enqueue throws.
std::uint64_t JobQueueImpl::waitingJobs() const {
    return executor_->pendingJobs() + heldJobs_.size() + reservedDelayedJobSlots_;
}

void JobQueueImpl::enqueue(std::unique_ptr<Job> job) {
    std::lock_guard guard(stateLock_);
    if (!activated_) {
        throw ConcurrentException("Not allowed to `enqueue()` on a JobQueue that is not activated.");
    }
    if (enqueuedJobsLimit_ <= waitingJobs()) {
        throw ConcurrentException("Failed to enqueue job, as enqueuedJobs list exceeded its limit.");
    }
    if (flushing_) {
        heldJobs_.push_back(std::move(job));
    } else {
        executor_->enqueue(std::move(job));
    }
}

// stateLock_ is released during the executor flush, so jobs may still enqueue meanwhile; they are
// held and handed over afterwards, not waited for by this flush.
void JobQueueImpl::flush() {
    {
        std::lock_guard guard(stateLock_);
        if (!activated_) {
            throw ConcurrentException("Not allowed to 'flush()' a JobQueue that is not activated.");
        }
        if (flushing_) {
            throw ConcurrentException("Not allowed to 'flush()' a JobQueue that is being flushed.");
        }
        flushing_ = true;
    }
    // Whatever the flush's outcome, the jobs held meanwhile go on to the executor.
    auto endFlush = [this] {
        std::lock_guard guard(stateLock_);
        flushing_ = false;
        while (!heldJobs_.empty()) {
            executor_->enqueue(std::move(heldJobs_.front()));
            heldJobs_.pop_front();
        }
    };
    try {
        executor_->flush(false);
    } catch (...) {
        endFlush();
        throw;
    }
    endFlush();
}

// Clearing the flags first makes later enqueue and flush calls throw. Remaining jobs then run with
// cancelled set, the executor deactivates and failures are reported; calling it again does not
// throw.
void JobQueueImpl::stop() {
    {
        std::lock_guard guard(stateLock_);
        activated_ = false;
        started_ = false;
    }
    executor_->stop();
    executor_->flush(true);
    executor_->deactivate();
    reportFailures();
}

// EnqueuedJobs needs at least 1. CrashInfos may be 0, which keeps no records. Threads goes to the
// executor at once and must be between 1 and 100.
void JobQueueImpl::setLimit(LimitType type, std::uint64_t value) {
    switch (type) {
    case LimitType::EnqueuedJobs:
        if (value >= 1 && value <= kMaxLimit) {
            enqueuedJobsLimit_ = value;
            return;
        }
        break;
    case LimitType::CrashInfos:
        if (value <= kMaxLimit) {
            crashInfosLimit_ = value;
            return;
        }
        break;
    case LimitType::Threads:
        if (value >= 1 && value <= kMaxThreads) {
            threadsLimit_ = value;
            executor_->setMaxThreads(value);
            return;
        }
        break;
    }
    throw ConcurrentException("Invoked 'setLimit()' with unknown limit type or limit out of range!");
}

void JobQueueImpl::setName(const char* name) {
    executor_->setName(name);
}

// A reserved slot counts against the enqueue limit until it is released.
void JobQueueImpl::reserveDelayedJobSlot() {
    std::lock_guard guard(stateLock_);
    if (enqueuedJobsLimit_ <= waitingJobs()) {
        throw ConcurrentException("Number of enqueuedJobs exceeded its limit - Failed to reserve a slot for delay job.");
    }
    reservedDelayedJobSlots_ += 1;
}

void JobQueueImpl::releaseDelayedJobSlot() {
    std::lock_guard guard(stateLock_);
    if (reservedDelayedJobSlots_ == 0) {
        throw ConcurrentException("Attempting to release a delayed job when the count is already zero.");
    }
    reservedDelayedJobSlots_ -= 1;
}

void JobQueueImpl::setFailureHandler(FailureHandler handler) {
    std::lock_guard guard(failureLock_);
    failureHandler_ = std::move(handler);
}

bool JobQueueImpl::isOwnThread() const {
    return executorQueueOfThisThread() == this;
}

// On success the job is destroyed on this thread right after it runs. On failure it is logged, and
// it is kept in a record only while a handler is installed and the record count is below
// crashInfosLimit_.
void JobQueueImpl::executeJob(std::unique_ptr<Job>& job, bool cancelled) {
    if (!job) {
        return;
    }
    const std::uint64_t id = job->id();
    std::string name = job->name();
    std::exception_ptr error;
    try {
        job->run(cancelled);
        job.reset();
        return;
    } catch (const std::exception& e) {
        error = std::current_exception();
        logMessage(LogLevel::Error, "JobQueue: job '%s' (id %llu) failed: %s", name.c_str(),
                   static_cast<unsigned long long>(id), e.what());
    } catch (...) {
        error = std::current_exception();
        logMessage(LogLevel::Error, "JobQueue: job '%s' (id %llu) failed with an exception of unknown type",
                   name.c_str(), static_cast<unsigned long long>(id));
    }

    // A failure record is kept only for an installed handler.
    try {
        std::lock_guard guard(failureLock_);
        if (failureHandler_ && failures_.size() < crashInfosLimit_) {
            // The job moves into the record so the handler can inspect it.
            failures_.push_back(std::make_unique<CrashInfo>(std::move(job), id, std::move(name), std::move(error)));
        }
    } catch (...) {
        // Keeping the record failed (memory); the failure is already written.
    }
    job.reset();
}

// The records are swapped out under failureLock_, so the handler runs without that lock and new
// failures go to a fresh deque. Each stored exception is rethrown to recover it as a
// std::exception, and the handler runs while stateLock_ is held.
void JobQueueImpl::reportFailures() {
    std::deque<std::unique_ptr<CrashInfo>> records;
    FailureHandler handler;
    {
        std::lock_guard guard(failureLock_);
        records.swap(failures_);
        handler = failureHandler_;
    }
    for (auto& record : records) {
        try {
            std::rethrow_exception(record->exception);
        } catch (const std::exception& e) {
            if (handler) {
                std::lock_guard guard(stateLock_);
                try {
                    handler(*record, e);
                } catch (...) {
                    logMessage(LogLevel::Error, "JobQueue: failure handler threw for job '%s'",
                               record->jobName.c_str());
                }
            }
        } catch (...) {
            // Not a std::exception: nothing to hand over; it was written when it happened.
        }
        record.reset();
    }
}

}  // namespace quor::concurrent::impl
