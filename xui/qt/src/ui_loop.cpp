#include "ui_loop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <optional>
#include <unordered_set>
#include <vector>

#include "utils/log.h"
#include "xui/event.h"

namespace xui::qt {

// What posting threads share with the UI thread: the object that queued jobs
// are invoked on. Once it is gone, posts are dropped.
struct QtUiLoop::Shared {
    std::mutex mutex;
    QObject* receiver = nullptr;
    std::atomic<std::size_t> pending{0};
    // Timers of "as soon as possible" that were not cancelled yet.
    std::unordered_set<LoopTimerId> soonTimers;
    std::vector<QEventLoop*> loops;  // nested runs; nullptr stands for exec()
    // Once detached from Qt's event loop: posts wake the detached run.
    bool detached = false;
    bool woken = false;
    std::condition_variable wake;
};

QtUiLoop::QtUiLoop() : shared_(std::make_shared<Shared>()) {
    shared_->receiver = new QObject();
    clock_.start();
}

QtUiLoop::~QtUiLoop() { close(); }

void QtUiLoop::close() {
    closed_ = true;
    QObject* receiver = nullptr;
    {
        std::lock_guard lock(shared_->mutex);
        receiver = std::exchange(shared_->receiver, nullptr);
        shared_->soonTimers.clear();
    }
    // Deleting the receiver drops the invocations still queued for it.
    delete receiver;
    for (auto& [id, timer] : timers_) delete timer.timer;
    timers_.clear();
    shared_->wake.notify_all();
}

std::size_t QtUiLoop::pendingJobs() const { return shared_->pending.load(); }

void QtUiLoop::post(std::function<void()> job) {
    if (!job) return;
    std::lock_guard lock(shared_->mutex);
    if (shared_->receiver == nullptr) return;
    ++shared_->pending;
    std::weak_ptr<Shared> weak = shared_;
    QMetaObject::invokeMethod(
        shared_->receiver,
        [weak, job = std::move(job)]() {
            if (auto shared = weak.lock()) --shared->pending;
            InvokeGuarded("UI loop job", job);
        },
        Qt::QueuedConnection);
    if (shared_->detached) {
        shared_->woken = true;
        shared_->wake.notify_all();
    }
}

LoopTime QtUiLoop::now() const { return LoopTime(clock_.elapsed()); }

LoopTimerId QtUiLoop::startTimer(LoopTime delay, std::function<void()> callback) {
    const LoopTimerId id = nextTimer_++;
    if (closed_) return id;  // a closed loop fires nothing
    if (delay.count() <= 0) {
        // After the jobs already posted: a posted job of its own.
        {
            std::lock_guard lock(shared_->mutex);
            shared_->soonTimers.insert(id);
        }
        std::weak_ptr<Shared> weak = shared_;
        post([weak, id, callback = std::move(callback)]() {
            auto shared = weak.lock();
            if (!shared) return;
            {
                std::lock_guard lock(shared->mutex);
                if (shared->soonTimers.erase(id) == 0) return;  // cancelled
            }
            InvokeGuarded("UI loop timer", callback);
        });
        return id;
    }
    Timer entry;
    entry.callback = std::move(callback);
    if (detached_) {
        entry.deadline = now() + delay;
        timers_.emplace(id, std::move(entry));
        return id;
    }
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    const qint64 ms = delay.count();
    timer->setInterval(static_cast<int>(std::min<qint64>(ms, std::numeric_limits<int>::max())));
    QObject::connect(timer, &QTimer::timeout, timer, [this, id]() { fire(id); });
    entry.timer = timer;
    timers_.emplace(id, std::move(entry));
    timer->start();
    return id;
}

void QtUiLoop::fire(LoopTimerId id) {
    // The timer goes first: the callback may start or cancel timers.
    auto found = timers_.find(id);
    if (found == timers_.end()) return;
    std::function<void()> callback = std::move(found->second.callback);
    if (QTimer* timer = found->second.timer) timer->deleteLater();  // inside its own signal
    timers_.erase(found);
    InvokeGuarded("UI loop timer", callback);
}

void QtUiLoop::cancelTimer(LoopTimerId id) {
    auto found = timers_.find(id);
    if (found != timers_.end()) {
        if (QTimer* timer = found->second.timer) {
            timer->stop();
            timer->deleteLater();
        }
        timers_.erase(found);
        return;
    }
    std::lock_guard lock(shared_->mutex);
    shared_->soonTimers.erase(id);
}

void QtUiLoop::run() {
    if (std::exchange(quitRequested_, false)) return;
    if (detached_) {
        // A modal wait inside a job of the detached loop.
        bool quit = false;
        ++running_;
        detachedRuns_.push_back(&quit);
        runDetachedUntil([&quit] { return quit; });
        detachedRuns_.pop_back();
        --running_;
        quitRequested_ = false;
        return;
    }
    // The outermost run is the application's own loop; a run inside a job
    // (a modal wait) gets a nested loop of its own.
    if (running_ == 0) {
        ++running_;
        shared_->loops.push_back(nullptr);
        QCoreApplication::exec();
        shared_->loops.pop_back();
        --running_;
    } else {
        QEventLoop loop;
        ++running_;
        shared_->loops.push_back(&loop);
        loop.exec();
        shared_->loops.pop_back();
        --running_;
    }
    quitRequested_ = false;
}

void QtUiLoop::quit() {
    if (detached_) {
        if (!detachedRuns_.empty()) {
            *detachedRuns_.back() = true;
        } else if (detachedLevels_ > 0) {
            --detachedLevels_;
        } else {
            quitRequested_ = true;
        }
        return;
    }
    if (running_ == 0 || shared_->loops.empty()) {
        // Asked before the loop runs (from the start-up callback): the next
        // run returns at once.
        quitRequested_ = true;
        return;
    }
    if (QEventLoop* loop = shared_->loops.back()) {
        loop->quit();
    } else {
        QCoreApplication::exit(0);
    }
}

void QtUiLoop::detach() {
    if (detached_ || closed_) return;
    detached_ = true;
    detachedLevels_ = running_;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->detached = true;
    }
    // The started timers leave Qt's timer list with what was left of their
    // delay; stopping and deleting a QTimer needs no event loop.
    const LoopTime at = now();
    for (auto& [id, entry] : timers_) {
        if (entry.timer == nullptr) continue;
        const int remaining = entry.timer->isActive() ? entry.timer->remainingTime() : 0;
        entry.deadline = at + LoopTime(std::max(0, remaining));
        entry.timer->stop();
        delete entry.timer;
        entry.timer = nullptr;
    }
}

