#pragma once

// The UI loop on Qt's event loop: jobs are queued invocations on an object
// of the UI thread, timers are single-shot QTimers, run() is
// QApplication::exec().
//
// When the display goes away under the program, Qt's event loop must not run
// again (its X11 platform would end the process on the next pass). The loop
// can then be detached from it: from then on this thread runs the jobs and
// timers itself (runDetached), with no toolkit event processing at all.

#include <QElapsedTimer>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "xui/backend.h"

class QTimer;

namespace xui::qt {

class QtUiLoop final : public IUiLoop {
public:
    // Made on the UI thread, with the application object in place.
    QtUiLoop();
    ~QtUiLoop() override;

    void post(std::function<void()> job) override;
    LoopTime now() const override;
    LoopTimerId startTimer(LoopTime delay, std::function<void()> callback) override;
    void cancelTimer(LoopTimerId id) override;
    void run() override;
    void quit() override;

    // Ends the loop for good: later posts and timers are dropped. Called on
    // the UI thread before the application object goes.
    void close();
    // Jobs posted and not run yet.
    std::size_t pendingJobs() const;

    // Runs of run() that have not returned (0: the loop is not running).
    int runDepth() const { return running_; }
    // UI thread: leaves Qt's event loop for good. Timers that were started
    // keep their deadlines; jobs posted before and after keep their order.
    void detach();
    bool detached() const { return detached_; }
    // UI thread, once detached: runs jobs and timers until quit() has been
    // called once for every run() that was active when the loop detached
    // (the last of them is the application's own loop). Each wait ends with
    // the next job or the next timer; nothing spins.
    void runDetached();

private:
    struct Shared;
    struct Timer {
        QTimer* timer = nullptr;  // none once detached
        std::function<void()> callback;
        LoopTime deadline{};      // when detached
    };
    void fire(LoopTimerId id);
    // One level of a detached run: jobs and timers until `done()` holds.
    void runDetachedUntil(const std::function<bool()>& done);

    std::shared_ptr<Shared> shared_;
    QElapsedTimer clock_;
    std::unordered_map<LoopTimerId, Timer> timers_;
    LoopTimerId nextTimer_ = 1;
    bool closed_ = false;
    bool quitRequested_ = false;
    int running_ = 0;
    bool detached_ = false;
    // Detached: quit() calls still owed by the runs active at the detach,
    // and the flags of the detached runs started since (innermost last).
    int detachedLevels_ = 0;
    std::vector<bool*> detachedRuns_;
};

}  // namespace xui::qt
