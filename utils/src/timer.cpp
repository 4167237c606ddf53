#include "utils/timer.h"

#include <atomic>
#include <condition_variable>
#include <limits>
#include <thread>

#include "utils/threading.h"

namespace utils::timer {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<std::uint64_t> nextTimerId{1};

// The timer whose thread this is (0 on every other thread).
thread_local std::uint64_t tlTimerId = 0;

}  // namespace

// One run of a timer: its settings and, once launched, its thread. The thread
// keeps the record alive through its own shared pointer, so a record outlives
// the timer object when the thread was let go from inside its own callback.
class Timer::Impl {
public:
    Impl(std::uint64_t timerId, std::chrono::milliseconds interval, std::function<void()> callback,
         std::string name, bool singleShot)
        : timerId_(timerId),
          pending_(singleShot ? 0 : -1),
          interval_(interval),
          callback_(std::move(callback)),
          name_(std::move(name)) {}

    static std::shared_ptr<Impl> create(std::uint64_t timerId, std::chrono::milliseconds interval,
                                        std::function<void()> callback, std::string name, bool singleShot) {
        auto impl = std::make_shared<Impl>(timerId, interval, std::move(callback), std::move(name), singleShot);
        impl->self_ = impl;
        return impl;
    }

    // A record with the same settings, not started.
    std::shared_ptr<Impl> freshCopy() const {
        return create(timerId_, interval_, callback_, name_, isSingleShot());
    }

    bool isSingleShot() const { return pending_.load() >= 0; }
    bool launched() const { return thread_.joinable(); }
    bool ownedByCallingThread() const { return launched() && threadId_ == std::this_thread::get_id(); }
    bool isRunning() const { return running_.load(); }

    std::int32_t pending() const { return pending_.load(); }
    void setPending(std::int32_t pending) { pending_.store(pending); }
    // One more tick for a single-shot record; nothing for a periodic one.
    void addTick() {
        if (isSingleShot()) pending_.fetch_add(1);
    }

    void setInterval(std::chrono::milliseconds interval) {
        if (interval.count() != 0) interval_ = interval;
    }

    // Called under the timer's mutex, on a record that was never launched.
    void launch() {
        {
            std::lock_guard lock(mutex_);
            active_ = true;
        }
        // Set before the thread exists: a short single-shot run may end before
        // this function returns, and its end must not be overwritten.
        running_.store(true);
        try {
            thread_ = std::thread(&Impl::run, self_.lock());
        } catch (...) {
            running_.store(false);
            std::lock_guard lock(mutex_);
            active_ = false;
            throw;
        }
        threadId_ = thread_.get_id();
    }

    // Tells the thread to end after its current wait or tick.
    void signalStop() {
        {
            std::lock_guard lock(mutex_);
            active_ = false;
        }
        wake_.notify_all();
    }

    // Only the one who took the record out of the timer calls this.
    void joinOrDetach() {
        if (!thread_.joinable()) return;
        if (thread_.get_id() == std::this_thread::get_id()) {
            thread_.detach();  // destroyed from its own callback: the thread ends by itself
        } else {
            thread_.join();
        }
    }

private:
    static void run(std::shared_ptr<Impl> self) {
        tlTimerId = self->timerId_;
        threading::setCurrentThreadName(self->name_);
        while (self->waitForTick()) {
            if (self->callback_) self->callback_();
            std::int32_t pending = self->pending_.load();
            if (pending > 0) pending = self->pending_.fetch_sub(1) - 1;
            if (pending == 0) break;
        }
        self->running_.store(false);
    }

    // Waits one interval; false when the record was stopped meanwhile.
    bool waitForTick() {
        std::unique_lock lock(mutex_);
        if (!active_) return false;
        const auto now = Clock::now();
        const auto stopped = [this] { return !active_; };
        if (interval_.count() <= 0) {
            // Due at once.
        } else if (interval_ >= std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - now)) {
            wake_.wait(lock, stopped);  // beyond the clock's range: only a stop ends the wait
        } else {
            wake_.wait_until(lock, now + interval_, stopped);
        }
        return active_;
    }

    const std::uint64_t timerId_;
    std::weak_ptr<Impl> self_;
    std::atomic<bool> running_{false};
    std::atomic<std::int32_t> pending_;  // -1: periodic; else ticks still to deliver
    std::thread thread_;
    std::thread::id threadId_;
    std::chrono::milliseconds interval_;
    const std::function<void()> callback_;
    const std::string name_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool active_ = false;  // guarded by mutex_
};

Timer::Timer(std::chrono::milliseconds interval, std::function<void()> callback, std::string name, bool startNow,
             bool singleShot)
    : id_(nextTimerId.fetch_add(1)),
      impl_(Impl::create(id_, interval, std::move(callback), std::move(name), singleShot)) {
    if (startNow) start();
}

Timer::~Timer() {
    std::vector<std::shared_ptr<Impl>> records;
    {
        std::lock_guard lock(mutex_);
        records.swap(retired_);
        if (impl_) {
            impl_->signalStop();
            records.push_back(std::move(impl_));
        }
        impl_.reset();  // from here on start, stop and isRunning do nothing
    }
    for (const auto& record : records) record->joinOrDetach();
}

bool Timer::onOwnThread() const {
    return tlTimerId == id_;
}

void Timer::collectFinished(std::vector<std::shared_ptr<Impl>>& toJoin) {
    for (auto it = retired_.begin(); it != retired_.end();) {
        if (!(*it)->isRunning() && !(*it)->ownedByCallingThread()) {
            toJoin.push_back(std::move(*it));
            it = retired_.erase(it);
        } else {
            ++it;
        }
    }
}

