#include "ui_loop.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>
#include <QTimer>

#include <atomic>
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
    for (auto& [id, timer] : timers_) delete timer;
    timers_.clear();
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
    auto* timer = new QTimer();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    const qint64 ms = delay.count();
    timer->setInterval(static_cast<int>(std::min<qint64>(ms, std::numeric_limits<int>::max())));
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, callback = std::move(callback)]() {
        // The timer goes first: the callback may start or cancel timers.
        auto found = timers_.find(id);
        if (found != timers_.end()) {
            found->second->deleteLater();
            timers_.erase(found);
        }
        InvokeGuarded("UI loop timer", callback);
    });
    timers_.emplace(id, timer);
    timer->start();
    return id;
}

void QtUiLoop::cancelTimer(LoopTimerId id) {
    auto found = timers_.find(id);
    if (found != timers_.end()) {
        found->second->stop();
        found->second->deleteLater();
        timers_.erase(found);
        return;
    }
    std::lock_guard lock(shared_->mutex);
    shared_->soonTimers.erase(id);
}

void QtUiLoop::run() {
    if (std::exchange(quitRequested_, false)) return;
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

}  // namespace xui::qt
