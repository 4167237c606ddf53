#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <queue>
#include <string>
#include <vector>

#include "quor/concurrent/job.h"
#include "quor/concurrent/job_queue_impl.h"
#include "quor/concurrent/timer.h"

namespace quor::concurrent {

// What the users of the shared "background" queue call.
class JobQueue {
public:
    virtual ~JobQueue() = default;

    // Runs `job` once on a queue thread after `delay` (0 or less: at once),
    // passing cancelled = false; when the queue ends before the job is due,
    // the job is called once with cancelled = true instead. Returns the job's
    // name (the given one, or "?<id>?" for an empty name), or an empty string
    // when the job was refused (the queue's job limit is reached).
    virtual std::string asyncAfter(std::chrono::milliseconds delay, std::function<void(bool)> job,
                                   std::string name) = 0;
};

// A job queue on a thread pool, a heap of delayed jobs and a single-shot timer
// that releases due jobs to the pool.
class DpQueueImpl {
public:
    // A started queue of `threads` workers (clamped to 1..8) named
    // <name>-<number>, with room for `jobLimit` waiting jobs.
    static std::shared_ptr<DpQueueImpl> create(const std::string& name, std::uint64_t threads, std::uint64_t jobLimit);

    // Waits for a timer firing in progress, calls every delayed job that is
    // not yet due with cancelled = true (on the destroying thread), runs the
    // jobs waiting in the pool with cancelled = true, waits for running jobs
    // and ends the workers. When the last reference goes on one of the
    // queue's workers, a thread of its own does all this instead.
    ~DpQueueImpl();

    DpQueueImpl(const DpQueueImpl&) = delete;
    DpQueueImpl& operator=(const DpQueueImpl&) = delete;

    std::string asyncAfter(std::chrono::milliseconds delay, std::function<void(bool)> job, const std::string& name);

    // Waits until every delayed job has been released to the pool, then until
    // the pool has run what it holds. Must not be called from a job.
    void flush();

private:
    struct LaterFirst {
        bool operator()(const DelayedJob& a, const DelayedJob& b) const { return a.dueTime() > b.dueTime(); }
    };

    DpQueueImpl();
    // The deleter of the queue's shared pointer.
    static void destroy(DpQueueImpl* queue) noexcept;
    void onTimer();

    impl::JobQueueImpl jobQueue_;
    Timer timer_;
    std::priority_queue<DelayedJob, std::vector<DelayedJob>, LaterFirst> delayedJobs_;
    std::mutex lock_;
    std::condition_variable timerFired_;
    bool closing_ = false;  // guarded by lock_
    // A firing left delayed jobs but could not arm the timer for them
    // (guarded by lock_).
    bool timerUnarmed_ = false;
};

class DpQueue : public JobQueue, public std::enable_shared_from_this<DpQueue> {
public:
    explicit DpQueue(std::shared_ptr<DpQueueImpl> impl);

    std::string asyncAfter(std::chrono::milliseconds delay, std::function<void(bool)> job,
                           std::string name) override;

    const std::shared_ptr<DpQueueImpl>& impl() const noexcept { return impl_; }

private:
    std::shared_ptr<DpQueueImpl> impl_;
};

// The process-wide "background" queue: 8 workers named background-0 ..
// background-7, room for 100000 waiting jobs.
//
// Every user calls dpStartup() once when it starts and dpShutdown() once when
// it goes away. The queue is created by the first dpStartup() and lives until
// the last of its users has called dpShutdown(), so one user going away never
// ends the queue for another. With `drain`, dpShutdown() first waits until
// the delayed jobs have been released and the queue has run its jobs. A
// dpShutdown() without a matching dpStartup() writes
// "dpShutdown : No background queue to reset." at level Error.
//
// Jobs of the queue must not call these functions while a dpShutdown() may
// be in progress: the shutdown waits for them.
void dpStartup();
std::shared_ptr<DpQueue> dpGet();
void dpShutdown(bool drain);

// dpGet()->asyncAfter(...) when the queue exists; otherwise schedules nothing
// and returns an empty string.
std::string dpAsyncAfter(std::chrono::milliseconds delay, std::function<void(bool)> job, std::string name);

}  // namespace quor::concurrent
