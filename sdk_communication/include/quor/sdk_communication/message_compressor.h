#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <queue>
#include <thread>
#include <utility>

#include "utils/log.h"
#include "utils/threading.h"

namespace quor::sdk_communication {

// A coalescing outgoing queue with its own worker thread, the "Message
// Compressor": items pushed from any thread wait in a bounded queue; the
// worker takes all of them at once, hands the batch to processPending, then
// rests for the interval, and so on until stopped. What a batch becomes
// (coalescing, sending) is the derived class's business.
//
// The worker sleeps while nothing is queued: after a cycle and its rest it
// waits for the next push (or for the time a derived class asks to be called
// back, see idleTimeout), so an idle compressor costs no wake-ups. A push into
// an idle compressor is handled at once; what is pushed during a cycle or the
// rest after it waits for the next cycle, so items still leave at most once
// per interval.
//
// The object's own lock (the base) is the queue lock; a second lock guards the
// worker's state. push takes the queue lock first and the state lock inside
// it; nothing takes them the other way round, and neither is held while
// processPending runs or while the worker rests or is joined. The worker's
// rest lock is taken last of all and nothing else is taken while it is held.
//
// A derived class whose processPending uses its own members calls
// MessageCompressor::stop() first in its destructor, so that no cycle runs on
// members that are going away.
template <typename T>
class MessageCompressor : public utils::threading::RWLock {
public:
    static constexpr std::chrono::milliseconds kDefaultInterval{33};

    // `interval`: how long the worker rests after each cycle. `queueCap`:
    // the most items that may wait.
    MessageCompressor(std::chrono::milliseconds interval, std::size_t queueCap)
        : interval_(interval), queueCap_(queueCap) {}

    virtual ~MessageCompressor() { MessageCompressor::stop(); }

    // Starts the worker; its first cycle runs at once. False when it already
    // runs. Throws std::system_error when the thread cannot be created.
    virtual bool start() {
        std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
        utils::threading::WriterLockGuard state(stateLock_);
        if (worker_.joinable()) return false;
        {
            std::lock_guard<std::mutex> lock(restMutex_);
            stopRequested_ = false;
        }
        running_ = true;
        try {
            worker_ = std::thread([this] { run(); });
        } catch (...) {
            running_ = false;
            throw;
        }
        return true;
    }

    // Stops the worker after its current cycle and waits for it to end. True
    // when a worker was running. Never call it from the worker itself (from
    // processPending or what it calls). Neither stop nor start empties the
    // queue: what is left goes out in the first cycle after the next start.
    virtual bool stop() {
        std::lock_guard<std::mutex> lifecycle(lifecycleMutex_);
        std::thread worker;
        {
            utils::threading::WriterLockGuard state(stateLock_);
            if (!worker_.joinable()) return false;
            running_ = false;
            worker = std::move(worker_);
        }
        {
            // Cuts the rest short; the worker then finds running cleared.
            std::lock_guard<std::mutex> lock(restMutex_);
            stopRequested_ = true;
        }
        rest_.notify_all();
        worker.join();
        return true;
    }

    // Queues a copy of the item. False when the compressor is not running (the
    // item is dropped); true otherwise, also when the item was dropped because
    // the queue already holds the cap, or because it equals the item queued
    // last.
    bool push(const T& item) {
        utils::threading::WriterLockGuard queue(*this);
        {
            utils::threading::ReaderLockGuard state(stateLock_);
            if (!running_) return false;
        }
        if (pending_.size() >= queueCap_) return true;
        if (!pending_.empty() && equals(pending_.back(), item)) return true;
        pending_.push(item);
        if (pending_.size() == 1) {
            // The queue was empty: the worker may be asleep waiting for this.
            // A worker still at rest is left alone; it looks when it is done.
            bool wake;
            {
                std::lock_guard<std::mutex> lock(restMutex_);
                itemsWaiting_ = true;
                wake = asleep_;
            }
            if (wake) rest_.notify_one();
        }
        return true;
    }

protected:
    // Whether `item` repeats `last`, the item queued last.
    virtual bool equals(const T& last, const T& item) const {
        (void)last;
        (void)item;
        return false;
    }

    // One cycle's work on the worker thread; it may empty the batch.
    virtual void processPending(std::queue<T>& batch) { (void)batch; }

    // Asked on the worker after each cycle: how long after now the worker
    // should run a cycle even though nothing is pushed (for work that falls
    // due with time); nothing: it sleeps until the next push. A cycle never
    // runs sooner than one interval after the previous one. The template's
    // own: nothing.
    virtual std::optional<std::chrono::nanoseconds> idleTimeout() { return std::nullopt; }

    // Moves every waiting item, oldest first, into a new batch.
    std::queue<T> takePending() {
        utils::threading::WriterLockGuard queue(*this);
        std::queue<T> batch;
        std::swap(batch, pending_);
        std::lock_guard<std::mutex> lock(restMutex_);
        itemsWaiting_ = false;
        return batch;
    }

private:
    void run() {
        utils::threading::setCurrentThreadName("Message Compressor");
        for (;;) {
            {
                utils::threading::WriterLockGuard state(stateLock_);
                if (!running_) return;
            }
            std::queue<T> batch = takePending();
            guarded([&] { processPending(batch); });
            std::optional<std::chrono::nanoseconds> idle;
            guarded([&] { idle = idleTimeout(); });
            const auto due = std::chrono::steady_clock::now() +
                             std::clamp(idle.value_or(kLongestIdleTimeout), std::chrono::nanoseconds::zero(),
                                        std::chrono::nanoseconds(kLongestIdleTimeout));
            std::unique_lock<std::mutex> lock(restMutex_);
            // The rest: whatever is pushed meanwhile gathers for the next
            // cycle. Only a stop cuts it short.
            if (rest_.wait_for(lock, interval_, [this] { return stopRequested_; })) continue;
            // Then sleep until something is queued or the derived class's
            // time has come (without one, the deadline is a year away).
            asleep_ = true;
            rest_.wait_until(lock, due, [this] { return stopRequested_ || itemsWaiting_; });
            asleep_ = false;
        }
    }

    // The worker must outlive a cycle that fails; the failure is logged and
    // the next cycle runs as usual.
    template <typename Work>
    static void guarded(Work&& work) {
        try {
            work();
        } catch (const std::exception& e) {
            QUOR_LOG_ERROR("MessageCompressor::run: a cycle failed: %s", e.what());
        } catch (...) {
            QUOR_LOG_ERROR("MessageCompressor::run: a cycle failed with an unknown exception");
        }
    }

    // Keeps the idle deadline far from the clock's end.
    static constexpr std::chrono::hours kLongestIdleTimeout{24 * 365};

    const std::chrono::milliseconds interval_;
    const std::size_t queueCap_;
    std::queue<T> pending_;  // guarded by the queue lock (this object)

    utils::threading::RWLock stateLock_;  // guards worker_ and running_
    std::thread worker_;
    bool running_ = false;

    // Keeps a start from running while a stop still waits for the old
    // worker; the worker never takes it.
    std::mutex lifecycleMutex_;
    // Lets stop cut the worker's rest short instead of waiting it out, and
    // wakes the sleeping worker when the queue gets its first item.
    std::mutex restMutex_;
    std::condition_variable rest_;
    bool stopRequested_ = false;
    bool itemsWaiting_ = false;  // the queue holds items; changed under both locks
    bool asleep_ = false;        // the worker waits for items (not at rest)
};

}  // namespace quor::sdk_communication