void Timer::start(std::chrono::milliseconds interval) {
    std::shared_ptr<Impl> previous;
    std::shared_ptr<Impl> next;
    std::vector<std::shared_ptr<Impl>> toJoin;
    {
        std::unique_lock lock(mutex_);
        // Another start is waiting for the earlier threads: this one goes
        // after it, or the two runs could tick side by side.
        if (!onOwnThread()) startJoined_.wait(lock, [this] { return startsJoining_ == 0; });
        if (!impl_) return;
        if (impl_->ownedByCallingThread()) {
            // From inside the callback: a single-shot timer delivers one more
            // tick after this one; a periodic timer goes on as it is.
            impl_->addTick();
            return;
        }
        if (onOwnThread()) {
            // One of this timer's earlier threads (its callback stopped the
            // timer first). It must not wait for another of the timer's
            // threads: a running record is handed over to be joined later.
            if (impl_->launched()) {
                const std::shared_ptr<Impl> old = impl_;
                impl_ = old->freshCopy();
                impl_->setPending(old->isSingleShot() ? old->pending() + 1 : -1);
                old->signalStop();
                retired_.push_back(old);
            } else {
                impl_->addTick();
            }
            impl_->setInterval(interval);
            impl_->launch();
            collectFinished(toJoin);
        } else {
            if (impl_->launched()) {
                previous = impl_;
                impl_ = previous->freshCopy();
                previous->signalStop();
                retired_.push_back(previous);
            } else {
                impl_->addTick();
            }
            impl_->setInterval(interval);
            if (retired_.empty()) {
                impl_->launch();
                return;
            }
            next = impl_;
            toJoin.swap(retired_);
            ++startsJoining_;
        }
    }
    if (!next) {
        for (const auto& record : toJoin) record->joinOrDetach();
        return;
    }
    // Earlier threads, a tick in progress included, end before the new one
    // starts, so that no two ticks of this timer overlap; the timer's mutex
    // stays free for their callbacks meanwhile. A stop from another thread
    // meanwhile cancels this start and waits for these joins.
    try {
        for (const auto& record : toJoin) record->joinOrDetach();
    } catch (...) {
        std::lock_guard lock(mutex_);
        --startsJoining_;
        startJoined_.notify_all();
        throw;
    }

    std::lock_guard lock(mutex_);
    --startsJoining_;
    startJoined_.notify_all();
    if (impl_ != next || next->launched()) return;  // a later start or stop came first
    if (previous && previous->isSingleShot()) {
        // The ticks the stopped run had not delivered, and this start's one.
        next->setPending(previous->pending() + 1);
    }
    next->launch();
}

void Timer::stop() {
    std::vector<std::shared_ptr<Impl>> toJoin;
    const bool fromOwnThread = onOwnThread();
    {
        std::lock_guard lock(mutex_);
        if (!impl_) return;
        if (impl_->launched()) {
            const std::shared_ptr<Impl> old = impl_;
            impl_ = old->freshCopy();
            old->signalStop();
            retired_.push_back(old);
        } else if (startsJoining_ > 0) {
            // A start from another thread is still waiting for the earlier
            // threads to end: replacing the record it would launch cancels it.
            impl_ = impl_->freshCopy();
        }
        if (fromOwnThread) {
            // From a callback: its thread ends by itself after the tick.
            collectFinished(toJoin);
        } else {
            toJoin.swap(retired_);
        }
    }
    for (const auto& record : toJoin) record->joinOrDetach();
    if (fromOwnThread) return;
    // The threads such a start is joining are waited for as well: once this
    // returns, no tick is in progress and none is coming.
    std::unique_lock lock(mutex_);
    startJoined_.wait(lock, [this] { return startsJoining_ == 0; });
}

bool Timer::isRunning() const {
    std::lock_guard lock(mutex_);
    return impl_ && impl_->isRunning();
}

Periodic::Periodic(std::chrono::milliseconds interval, std::function<void()> callback, const std::string& name,
                   bool startNow)
    : Timer(interval, std::move(callback), "(Periodic Timer) " + name, startNow, false) {}

SingleShotTimer::SingleShotTimer(std::chrono::milliseconds interval, std::function<void()> callback,
                                 const std::string& name, bool startNow)
    : Timer(interval, std::move(callback), "(Single Shot Timer) " + name, startNow, true) {}

Countdown::Countdown(std::function<void()> callback, std::string name)
    : callback_(std::move(callback)), name_(std::move(name)) {}

Countdown::~Countdown() = default;

void Countdown::start(std::uint64_t seconds) {
    if (timer_ && timer_->isRunning()) return;
    // Durations too long for the clock wait until stopped, never wrap around.
    constexpr std::uint64_t kMaxSeconds = std::numeric_limits<std::chrono::milliseconds::rep>::max() / 1000;
    const std::chrono::milliseconds interval =
        seconds > kMaxSeconds ? std::chrono::milliseconds::max()
                              : std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(seconds) * 1000);
    auto next = std::make_unique<SingleShotTimer>(interval, callback_, name_, true);
    timer_ = std::move(next);
    start_ = Clock::now();
}

void Countdown::restart(std::uint64_t seconds) {
    stop();
    start(seconds);
}

void Countdown::stop() {
    if (timer_ && timer_->isRunning()) timer_->stop();
}

std::uint64_t Countdown::elapsedSeconds() const {
    if (!timer_ || !timer_->isRunning()) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start_).count());
}

}  // namespace utils::timer