void QtUiLoop::runDetached() {
    if (!detached_) return;
    runDetachedUntil([this] { return detachedLevels_ <= 0; });
}

void QtUiLoop::runDetachedUntil(const std::function<bool()>& done) {
    while (!done() && !closed_) {
        QObject* receiver = nullptr;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->woken = false;
            receiver = shared_->receiver;
        }
        // The jobs are still Qt's queued invocations on the receiver, so
        // those posted before the detach run first; only they are delivered,
        // nothing of the window system.
        if (receiver != nullptr) QCoreApplication::sendPostedEvents(receiver, QEvent::MetaCall);
        if (done() || closed_) break;

        // The timers that are due, earliest first.
        const LoopTime at = now();
        std::vector<std::pair<LoopTime, LoopTimerId>> due;
        std::optional<LoopTime> next;
        for (const auto& [id, entry] : timers_) {
            if (entry.deadline <= at) {
                due.emplace_back(entry.deadline, id);
            } else if (!next || entry.deadline < *next) {
                next = entry.deadline;
            }
        }
        std::sort(due.begin(), due.end());
        for (const auto& [deadline, id] : due) {
            fire(id);
            if (done() || closed_) return;
        }
        if (!due.empty()) continue;  // the callbacks may have posted jobs

        std::unique_lock lock(shared_->mutex);
        if (shared_->woken) continue;
        if (next) {
            shared_->wake.wait_for(lock, *next - now());
        } else {
            shared_->wake.wait(lock, [this] { return shared_->woken || shared_->receiver == nullptr; });
        }
    }
}

}  // namespace xui::qt
