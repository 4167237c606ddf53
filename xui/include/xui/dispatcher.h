#pragma once

// The UI thread's job queue, its timers and the controller that shuts a
// queue down.
//
// A DispatcherQueue belongs to one thread (the UI thread of the installed
// backend) and runs its jobs there, in the order they were enqueued, each
// inside a catch-all boundary that logs. TryEnqueue is the one member that
// may be called from any thread. Timers tick on the queue's thread. A queue
// that has shut down refuses new jobs (TryEnqueue returns false) and its
// timers never tick again.

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "xui/event.h"
#include "xui/object.h"

namespace xui {

class IUiLoop;
class DispatcherQueue;
class DispatcherQueueTimer;
class DispatcherQueueController;

// A duration in 100 ns units, as the platform counts them; milliseconds and
// seconds convert to it implicitly.
using TimeSpan = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;

using DispatcherQueueHandler = std::function<void()>;

class DispatcherQueueShutdownStartingEventArgs : public Object {
public:
    hstring GetRuntimeClassName() const override;
};

using DispatcherQueueShutdownStartingHandler = std::function<void(
    const std::shared_ptr<DispatcherQueue>& sender, const std::shared_ptr<DispatcherQueueShutdownStartingEventArgs>& args)>;
using DispatcherQueueShutdownCompletedHandler =
    std::function<void(const std::shared_ptr<DispatcherQueue>& sender, const IInspectable& args)>;
using DispatcherQueueTimerTickHandler =
    std::function<void(const std::shared_ptr<DispatcherQueueTimer>& sender, const IInspectable& args)>;

class DispatcherQueue : public Object {
public:
    ~DispatcherQueue() override;

    // The queue of the calling thread: the UI thread's queue, or nullptr on
    // any other thread.
    static std::shared_ptr<DispatcherQueue> GetForCurrentThread();

    // Queues `job` to run on the queue's thread. Thread-safe. Returns false,
    // and never runs the job, once the queue has begun to shut down (or when
    // the job is empty).
    bool TryEnqueue(DispatcherQueueHandler job);

    // A new timer of this queue (stopped, interval 0, repeating).
    std::shared_ptr<DispatcherQueueTimer> CreateTimer();

    // Whether the calling thread is the queue's thread.
    bool HasThreadAccess() const;

    // Raised on the queue's thread when a shutdown begins (new jobs are
    // already refused), and when it has completed (every job accepted before
    // ran, every timer stopped).
    XUI_EVENT(ShutdownStarting, DispatcherQueueShutdownStartingHandler)
    XUI_EVENT(ShutdownCompleted, DispatcherQueueShutdownCompletedHandler)

public:
    hstring GetRuntimeClassName() const override;

    // Layer internals ------------------------------------------------------
    // A queue of the calling thread running on `loop`. Made by the backend
    // installation and by DispatcherQueueController.
    static std::shared_ptr<DispatcherQueue> CreateForCurrentThread(std::shared_ptr<IUiLoop> loop);
    // Makes `queue` the calling thread's queue (nullptr clears it).
    static void SetForCurrentThread(std::shared_ptr<DispatcherQueue> queue);
    // Begins the shutdown (as DispatcherQueueController::ShutdownQueueAsync).
    void BeginShutdown();
    // Shuts the queue down at once on its own thread: refuses new jobs, drops
    // those still queued, stops the timers; raises no events. For the end of
    // a backend.
    void ShutdownNow();
    bool IsShutDown() const;
    IUiLoop* Loop() const { return loop_.get(); }

    explicit DispatcherQueue(std::shared_ptr<IUiLoop> loop, std::thread::id thread);

private:
    friend class DispatcherQueueTimer;
    enum class State { Running, ShuttingDown, ShutDown };

    void Drain();
    void CompleteShutdown();
    bool AcceptsTimers() const;

    const std::shared_ptr<IUiLoop> loop_;
    const std::thread::id thread_;
    mutable std::mutex mutex_;
    std::deque<DispatcherQueueHandler> jobs_;
    bool drainPosted_ = false;
    State state_ = State::Running;
};

class DispatcherQueueTimer : public Object {
public:
    ~DispatcherQueueTimer() override;

    TimeSpan Interval() const { return interval_; }
    // Takes effect at the next start (a running timer restarts with it).
    void Interval(TimeSpan value);
    bool IsRepeating() const { return repeating_; }
    void IsRepeating(bool value) { repeating_ = value; }
    bool IsRunning() const { return running_; }

    // Starts (or restarts) the timer: the first tick comes one interval from
    // now. Does nothing once the queue has shut down. UI thread only.
    void Start();
    void Stop();

    // Raised on the queue's thread, inside a boundary that logs.
    XUI_EVENT(Tick, DispatcherQueueTimerTickHandler)

public:
    hstring GetRuntimeClassName() const override;
    explicit DispatcherQueueTimer(std::weak_ptr<DispatcherQueue> queue);

private:
    void Schedule();
    void Fire(std::uint64_t generation);

    std::weak_ptr<DispatcherQueue> queue_;
    TimeSpan interval_{0};
    bool repeating_ = true;
    bool running_ = false;
    std::uint64_t loopTimer_ = 0;
    std::uint64_t generation_ = 0;
};

class DispatcherQueueController : public Object {
public:
    ~DispatcherQueueController() override;

    // A controller with a new queue on the calling thread, which must be the
    // UI thread of the installed backend (hresult_illegal_method_call
    // otherwise). The new queue is separate from the thread's own queue
    // (GetForCurrentThread): shutting it down leaves that one running.
    static std::shared_ptr<DispatcherQueueController> CreateOnCurrentThread();

    std::shared_ptr<xui::DispatcherQueue> DispatcherQueue() const { return queue_; }

    // Begins the queue's shutdown and returns at once: new jobs are refused
    // from now on; later, on the queue's thread, the jobs accepted before run,
    // the timers stop and the queue raises ShutdownCompleted. A second call
    // does nothing.
    void ShutdownQueueAsync();

    hstring GetRuntimeClassName() const override;
    explicit DispatcherQueueController(std::shared_ptr<xui::DispatcherQueue> queue);

private:
    std::shared_ptr<xui::DispatcherQueue> queue_;
};

}  // namespace xui
