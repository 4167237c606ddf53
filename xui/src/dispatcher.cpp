/*
 * Runs posted jobs and timers on a UI thread's event loop. TryEnqueue queues a job and posts at
 * most one Drain to the loop at a time. Shutdown moves from Running to ShuttingDown, still running
 * jobs already accepted, then to ShutDown. ShutdownNow jumps straight to ShutDown and drops the
 * pending jobs. Loop callbacks hold only weak pointers, so a pending callback does not keep a
 * queue or timer alive. Timers use a generation counter so that callbacks from an earlier Start
 * are ignored.
 */
#include "xui/dispatcher.h"

#include <algorithm>

#include "utils/log.h"
#include "xui/backend.h"

namespace xui {

namespace {

// The per-thread queue is set only through SetForCurrentThread; CreateForCurrentThread does not
// install it.
thread_local std::shared_ptr<DispatcherQueue> tCurrentQueue;

}  // namespace

hstring DispatcherQueueShutdownStartingEventArgs::GetRuntimeClassName() const {
    return u"Microsoft.UI.Dispatching.DispatcherQueueShutdownStartingEventArgs";
}

// ---------------------------------------------------------------------------
// DispatcherQueue

DispatcherQueue::DispatcherQueue(std::shared_ptr<IUiLoop> loop, std::thread::id thread)
    : loop_(std::move(loop)), thread_(thread) {}

DispatcherQueue::~DispatcherQueue() = default;

hstring DispatcherQueue::GetRuntimeClassName() const { return u"Microsoft.UI.Dispatching.DispatcherQueue"; }

std::shared_ptr<DispatcherQueue> DispatcherQueue::GetForCurrentThread() { return tCurrentQueue; }

void DispatcherQueue::SetForCurrentThread(std::shared_ptr<DispatcherQueue> queue) { tCurrentQueue = std::move(queue); }

std::shared_ptr<DispatcherQueue> DispatcherQueue::CreateForCurrentThread(std::shared_ptr<IUiLoop> loop) {
    if (!loop) throw hresult_invalid_argument(u"A dispatcher queue needs a loop.");
    return std::make_shared<DispatcherQueue>(std::move(loop), std::this_thread::get_id());
}

bool DispatcherQueue::HasThreadAccess() const { return std::this_thread::get_id() == thread_; }

bool DispatcherQueue::TryEnqueue(DispatcherQueueHandler job) {
    if (!job) return false;
    bool post = false;
    {
        std::lock_guard lock(mutex_);
        // Both ShuttingDown and ShutDown refuse new jobs.
        if (state_ != State::Running) return false;
        jobs_.push_back(std::move(job));
        // drainPosted_ keeps a single Drain in flight; later jobs ride on that one. It is cleared
        // only when a Drain finds the queue empty.
        if (!drainPosted_) {
            drainPosted_ = true;
            post = true;
        }
    }
    if (post) {
        std::weak_ptr<DispatcherQueue> weak = std::static_pointer_cast<DispatcherQueue>(shared_from_this());
        // Posted outside the lock, so a loop that runs callbacks synchronously cannot deadlock on
        // mutex_.
        loop_->post([weak] {
            if (auto queue = weak.lock()) queue->Drain();
        });
    }
    return true;
}

void DispatcherQueue::Drain() {
    // Runs the jobs that were queued when the drain began; jobs that these
    // enqueue run in the next drain, so that input, timers and painting are
    // not starved by a job that keeps enqueueing itself.
    std::size_t budget;
    {
        std::lock_guard lock(mutex_);
        budget = jobs_.size();
    }
    // Example: three jobs are queued and the second enqueues a fourth. This drain runs three jobs,
    // sees the fourth remaining and posts another Drain. Each job runs outside the lock, so it may
    // enqueue.
    for (; budget > 0; --budget) {
        DispatcherQueueHandler job;
        {
            std::lock_guard lock(mutex_);
            if (jobs_.empty() || state_ == State::ShutDown) break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        InvokeGuarded("dispatcher job", job);
    }
    bool again = false;
    {
        std::lock_guard lock(mutex_);
        if (!jobs_.empty() && state_ != State::ShutDown) {
            again = true;
        } else {
            drainPosted_ = false;
        }
    }
    if (again) {
        std::weak_ptr<DispatcherQueue> weak = std::static_pointer_cast<DispatcherQueue>(shared_from_this());
        loop_->post([weak] {
            if (auto queue = weak.lock()) queue->Drain();
        });
    }
}

void DispatcherQueue::BeginShutdown() {
    {
        std::lock_guard lock(mutex_);
        // Only a running queue starts shutting down; repeated calls are no-ops.
        if (state_ != State::Running) return;
        state_ = State::ShuttingDown;
    }
    std::weak_ptr<DispatcherQueue> weak = std::static_pointer_cast<DispatcherQueue>(shared_from_this());
    // Completion is posted rather than run inline, so it happens later on the loop's own thread.
    loop_->post([weak] {
        if (auto queue = weak.lock()) queue->CompleteShutdown();
    });
}

void DispatcherQueue::CompleteShutdown() {
    auto self = std::static_pointer_cast<DispatcherQueue>(shared_from_this());
    m_ShutdownStarting.raise("DispatcherQueue ShutdownStarting handler", self,
                             std::make_shared<DispatcherQueueShutdownStartingEventArgs>());
    // The jobs accepted before the shutdown began still run, in order.
    for (;;) {
        DispatcherQueueHandler job;
        {
            std::lock_guard lock(mutex_);
            // Jobs are taken one at a time without a budget. Jobs enqueued during this phase are
            // refused, so the loop ends.
            if (jobs_.empty() || state_ == State::ShutDown) break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        InvokeGuarded("dispatcher job", job);
    }
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::ShutDown) return;  // ended meanwhile by ShutdownNow
        state_ = State::ShutDown;
        jobs_.clear();
    }
    m_ShutdownCompleted.raise("DispatcherQueue ShutdownCompleted handler", self, IInspectable{});
}

void DispatcherQueue::ShutdownNow() {
    std::deque<DispatcherQueueHandler> dropped;
    {
        std::lock_guard lock(mutex_);
        // Takes effect from any state. A CompleteShutdown or Drain already running stops at its
        // next check of state_.
        state_ = State::ShutDown;
        dropped.swap(jobs_);
    }
    if (!dropped.empty()) {
        QUOR_LOG_WARN("Dispatcher queue ended with %zu jobs that did not run", dropped.size());
    }
    // The jobs are destroyed here, outside the lock: their captures may
    // enqueue (and be refused) from their destructors.
}

bool DispatcherQueue::IsShutDown() const {
    std::lock_guard lock(mutex_);
    return state_ == State::ShutDown;
}

bool DispatcherQueue::AcceptsTimers() const {
    std::lock_guard lock(mutex_);
    return state_ == State::Running;
}

std::shared_ptr<DispatcherQueueTimer> DispatcherQueue::CreateTimer() {
    return std::make_shared<DispatcherQueueTimer>(std::static_pointer_cast<DispatcherQueue>(shared_from_this()));
}

// ---------------------------------------------------------------------------
// DispatcherQueueTimer

DispatcherQueueTimer::DispatcherQueueTimer(std::weak_ptr<DispatcherQueue> queue) : queue_(std::move(queue)) {}

DispatcherQueueTimer::~DispatcherQueueTimer() {
    if (running_ && loopTimer_ != 0) {
        if (auto queue = queue_.lock()) queue->Loop()->cancelTimer(loopTimer_);
    }
}

hstring DispatcherQueueTimer::GetRuntimeClassName() const { return u"Microsoft.UI.Dispatching.DispatcherQueueTimer"; }

void DispatcherQueueTimer::Interval(TimeSpan value) {
    if (value.count() < 0) throw hresult_invalid_argument(u"A timer's interval cannot be negative.");
    interval_ = value;
    // Restarting applies the new interval at once; a stopped timer just keeps it for the next
    // Start.
    if (running_) Start();
}

void DispatcherQueueTimer::Start() {
    auto queue = queue_.lock();
    // Stop bumps the generation and cancels any pending loop timer, so calling Start again
    // restarts the countdown from now.
    Stop();
    if (!queue || !queue->AcceptsTimers()) {
        QUOR_LOG_WARN("A timer of a dispatcher queue that has shut down was not started");
        return;
    }
    running_ = true;
    // The new generation invalidates any callback already queued by the loop for an earlier run.
    ++generation_;
    Schedule();
}

void DispatcherQueueTimer::Stop() {
    if (!running_) return;
    running_ = false;
    ++generation_;
    if (loopTimer_ != 0) {
        if (auto queue = queue_.lock()) queue->Loop()->cancelTimer(loopTimer_);
        loopTimer_ = 0;
    }
}

void DispatcherQueueTimer::Schedule() {
    auto queue = queue_.lock();
    if (!queue) return;
    // A zero interval means "as often as possible"; one millisecond keeps a
    // repeating zero-interval timer from starving everything else.
    auto delay = std::max<LoopTime>(std::chrono::ceil<LoopTime>(interval_), LoopTime(1));
    std::weak_ptr<DispatcherQueueTimer> weak = std::static_pointer_cast<DispatcherQueueTimer>(shared_from_this());
    std::uint64_t generation = generation_;
    loopTimer_ = queue->Loop()->startTimer(delay, [weak, generation] {
        if (auto timer = weak.lock()) timer->Fire(generation);
    });
}

void DispatcherQueueTimer::Fire(std::uint64_t generation) {
    // A callback from a stopped or restarted run carries an old generation and does nothing.
    if (!running_ || generation != generation_) return;
    // The loop timer has fired, so its id is forgotten and Stop will not try to cancel it.
    loopTimer_ = 0;
    auto queue = queue_.lock();
    if (!queue || !queue->AcceptsTimers()) {
        running_ = false;
        return;
    }
    if (repeating_) {
        Schedule();  // before the tick, so that a handler's Stop cancels it
    } else {
        running_ = false;
    }
    auto self = std::static_pointer_cast<DispatcherQueueTimer>(shared_from_this());
    // Handlers run after the state is updated, so a handler may call Start, Stop or Interval.
    m_Tick.raise("DispatcherQueueTimer Tick handler", self, IInspectable{});
}

// ---------------------------------------------------------------------------
// DispatcherQueueController

DispatcherQueueController::DispatcherQueueController(std::shared_ptr<xui::DispatcherQueue> queue)
    : queue_(std::move(queue)) {}

DispatcherQueueController::~DispatcherQueueController() = default;

hstring DispatcherQueueController::GetRuntimeClassName() const {
    return u"Microsoft.UI.Dispatching.DispatcherQueueController";
}

std::shared_ptr<DispatcherQueueController> DispatcherQueueController::CreateOnCurrentThread() {
    auto backend = CurrentBackend();
    // Requires a current backend and the UI thread; the queue runs on that backend's loop.
    if (!backend || !IsUiThread()) {
        throw hresult_illegal_method_call(u"A dispatcher queue can only be made on the UI thread.");
    }
    return std::make_shared<DispatcherQueueController>(xui::DispatcherQueue::CreateForCurrentThread(backend->loop()));
}

// Returns at once; the shutdown completes later when the posted CompleteShutdown runs on the loop.
void DispatcherQueueController::ShutdownQueueAsync() { queue_->BeginShutdown(); }

}  // namespace xui
