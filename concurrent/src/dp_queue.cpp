#include "quor/concurrent/dp_queue.h"

#include <algorithm>
#include <exception>
#include <limits>
#include <thread>
#include <utility>

#include "quor/concurrent/logger.h"

namespace quor::concurrent {

namespace {

std::int64_t monotonicNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// now + delay, saturated at the ends of the 64-bit range.
std::int64_t dueTimeAfter(std::int64_t now, std::chrono::milliseconds delay) {
    std::int64_t delayNs = 0;
    std::int64_t due = 0;
    if (__builtin_mul_overflow(static_cast<std::int64_t>(delay.count()), std::int64_t{1000000}, &delayNs) ||
        __builtin_add_overflow(now, delayNs, &due)) {
        return delay.count() > 0 ? std::numeric_limits<std::int64_t>::max()
                                 : std::numeric_limits<std::int64_t>::min();
    }
    return due;
}

// The wait from `now` until `due`, truncated to whole milliseconds; 0 when due.
std::chrono::milliseconds delayUntil(std::int64_t due, std::int64_t now) {
    return due <= now ? std::chrono::milliseconds(0) : std::chrono::milliseconds((due - now) / 1000000);
}

}  // namespace

DpQueueImpl::DpQueueImpl() : jobQueue_(StartupState::Created, ExecutorBackend::Pool) {}

std::shared_ptr<DpQueueImpl> DpQueueImpl::create(const std::string& name, std::uint64_t threads,
                                                 std::uint64_t jobLimit) {
    std::shared_ptr<DpQueueImpl> queue(new DpQueueImpl(), &DpQueueImpl::destroy);
    queue->jobQueue_.setName(name.c_str());
    queue->jobQueue_.setLimit(LimitType::Threads, std::clamp<std::uint64_t>(threads, 1, 8));
    queue->jobQueue_.setLimit(LimitType::EnqueuedJobs, jobLimit);
    queue->jobQueue_.activate();
    queue->jobQueue_.start();

    // The timer holds no reference: it never keeps the queue alive, and the
    // queue always ends on the thread that lets go of it last, which waits for
    // a firing in progress (see the destructor).
    DpQueueImpl* self = queue.get();
    queue->timer_.setCallback([self] { self->onTimer(); });
    return queue;
}

void DpQueueImpl::destroy(DpQueueImpl* queue) noexcept {
    if (!queue->jobQueue_.isOwnThread()) {
        delete queue;
        return;
    }
    // The last reference went on one of the queue's own workers (a job, or
    // what a job held): ending the queue here would wait for this very worker
    // for ever. A thread of its own ends it once this worker is done.
    try {
        std::thread([queue] { delete queue; }).detach();
    } catch (const std::exception& e) {
        impl::logMessage(LogLevel::Error, "DpQueueImpl: the queue cannot be ended from its own worker (%s)",
                         e.what());
    }
}

DpQueueImpl::~DpQueueImpl() {
    {
        std::lock_guard guard(lock_);
        closing_ = true;  // a firing from now on finds nothing to do and arms nothing
    }
    timer_.stop();  // every timer thread, a firing in progress included, has ended
    while (!delayedJobs_.empty()) {
        DelayedJob job = delayedJobs_.top();
        delayedJobs_.pop();
        try {
            job.run(true);
        } catch (const std::exception& e) {
            impl::logMessage(LogLevel::Error, "DpQueueImpl: cancelled job '%s' failed: %s", job.name().c_str(),
                             e.what());
        } catch (...) {
            impl::logMessage(LogLevel::Error,
                             "DpQueueImpl: cancelled job '%s' failed with an exception of unknown type",
                             job.name().c_str());
        }
    }
    jobQueue_.stop();
}

std::string DpQueueImpl::asyncAfter(std::chrono::milliseconds delay, std::function<void(bool)> job,
                                    const std::string& name) {
    std::string scheduledName;
    {
        std::lock_guard guard(lock_);
        try {
            jobQueue_.reserveDelayedJobSlot();
        } catch (const std::exception& e) {
            impl::logMessage(LogLevel::Error, "DpQueueImpl: asyncAfter function enqueue failed (%s)", e.what());
            return {};
        }

        const std::int64_t now = monotonicNow();
        const std::int64_t due = dueTimeAfter(now, delay);
        const bool rearm = delayedJobs_.empty() || due < delayedJobs_.top().dueTime();
        try {
            DelayedJob delayed(name, due, std::move(job));
            scheduledName = delayed.name();
            delayedJobs_.push(std::move(delayed));
        } catch (...) {
            jobQueue_.releaseDelayedJobSlot();
            throw;
        }
        if (rearm) {
            // A firing may be waiting for this lock right now: waiting for its
            // thread here would never end. Its thread is set aside instead and
            // joined once it has finished; the firing itself still releases
            // whatever is due and re-arms for what remains.
            timer_.stopWithoutWaiting();
            try {
                timer_.start(delay);
            } catch (...) {
                // The new job is the earliest, so it is on top: take it back.
                delayedJobs_.pop();
                jobQueue_.releaseDelayedJobSlot();
                throw;
            }
            timerUnarmed_ = false;
        } else if (timerUnarmed_) {
            // A firing could not arm the timer for the jobs it left behind:
            // arm it now for the earliest of them. The new job is scheduled
            // either way; should arming fail again, the next call tries again.
            timer_.stopWithoutWaiting();
            try {
                timer_.start(delayUntil(delayedJobs_.top().dueTime(), now));
                timerUnarmed_ = false;
            } catch (const std::exception& e) {
                impl::logMessage(LogLevel::Error, "DpQueueImpl: arming the timer failed (%s)", e.what());
            }
        }
    }
    timer_.reap();
    return scheduledName;
}

void DpQueueImpl::onTimer() {
    {
        std::lock_guard guard(lock_);
        if (closing_) {
            return;
        }
        const std::int64_t now = monotonicNow();
        while (!delayedJobs_.empty() && delayedJobs_.top().dueTime() <= now) {
            const DelayedJob& due = delayedJobs_.top();
            try {
                jobQueue_.releaseDelayedJobSlot();
                jobQueue_.enqueue(std::make_unique<impl::LambdaJob>(due.name(), due.callable()));
            } catch (const std::exception& e) {
                impl::logMessage(LogLevel::Error, "DpQueueImpl: releasing delayed job '%s' failed (%s)",
                                 due.name().c_str(), e.what());
            }
            delayedJobs_.pop();
        }
        // This firing's own thread (or, after a re-arm that raced with it,
        // the thread armed since) is set aside: nothing waits under the lock.
        timer_.stopWithoutWaiting();
        if (!delayedJobs_.empty()) {
            try {
                timer_.start(delayUntil(delayedJobs_.top().dueTime(), now));
            } catch (const std::exception& e) {
                // No thread for the timer: the remaining jobs would never be
                // released. The next asyncAfter arms it again.
                impl::logMessage(LogLevel::Error, "DpQueueImpl: arming the timer failed (%s)", e.what());
                timerUnarmed_ = true;
            }
        }
        timerFired_.notify_all();
    }
    timer_.reap();
}

void DpQueueImpl::flush() {
    std::unique_lock lk(lock_);
    timerFired_.wait(lk, [&] { return delayedJobs_.empty(); });
    jobQueue_.flush();
}

DpQueue::DpQueue(std::shared_ptr<DpQueueImpl> impl) : impl_(std::move(impl)) {}

std::string DpQueue::asyncAfter(std::chrono::milliseconds delay, std::function<void(bool)> job, std::string name) {
    return impl_->asyncAfter(delay, std::move(job), name);
}

namespace {

std::mutex moduleLock;
std::shared_ptr<DpQueue> backgroundQueue;  // guarded by moduleLock
std::uint64_t backgroundUsers = 0;         // guarded by moduleLock

}  // namespace

void dpStartup() {
    std::lock_guard guard(moduleLock);
    if (!backgroundQueue) {
        backgroundQueue = std::make_shared<DpQueue>(DpQueueImpl::create("background", 8, 100000));
        backgroundUsers = 0;
    }
    backgroundUsers += 1;
}

std::shared_ptr<DpQueue> dpGet() {
    std::lock_guard guard(moduleLock);
    return backgroundQueue;
}

void dpShutdown(bool drain) {
    std::lock_guard guard(moduleLock);
    if (!backgroundQueue) {
        impl::logMessage(LogLevel::Error, "dpShutdown : No background queue to reset.");
        return;
    }
    if (backgroundUsers > 1) {
        // Other users still rely on the queue: this one only gives up its
        // share. Draining here would hold every other user up under the
        // module lock, for jobs that are not even this user's.
        backgroundUsers -= 1;
        return;
    }
    if (drain) {
        backgroundQueue->impl()->flush();
    }
    backgroundUsers = 0;
    // Destroyed here unless a dpGet() copy still holds it.
    std::shared_ptr<DpQueue> last = std::move(backgroundQueue);
    backgroundQueue.reset();
    last.reset();
}

std::string dpAsyncAfter(std::chrono::milliseconds delay, std::function<void(bool)> job, std::string name) {
    std::shared_ptr<DpQueue> queue = dpGet();
    if (!queue) {
        return {};
    }
    return queue->asyncAfter(delay, std::move(job), std::move(name));
}

}  // namespace quor::concurrent
