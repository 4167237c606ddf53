/*
 * A fake event loop with a fake clock. Jobs go into a FIFO queue and timers into a map ordered by
 * due time, then id, and a second map from id to due time lets cancellation find an entry. Shared
 * state sits under mutex_, and callbacks run only after it is released, so they may post jobs,
 * start timers or cancel timers themselves. pump runs queued jobs first and takes a timer only
 * when the queue is empty; advance and run differ in how far they let the clock move. close drops
 * everything and turns later posts and timers into no-ops.
 */
#include <thread>

#include "utils/log.h"
#include "xui/event.h"
#include "xui/headless.h"

namespace xui::headless {

namespace {
// A pump that has run this many callbacks without becoming idle is taken to
// be in an endless chain (a job that posts itself); it stops with an error.
constexpr std::size_t kMaxStepsPerPump = 1'000'000;
// The most fake time one run() may move the clock on by itself.
constexpr LoopTime kMaxRunAdvance = std::chrono::hours(24);
}  // namespace

HeadlessLoop::HeadlessLoop() = default;
HeadlessLoop::~HeadlessLoop() = default;

void HeadlessLoop::post(std::function<void()> job) {
    // Empty functions and posts after close are dropped silently; the notify wakes run when it is
    // waiting for work from another thread.
    if (!job) return;
    {
        std::lock_guard lock(mutex_);
        if (closed_) return;
        jobs_.push_back(std::move(job));
    }
    posted_.notify_all();
}

LoopTime HeadlessLoop::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

LoopTimerId HeadlessLoop::startTimer(LoopTime delay, std::function<void()> callback) {
    std::lock_guard lock(mutex_);
    // An id is used up even when the timer is refused, so ids stay unique and a refused id is
    // simply unknown to cancelTimer. A negative delay counts as zero, and timers due at the same
    // time fire in id order, which is start order.
    LoopTimerId id = nextTimer_++;
    if (closed_ || !callback) return id;
    LoopTime due = now_ + std::max(delay, LoopTime(0));
    timers_.emplace(std::make_pair(due, id), std::move(callback));
    timerDue_.emplace(id, due);
    return id;
}

void HeadlessLoop::cancelTimer(LoopTimerId id) {
    // Declared before the lock, so it is destroyed after the lock is released and the callback's
    // captured state is freed outside the mutex. Unknown or already fired ids are ignored.
    std::function<void()> dropped;
    std::lock_guard lock(mutex_);
    auto it = timerDue_.find(id);
    if (it == timerDue_.end()) return;
    auto timer = timers_.find(std::make_pair(it->second, id));
    if (timer != timers_.end()) {
        dropped = std::move(timer->second);
        timers_.erase(timer);
    }
    timerDue_.erase(it);
}

bool HeadlessLoop::runOneJob() {
    std::function<void()> job;
    {
        std::lock_guard lock(mutex_);
        if (jobs_.empty()) return false;
        job = std::move(jobs_.front());
        jobs_.pop_front();
    }
    InvokeGuarded("UI loop job", job);
    return true;
}

// Only the earliest timer fires, and only if it is due at or before upTo; the clock moves forward
// to its due time, never back. Example: clock at 5 ms, earliest timer at 8, upTo 10: the clock
// becomes 8 and the callback runs.
bool HeadlessLoop::runOneDueTimer(LoopTime upTo) {
    std::function<void()> callback;
    {
        std::lock_guard lock(mutex_);
        if (timers_.empty()) return false;
        auto first = timers_.begin();
        if (first->first.first > upTo) return false;
        if (first->first.first > now_) now_ = first->first.first;
        callback = std::move(first->second);
        timerDue_.erase(first->first.second);
        timers_.erase(first);
    }
    InvokeGuarded("UI loop timer", callback);
    return true;
}

// Stops when nothing can run at the current time, when quit_ is set and stopOnQuit is true, or
// after kMaxStepsPerPump callbacks; returns how many ran.
std::size_t HeadlessLoop::pump(bool stopOnQuit) {
    std::size_t steps = 0;
    for (;;) {
        if (stopOnQuit && quit_) break;
        bool ran = runOneJob();
        // Passing now() fires only timers already due, so pump by itself never moves the clock
        // forward.
        if (!ran) ran = runOneDueTimer(now());
        if (!ran) break;
        if (++steps >= kMaxStepsPerPump) {
            QUOR_LOG_ERROR("Headless UI loop: still busy after %zu callbacks; a job keeps posting itself", steps);
            break;
        }
    }
    return steps;
}

std::size_t HeadlessLoop::runUntilIdle() { return pump(false); }

// Timers fire one at a time up to the target, with the queue drained after each, so jobs a timer
// posts run at that timer's time. Example: advance by 100 ms from 0 with timers at 30 and 150: the
// first fires with the clock at 30, the second stays pending, and the clock ends at 100.
void HeadlessLoop::advance(LoopTime delta) {
    LoopTime target = now() + std::max(delta, LoopTime(0));
    pump(false);
    while (runOneDueTimer(target)) pump(false);
    {
        std::lock_guard lock(mutex_);
        if (now_ < target) now_ = target;
    }
    pump(false);
}

std::size_t HeadlessLoop::pendingTimers() const {
    std::lock_guard lock(mutex_);
    return timers_.size();
}

std::size_t HeadlessLoop::pendingJobs() const {
    std::lock_guard lock(mutex_);
    return jobs_.size();
}

void HeadlessLoop::setIdleLimit(std::chrono::milliseconds limit) {
    std::lock_guard lock(mutex_);
    idleLimit_ = limit;
}

// When idle, the clock jumps straight to the next timer without waiting; with no timers it waits
// up to idleLimit_ for another thread to post. It stops on quit, on close, or when the next timer
// lies more than kMaxRunAdvance past the start. quit_ is cleared on entry, so a quit called before
// run does not stop it.
void HeadlessLoop::run() {
    quit_ = false;
    ++running_;
    LoopTime start = now();
    for (;;) {
        pump(true);
        if (quit_) break;
        // Idle: move the clock on to the next timer, else wait for another
        // thread to post.
        std::unique_lock lock(mutex_);
        // A job posted between the pump and taking the lock is caught here; continue also releases
        // the lock as it leaves scope.
        if (!jobs_.empty()) continue;
        if (!timers_.empty()) {
            LoopTime due = timers_.begin()->first.first;
            if (due - start > kMaxRunAdvance) {
                QUOR_LOG_ERROR("Headless UI loop: gave up after a day of fake time without quit");
                break;
            }
            // The next pump then finds this timer due and fires it.
            if (due > now_) now_ = due;
            continue;
        }
        if (closed_) break;
        // The predicate guards against spurious wakeups; false means the limit passed with still
        // nothing to do.
        if (!posted_.wait_for(lock, idleLimit_, [this] { return !jobs_.empty() || !timers_.empty() || closed_; })) {
            QUOR_LOG_ERROR("Headless UI loop: nothing to do for %lld ms and no quit; giving up",
                           static_cast<long long>(idleLimit_.count()));
            break;
        }
    }
    --running_;
    quit_ = false;
}

void HeadlessLoop::quit() { quit_ = true; }

// Jobs and timers are moved out under the lock and destroyed when these locals leave scope after
// it, so their captured state is freed outside the mutex. The notify lets a waiting run see
// closed_ and return.
void HeadlessLoop::close() {
    std::deque<std::function<void()>> jobs;
    std::map<std::pair<LoopTime, LoopTimerId>, std::function<void()>> timers;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        jobs.swap(jobs_);
        timers.swap(timers_);
        timerDue_.clear();
    }
    posted_.notify_all();
}

}  // namespace xui::headless
