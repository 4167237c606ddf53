/*
 * Runs a one-shot timer: each start launches a thread that waits out the delay and then calls the
 * callback unless stopped first. The state for one run lives in a TimerImpl shared with that
 * thread. Stopping swaps in a fresh impl, keeping the callback, and shuts the old one down on its
 * own. stopWithoutWaiting parks unfinished impls in setAside_, which reap() and stop() join later.
 */
#include "quor/concurrent/timer.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <condition_variable>
#include <stdexcept>
#include <thread>
#include <utility>

#include "quor/concurrent/logger.h"

namespace quor::concurrent {

class Timer::TimerImpl : public std::enable_shared_from_this<Timer::TimerImpl> {
public:
    std::unique_ptr<std::thread> thread;
    std::function<void()> callback;
    std::mutex lock;
    std::condition_variable wakeUp;
    // True from start() until shutDown(); the thread reads it as its cancel signal.
    std::atomic<bool> running{false};
    // Set as the thread's last step: joining it from then on cannot block.
    std::atomic<bool> finished{false};

    void runThread(std::chrono::milliseconds delay);
};

void Timer::TimerImpl::runThread(std::chrono::milliseconds delay) {
    // Setting the flag in a destructor covers every exit, including the early return.
    struct MarkFinished {
        std::atomic<bool>& flag;
        ~MarkFinished() { flag = true; }
    } markFinished{finished};
    using Clock = std::chrono::steady_clock;
    {
        std::unique_lock lk(lock);
        const Clock::time_point now = Clock::now();
        Clock::time_point deadline = now;
        // A delay of 0 or less leaves the deadline at now, so the callback runs at once. A delay
        // too large for the clock clamps to the maximum, which means waiting until stopped.
        if (delay.count() > 0) {
            const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now);
            deadline = delay < room ? now + delay : Clock::time_point::max();
        }
        // The loop re-checks after spurious wake-ups and after a stop's notify.
        while (running && Clock::now() < deadline) {
            if (deadline == Clock::time_point::max()) {
                wakeUp.wait(lk);
            } else {
                wakeUp.wait_until(lk, deadline);
            }
        }
    }
    // running is read after the lock is released, so a stop from here on does not prevent the
    // callback.
    if (!running) {
        return;
    }
    try {
        if (callback) {
            callback();
        }
    } catch (const std::exception& e) {
        // Nothing above this thread could handle it; it must not end the process.
        impl::logMessage(LogLevel::Error, "Timer: callback failed (%s)", e.what());
    } catch (...) {
        impl::logMessage(LogLevel::Error, "Timer: callback failed with an exception of unknown type");
    }
}

Timer::Timer() : impl_(std::make_shared<TimerImpl>()) {}

Timer::~Timer() {
    stop();
}

void Timer::setCallback(std::function<void()> callback) {
    std::lock_guard guard(lock_);
    impl_->callback = std::move(callback);
}

// A second start() throws until stop() installs a fresh impl.
void Timer::start(std::chrono::milliseconds delay) {
    std::lock_guard guard(lock_);
    if (impl_->thread) {
        throw std::runtime_error("Timer already started");
    }
    // The impl's lock is held until the thread object is stored, so the new
    // thread (which takes that lock first) always sees it.
    std::lock_guard implGuard(impl_->lock);
    impl_->running = true;
    // The thread holds its own reference, so the impl outlives being swapped out of the Timer.
    std::shared_ptr<TimerImpl> self = impl_;
    try {
        impl_->thread = std::make_unique<std::thread>([self, delay] { self->runThread(delay); });
    } catch (...) {
        impl_->running = false;
        throw;
    }
}

// running is cleared under the impl's lock, so the waiting thread cannot miss it between its check
// and its wait.
void Timer::shutDown(const std::shared_ptr<TimerImpl>& old, bool wait) {
    {
        std::lock_guard guard(old->lock);
        old->running = false;
    }
    old->wakeUp.notify_all();
    if (!wait || !old->thread || !old->thread->joinable()) {
        return;
    }
    if (old->thread->get_id() == std::this_thread::get_id()) {
        old->thread->detach();  // stopped from inside its own callback
    } else {
        old->thread->join();
    }
}

// lock_ is released before the joins, so a callback that calls back into this Timer does not block
// on lock_ while stop() waits for it.
void Timer::stop() {
    std::shared_ptr<TimerImpl> old;
    std::vector<std::shared_ptr<TimerImpl>> setAside;
    {
        std::lock_guard guard(lock_);
        old = std::exchange(impl_, std::make_shared<TimerImpl>());
        impl_->callback = old->callback;
        setAside.swap(setAside_);
    }
    shutDown(old, true);
    for (const auto& impl : setAside) {
        shutDown(impl, true);
    }
}

void Timer::stopWithoutWaiting() {
    std::shared_ptr<TimerImpl> old;
    {
        std::lock_guard guard(lock_);
        old = std::exchange(impl_, std::make_shared<TimerImpl>());
        impl_->callback = old->callback;
    }
    shutDown(old, false);
    // Even the calling thread's own timer is set aside rather than let go, so
    // that every timer thread is joined by someone and none outlives the timer.
    if (old->thread && old->thread->joinable()) {
        std::lock_guard guard(lock_);
        setAside_.push_back(std::move(old));
    }
}

// partition puts unfinished impls first; the finished ones are moved out and joined outside lock_.
void Timer::reap() {
    std::vector<std::shared_ptr<TimerImpl>> done;
    {
        std::lock_guard guard(lock_);
        auto unfinished = std::partition(setAside_.begin(), setAside_.end(),
                                         [](const std::shared_ptr<TimerImpl>& impl) { return !impl->finished; });
        done.assign(std::make_move_iterator(unfinished), std::make_move_iterator(setAside_.end()));
        setAside_.erase(unfinished, setAside_.end());
    }
    for (const auto& impl : done) {
        shutDown(impl, true);
    }
}

}  // namespace quor::concurrent
